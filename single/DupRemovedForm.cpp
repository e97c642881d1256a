#include "DupRemovedForm.h"

#include "EditorFrameUnit.h"
#include "FreedMemory.h"
#include "Prompts.h"
#include "RemoverUnit.h"
#include "ResultForm.h"
#include "ScopeGuard.h"

#include <QLabel>

TFrmDupRemovedResult::TFrmDupRemovedResult(IPrompts& prompts, QWidget* parent) : QDialog(parent), FPrompts(prompts)
{
    setObjectName(QStringLiteral("FrmDupRemovedResult"));
    BuildResultWindow(*this, prompts, Panel1, lbTitle, FrameEditor1);
    FrameEditor1->SetSaveHandler([this] { FrameEditor1btnSaveClick(); });
}

void TFrmDupRemovedResult::FillResult(const QString& caption, const QString& title, bool highlight,
                                      const TDuplicateEngine& engine)
{
    FrameEditor1->SetHighlighting(highlight);
    setWindowTitle(caption);
    lbTitle->setText(title);
    FrameEditor1->SetTextUtf8(engine.GetXmlText());
}

void TFrmDupRemovedResult::ShowResult(const QString& caption, const QString& title, bool highlight,
                                      TDuplicateEngine& engine)
{
    FillResult(caption, title, highlight, engine);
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
    FEngine->SaveToFile(fileName.toStdString());
    emit FileSaved(fileName);
}
