// TAboutBox: the program's name, version, web site and support address. The two addresses are links: the site
// opens in the browser (with the version as a query), the address starts a mail with a fixed subject.
#pragma once

#include <QDialog>
#include <QLabel>

#include <memory>

class IPrompts;
class QFrame;
class QPushButton;
class TResourceFactory;

// Opens a link to the maker's site through the desktop: scheme and version query added as needed. A link that
// does not lead to SiteDomain is not opened. Nothing is ever reported.
void OpenSiteLink(IPrompts& prompts, const QString& link);

// A label that reads as a link (blue, underlined, hand cursor) and reports a click of the left button.
class TLinkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TLinkLabel(QWidget* parent = nullptr);

signals:
    void Clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    // Builds the box hidden and fills its texts once; the main window shows it modally through the prompts.
    explicit TAboutBox(IPrompts& prompts, QWidget* parent = nullptr);
    ~TAboutBox() override;

    // Components, named as in the layout (objectName identical).
    QFrame* Panel1 = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* lbProductName = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* lbVersion = nullptr;
    QLabel* Label2 = nullptr;
    TLinkLabel* lbUrl = nullptr;
    QLabel* Label3 = nullptr;
    TLinkLabel* lbEmail = nullptr;
    QPushButton* OKButton = nullptr;

    void lbUrlClick();
    void lbEmailClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    IPrompts& FPrompts;
    std::unique_ptr<TResourceFactory> FResources;

    void CreatePanel();
    QLabel* AddLabel(const QString& name, const QString& text, int left, int top);
    TLinkLabel* AddLink(const QString& name, int left, int top);
    void FormCreate();
};
