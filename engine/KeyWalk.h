// The candidate walk that removal, the report and the groups share, and the unlinking of removed candidates.
#pragma once

#include "Collation.h"
#include "EngineDocument.h"
#include "KeyReader.h"
#include "RemoverUnit.h"
#include "SourceCut.h"
#include "XPathRunner.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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
        std::unordered_map<std::string, TNodeObject> seen;
        seen.reserve(static_cast<size_t>(count));
        Progress(0, count);
        for (int step = 0; step < count; ++step) {
            xmlNodePtr candidate = candidates[lastFirst ? count - 1 - step : step];
            const std::string key = reader->Key(candidate);
            if (key.empty())
                ++FEngine.FLastWalk.EmptyKeys;
            auto [it, inserted] = seen.try_emplace(collator.SortKey(key), TNodeObject{candidate, 1});
            FSortKey = it->first;
            onCandidate(candidate, it->second, inserted, key);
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
