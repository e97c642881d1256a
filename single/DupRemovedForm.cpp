#include "DupRemovedForm.h"

#include "EditorFrameUnit.h"
#include "FreedMemory.h"
#include "LargeResult.h"
#include "Prompts.h"
#include "RemoverUnit.h"
#include "ResultForm.h"
#include "ScopeGuard.h"

#include <QLabel>
#include <QStringList>

TFrmDupRemovedResult::TFrmDupRemovedResult(IPrompts& prompts, QWidget* parent) : QDialog(parent), FPrompts(prompts)
{
    setObjectName(QStringLiteral("FrmDupRemovedResult"));
    BuildResultWindow(*this, prompts, Panel1, lbTitle, FrameEditor1, lbNote);
    FrameEditor1->SetSaveHandler([this] { FrameEditor1btnSaveClick(); });
}

void TFrmDupRemovedResult::FillResult(const QString& caption, const QString& title, bool highlight,
                                      const TDuplicateEngine& engine, const TViewText& text)
{
    FrameEditor1->SetHighlighting(highlight);
    setWindowTitle(caption);
    lbTitle->setText(title);
    FrameEditor1->SetViewText(text);
    SetResultNote(*lbNote, ResultNote(engine));
}

QString EmptyKeyNote(const TDuplicateEngine& engine)
{
    return EmptyKeyNote(engine.LastWalk().Candidates, engine.LastWalk().EmptyKeys);
}

QString EmptyKeyNote(int candidates, int emptyKeys)
{
    const std::string warning = TDuplicateEngine::EmptyKeyWarning({candidates, emptyKeys});
    return warning.empty() ? QString()
                           : QStringLiteral("Warning: ") + QString::fromStdString(warning) + QStringLiteral(".");
}

QString ResultNote(const TDuplicateEngine& engine)
{
    return ResultNote(engine.LastWalk().Candidates, engine.LastWalk().EmptyKeys, engine.ReformatReason());
}

QString ResultNote(int candidates, int emptyKeys, const std::string& reformatReason)
{
    QStringList parts;
    if (const QString warning = EmptyKeyNote(candidates, emptyKeys); !warning.isEmpty())
        parts << warning;
    if (!reformatReason.empty())
        parts << QStringLiteral("A save writes this document re-serialised, not cut from its source: ") +
                     QString::fromStdString(reformatReason) + QStringLiteral(".");
    return parts.join(QStringLiteral("  "));
}

void TFrmDupRemovedResult::ShowResult(const QString& caption, const QString& title, bool highlight,
                                      TDuplicateEngine& engine, TViewText text)
{
    {
        const TViewText shown = std::move(text); // the view holds its own copy: this one goes now
        FillResult(caption, title, highlight, engine, shown);
    }
    FEngine = &engine;
    // Released on every way out, so the window never keeps an engine its caller has destroyed.
    const TScopeGuard release([this] {
        FEngine = nullptr;
        FrameEditor1->ClearText(); // a hidden window keeps no copy of a large document
        ReturnFreedMemory();
    });
    FPrompts.ExecModal(this);
}

// The document is written by the engine, in the encoding it declares; the view's text is not used.
void TFrmDupRemovedResult::FrameEditor1btnSaveClick()
{
    const QString fileName = FrameEditor1->RunSaveDialog();
    if (fileName.isEmpty() || !FEngine)
        return;
    if (SaveApart(FPrompts, this, fileName,
                  [engine = FEngine, path = fileName.toStdString()] { engine->SaveToFile(path); }))
        emit FileSaved(fileName);
}

void TFrmDupRemovedResult::ShowLargeResult(const QString& caption, const QString& title, bool highlight,
                                           const TResultFile& file, const QString& note)
{
    FrameEditor1->SetHighlighting(highlight);
    setWindowTitle(caption);
    lbTitle->setText(title);
    SetResultNote(*lbNote, note);
    const TScopeGuard restore([this] {
        FrameEditor1->SetSaveHandler([this] { FrameEditor1btnSaveClick(); });
        FrameEditor1->ClearText();
        ReturnFreedMemory();
    });
    if (ShowResultFile(FPrompts, *this, *FrameEditor1, file, [this](const QString& name) { emit FileSaved(name); }))
        FPrompts.ExecModal(this);
}
