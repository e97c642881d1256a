// The single-file workspace's side for files too large for the editor and the tree: the file is shown in the large
// view, the boxes are filled from one reading of its first part, and Remove duplicates and Show duplicates stream
// into a result file shown in the same view. Where the expressions or the file need the whole tree, the person is told
// what it takes first and may cancel.

#include "DupRemovedForm.h"
#include "Errors.h"
#include "FreedMemory.h"
#include "LargeResult.h"
#include "LargeView.h"
#include "LargeWork.h"
#include "OneRemoverFrame.h"
#include "PathChoice.h"
#include "Prompts.h"
#include "RemoverUnit.h"
#include "ResultForm.h"
#include "ScopeGuard.h"
#include "StreamSuggestions.h"
#include "SuggestionBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QStringList>
#include <Qsci/qsciscintilla.h>

#include <memory>
#include <optional>
#include <string>

namespace {

TLargeProgress MeterHook(const std::shared_ptr<TWorkMeter>& meter)
{
    return [meter](long long done, long long total, bool bytes) {
        meter->Unit = bytes ? TMeterUnit::Bytes : TMeterUnit::Candidates;
        return meter->Tell(done, total);
    };
}

// Hands what stopped work freed back to the system as it ends, so that a Cancel shows in the process's size.
auto TrimWhenStopped(const std::shared_ptr<TWorkMeter>& meter)
{
    return TScopeGuard([meter] {
        if (meter->Stop)
            ReturnFreedMemory();
    });
}

} // namespace

// What a large file's Remove duplicates or Show duplicates produces apart from the window.
struct TLargeWork
{
    std::shared_ptr<TResultFile> File;
    TLargeOutcome Outcome;
};

bool TFrameOneRemover::IsLargeFile(const QString& fileName) const
{
    const QFileInfo info(fileName);
    return info.isFile() && info.size() >= FLargeThreshold;
}

// The boxes are filled from the first part of the file before anything changes, so Cancel leaves the open file
// as it was; the view then shows the first lines at once and indexes the rest on its own.
void TFrameOneRemover::OpenLargeFile(const QString& fileName)
{
    auto meter = std::make_shared<TWorkMeter>();
    auto scan = std::make_shared<TStreamSuggestions>();
    const std::string path = fileName.toStdString();
    const bool finished = FPrompts.RunMetered(
        window(), QStringLiteral("Opening %1 ...").arg(fileName),
        [scan, meter, path] {
            const TScopeGuard trim = TrimWhenStopped(meter);
            *scan = SuggestWhileReading(path, FirstPartBytes, [meter](long long done, long long total) {
                return meter->Tell(done, std::min(total, FirstPartBytes));
            });
        },
        TCancel::Abandon, meter);
    if (!finished)
        return;
    CloseXml();
    const QString reason =
        LargeDocumentReason(QFileInfo(fileName).size()) +
        (scan->Partial ? QStringLiteral("; paths and keys suggested from its first %1").arg(Megabytes(FirstPartBytes))
                       : QString());
    if (!LargeView1->OpenFile(fileName, reason)) {
        ShowLoadError(QStringLiteral("Cannot read file \"%1\"").arg(fileName));
        return;
    }
    FLarge = std::make_unique<TStreamSuggestions>(std::move(*scan));
    edtSourceXML->hide();
    LargeView1->SetHighlighting(cbHighlight->isChecked());
    LargeView1->show();
    FFileName = fileName; // the count the boxes start reads it
    FillNodeXPathList(FLarge->Paths);
    SelectNodeXPath(MostRepeatedPath(FLarge->Counts));
    lbFileName->setText(fileName);
    EnableControls(true);
    ScheduleCount();
}

void TFrameOneRemover::CloseLargeFile()
{
    FLarge.reset();
    LargeView1->Close();
    LargeView1->hide();
    edtSourceXML->show();
}

void TFrameOneRemover::FillLargeKeyList()
{
    const auto keys = FLarge->Keys.find(cbNodeXPath->currentText().toStdString());
    if (keys != FLarge->Keys.end())
        for (const std::string& key : keys->second)
            cbNodeKeyXPath->addItem(QString::fromStdString(key));
    if (cbNodeKeyXPath->count() > 0)
        cbNodeKeyXPath->setCurrentIndex(0);
    else
        cbNodeKeyXPath->clearEditText();
}

namespace {

// What one large-file job works on.
struct TLargeJob
{
    std::string Path;
    std::string NodeXPath;
    std::string NodeKeyXPath;
    TOptions Options;
    bool Report = false; // Show duplicates' report, else Remove duplicates' result
};

// Streams where the expressions and the file allow it (the one rule, TryStreamRemoval), else asks before the tree:
// what (the command) needs the whole document, and how much memory that takes. work holds the result file and the
// outcome; false when the person declined or cancelled.
bool StreamedOrAgreed(IPrompts& prompts, QWidget* parent, const QString& what, const QString& busy,
                      const QString& fileName, const TLargeJob& job, std::shared_ptr<TLargeWork>& work)
{
    std::string treeReason = LargeStreamRefusal(job.NodeXPath, job.NodeKeyXPath, job.Options, job.Report);
    for (bool tree = !treeReason.empty();; tree = true) {
        if (tree && !AgreeToTree(prompts, parent, what, treeReason, fileName))
            return false;
        work = std::make_shared<TLargeWork>();
        work->File = std::make_shared<TResultFile>(fileName);
        auto meter = std::make_shared<TWorkMeter>();
        const bool ran = prompts.RunMetered(
            parent, busy,
            [work, meter, job, tree] {
                const TScopeGuard trim = TrimWhenStopped(meter);
                const std::string result = work->File->PathUtf8();
                work->Outcome = tree ? TreeWorkToFile(job.Path, job.NodeXPath, job.NodeKeyXPath, job.Options,
                                                      job.Report, result, MeterHook(meter))
                                     : StreamWorkToFile(job.Path, job.NodeXPath, job.NodeKeyXPath, job.Options,
                                                        job.Report, result, MeterHook(meter));
            },
            TCancel::Abandon, meter);
        if (!ran)
            return false;
        if (tree || work->Outcome.TreeReason.empty())
            return true;
        treeReason = work->Outcome.TreeReason; // the file holds what the stream cannot follow
    }
}

} // namespace

// Runs the job on the open large file; null when it did not run to its end (declined, cancelled, or failed: the
// failure is said in a box captioned "Error") or the file did not load (said as a load error).
std::shared_ptr<TLargeWork> TFrameOneRemover::RunLargeJob(bool report, const QString& what, const QString& busy)
{
    const TLargeJob job{FFileName.toStdString(), cbNodeXPath->currentText().toStdString(),
                        cbNodeKeyXPath->currentText().toStdString(), ReadOptions(), report};
    std::shared_ptr<TLargeWork> work;
    try {
        if (!StreamedOrAgreed(FPrompts, window(), what, busy, FFileName, job, work))
            return nullptr;
    } catch (const TGeneralError& error) {
        FPrompts.MessageBox(window(), QString::fromUtf8(error.what()), QStringLiteral("Error"), TMsgIcon::Error,
                            TMsgButtons::Ok);
        return nullptr;
    }
    if (!work->Outcome.LoadError.empty()) {
        ShowLoadError(QString::fromStdString(work->Outcome.LoadError));
        return nullptr;
    }
    return work;
}

void TFrameOneRemover::ShowLargeDuplicates()
{
    if (!FFrmResult)
        return;
    const auto work =
        RunLargeJob(true, QStringLiteral("Show duplicates"), QStringLiteral("Finding duplicate nodes ..."));
    if (!work)
        return;
    const TLargeOutcome& outcome = work->Outcome;
    FFrmResult->ShowLargeReport(QStringLiteral("Show duplicate nodes"),
                                QString::number(outcome.Count) + QStringLiteral(" duplicate nodes found."),
                                cbHighlight->isChecked(), *work->File,
                                EmptyKeyNote(outcome.Candidates, outcome.EmptyKeys));
}

void TFrameOneRemover::RemoveLargeDuplicates()
{
    if (!FFrmDupRemovedResult)
        return;
    const auto work =
        RunLargeJob(false, QStringLiteral("Remove duplicates"), QStringLiteral("Removing duplicate nodes ..."));
    if (!work)
        return;
    const TLargeOutcome& outcome = work->Outcome;
    FFrmDupRemovedResult->ShowLargeResult(QStringLiteral("Remove duplicate nodes"),
                                          QString::number(outcome.Count) + QStringLiteral(" duplicate nodes removed."),
                                          cbHighlight->isChecked(), *work->File,
                                          ResultNote(outcome.Candidates, outcome.EmptyKeys, outcome.ReformatReason));
}
