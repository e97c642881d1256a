// The document an engine holds, with what is worked out of it once: bindings, the source and the cuts.
#pragma once

#include "SourceCut.h"
#include "XPathRunner.h"
#include "XmlLoad.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

class TXmlDocument
{
public:
    explicit TXmlDocument(TLoadedXml loaded) : FLoaded(std::move(loaded)) {}
    xmlDocPtr Doc() const { return FLoaded.Doc.get(); }
    bool HasDeclaration() const { return FLoaded.HasDeclaration; }
    // Namespace bindings and size, worked out once per document.
    const TDocumentScan& Scan() const
    {
        if (!FScan)
            FScan = ScanDocument(Doc());
        return *FScan;
    }

    // The source as the parser read it; nothing when its recorded positions cannot be trusted or it was let go.
    const TSourceText* Source()
    {
        if (FSourceGone)
            return nullptr;
        if (!FSource)
            FSource.emplace(FLoaded, xmlDocGetRootElement(Doc()));
        return FSource->Valid() ? &*FSource : nullptr;
    }

    // Notes where a removed node stood, so that a save can cut it from the source.
    void NoteRemoved(TNodeRanges* ranges, xmlNodePtr node)
    {
        if (!FReformatReason.empty())
            return;
        const std::optional<TSourceRange> range = ranges ? ranges->Find(node) : std::nullopt;
        if (range)
            FCuts.push_back(*range);
        else
            FReformatReason = ranges ? "a removed node has no place of its own in the source (it came from an "
                                       "entity's replacement text)"
                                     : "the source could not be matched with the document";
    }

    // Where the decoded text's offsets stand in the text as the views show it: after a byte order mark, each CR LF
    // one break. Kept when the source goes (the elements' recorded ranges stay); null when positions cannot be
    // trusted.
    struct TViewPlaces
    {
        size_t Start = 0;
        std::vector<size_t> CrLf; // offsets of the CRs of CR LF pairs, in order
        long long Of(size_t offset) const
        {
            const auto pairs = std::lower_bound(CrLf.begin(), CrLf.end(), offset) - CrLf.begin();
            return static_cast<long long>(offset) - static_cast<long long>(Start) - pairs;
        }
    };
    const TViewPlaces* ViewPlaces()
    {
        if (!FViewPlaces && !FSourceGone)
            if (const TSourceText* source = Source()) {
                const std::string_view text = source->Text();
                TViewPlaces places;
                places.Start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
                for (size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 1))
                    if (at + 1 < text.size() && text[at + 1] == '\n')
                        places.CrLf.push_back(at);
                FViewPlaces = std::move(places);
            }
        return FViewPlaces ? &*FViewPlaces : nullptr;
    }

    void ForgetSource()
    {
        ViewPlaces();
        FSource.reset();
        std::string().swap(FLoaded.Source);
        FSourceGone = true;
        NoteUnwritable("the source was let go");
    }

    void NoteUnwritable(const std::string& why)
    {
        if (FReformatReason.empty())
            FReformatReason = why;
    }

    // Keeps an unlinked node until the document goes, rather than freeing it at once: node by node, freeing a
    // third of a large tree takes a good part of the parse's time, and a command-line run ends before that needs
    // doing. Nothing reaches a removed node again (the XPath objects that list it are gone first).
    void KeepRemoved(xmlNodePtr node) { FRemoved.emplace_back(node); }

    // Why a save writes the tree rather than the source; empty when it can cut.
    const std::string& ReformatReason() const { return FReformatReason; }
    const std::vector<TSourceRange>& Cuts() const { return FCuts; }

private:
    TLoadedXml FLoaded;
    mutable std::optional<TDocumentScan> FScan;
    std::optional<TSourceText> FSource;
    bool FSourceGone = false;
    std::optional<TViewPlaces> FViewPlaces;
    std::vector<TSourceRange> FCuts;
    std::string FReformatReason;
    std::vector<TXmlNodePtr> FRemoved; // after FLoaded: freed before the document, whose dictionary has their names
};
