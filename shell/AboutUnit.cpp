/*
 * Lays out a fixed-size dialog whose site and support addresses behave as links. The constructor
 * creates the panel and its labels, connects the link clicks, and then has FormCreate load the
 * resource texts into the labels. The click handlers read the addresses from the same resource
 * factory instead of the labels, and both open their URL through the prompts object.
 */
#include "AboutUnit.h"

#include "ErrorGuard.h"
#include "Functions.h"
#include "ProgramIcon.h"
#include "Prompts.h"
#include "ResourceFactoryUnit.h"

#include <QFrame>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

void OpenSiteLink(IPrompts& prompts, const QString& link)
{
    const std::string target = BuildSiteLink(link.toStdString(), SiteDomain);
    // An empty target means the link was turned down, and the click then ends without a message.
    if (!target.empty())
        prompts.OpenUrl(QUrl(QString::fromStdString(target), QUrl::TolerantMode));
}

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent)
{
    QPalette linkPalette = palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    setPalette(linkPalette);
    QFont linkFont = font();
    linkFont.setUnderline(true);
    setFont(linkFont);
    setCursor(Qt::PointingHandCursor);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // Qt sends the release to the widget where the button went down, even if the pointer has left
    // it since. The rectangle test lets the user drag off the label to cancel the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
}

TAboutBox::TAboutBox(IPrompts& prompts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      FPrompts(prompts)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setFont(QFont(QStringLiteral("Tahoma"), 10));
    setFixedSize(292, 196);
    CreatePanel();

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(103, 164, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    ConnectGuarded(FPrompts, lbUrl, &TLinkLabel::Clicked, this, &TAboutBox::lbUrlClick);
    ConnectGuarded(FPrompts, lbEmail, &TLinkLabel::Clicked, this, &TAboutBox::lbEmailClick);
    FormCreate();
}

// Defined here because the header only forward-declares TResourceFactory, and the unique_ptr needs
// the complete type to delete it.
TAboutBox::~TAboutBox() = default;

void TAboutBox::CreatePanel()
{
    // Panel1 must exist before AddLabel or AddLink runs, as it becomes the parent and owner of
    // their labels. Positions count from the panel's corner: a label at 88, 69 sits at 96, 77 in
    // the dialog.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setGeometry(8, 8, 273, 145);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(8, 8, 48, 48);
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setPixmap(ProgramIconPixmap(48 * 2)); // sharp on high-density screens too

    lbProductName = AddLabel(QStringLiteral("lbProductName"), QStringLiteral("Vandrel"), 88, 16);
    Label1 = AddLabel(QStringLiteral("Label1"), QStringLiteral("Version:"), 88, 40);
    lbVersion = AddLabel(QStringLiteral("lbVersion"), QStringLiteral("1.0"), 144, 40);
    Label2 = AddLabel(QStringLiteral("Label2"), QStringLiteral("Official site:"), 8, 69);
    lbUrl = AddLink(QStringLiteral("lbUrl"), 88, 69);
    Label3 = AddLabel(QStringLiteral("Label3"), QStringLiteral("Support:"), 8, 90);
    lbEmail = AddLink(QStringLiteral("lbEmail"), 88, 90);
}

QLabel* TAboutBox::AddLabel(const QString& name, const QString& text, int left, int top)
{
    auto* label = new QLabel(text, Panel1);
    label->setObjectName(name);
    label->move(left, top);
    return label;
}

TLinkLabel* TAboutBox::AddLink(const QString& name, int left, int top)
{
    auto* link = new TLinkLabel(Panel1);
    link->setObjectName(name);
    link->move(left, top);
    return link;
}

void TAboutBox::FormCreate()
{
    FResources = std::make_unique<TResourceFactory>();
    lbUrl->setText(FResources->GetText(TResourceFactory::SiteAddress));
    lbEmail->setText(FResources->GetText(TResourceFactory::SupportAddress));
    lbVersion->setText(QString::fromLatin1(ProgramVersion));
    // Labels placed by hand keep the size of their first text unless told otherwise.
    for (QLabel* label : std::initializer_list<QLabel*>{lbUrl, lbEmail, lbVersion})
        label->adjustSize();
}

void TAboutBox::lbUrlClick()
{
    OpenSiteLink(FPrompts, FResources->GetText(TResourceFactory::SiteAddress));
}

void TAboutBox::lbEmailClick()
{
    const std::string address = FResources->GetText(TResourceFactory::SupportAddress).toStdString();
    FPrompts.OpenUrl(QUrl(QString::fromStdString(BuildMailLink(address)), QUrl::TolerantMode));
}

void TAboutBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Subtracting the box's own centre turns the middle of the screen into a top-left corner. With
    // an available area of 1920 × 1040 at 0, 0 the centre is 959, 519, the box's is 145, 97, and
    // the box moves to 814, 422. This happens at every show, so an earlier position is not kept.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}
