#include "RunKeys.h"

#include "PackedStore.h"
#include "RemovalRules.h"
#include "StreamRemover.h"

#include <algorithm>
#include <iterator>

using PackedNumbers::GetNumber;
using PackedNumbers::PutNumber;

TRunKeys::TRunKeys(size_t fileCount, bool withLines)
    : FWithLines(withLines), FEnded(fileCount, false), FKeys(std::make_unique<TSeenKeys>(withLines))
{
}

TRunKeys::~TRunKeys() = default;

void TRunKeys::Skip(size_t fileIndex)
{
    EndTurn(fileIndex);
}

void TRunKeys::EndTurn(size_t fileIndex)
{
    {
        const std::lock_guard lock(FMutex);
        if (fileIndex < FEnded.size())
            FEnded[fileIndex] = true;
        while (FNext < FEnded.size() && FEnded[FNext])
            ++FNext;
    }
    FTurnEnded.notify_all();
}

void TAcrossTurn::Wait()
{
    if (FWaited)
        return;
    std::unique_lock lock(FRun.FMutex);
    FRun.FTurnEnded.wait(lock, [this] { return FRun.FNext >= FIndex; });
    FWaited = true;
}

TKeptTwin TRunKeys::TwinAt(uint32_t place) const
{
    const auto after =
        std::upper_bound(FFirstPlaces.begin(), FFirstPlaces.end(), place,
                         [](uint32_t at, const std::pair<uint32_t, size_t>& first) { return at < first.first; });
    return {after == FFirstPlaces.begin() ? 0 : std::prev(after)->second,
            FWithLines ? static_cast<int>(FKeys->Tag(place)) : 0};
}

namespace {

size_t LineTag(int line)
{
    return static_cast<size_t>(std::max(line, 0));
}

} // namespace

std::optional<TKeptTwin> TAcrossTurn::HeldEarlier(std::string_view sortKey, int line)
{
    Wait();
    // Only this turn reads or changes the run's keys until it ends: every later one waits for it.
    if (const uint32_t place = FRun.FKeys->Find(sortKey); place != 0)
        return FRun.TwinAt(place);
    PutNumber(FKept, sortKey.size());
    FKept.append(sortKey);
    PutNumber(FKept, LineTag(line));
    return std::nullopt;
}

std::optional<TKeptTwin> TAcrossTurn::HeldEarlierOrTaken(std::string_view sortKey, int line)
{
    Wait();
    // A file's first candidates have distinct keys: a key seen before is an earlier file's.
    if (FRun.FKeys->Add(sortKey, LineTag(line)) > 1)
        return FRun.TwinAt(FRun.FKeys->Find(sortKey));
    NoteFirstNew(sortKey);
    return std::nullopt;
}

void TAcrossTurn::NoteFirstNew(std::string_view sortKey)
{
    if (!FAddedAny)
        FRun.FFirstPlaces.emplace_back(FRun.FKeys->Find(sortKey), FIndex);
    FAddedAny = true;
}

void TAcrossTurn::Commit()
{
    Wait();
    for (size_t at = 0; at < FKept.size();) {
        const size_t length = GetNumber(FKept.data(), at);
        const std::string_view key = std::string_view(FKept).substr(at, length);
        at += length;
        FRun.FKeys->Add(key, GetNumber(FKept.data(), at));
        NoteFirstNew(key);
    }
    FKept = std::string();
    End();
}

int TAcrossTurn::RemovedForEarlier() const
{
    int removed = 0;
    for (const auto& [owner, count] : FRemovedFor)
        removed += count;
    return removed;
}

void TAcrossTurn::End()
{
    if (!FEnded)
        FRun.EndTurn(FIndex);
    FEnded = true;
}

std::string TFirstCandidates::Record(std::string_view sortKey, bool mayGo, const std::optional<TSourceRange>& range,
                                     int line)
{
    PutNumber(FRecords, sortKey.size());
    FRecords.append(sortKey);
    PutNumber(FRecords, LineTag(line));
    if (!mayGo) {
        FRecords += '\0';
        return {};
    }
    if (!range)
        return "a removed node has no place of its own in the source";
    FRecords += '\1';
    PutNumber(FRecords, range->Begin);
    PutNumber(FRecords, range->End - range->Begin);
    return {};
}

void TFirstCandidates::CutHeldEarlier(TStreamPlan& plan, TAcrossTurn& turn) const
{
    // In the turn only the look-ups: the first candidates that go are gathered, and the turn ends before they are
    // merged into the plan's cuts.
    TCutList held;
    int removed = 0;
    for (size_t at = 0; at < FRecords.size();) {
        const size_t length = GetNumber(FRecords.data(), at);
        const std::string_view key = std::string_view(FRecords).substr(at, length);
        at += length;
        const auto line = static_cast<int>(GetNumber(FRecords.data(), at));
        std::optional<TSourceRange> range;
        if (FRecords[at++] != '\0') {
            range.emplace();
            range->Begin = GetNumber(FRecords.data(), at);
            range->End = range->Begin + GetNumber(FRecords.data(), at);
        }
        const std::optional<TKeptTwin> owner = turn.HeldEarlierOrTaken(key, line);
        if (owner && range) {
            held.Add(*range);
            turn.CountRemoved(owner->File);
            ++removed;
        }
    }
    turn.Commit();
    if (removed == 0)
        return;
    // Both lists in the order of their beginnings, merged so.
    TCutList cuts;
    TCutList::TReader planned(plan.Cuts);
    for (TCutList::TReader first(held); !first.AtEnd(); first.Next()) {
        for (; !planned.AtEnd() && planned.Current().Begin <= first.Current().Begin; planned.Next())
            cuts.Add(planned.Current());
        cuts.Add(first.Current());
    }
    for (; !planned.AtEnd(); planned.Next())
        cuts.Add(planned.Current());
    plan.Cuts = std::move(cuts);
    plan.Removed += removed;
}
