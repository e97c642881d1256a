#include "BatchTurn.h"

#include "BatchLog.h"
#include "FileIo.h"
#include "Functions.h"
#include "RemovalRules.h"
#include "StreamRemover.h"

#include <functional>
#include <optional>

namespace {

TTurnOutcome Outcome(TTurnResult result, int removed, std::string outputPath, std::string message)
{
    TTurnOutcome outcome;
    outcome.Result = result;
    outcome.Removed = removed;
    outcome.OutputPath = std::move(outputPath);
    outcome.Message = std::move(message);
    return outcome;
}

std::string BareName(const std::string& path)
{
    // Windows takes "/" as a delimiter too, and paths typed on its command line often use it.
    const size_t slash = path.find_last_of(PathDelim == '/' ? "/" : "\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One write under the chosen name. Saved and name-taken outcomes mark the name taken; a failed save does not,
// so the next file of that name tries it again as a sequential run always has.
TTurnOutcome SaveUnique(const std::function<void(const std::string&)>& write, int removed,
                        const std::string& sourcePath, TOutputNames& names)
{
    for (;;) {
        const std::string path = names.Choose(sourcePath);
        try {
            write(path);
            names.MarkTaken(path);
            return Outcome(TTurnResult::Saved, removed, path, {});
        } catch (const TFileExistsError& error) {
            // A folder of that name never counts as a file for the chooser: the save fails, as a write into it would.
            if (IsFolder(path))
                return Outcome(TTurnResult::SaveFailed, removed, {}, std::string(error.what()) + " by a folder");
            names.MarkTaken(path);
        } catch (const std::exception& error) {
            return Outcome(TTurnResult::SaveFailed, removed, {}, error.what());
        }
    }
}

// The turn read once while removing, where the engine's one rule for streaming lets it; nothing when the tree
// must do the work.
std::optional<TTurnOutcome> StreamTurn(const std::string& sourcePath, const TBatchParams& params, TOutputNames& names,
                                       TRunOutputs& outputs)
{
    if (!params.MayStream)
        return std::nullopt;
    std::string treeReason;
    const std::optional<TStreamPlan> plan =
        TryStreamRemoval(sourcePath,
                         {params.NodeXPath, params.NodeKeyXPath, params.Options.CaseSensitive,
                          params.Options.IgnoreSpace, params.Bindings},
                         {params.Reformat, params.Options.KeepLast}, false, treeReason, params.ReadProgress);
    if (!plan)
        return std::nullopt;
    if (!plan->LoadError.empty())
        return Outcome(TTurnResult::LoadFailed, 0, {}, plan->LoadError);
    const auto write = [&](const std::string& path) {
        outputs.Write(path, [&](TOutputFile& output) {
            WriteStreamCut(*plan, [&output](std::string_view part) { output.Write(part.data(), part.size()); });
        });
    };
    TTurnOutcome outcome = SaveUnique(write, plan->Removed, sourcePath, names);
    outcome.Walk = {plan->Candidates, plan->EmptyKeys};
    return outcome;
}

} // namespace

std::vector<std::string> TurnLines(const std::string& sourcePath, const TTurnOutcome& outcome)
{
    std::vector<std::string> lines{BatchLog::Scanning(sourcePath)};
    switch (outcome.Result) {
    case TTurnResult::LoadFailed:
        lines.push_back(BatchLog::OpenFailed(outcome.Message));
        break;
    case TTurnResult::Error:
        lines.push_back(BatchLog::ErrorOccur(outcome.Message));
        break;
    case TTurnResult::SaveFailed:
        lines.push_back(BatchLog::SaveFailed(outcome.Message));
        break;
    case TTurnResult::Saved:
        lines.push_back(BatchLog::Removed(outcome.Removed));
        lines.push_back(BatchLog::SavedAs(outcome.OutputPath));
        break;
    }
    return lines;
}

std::string TChooserNames::Choose(const std::string& sourcePath)
{
    return FChooser.Choose(BareName(sourcePath));
}

void TChooserNames::MarkTaken(const std::string& path)
{
    FChooser.MarkTaken(path);
}

TBatchTurn RunBatchTurn(TDuplicateEngine& engine, const std::string& sourcePath, const TBatchParams& params,
                        TOutputNames& names, TRunOutputs& outputs)
{
    engine.SetOptions(params.Options);
    engine.Reformat = params.Reformat;
    engine.SetNamespaceBindings(params.Bindings);
    const auto finished = [&](TTurnOutcome outcome) {
        std::vector<std::string> lines = TurnLines(sourcePath, outcome);
        return TBatchTurn{std::move(outcome), std::move(lines)};
    };
    if (auto streamed = StreamTurn(sourcePath, params, names, outputs))
        return finished(std::move(*streamed));
    if (!engine.LoadFile(sourcePath))
        return finished(Outcome(TTurnResult::LoadFailed, 0, {}, engine.LastError));
    int removed = 0;
    try {
        removed = engine.RemoveDuplicates(params.NodeXPath, params.NodeKeyXPath);
    } catch (const std::exception& error) {
        return finished(Outcome(TTurnResult::Error, 0, {}, error.what()));
    }
    TTurnOutcome outcome =
        SaveUnique([&](const std::string& path) { engine.SaveToNewFile(path, outputs); }, removed, sourcePath, names);
    outcome.Walk = engine.LastWalk();
    if (outcome.Walk.Candidates == 0)
        outcome.Note = engine.NothingSelectedNote(params.NodeXPath);
    return finished(std::move(outcome));
}

TBatchTurn RunBatchTurn(TDuplicateEngine& engine, const std::string& sourcePath, const TBatchParams& params,
                        TUniqueNameChooser& names, TRunOutputs& outputs)
{
    TChooserNames chooserNames(names);
    return RunBatchTurn(engine, sourcePath, params, chooserNames, outputs);
}

std::vector<TNamingChange> NameOutputs(TRunOutputs& outputs, TUniqueNameChooser& names)
{
    // A name taken since its turn: the chooser, which knows every name the run handed out, gives the next one.
    const auto nextName = [&names](const std::string& taken) {
        names.MarkTaken(taken);
        return names.Choose(BareName(taken));
    };
    std::vector<TNamingChange> changes;
    for (const TRunOutputs::TNamed& output : outputs.Name(nextName)) {
        if (output.NamedAs == output.Path)
            continue;
        TNamingChange change{output.Path, {}, {}};
        if (output.NamedAs.empty()) {
            change.Outcome = Outcome(TTurnResult::SaveFailed, 0, {}, output.Failure);
            change.Line = BatchLog::SaveFailed(output.Failure);
        } else {
            change.Outcome = Outcome(TTurnResult::Saved, 0, output.NamedAs, {});
            change.Line = BatchLog::SavedInstead(output.Path, output.NamedAs);
        }
        changes.push_back(std::move(change));
    }
    return changes;
}
