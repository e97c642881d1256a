#include "DupRemovedForm.h"

#include "DiffForm.h"
#include "EditorFrameUnit.h"
#include "ErrorGuard.h"
#include "FileIo.h"
#include "FreedMemory.h"
#include "LargeResult.h"
#include "LineDiff.h"
#include "Prompts.h"
#include "RemoverUnit.h"
#include "ResultForm.h"
#include "ScopeGuard.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QToolButton>
#include <Qsci/qsciscintilla.h>

#include <string_view>

namespace {

// A view's text as Scintilla holds it: UTF-8, LF line breaks; valid while the view's document stays unchanged.
std::string_view ViewBytes(const QsciScintilla& view)
{
    const auto* bytes =
        static_cast<const char*>(view.SendScintillaPtrResult(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    const auto length = static_cast<size_t>(view.SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
    return bytes == nullptr ? std::string_view() : std::string_view(bytes, length);
}

} // namespace

TFrmDupRemovedResult::TFrmDupRemovedResult(IPrompts& prompts, QWidget* parent) : QDialog(parent), FPrompts(prompts)
{
    setObjectName(QStringLiteral("FrmDupRemovedResult"));
    BuildResultWindow(*this, prompts, Panel1, lbTitle, FrameEditor1, lbNote);
    FrameEditor1->SetSaveHandler([this] { FrameEditor1btnSaveClick(); });
    CreateCompareTools();
}

void TFrmDupRemovedResult::CreateCompareTools()
{
    cbKeepBackup = new QCheckBox(QStringLiteral("Keep a .bak copy when saving over the file"), Panel1);
    cbKeepBackup->setObjectName(QStringLiteral("cbKeepBackup"));
    cbKeepBackup->setChecked(true);
    cbKeepBackup->setToolTip(QStringLiteral("saving over the file the result came from keeps its previous version as "
                                            "NAME.bak"));
    btnCompare = new QToolButton(Panel1);
    btnCompare->setObjectName(QStringLiteral("btnCompare"));
    btnCompare->setText(QStringLiteral("Compare with source"));
    btnCompare->setToolTip(QStringLiteral("show the lines the removal takes out of the source"));
    btnCompare->setAutoRaise(true);
    btnCompare->hide();
    auto* layout = static_cast<QHBoxLayout*>(Panel1->layout());
    layout->addStretch(1);
    layout->addWidget(cbKeepBackup);
    layout->addWidget(btnCompare);
    ConnectGuarded(FPrompts, btnCompare, &QToolButton::clicked, this, &TFrmDupRemovedResult::btnCompareClick);
}

void TFrmDupRemovedResult::SetSourceView(const QsciScintilla* view)
{
    FSourceView = view;
    btnCompare->setVisible(view != nullptr);
}

void TFrmDupRemovedResult::btnCompareClick()
{
    if (FSourceView == nullptr)
        return;
    const std::string_view before = ViewBytes(*FSourceView);
    const std::string_view after = ViewBytes(*FrameEditor1->edtSourceXML);
    const TUnifiedDiff diff = RunApart(FPrompts, [before, after] { return UnifiedDiff(before, after); });
    TFrmDiff window(this);
    window.FillDiff(diff);
    FPrompts.ExecModal(&window);
}

QString TFrmDupRemovedResult::BackupName(const QString& fileName) const
{
    if (!cbKeepBackup->isChecked() || FEngine == nullptr || FEngine->FileName.empty())
        return {};
    const QString target = QFileInfo(fileName).canonicalFilePath();
    if (target.isEmpty() || target != QFileInfo(QString::fromStdString(FEngine->FileName)).canonicalFilePath())
        return {};
    return fileName + QStringLiteral(".bak");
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
    const QString backup = BackupName(fileName);
    if (!backup.isEmpty()) {
        QFile previous(fileName);
        if (!previous.open(QIODevice::ReadOnly))
            throw TGeneralError("Cannot read file \"" + fileName.toStdString() +
                                "\" for its backup: " + previous.errorString().toStdString());
        const std::string bytes = previous.readAll().toStdString();
        if (!SaveApart(FPrompts, this, backup,
                       [bytes, path = backup.toStdString()] { WriteFileAtomically(path, bytes, true); }))
            return; // the file itself is not written without its backup
    }
    if (!SaveApart(FPrompts, this, fileName,
                   [engine = FEngine, path = fileName.toStdString()] { engine->SaveToFile(path); }))
        return;
    if (!backup.isEmpty())
        SetResultNote(*lbNote, QStringList({ResultNote(*FEngine), QStringLiteral("The previous version was kept as ") +
                                                                      backup + QStringLiteral(".")})
                                   .join(QStringLiteral("  "))
                                   .trimmed());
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
