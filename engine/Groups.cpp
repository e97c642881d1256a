// The duplicate groups a review shows, and the removal of the candidates it picks.
#include "KeyWalk.h"
#include "NodeFacts.h"
#include "RemovalRules.h"
#include "RemoverUnit.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Lines and columns of offsets into the decoded text. Line ends are XML's: LF, CR LF and a lone CR; a column
// counts characters, a tab as one.
class TLinePlaces
{
public:
    explicit TLinePlaces(std::string_view text) : FText(text)
    {
        // A byte order mark is not on the first line.
        FStarts.push_back(text.starts_with("\xEF\xBB\xBF") ? 3 : 0);
        for (size_t at = 0; at < text.size(); ++at)
            if (text[at] == '\n' || (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n')))
                FStarts.push_back(at + 1);
    }

    void Place(size_t offset, TGroupMember& member) const
    {
        const auto after = std::upper_bound(FStarts.begin(), FStarts.end(), offset);
        const size_t start = after == FStarts.begin() ? 0 : *(after - 1);
        member.Line = static_cast<int>(after - FStarts.begin());
        member.Column = 1 + static_cast<int>(std::count_if(FText.begin() + static_cast<std::ptrdiff_t>(start),
                                                           FText.begin() + static_cast<std::ptrdiff_t>(offset),
                                                           [](char c) { return (c & 0xC0) != 0x80; }));
    }

private:
    std::string_view FText;
    std::vector<size_t> FStarts; // the offset where each line begins
};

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

std::vector<TDuplicateGroup> TDuplicateEngine::DuplicateGroups(const std::string& nodeXPath,
                                                               const std::string& nodeKeyXPath)
{
    if (!IsLoaded())
        return {};
    TKeyWalk walk(*this, nodeXPath);
    if (walk.Count() < 2)
        return {};
    // Every key gets a slot at its first candidate; only slots with more than one member become groups, built once
    // their sizes are known, so that the many keys met once cost no group of their own.
    std::vector<int> slotOf; // per candidate, in document order (the walk's order: its place in the selection)
    slotOf.reserve(static_cast<size_t>(walk.Count()));
    std::vector<std::string> keys;
    std::unordered_map<xmlNodePtr, int> slotOfFirst;
    walk.Run(nodeKeyXPath, [&](xmlNodePtr candidate, TNodeObject& record, bool firstOfKey, const std::string& key) {
        if (firstOfKey) {
            slotOfFirst.emplace(candidate, static_cast<int>(keys.size()));
            keys.push_back(key);
        }
        slotOf.push_back(slotOfFirst.at(record.Node));
    });
    slotOfFirst = {};
    std::vector<int> sizes(keys.size(), 0);
    for (const int slot : slotOf)
        ++sizes[static_cast<size_t>(slot)];
    std::vector<int> groupOfSlot(keys.size(), -1);
    std::vector<TDuplicateGroup> slots;
    for (size_t slot = 0; slot < keys.size(); ++slot)
        if (sizes[slot] > 1) {
            groupOfSlot[slot] = static_cast<int>(slots.size());
            slots.push_back({std::move(keys[slot]), {}});
            slots.back().Members.reserve(static_cast<size_t>(sizes[slot]));
        }
    for (size_t index = 0; index < slotOf.size(); ++index)
        if (const int group = groupOfSlot[static_cast<size_t>(slotOf[index])]; group >= 0)
            slots[static_cast<size_t>(group)].Members.push_back({static_cast<int>(index), 0, 0, false, -1, -1});

    const TSourceText* source = FDocument->Source();
    std::optional<TNodeRanges> ranges;
    std::optional<TLinePlaces> places;
    if (source != nullptr) {
        ranges.emplace(*source);
        places.emplace(source->Text());
    }
    const auto* viewPlaces = FDocument->ViewPlaces();
    const auto place = [&](xmlNodePtr node, TGroupMember& member) {
        const std::optional<TSourceRange> range = ranges ? ranges->Find(node) : std::nullopt;
        if (range) {
            places->Place(range->Begin, member);
            member.Offset = viewPlaces ? viewPlaces->Of(range->Begin) : -1;
            member.End = viewPlaces ? viewPlaces->Of(range->End) : -1;
            return;
        }
        member.Line = static_cast<int>(std::max(0L, xmlGetLineNo(node)));
        if (const std::optional<TSourceRange> recorded =
                node->type == XML_ELEMENT_NODE && viewPlaces ? RecordedRange(node) : std::nullopt) {
            member.Offset = viewPlaces->Of(recorded->Begin);
            member.End = viewPlaces->Of(recorded->End);
        }
    };
    const xmlNodePtr root = walk.Root();
    std::vector<TDuplicateGroup> groups;
    for (TDuplicateGroup& group : slots) {
        const size_t stays = KeepLast ? group.Members.size() - 1 : 0;
        for (size_t i = 0; i < group.Members.size(); ++i) {
            TGroupMember& member = group.Members[i];
            const xmlNodePtr node = walk.Candidate(member.Index);
            member.Keep = i == stays || !MayRemove(node, root);
            if (!IsAttributeLike(node))
                place(node, member);
            else if (const xmlNodePtr owner = OwnerElement(node)) {
                place(owner, member);
                member.Column = 0;
            }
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

int TDuplicateEngine::RemoveNodes(const std::string& nodeXPath, const std::vector<int>& candidateIndexes)
{
    if (!IsLoaded())
        return 0;
    TUnlinker removed(*this);
    TKeyWalk walk(*this, nodeXPath);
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
