// The candidate walk that removal, the report and the groups share, and the unlinking of removed candidates.
#pragma once

#include "Collation.h"
#include "EngineDocument.h"
#include "KeyReader.h"
#include "RemoverUnit.h"
#include "SourceCut.h"
#include "XPathRunner.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The walk's distinct sort keys with their records: each key once, packed one after another in one text, found
// through an open-addressing table of entry numbers beside hash bits. A distinct key costs its bytes, an entry and
// two slots, rather than a map node and a string of its own. Entries are fewer than a node set's candidates (an
// int), so their numbers fit the slots' 32 bits.
class TWalkKeys
{
public:
    // The key's record, made from first when the key is new (inserted then). The record stays valid until the
    // next call.
    std::pair<TNodeObject&, bool> Insert(std::string_view key, TNodeObject first)
    {
        if ((FEntries.size() + 1) * 2 > FSlots.size())
            Grow();
        const uint64_t hash = Hash(key);
        const size_t mask = FSlots.size() - 1;
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const uint64_t held = FSlots[slot];
            if (held == 0) {
                FSlots[slot] = Slot(hash, FEntries.size());
                FEntries.push_back({first, FText.size()});
                FText.append(key);
                return {FEntries.back().Record, true};
            }
            const size_t entry = static_cast<uint32_t>(held) - 1;
            if ((held >> 32) == (hash >> 32) && KeyOf(entry) == key)
                return {FEntries[entry].Record, false};
        }
    }

private:
    struct TEntry
    {
        TNodeObject Record;
        size_t At = 0; // in FText, where the key runs to the next entry's
    };

    static uint64_t Hash(std::string_view key) { return std::hash<std::string_view>()(key); }
    // An entry's number plus one in the low half, the hash's high bits in the high half.
    static uint64_t Slot(uint64_t hash, size_t entry) { return (hash >> 32 << 32) | static_cast<uint32_t>(entry + 1); }
    std::string_view KeyOf(size_t entry) const
    {
        const size_t end = entry + 1 < FEntries.size() ? FEntries[entry + 1].At : FText.size();
        return std::string_view(FText).substr(FEntries[entry].At, end - FEntries[entry].At);
    }

    void Grow()
    {
        std::vector<uint64_t> slots(std::max<size_t>(1024, FSlots.size() * 2), 0);
        const size_t mask = slots.size() - 1;
        for (size_t entry = 0; entry < FEntries.size(); ++entry) {
            const uint64_t hash = Hash(KeyOf(entry));
            size_t slot = hash & mask;
            while (slots[slot] != 0)
                slot = (slot + 1) & mask;
            slots[slot] = Slot(hash, entry);
        }
        FSlots.swap(slots);
    }

    std::string FText;
    std::vector<TEntry> FEntries;
    std::vector<uint64_t> FSlots;
};

// Selects the candidates and keys each one in order, calling back with the candidate and its key's record.
class TDuplicateEngine::TKeyWalk
{
public:
    TKeyWalk(TDuplicateEngine& engine, const std::string& nodeXPath)
        : FEngine(engine), FRunner(engine.Document(), engine.FDocument->Scan(), engine.FExtraBindings),
          FRoot(xmlDocGetRootElement(engine.Document()))
    {
        FEngine.FLastWalk = {};
        try {
            const TXPathCompPtr compiled = FRunner.Compile(nodeXPath);
            FCandidates = FRunner.SelectNodes(compiled.get(), FRoot);
        } catch (const TGeneralError& error) {
            throw CandidateSelectionError(error, nodeXPath);
        }
        FEngine.FLastWalk.Candidates = Count();
    }

    int Count() const { return FCandidates->nodesetval ? FCandidates->nodesetval->nodeNr : 0; }
    xmlNodePtr Candidate(int i) const { return FCandidates->nodesetval->nodeTab[i]; }
    xmlNodePtr Root() const { return FRoot; }
    // The collation sort key of the candidate Run is calling back for.
    std::string_view SortKey() const { return FSortKey; }

    // onCandidate(candidate, record, isFirstOfKey, key) (the key as read, before collation), in document order or, with
    // lastFirst, in reverse. Throws the key-selection error after the callbacks made before the failing candidate, and
    // TStopped when the engine's WalkProgress says so.
    template <class TOnCandidate>
    void Run(const std::string& nodeKeyXPath, TOnCandidate onCandidate, bool lastFirst = false)
    {
        const int count = Count();
        xmlNodePtr* candidates = FCandidates->nodesetval->nodeTab;
        std::optional<TKeyReader> reader;
        try {
            reader.emplace(FRunner, nodeKeyXPath, FEngine.IgnoreSpace);
        } catch (const TGeneralError& error) {
            throw KeySelectionError(error, candidates[0], nodeKeyXPath.empty() ? "." : nodeKeyXPath);
        }
        TKeyCollator collator(FEngine.CaseSensitive);
        TWalkKeys seen;
        Progress(0, count);
        for (int step = 0; step < count; ++step) {
            xmlNodePtr candidate = candidates[lastFirst ? count - 1 - step : step];
            const std::string key = reader->Key(candidate);
            if (key.empty())
                ++FEngine.FLastWalk.EmptyKeys;
            const std::string sortKey = collator.SortKey(key);
            auto [record, inserted] = seen.Insert(sortKey, TNodeObject{candidate, 1});
            FSortKey = sortKey;
            onCandidate(candidate, record, inserted, key);
            Progress(step + 1, count);
        }
    }

private:
    void Progress(int done, int total) const
    {
        if (FEngine.WalkProgress && !FEngine.WalkProgress(done, total))
            throw TStopped();
    }

    TDuplicateEngine& FEngine;
    TXPathRunner FRunner;
    xmlNodePtr FRoot;
    TXPathObjectPtr FCandidates;
    std::string_view FSortKey;
};

// Where candidates stand: line and column in the source, offsets in the text the views show.
class TDuplicateEngine::TNodePlaces
{
public:
    explicit TNodePlaces(TDuplicateEngine& engine);
    // Reads where the walk's candidates stand while the tree is whole, for places asked after removals.
    void Prepare(const TKeyWalk& walk);
    // Sets member's Line, Column, Offset and End (an attribute's: its element's, without a column).
    void Place(xmlNodePtr node, TGroupMember& member);
    int Line(xmlNodePtr node);

private:
    void PlaceNode(xmlNodePtr node, TGroupMember& member);
    const TXmlDocument::TViewPlaces* FViewPlaces;
    std::optional<TNodeRanges> FRanges;
    std::optional<TLinePlaces> FLines;
};

// Unlinks candidates from the document, noting where each stood for the save; the document keeps them until it
// goes, so that they outlive every XPath object that lists them.
class TDuplicateEngine::TUnlinker
{
public:
    explicit TUnlinker(TDuplicateEngine& engine) : FEngine(engine) {}

    // Reads where the walk's candidates stand while the tree is whole: text, comments and the like are found
    // between their neighbours.
    void Prepare(const TKeyWalk& walk)
    {
        const TSourceText* source = FEngine.Reformat ? nullptr : FEngine.FDocument->Source();
        if (source == nullptr)
            return;
        FRanges.emplace(*source);
        for (int i = 0; i < walk.Count(); ++i)
            if (walk.Candidate(i)->type != XML_ELEMENT_NODE)
                FRanges->Find(walk.Candidate(i));
    }

    void Unlink(xmlNodePtr candidate)
    {
        FEngine.FDocument->NoteRemoved(FRanges ? &*FRanges : nullptr, candidate);
        xmlUnlinkNode(candidate);
        FEngine.FDocument->KeepRemoved(candidate);
        ++FCount;
    }

    int Count() const { return FCount; }

private:
    TDuplicateEngine& FEngine;
    std::optional<TNodeRanges> FRanges;
    int FCount = 0;
};
