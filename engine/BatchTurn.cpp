#include "BatchTurn.h"

#include "BatchLog.h"
#include "Errors.h"
#include "FileIo.h"
#include "Functions.h"
#include "RemovalRules.h"
#include "RunKeys.h"
#include "StreamRemover.h"

#include <algorithm>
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

// How a turn ends once its removal is done: the save of a run, or nothing for CountTurn.
using TSaveStep = std::function<TTurnOutcome(const std::function<void(const std::string&)>& write, int removed)>;

TTurnOutcome Counted(int removed)
{
    return Outcome(TTurnResult::Counted, removed, {}, {});
}

// What a turn of a run across files removed because earlier files hold the keys.
void NoteFromEarlier(TTurnOutcome& outcome, const TAcrossTurn* across)
{
    if (across == nullptr)
        return;
    outcome.FromEarlier = across->RemovedForEarlier();
    outcome.FromEarlierFiles = across->RemovedFor();
}

// The turn read once while removing, where the engine's one rule for streaming lets it; nothing when the tree
// must do the work. In a run across files, the reading records each key's first candidate, judged in the turn.
std::optional<TTurnOutcome> StreamTurn(const std::string& sourcePath, const TBatchParams& params, TAcrossTurn* across,
                                       const TSaveStep* save, TRunOutputs* outputs)
{
    if (!params.MayStream)
        return std::nullopt;
    TFirstCandidates firsts;
    TStreamParams streamParams{params.NodeXPath, params.NodeKeyXPath, params.Options.CaseSensitive,
                               params.Options.IgnoreSpace, params.Bindings};
    streamParams.CountLines = across != nullptr && across->KeepsLines();
    if (across != nullptr)
        streamParams.FirstOfKey = [&firsts](std::string_view sortKey, bool mayGo,
                                            const std::optional<TSourceRange>& range,
                                            int line) { return firsts.Record(sortKey, mayGo, range, line); };
    std::string treeReason;
    std::optional<TStreamPlan> plan = TryStreamRemoval(
        sourcePath, streamParams, {params.Reformat, params.Options.KeepLast}, false, treeReason, params.ReadProgress);
    if (!plan)
        return std::nullopt;
    if (!plan->LoadError.empty())
        return Outcome(TTurnResult::LoadFailed, 0, {}, plan->LoadError);
    if (across != nullptr)
        firsts.CutHeldEarlier(*plan, *across);
    TTurnOutcome outcome = Counted(plan->Removed);
    if (save != nullptr)
        outcome = (*save)(
            [&](const std::string& path) {
                outputs->Write(path, [&](TOutputFile& output) {
                    WriteStreamCut(*plan, [&output](std::string_view part) { output.Write(part.data(), part.size()); });
                });
            },
            plan->Removed);
    outcome.Walk = {plan->Candidates, plan->EmptyKeys};
    NoteFromEarlier(outcome, across);
    return outcome;
}

// A reviewed file's removal: the picked nodes. Across files its keys are judged as a turn's (the groups' walk) and
// committed, unless the file is not the one reviewed; the picked nodes whose twins an earlier file keeps count for
// that file.
int RemoveReviewed(TDuplicateEngine& engine, const TBatchParams& params, const TReviewedNodes& reviewed,
                   TAcrossTurn* across)
{
    if (across != nullptr) {
        const std::vector<TDuplicateGroup> groups =
            engine.DuplicateGroups(params.NodeXPath, params.NodeKeyXPath, *across);
        if (engine.LastWalk().Candidates != reviewed.Candidates)
            throw TReviewOutdated(engine.LastWalk().Candidates, reviewed.Candidates);
        across->Commit();
        std::vector<int> picked = reviewed.Picked;
        std::sort(picked.begin(), picked.end());
        for (const TDuplicateGroup& group : groups)
            if (group.KeptIn)
                for (const TGroupMember& member : group.Members)
                    if (std::binary_search(picked.begin(), picked.end(), member.Index))
                        across->CountRemoved(group.KeptIn->File);
    }
    return engine.RemoveNodes(params.NodeXPath, reviewed.Picked, reviewed.Candidates);
}

// One turn: streamed where it may, else on the engine's tree; saved by save, or only counted without it.
TTurnOutcome Turn(TDuplicateEngine& engine, const std::string& sourcePath, const TBatchParams& params,
                  std::size_t fileIndex, const TSaveStep* save, TRunOutputs* outputs,
                  const TReviewedNodes* reviewed = nullptr)
{
    engine.SetOptions(params.Options);
    engine.Reformat = params.Reformat;
    engine.SetNamespaceBindings(params.Bindings);
    // Ends with the turn in any case, so that later files never wait for one that failed or stopped.
    std::optional<TAcrossTurn> across;
    if (params.Across != nullptr)
        across.emplace(*params.Across, fileIndex);
    TAcrossTurn* acrossTurn = across ? &*across : nullptr;
    if (reviewed == nullptr)
        if (auto streamed = StreamTurn(sourcePath, params, acrossTurn, save, outputs))
            return std::move(*streamed);
    if (!engine.LoadFile(sourcePath))
        return Outcome(TTurnResult::LoadFailed, 0, {}, engine.LastError);
    int removed = 0;
    try {
        if (reviewed != nullptr)
            removed = RemoveReviewed(engine, params, *reviewed, acrossTurn);
        else if (acrossTurn != nullptr) {
            removed = engine.RemoveDuplicates(params.NodeXPath, params.NodeKeyXPath, *acrossTurn);
            acrossTurn->Commit();
        } else
            removed = engine.RemoveDuplicates(params.NodeXPath, params.NodeKeyXPath);
    } catch (const std::exception& error) {
        TTurnOutcome failed = Outcome(TTurnResult::Error, 0, {}, error.what());
        const auto* selection = dynamic_cast<const TSelectionError*>(&error);
        failed.UndefinedPrefix = selection != nullptr && selection->UndefinedPrefix;
        return failed;
    }
    TTurnOutcome outcome = Counted(removed);
    if (save != nullptr)
        outcome = (*save)([&](const std::string& path) { engine.SaveToNewFile(path, *outputs); }, removed);
    outcome.Walk = engine.LastWalk();
    NoteFromEarlier(outcome, acrossTurn);
    if (outcome.Walk.Candidates == 0)
        outcome.Note = engine.NothingSelectedNote(params.NodeXPath);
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
    case TTurnResult::Counted:
        lines.push_back(BatchLog::Removed(outcome.Removed));
        if (outcome.FromEarlier)
            lines.push_back(BatchLog::FromEarlier(*outcome.FromEarlier));
        if (outcome.Result == TTurnResult::Saved)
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
                        TOutputNames& names, TRunOutputs& outputs, std::size_t fileIndex,
                        const TReviewedNodes* reviewed)
{
    const TSaveStep save = [&](const std::function<void(const std::string&)>& write, int removed) {
        return SaveUnique(write, removed, sourcePath, names);
    };
    TTurnOutcome outcome = Turn(engine, sourcePath, params, fileIndex, &save, &outputs, reviewed);
    std::vector<std::string> lines = TurnLines(sourcePath, outcome);
    return TBatchTurn{std::move(outcome), std::move(lines)};
}

TBatchTurn RunBatchTurn(TDuplicateEngine& engine, const std::string& sourcePath, const TBatchParams& params,
                        TUniqueNameChooser& names, TRunOutputs& outputs, std::size_t fileIndex,
                        const TReviewedNodes* reviewed)
{
    TChooserNames chooserNames(names);
    return RunBatchTurn(engine, sourcePath, params, chooserNames, outputs, fileIndex, reviewed);
}

TTurnOutcome CountTurn(TDuplicateEngine& engine, const std::string& sourcePath, const TBatchParams& params,
                       std::size_t fileIndex)
{
    return Turn(engine, sourcePath, params, fileIndex, nullptr, nullptr);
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
