// TFrmViewFile: shows one listed file as the batch run would treat it (the document unchanged, its duplicate
// nodes, the document after removal) without writing anything; the cleaned document can be saved by hand.
#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class IPrompts;
class QCheckBox;
class QLabel;
class QTabWidget;
class TDuplicateEngine;
class TFrameEditor;
struct TOptions;

class TFrmViewFile : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmViewFile(IPrompts& prompts, QWidget* parent = nullptr);
    ~TFrmViewFile() override;

    // Fills the pages for one file and shows the window modally; returns when it has closed or was not shown.
    // A file that does not load gets the "Open XML file failed" box. Throws TGeneralError on an XPath error
    // (the window is then not shown).
    void ShowFile(const QString& fileName, const QString& nodeXPath, TOptions options, const QString& nodeKeyXPath);

    void cbHighlightClick();
    void EditorAfterbtnSaveClick();

    QLabel* Image1 = nullptr;
    QLabel* lbFileName = nullptr;
    QCheckBox* cbHighlight = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* tsBefore = nullptr;
    QWidget* tsDupNodes = nullptr;
    QWidget* tsAfter = nullptr;
    TFrameEditor* EditorBefore = nullptr;
    TFrameEditor* EditorDupNodes = nullptr;
    TFrameEditor* EditorAfter = nullptr;
    QLabel* infoDupNodes = nullptr;
    QLabel* infoRemovedNodes = nullptr;

    // The engine of the current viewing; null while the window is hidden.
    const TDuplicateEngine* Engine() const { return FEngine.get(); }

private:
    IPrompts& FPrompts;
    std::unique_ptr<TDuplicateEngine> FEngine;

    // Loads the file and fills the pages; false (after the error box) when the file does not load.
    bool FillPages(const QString& fileName, const QString& nodeXPath, TOptions options, const QString& nodeKeyXPath);
    void ClearPages();
    TFrameEditor* MakeEditor(QWidget* page, const char* name, bool withSave);
    static QLabel* MakeInfoStrip(QWidget* page, const char* name, const QString& text);
};
