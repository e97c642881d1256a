/*
 * Builds a modal viewer with three read-only text pages and fills it with one file's text before
 * removal, its duplicate report and its text after removal. A viewing starts in ShowFile, which
 * has FillPages do the engine work in the background, then runs the window modally and drops the
 * engine and texts once it closes. The engine kept in FEngine has already had its duplicates
 * removed, so saving from the last page writes the cleaned document without computing it again.
 * FEngine therefore has to stay in place for as long as the window is open.
 */
#include "ViewFileForm.h"

#include "EditorFrameUnit.h"
#include "ErrorGuard.h"
#include "FreedMemory.h"
#include "Functions.h"
#include "Prompts.h"
#include "RemoverUnit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <string>

namespace {

constexpr int PageDupNodes = 1; // the page shown the first time the window opens

} // namespace

TFrmViewFile::TFrmViewFile(IPrompts& prompts, QWidget* parent) : QDialog(parent), FPrompts(prompts)
{
    setObjectName("FrmViewFile");
    setWindowTitle("View File");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QFont tahoma("Tahoma");
    tahoma.setPixelSize(12);
    setFont(tahoma);
    setMinimumSize(320, 280);
    resize(606, 398);

    auto* strip = new QWidget(this);
    strip->setObjectName("Panel1");
    strip->setFixedHeight(33);
    Image1 = new QLabel(strip);
    Image1->setObjectName("Image1");
    Image1->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(16, 16));
    lbFileName = new QLabel(strip);
    lbFileName->setObjectName("lbFileName");
    lbFileName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cbHighlight = new QCheckBox("Syntax Highlight", strip);
    cbHighlight->setObjectName("cbHighlight");
    cbHighlight->setChecked(true);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(4, 0, 4, 0);
    stripLayout->addWidget(Image1);
    stripLayout->addWidget(lbFileName, 1);
    stripLayout->addWidget(cbHighlight);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    tsBefore = new QWidget(PageControl1);
    tsBefore->setObjectName("tsBefore");
    tsDupNodes = new QWidget(PageControl1);
    tsDupNodes->setObjectName("tsDupNodes");
    tsAfter = new QWidget(PageControl1);
    tsAfter->setObjectName("tsAfter");
    // The order of adding fixes the page indices at 0, 1 and 2, and PageDupNodes counts on the
    // duplicates page being 1. The ampersands give the tabs Alt+B, Alt+D and Alt+A.
    PageControl1->addTab(tsBefore, "&Before remove");
    PageControl1->addTab(tsDupNodes, "&Duplicate nodes");
    PageControl1->addTab(tsAfter, "&After remove");

    infoDupNodes = MakeInfoStrip(tsDupNodes, "infoDupNodes", "0 duplicate node(s) found");
    infoRemovedNodes = MakeInfoStrip(tsAfter, "infoRemovedNodes", "0 node(s) removed");
    EditorBefore = MakeEditor(tsBefore, "EditorBefore", false);
    EditorDupNodes = MakeEditor(tsDupNodes, "EditorDupNodes", true);
    EditorAfter = MakeEditor(tsAfter, "EditorAfter", true);
    // Stacks the optional info strip above the editor, which takes all remaining height. A null
    // info, as for tsBefore, leaves the editor alone on its page.
    const auto fillPage = [](QWidget* page, QLabel* info, TFrameEditor* editor) {
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        pageLayout->setSpacing(0);
        if (info)
            pageLayout->addWidget(info);
        pageLayout->addWidget(editor, 1);
    };
    fillPage(tsBefore, nullptr, EditorBefore);
    fillPage(tsDupNodes, infoDupNodes, EditorDupNodes);
    fillPage(tsAfter, infoRemovedNodes, EditorAfter);
    EditorBefore->ToolBar1->setStyleSheet("QToolBar { border: none; }");
    EditorAfter->SetSaveHandler([this] { EditorAfterbtnSaveClick(); }); // runs inside the Save button's guard

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(strip);
    layout->addWidget(PageControl1, 1);

    PageControl1->setCurrentIndex(PageDupNodes);
    // The clicked signal comes from the user's action and not from setChecked, so a change made by
    // code would not reach the editors through this connection.
    ConnectGuarded(FPrompts, cbHighlight, &QCheckBox::clicked, this, &TFrmViewFile::cbHighlightClick);
}

// Defined here and not in the header because destroying the unique_ptr needs the complete
// TDuplicateEngine, which the header only declares.
TFrmViewFile::~TFrmViewFile() = default;

QLabel* TFrmViewFile::MakeInfoStrip(QWidget* page, const char* name, const QString& text)
{
    auto* info = new QLabel(text, page);
    info->setObjectName(name);
    info->setFixedHeight(22);
    info->setAlignment(Qt::AlignCenter);
    return info;
}

// The editor becomes a child of the page, which owns and deletes it. withSave decides whether the
// Save button shows: false for EditorBefore, true for the other two.
TFrameEditor* TFrmViewFile::MakeEditor(QWidget* page, const char* name, bool withSave)
{
    auto* editor = new TFrameEditor(FPrompts, page);
    editor->setObjectName(name);
    editor->SetReadOnly(true);
    // The window's own cbHighlight replaces each frame's toggle; cut and paste make no sense in a read-only view.
    editor->SetButtonVisible(editor->ToolButton1, false);
    editor->SetButtonVisible(editor->ToolButton4, false);
    editor->SetButtonVisible(editor->btnHighlight, false);
    editor->SetButtonVisible(editor->btnSave, withSave);
    editor->SetSeparatorsVisible(withSave, false);

    return editor;
}

// Leaves FEngine alone; ShowFile gives that up separately.
void TFrmViewFile::ClearPages()
{
    EditorBefore->ClearText();
    EditorDupNodes->ClearText();
    EditorAfter->ClearText();
    lbFileName->clear();
    infoDupNodes->clear();
    infoRemovedNodes->clear();
}

bool TFrmViewFile::FillPages(const QString& fileName, const QString& nodeXPath, TOptions options,
                             const QString& nodeKeyXPath)
{
    ClearPages();
    // Reading, finding and removing run apart from the window, on an engine of their own that the window takes
    // over once they are done.
    struct TViewing
    {
        std::unique_ptr<TDuplicateEngine> Engine = std::make_unique<TDuplicateEngine>();
        bool Loaded = false;
        TViewText Before, DupNodes, After;
        int Found = 0, Removed = 0;
    };
    // Shared ownership, because the work below holds its own reference: the results stay valid for
    // as long as either this call or the work needs them, even if the wait is given up first.
    auto viewing = std::make_shared<TViewing>();
    viewing->Engine->SetOptions(options);
    // Plain copies made on the calling thread, so the work reads no widget and no reference to the
    // caller's strings.
    const std::string path = fileName.toStdString(), nodes = nodeXPath.toStdString(), key = nodeKeyXPath.toStdString();
    const bool finished = FPrompts.RunInBackground(
        parentWidget(), QStringLiteral("Reading %1 ...").arg(fileName),
        [viewing, path, nodes, key] {
            TDuplicateEngine& engine = *viewing->Engine;
            viewing->Loaded = engine.LoadFile(path);
            if (!viewing->Loaded)
                return;
            // The order matters from here: the unchanged text and the duplicate report must be
            // taken before RemoveDuplicates alters the same document in place.
            viewing->Before = TViewText(engine.GetXmlText());
            std::string reportText;
            engine.CollectDuplicates(nodes, key, reportText, viewing->Found);
            viewing->DupNodes = TViewText(reportText);
            viewing->Removed = engine.RemoveDuplicates(nodes, key);
            viewing->After = TViewText(engine.GetXmlText());
        },
        TCancel::Abandon);
    // The wait was given up: nothing has been put into the pages or FEngine, and no message box
    // appears.
    if (!finished)
        return false;
    if (!viewing->Loaded) {
        const QString text = QString::fromStdString(FormatLoadError(viewing->Engine->LastError, path));
        FPrompts.MessageBox(this, text, "Open XML file failed", TMsgIcon::Error, TMsgButtons::Ok);
        return false;
    }
    // Reached only after a successful load, so FEngine never holds an engine without a document;
    // the pages are filled from the finished results on the window's own thread.
    FEngine = std::move(viewing->Engine);
    EditorBefore->SetViewText(viewing->Before);
    EditorDupNodes->SetViewText(viewing->DupNodes);
    EditorAfter->SetViewText(viewing->After);
    lbFileName->setText(fileName);
    infoDupNodes->setText(QString::number(viewing->Found) + " duplicate node(s) found");
    infoRemovedNodes->setText(QString::number(viewing->Removed) + " node(s) removed");
    return true;
}

void TFrmViewFile::ShowFile(const QString& fileName, const QString& nodeXPath, TOptions options,
                            const QString& nodeKeyXPath)
{
    try {
        if (!FillPages(fileName, nodeXPath, options, nodeKeyXPath))
            return;
    } catch (...) {
        FEngine.reset(); // an XPath error: the window stays hidden and the error goes on to the caller
        throw;
    }
    // Blocks until the window closes; Save clicks arrive during this call and use FEngine, so the
    // engine may be released only afterwards.
    FPrompts.ExecModal(this);
    FreeInBackground(std::move(FEngine));
    ClearPages(); // a hidden window keeps no copies of a large document
    ReturnFreedMemory();
}

// Passes the one check box's state to all three editors, whose own highlight buttons MakeEditor
// hides.
void TFrmViewFile::cbHighlightClick()
{
    const bool on = cbHighlight->isChecked();
    EditorBefore->SetHighlighting(on);
    EditorDupNodes->SetHighlighting(on);
    EditorAfter->SetHighlighting(on);
}

void TFrmViewFile::EditorAfterbtnSaveClick()
{
    if (!FEngine)
        return;
    const QString fileName = EditorAfter->RunSaveDialog();
    // An empty name means no file was chosen, so nothing is written.
    if (fileName.isEmpty())
        return;
    // The engine's bytes in the declared encoding, not the view's text.
    SaveApart(FPrompts, this, fileName,
              [engine = FEngine.get(), path = fileName.toStdString()] { engine->SaveToFile(path); });
}
