#include "MainForm.h"

#include "AboutUnit.h"
#include "BatchRemoverFrame.h"
#include "DropTarget.h"
#include "ErrorGuard.h"
#include "Functions.h"
#include "OneRemoverFrame.h"
#include "Prompts.h"
#include "ResourceFactoryUnit.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Caption of the help error message, and the window title until FormShow replaces it with the
// resource text.
const QString ApplicationTitle = QStringLiteral("Vandrel");

// Paths that pass the extension test of file drops, in their order.
QStringList XmlPathsOnly(const QStringList& paths)
{
    QStringList result;
    for (const QString& path : paths)
        if (HasXmlExtension(path.toStdString()))
            result << path;
    return result;
}

} // namespace

TFrmMain::TFrmMain(IPrompts& prompts, QWidget* parent) : QMainWindow(parent), FPrompts(prompts)
{
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(ApplicationTitle);
    setMinimumSize(590, 335);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    setStatusBar(StatusBar1); // QMainWindow shows every status tip there, and clears it over a control without one

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Created without a parent; the layout in AddPage puts the frame under its page, which then
    // owns it.
    FrameOneRemover1 = new TFrameOneRemover(prompts);
    FrameOneRemover1->setObjectName(QStringLiteral("FrameOneRemover1"));
    tsOne = AddPage(FrameOneRemover1, QStringLiteral("tsOne"), QStringLiteral("Vandrel"));
    FrameBatchRemover1 = new TFrameBatchRemover(prompts);
    FrameBatchRemover1->setObjectName(QStringLiteral("FrameBatchRemover1"));
    tsBatch = AddPage(FrameBatchRemover1, QStringLiteral("tsBatch"), QStringLiteral("Batch Process"));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("MainClient"));
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(2, 2, 2, 2);
    centralLayout->addWidget(PageControl1);
    setCentralWidget(central);

    // The target installs its event filter on the widgets inside the frame at this moment. A child
    // added to the frame later is not watched, and if it accepts drops itself it would take them
    // before the target.
    DropTargetOne = new TDropTarget(FrameOneRemover1, this);
    DropTargetOne->setObjectName(QStringLiteral("DropTargetOne"));
    ConnectGuarded(FPrompts, DropTargetOne, &TDropTarget::DragDrop, this, &TFrmMain::DropTargetOneDragDrop);
    DropTargetBatch = new TDropTarget(FrameBatchRemover1, this);
    DropTargetBatch->setObjectName(QStringLiteral("DropTargetBatch"));
    ConnectGuarded(FPrompts, DropTargetBatch, &TDropTarget::DragDrop, this, &TFrmMain::DropTargetBatchDragDrop);

    CreateMenu();
    // Needs the menu from CreateMenu. The size hints of both bars are added to 417 so that they
    // take no height from the pages: hints of 22 and 20 give a window height of 459.
    resize(599, 417 + MainMenu1->sizeHint().height() + StatusBar1->sizeHint().height());
    FormCreate();
}

TFrmMain::~TFrmMain() = default;

QWidget* TFrmMain::AddPage(QWidget* frame, const QString& name, const QString& caption)
{
    auto* page = new QWidget(PageControl1);
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    PageControl1->addTab(page, caption);
    return page;
}

void TFrmMain::CreateMenu()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    File1 = MainMenu1->addMenu(QStringLiteral("File"));
    File1->setObjectName(QStringLiteral("File1"));
    Open1 = AddMenuItem(File1, QStringLiteral("Open1"), QStringLiteral("&Open XML file"), &TFrmMain::Open1Click);
    Addfiles1 =
        AddMenuItem(File1, QStringLiteral("Addfiles1"), QStringLiteral("&Add XML files"), &TFrmMain::Addfiles1Click);
    N1 = File1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    Exit1 = AddMenuItem(File1, QStringLiteral("Exit1"), QStringLiteral("Exit"), &TFrmMain::Exit1Click);
    Open1->setShortcut(QKeySequence::Open);
    Addfiles1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    Help1 = MainMenu1->addMenu(QStringLiteral("Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    Onlinemanual1 = AddMenuItem(Help1, QStringLiteral("Onlinemanual1"), QStringLiteral("Online manual"),
                                &TFrmMain::Onlinemanual1Click);
    N4 = Help1->addSeparator();
    N4->setObjectName(QStringLiteral("N4"));
    About1 = AddMenuItem(Help1, QStringLiteral("About1"), QStringLiteral("About"), &TFrmMain::About1Click);
    Onlinemanual1->setShortcut(QKeySequence::HelpContents);
}

// Gives every menu command the same guarded connection; an action connected directly to its
// handler would bypass the guard.
QAction* TFrmMain::AddMenuItem(QMenu* menu, const QString& name, const QString& caption, void (TFrmMain::*handler)())
{
    QAction* item = menu->addAction(caption);
    item->setObjectName(name);
    ConnectGuarded(FPrompts, item, &QAction::triggered, this, handler);
    return item;
}

void TFrmMain::FormCreate()
{
    FResources = std::make_unique<TResourceFactory>();
    FrameOneRemover1->InitFrame();
    FrameBatchRemover1->InitFrame();
}

void TFrmMain::SetWindows(TFrmResult& frmResult, TFrmDupRemovedResult& frmDupRemovedResult,
                          TFrmBatchProgress& frmBatchProgress, TFrmViewFile& frmViewFile, TAboutBox& aboutBox)
{
    // Only pointers and references are handed over here, not ownership, so the windows must live
    // as long as the frames may use them.
    FrameOneRemover1->SetResultWindows(frmResult, frmDupRemovedResult);
    FrameBatchRemover1->SetWindows(this, &frmBatchProgress, &frmViewFile);
    FAboutBox = &aboutBox;
}

void TFrmMain::OpenFiles(const QStringList& fileNames)
{
    // An empty list does nothing. A single file switches no page: it relies on FormShow having
    // selected the first tab already. Unlike a drop, these names are not filtered by extension.
    if (fileNames.size() == 1)
        FrameOneRemover1->OpenXmlFile(fileNames.front());
    else if (fileNames.size() > 1) {
        PageControl1->setCurrentWidget(tsBatch);
        FrameBatchRemover1->AddFiles(fileNames);
    }
}

void TFrmMain::Open1Click()
{
    PageControl1->setCurrentWidget(tsOne); // the page receiving the file is in view before the dialog opens
    FrameOneRemover1->OpenXmlDialog();
}

void TFrmMain::Addfiles1Click()
{
    PageControl1->setCurrentWidget(tsBatch);
    FrameBatchRemover1->AddFilesDialog();
}

void TFrmMain::Exit1Click()
{
    // Going through close() makes closeEvent run, so a batch run is stopped here just as with the
    // window's own close button.
    close();
}

QString TFrmMain::HelpFilePath()
{
    const QString folder = QCoreApplication::applicationDirPath();
    QString beside = folder + QLatin1Char('/') + QLatin1String(HelpFileName);
    // Where the manual is installed: the Debian package's doc folder; on Windows, where no compiled help file is
    // made, the installer's doc folder beside the program.
    for (const QString& installed :
         {folder + QLatin1String("/../share/doc/vandrel/vandrel.html"), folder + QLatin1String("/doc/vandrel.html")})
        if (!QFileInfo(beside).isFile() && QFileInfo(installed).isFile())
            return QDir::cleanPath(installed);
    return beside;
}

void TFrmMain::Onlinemanual1Click()
{
    const QString path = HelpFilePath();
    // The desktop may accept a missing file and fail later, out of sight: a missing file fails here.
    if (QFileInfo(path).isFile() && FPrompts.OpenUrl(QUrl::fromLocalFile(path)))
        return;
    FPrompts.MessageBox(this, "Open \"" + QDir::toNativeSeparators(path) + "\" failed.", ApplicationTitle,
                        TMsgIcon::None, TMsgButtons::Ok);
}

void TFrmMain::About1Click()
{
    // Null until SetWindows has run; the command then does nothing.
    if (FAboutBox != nullptr)
        FPrompts.ExecModal(FAboutBox);
}

void TFrmMain::DropTargetOneDragDrop(const QStringList& paths)
{
    // Only the first item counts; the rest of a drop is ignored, XML or not.
    if (!paths.isEmpty() && HasXmlExtension(paths.front().toStdString()))
        FrameOneRemover1->OpenXmlFile(paths.front());
}

void TFrmMain::DropTargetBatchDragDrop(const QStringList& paths)
{
    // An empty list is handed on too; a Cancel while adding ends the drop quietly inside the handler's guard.
    FrameBatchRemover1->AddFiles(XmlPathsOnly(paths));
}

void TFrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Running FormShow for them would throw the user back to the first tab.
    if (!event->spontaneous())
        FormShow();
}

void TFrmMain::closeEvent(QCloseEvent* event)
{
    // Comes before the base call and the hiding, so the stop is already requested when the windows
    // disappear.
    FrameBatchRemover1->StopRun();
    QMainWindow::closeEvent(event);
    // The progress window stays on top of everything and outlives a hidden owner: it goes with the program.
    for (QDialog* window : findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        window->hide();
}

void TFrmMain::FormShow()
{
    PageControl1->setCurrentWidget(tsOne);
    FrameOneRemover1->setFocus(); // a frame that cannot take the focus is simply left without it
    setWindowTitle(FResources->GetText(TResourceFactory::WindowTitle));
}
