#include "ResultForm.h"

#include "EditorFrameUnit.h"
#include "FreedMemory.h"
#include "LargeResult.h"
#include "LargeView.h"
#include "Prompts.h"
#include "ScopeGuard.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

void BuildResultWindow(QDialog& window, IPrompts& prompts, QFrame*& panel, QLabel*& title, TFrameEditor*& editor,
                       QLabel*& note)
{
    window.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowCloseButtonHint);
    window.setSizeGripEnabled(true);
    window.resize(526, 366);
    window.move(376, 308);

    // The widgets go back to the caller through the reference parameters; as children of window
    // they are deleted with it, so the caller must not delete them.
    panel = new QFrame(&window);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setFixedHeight(33);
    title = new QLabel(panel);
    title->setObjectName(QStringLiteral("lbTitle"));
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(8, 0, 8, 0);
    panelLayout->addWidget(title);

    editor = new TFrameEditor(prompts, &window);
    editor->setObjectName(QStringLiteral("FrameEditor1"));
    editor->SetButtonVisible(editor->ToolButton1, false);
    editor->SetButtonVisible(editor->ToolButton4, false);
    editor->SetReadOnly(true);

    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(panel);
    // Stretch 1 gives spare height to the editor alone.
    layout->addWidget(editor, 1);

    note = new QLabel(&window);
    note->setObjectName(QStringLiteral("lbNote"));
    note->setWordWrap(true);
    note->setContentsMargins(6, 2, 6, 2);
    note->hide();
    layout->addWidget(note);
}

void SetResultNote(QLabel& note, const QString& text)
{
    note.setText(text);
    note.setVisible(!text.isEmpty());
}

TFrmResult::TFrmResult(IPrompts& prompts, QWidget* parent) : QDialog(parent), FPrompts(prompts)
{
    setObjectName(QStringLiteral("FrmResult"));
    BuildResultWindow(*this, prompts, Panel1, lbTitle, FrameEditor1, lbNote);
    // Signal joined to signal: a save in the editor frame goes out again as this window's own
    // FileSaved.
    connect(FrameEditor1, &TFrameEditor::FileSaved, this, &TFrmResult::FileSaved);
}

void TFrmResult::FillReport(const QString& caption, const QString& title, bool highlight, const TViewText& text,
                            const QString& note)
{
    FrameEditor1->SetHighlighting(highlight);
    setWindowTitle(caption);
    lbTitle->setText(title);
    FrameEditor1->SetViewText(text);
    SetResultNote(*lbNote, note);
}

void TFrmResult::ShowReport(const QString& caption, const QString& title, bool highlight, TViewText text,
                            const QString& note)
{
    {
        const TViewText shown = std::move(text); // the view holds its own copy: this one goes now
        FillReport(caption, title, highlight, shown, note);
    }
    // Blocks until the window is closed, so the clearing below cannot empty a report still being
    // read.
    FPrompts.ExecModal(this);
    FrameEditor1->ClearText(); // a hidden window keeps no copy of a large report
    ReturnFreedMemory();
}

bool ShowResultFile(IPrompts& prompts, QDialog& window, TFrameEditor& editor, const TResultFile& file,
                    const std::function<void(const QString&)>& saved)
{
    if (!editor.ShowLargeFile(file.Path(), LargeDocumentReason(QFileInfo(file.Path()).size())))
        return false;
    editor.SetSaveHandler([&prompts, &window, &editor, from = file.PathUtf8(), saved] {
        const QString fileName = editor.RunSaveDialog();
        if (!fileName.isEmpty() && SaveApart(prompts, &window, fileName,
                                             [from, to = fileName.toStdString()] { CopyFileAtomically(from, to); }))
            saved(fileName);
    });
    return true;
}

void TFrmResult::ShowLargeReport(const QString& caption, const QString& title, bool highlight, const TResultFile& file,
                                 const QString& note)
{
    FrameEditor1->SetHighlighting(highlight);
    setWindowTitle(caption);
    lbTitle->setText(title);
    SetResultNote(*lbNote, note);
    const TScopeGuard restore([this] {
        FrameEditor1->SetSaveHandler({});
        FrameEditor1->ClearText();
        ReturnFreedMemory();
    });
    if (ShowResultFile(FPrompts, *this, *FrameEditor1, file, [this](const QString& name) { emit FileSaved(name); }))
        FPrompts.ExecModal(this);
}
