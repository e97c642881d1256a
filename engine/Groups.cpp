// The duplicate groups a review shows, and the removal of the candidates it picks.
#include "Functions.h"
#include "KeyWalk.h"
#include "NodeFacts.h"
#include "RemovalRules.h"
#include "RemoverUnit.h"
#include "RunKeys.h"

#include <algorithm>
#include <unordered_map>

namespace {

// The element an attribute or a namespace node of the selection belongs to (XPath's namespace nodes keep it in
// next); null when it has none.
xmlNodePtr OwnerElement(xmlNodePtr node)
{
    xmlNodePtr owner = node->type == XML_NAMESPACE_DECL
                           ? reinterpret_cast<xmlNodePtr>(reinterpret_cast<xmlNsPtr>(node)->next)
                           : node->parent;
    return owner != nullptr && owner->type == XML_ELEMENT_NODE ? owner : nullptr;
}

} // namespace

TDuplicateEngine::TNodePlaces::TNodePlaces(TDuplicateEngine& engine) : FViewPlaces(engine.FDocument->ViewPlaces())
{
    if (const TSourceText* source = engine.FDocument->Source()) {
        FRanges.emplace(*source);
        FLines.emplace(source->Text());
    }
}

void TDuplicateEngine::TNodePlaces::Place(xmlNodePtr node, TGroupMember& member)
{
    if (!IsAttributeLike(node))
        PlaceNode(node, member);
    else if (const xmlNodePtr owner = OwnerElement(node)) {
        PlaceNode(owner, member);
        member.Column = 0;
    }
}

void TDuplicateEngine::TNodePlaces::Prepare(const TKeyWalk& walk)
{
    if (FRanges)
        for (int i = 0; i < walk.Count(); ++i)
            if (walk.Candidate(i)->type != XML_ELEMENT_NODE && !IsAttributeLike(walk.Candidate(i)))
                FRanges->Find(walk.Candidate(i));
}

int TDuplicateEngine::TNodePlaces::Line(xmlNodePtr node)
{
    TGroupMember member;
    Place(node, member);
    return member.Line;
}

void TDuplicateEngine::TNodePlaces::PlaceNode(xmlNodePtr node, TGroupMember& member)
{
    const std::optional<TSourceRange> range = FRanges ? FRanges->Find(node) : std::nullopt;
    if (range) {
        FLines->Place(range->Begin, member.Line, member.Column);
        member.Offset = FViewPlaces ? FViewPlaces->Of(range->Begin) : -1;
        member.End = FViewPlaces ? FViewPlaces->Of(range->End) : -1;
        return;
    }
    member.Line = static_cast<int>(std::max(0L, xmlGetLineNo(node)));
    if (const std::optional<TSourceRange> recorded =
            node->type == XML_ELEMENT_NODE && FViewPlaces ? RecordedRange(node) : std::nullopt) {
        member.Offset = FViewPlaces->Of(recorded->Begin);
        member.End = FViewPlaces->Of(recorded->End);
    }
}

std::vector<TDuplicateGroup> TDuplicateEngine::DuplicateGroups(const std::string& nodeXPath,
                                                               const std::string& nodeKeyXPath)
{
    return Groups(nodeXPath, nodeKeyXPath, nullptr);
}

std::vector<TDuplicateGroup> TDuplicateEngine::DuplicateGroups(const std::string& nodeXPath,
                                                               const std::string& nodeKeyXPath, TAcrossTurn& across)
{
    if (KeepLast)
        throw TGeneralError("Duplicates across files keep the first candidate of each key, not the last");
    return Groups(nodeXPath, nodeKeyXPath, &across);
}

std::vector<TDuplicateGroup> TDuplicateEngine::Groups(const std::string& nodeXPath, const std::string& nodeKeyXPath,
                                                      TAcrossTurn* across)
{
    if (!IsLoaded())
        return {};
    TKeyWalk walk(*this, nodeXPath);
    if (walk.Count() < (across != nullptr ? 1 : 2))
        return {};
    TNodePlaces places(*this);
    // Every key gets a slot at its first candidate; only slots with more than one member become groups, built once
    // their sizes are known, so that the many keys met once cost no group of their own.
    std::vector<int> slotOf; // per candidate, in document order (the walk's order: its place in the selection)
    slotOf.reserve(static_cast<size_t>(walk.Count()));
    std::vector<std::string> keys;
    std::vector<std::pair<int, TKeptTwin>> heldEarlier; // per slot whose key an earlier file holds, in slot order
    std::unordered_map<xmlNodePtr, int> slotOfFirst;
    walk.Run(nodeKeyXPath, [&](xmlNodePtr candidate, TNodeObject& record, bool firstOfKey, const std::string& key) {
        if (firstOfKey) {
            const int slot = static_cast<int>(keys.size());
            slotOfFirst.emplace(candidate, slot);
            keys.push_back(key);
            if (across != nullptr)
                if (const std::optional<TKeptTwin> twin = across->HeldEarlier(walk.SortKey(), places.Line(candidate)))
                    heldEarlier.emplace_back(slot, *twin);
        }
        slotOf.push_back(slotOfFirst.at(record.Node));
    });
    slotOfFirst = {};
    std::vector<int> sizes(keys.size(), 0);
    for (const int slot : slotOf)
        ++sizes[static_cast<size_t>(slot)];
    std::vector<int> groupOfSlot(keys.size(), -1);
    std::vector<TDuplicateGroup> slots;
    auto held = heldEarlier.begin();
    for (size_t slot = 0; slot < keys.size(); ++slot) {
        const bool elsewhere = held != heldEarlier.end() && held->first == static_cast<int>(slot);
        if (sizes[slot] > 1 || elsewhere) {
            groupOfSlot[slot] = static_cast<int>(slots.size());
            slots.push_back({std::move(keys[slot]), {}, elsewhere ? std::optional(held->second) : std::nullopt});
            slots.back().Members.reserve(static_cast<size_t>(sizes[slot]));
        }
        if (elsewhere)
            ++held;
    }
    for (size_t index = 0; index < slotOf.size(); ++index)
        if (const int group = groupOfSlot[static_cast<size_t>(slotOf[index])]; group >= 0)
            slots[static_cast<size_t>(group)].Members.push_back({static_cast<int>(index), 0, 0, false, -1, -1});

    const xmlNodePtr root = walk.Root();
    std::vector<TDuplicateGroup> groups;
    for (TDuplicateGroup& group : slots) {
        const size_t stays = group.KeptIn ? group.Members.size() : KeepLast ? group.Members.size() - 1 : 0;
        for (size_t i = 0; i < group.Members.size(); ++i) {
            TGroupMember& member = group.Members[i];
            const xmlNodePtr node = walk.Candidate(member.Index);
            member.Keep = i == stays || !MayRemove(node, root);
            places.Place(node, member);
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

TDuplicateCount TDuplicateEngine::CountDuplicates(const std::string& nodeXPath, const std::string& nodeKeyXPath)
{
    TDuplicateCount count;
    if (!IsLoaded())
        return count;
    TKeyWalk walk(*this, nodeXPath);
    count.Candidates = walk.Count();
    if (count.Candidates == 0)
        return count;
    try {
        walk.Run(nodeKeyXPath, [&](xmlNodePtr candidate, TNodeObject& record, bool firstOfKey, const std::string&) {
            ++count.Keyed;
            if (firstOfKey)
                return;
            if (++record.Count == 2)
                ++count.Groups;
            if (MayRemove(candidate, walk.Root()))
                ++count.Removed;
        });
    } catch (const TStopped&) {
        // what was keyed before the stop is the count
    }
    return count;
}

TReviewOutdated::TReviewOutdated(int onDisk, int reviewed)
    : TGeneralError("The candidate XPath selects " + GroupedNumber(onDisk) +
                    " nodes in the file on disk, the review shows " + GroupedNumber(reviewed) +
                    ": the file has changed.")
{
}

int TDuplicateEngine::RemoveNodes(const std::string& nodeXPath, const std::vector<int>& candidateIndexes,
                                  std::optional<int> reviewedCandidates)
{
    if (!IsLoaded())
        return 0;
    TUnlinker removed(*this);
    TKeyWalk walk(*this, nodeXPath);
    if (reviewedCandidates && walk.Count() != *reviewedCandidates)
        throw TReviewOutdated(walk.Count(), *reviewedCandidates);
    std::vector<int> picked = candidateIndexes;
    std::sort(picked.begin(), picked.end());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    for (const int index : picked) {
        if (index < 0 || index >= walk.Count())
            throw TGeneralError("Candidate " + std::to_string(index + 1) +
                                " does not exist: the candidate XPath selects " + std::to_string(walk.Count()));
        if (!MayRemove(walk.Candidate(index), walk.Root()))
            throw TGeneralError("Candidate " + std::to_string(index + 1) + " (" + NodeName(walk.Candidate(index)) +
                                ") cannot be removed");
    }
    removed.Prepare(walk);
    for (const int index : picked)
        removed.Unlink(walk.Candidate(index));
    return removed.Count();
}
