// Duplicates across the files of a run: one set of keys for the whole run, in list order. A key belongs to the
// first file that holds it; there its first candidate stays, and every other candidate of it, in that file or a
// later one, goes.
#pragma once

#include "RemoverUnit.h"
#include "XmlLoad.h"

#include <libxml/tree.h>

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TSeenKeys;
struct TStreamPlan;

// The run's keys (collation sort keys, packed: memory follows the run's distinct keys, not its files; with lines,
// each also with the line of its first candidate) and whose turn it is. Files are read in any order and on any thread,
// but each file's keys are judged and added in list order, so that the result is the one of a sequential run.
class TRunKeys
{
public:
    // withLines: each key keeps its first candidate's line, so that later files can say where their kept twins are
    // (a few bytes a key; a run that only removes does without, and its twins' lines are 0).
    explicit TRunKeys(size_t fileCount, bool withLines = false);
    ~TRunKeys();
    TRunKeys(const TRunKeys&) = delete;
    TRunKeys& operator=(const TRunKeys&) = delete;
    // Ends the turn of a file that has none (its input could not be read): it holds no keys.
    void Skip(size_t fileIndex);
    bool KeepsLines() const { return FWithLines; }

private:
    void EndTurn(size_t fileIndex);
    // The earlier file that holds a key kept at this place, and the line of its candidate there.
    TKeptTwin TwinAt(uint32_t place) const;
    friend class TAcrossTurn;
    const bool FWithLines;
    std::mutex FMutex;
    std::condition_variable FTurnEnded;
    std::vector<bool> FEnded;         // per file: its turn ended
    size_t FNext = 0;                 // the first file whose turn has not ended
    std::unique_ptr<TSeenKeys> FKeys; // apart: PackedStore.h's names clash with Qt's macros (desktop units)
    // Per file that added keys, in list order: the place of its first key and the file's index. Places grow as
    // keys are added, so a key's file is the last one starting at or below its place.
    std::vector<std::pair<uint32_t, size_t>> FFirstPlaces;
};

// One file's turn with the run's keys. The file may be read before; the keys are judged once every earlier file's
// turn ended (Wait). The keys it holds first count for later files from Commit on; a turn that ends without it (the
// file did not load, a key failed, the run stopped) leaves none, as if the file held none.
class TAcrossTurn
{
public:
    TAcrossTurn(TRunKeys& run, size_t fileIndex) : FRun(run), FIndex(fileIndex) {}
    ~TAcrossTurn() { End(); }
    TAcrossTurn(const TAcrossTurn&) = delete;
    TAcrossTurn& operator=(const TAcrossTurn&) = delete;

    // Waits until every earlier file's turn has ended; at once after the first call.
    void Wait();
    // Where an earlier file holds the key, waiting first; nothing when none does, and the key is then held first
    // here, by the candidate on line, kept for Commit.
    std::optional<TKeptTwin> HeldEarlier(std::string_view sortKey, int line);
    // HeldEarlier for a turn that commits whatever comes: a key held first here is the run's at once.
    std::optional<TKeptTwin> HeldEarlierOrTaken(std::string_view sortKey, int line);
    // Adds the keys this file holds first to the run's and ends the turn.
    void Commit();

    // Whether the run wants the lines of the keys' first candidates (HeldEarlier's line is ignored otherwise).
    bool KeepsLines() const { return FRun.KeepsLines(); }
    // Counts a node removed because the earlier file `owner` holds its key.
    void CountRemoved(size_t owner) { ++FRemovedFor[owner]; }
    // Per earlier file, how many nodes went because it holds their keys.
    const std::map<size_t, int>& RemovedFor() const { return FRemovedFor; }
    int RemovedForEarlier() const;

private:
    void End();
    void NoteFirstNew(std::string_view sortKey);
    TRunKeys& FRun;
    const size_t FIndex;
    bool FWaited = false;
    bool FEnded = false;
    bool FAddedAny = false;
    std::string FKept; // the keys held first here, packed as length, bytes and line
    std::map<size_t, int> FRemovedFor;
};

// What a streamed reading records for a run across files: each key's first candidate here, in document order,
// with its source range when it may go (packed, for files with millions of keys).
class TFirstCandidates
{
public:
    // The stream's hook (TStreamParams::FirstOfKey): records the first candidate of a key and its line; says why the
    // tree must take over (a candidate that may go but has no place of its own in the source), else nothing.
    std::string Record(std::string_view sortKey, bool mayGo, const std::optional<TSourceRange>& range, int line);

    // Judges the recorded keys in the turn and commits it: the first candidates of keys an earlier file holds join
    // the plan's cuts and its removed count, counted in the turn (CountRemoved).
    void CutHeldEarlier(TStreamPlan& plan, TAcrossTurn& turn) const;

private:
    std::string FRecords; // per key: its length, its bytes, its line, then 0 (stays) or 1, the range's begin and length
};
