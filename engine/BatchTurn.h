// One file's turn of the remove-and-save run: load, remove, save under a new name. Its outcome is a value; the log
// lines are written from that value, so the desktop run, the CLI and their statuses read the same facts.
#pragma once

#include "RemoverUnit.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TRunKeys;
class TRunOutputs;
class TUniqueNameChooser;

// What one file of a run needs.
struct TBatchParams
{
    std::string NodeXPath;
    std::string NodeKeyXPath;
    TOptions Options;
    std::vector<std::pair<std::string, std::string>> Bindings; // extra namespace prefixes (prefix, URI)
    bool Reformat = false;                                     // write the serialised form, not the cut source
    bool MayStream = true; // read files once while removing where the expressions and the document allow it
    // Told after each piece of a streamed reading (bytes read, file size); false stops the turn with TStopped, as the
    // engine's WalkProgress does for the tree's walk.
    TReadProgress ReadProgress = nullptr;
    // A run across files: one set of keys for the whole run (the turns give their files' places in the list).
    TRunKeys* Across = nullptr;
};

// What a review decided for one file of a run: the places (TGroupMember::Index) of the nodes to remove, and how
// many candidates the reviewed file had.
struct TReviewedNodes
{
    std::vector<int> Picked;
    int Candidates = 0;
};

// How a turn ended.
enum class TTurnResult
{
    Saved,
    LoadFailed,
    Error, // the candidate or key selection failed
    SaveFailed,
    Counted // CountTurn: what the turn would remove, nothing written
};

struct TTurnOutcome
{
    TTurnResult Result = TTurnResult::LoadFailed;
    int Removed = 0;
    std::string OutputPath;       // where the copy was saved; empty unless Saved
    std::string Message;          // the load error, the selection error or the save error
    bool UndefinedPrefix = false; // Error: the selection uses a prefix this file does not declare
    TWalkStats Walk;              // what the removal saw, once the file loaded
    std::string Note;             // why the candidate XPath selected nothing (NothingSelectedNote), when it did
    // In a run across files, how many of the removed went because an earlier file holds their keys (those the file
    // alone keeps), and per such file (its place in the list) how many.
    std::optional<int> FromEarlier;
    std::map<size_t, int> FromEarlierFiles;
    bool operator==(const TTurnOutcome&) const = default;
};

// A finished turn: its outcome and every log line of the file in order, ">> scanning file:" first.
struct TBatchTurn
{
    TTurnOutcome Outcome;
    std::vector<std::string> Lines;
};

// The log lines of a turn with that outcome.
std::vector<std::string> TurnLines(const std::string& sourcePath, const TTurnOutcome& outcome);

// Where a run's outputs go: the next free name for a source, and names found taken.
class TOutputNames
{
public:
    virtual ~TOutputNames() = default;
    // The path to try next for sourcePath's output.
    virtual std::string Choose(const std::string& sourcePath) = 0;
    // path was written by this run or found taken by another process: no later turn gets it.
    virtual void MarkTaken(const std::string& path) = 0;
};

// TOutputNames over a chooser that one thread owns.
class TChooserNames : public TOutputNames
{
public:
    explicit TChooserNames(TUniqueNameChooser& chooser) : FChooser(chooser) {}
    std::string Choose(const std::string& sourcePath) override;
    void MarkTaken(const std::string& path) override;

private:
    TUniqueNameChooser& FChooser;
};

// One file's turn with the caller's engine (its options and bindings become those of params). The output is
// written for the first free name, never over anything (a name another process takes meanwhile is skipped), as one
// of the run's outputs: it takes that name when the run ends (NameOutputs).
// fileIndex is the file's place in the run's list, for a run across files. With reviewed, exactly the nodes it
// picks go, read on the tree (across files, the file's keys still count for the later files); a file whose
// candidates are not those reviewed is an Error (TReviewOutdated's message), nothing removed.
TBatchTurn RunBatchTurn(TDuplicateEngine& engine, const std::string& sourcePath, const TBatchParams& params,
                        TOutputNames& names, TRunOutputs& outputs, std::size_t fileIndex = 0,
                        const TReviewedNodes* reviewed = nullptr);
TBatchTurn RunBatchTurn(TDuplicateEngine& engine, const std::string& sourcePath, const TBatchParams& params,
                        TUniqueNameChooser& names, TRunOutputs& outputs, std::size_t fileIndex = 0,
                        const TReviewedNodes* reviewed = nullptr);
// The turn without its save: how many nodes it would remove (Counted), or why it fails. The scan of a run
// across files, so that it counts what the run removes.
TTurnOutcome CountTurn(TDuplicateEngine& engine, const std::string& sourcePath, const TBatchParams& params,
                       std::size_t fileIndex = 0);

// An output that did not end as its turn logged ("save file as"), found as the run named its outputs.
struct TNamingChange
{
    std::string LoggedPath; // the name its turn logged
    TTurnOutcome Outcome;   // Saved under the name it took instead (Removed unknown: 0), or SaveFailed with the reason
    std::string Line;       // the log line that says so
};

// The end of a run, after its last turn or at a stop: flushes the outputs, gives them their names and flushes the
// folder (TRunOutputs::Name). A name another process took since the turn gives way to the next free one in names.
// Returns the outputs that did not end as logged, in the order of their names; the log gets their lines before its
// closing lines.
std::vector<TNamingChange> NameOutputs(TRunOutputs& outputs, TUniqueNameChooser& names);
