// The document an engine holds, with what is worked out of it once: bindings, the source and the cuts.
#pragma once

#include "SourceCut.h"
#include "XPathRunner.h"
#include "XmlLoad.h"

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

    // Where TextAsRead's text begins in the decoded text (after a byte order mark), also once the source was let go
    // (the elements' recorded ranges stay); nothing when the positions cannot be trusted.
    std::optional<size_t> TextStart()
    {
        if (FSourceGone)
            return FTextStart;
        const TSourceText* source = Source();
        if (source == nullptr)
            return std::nullopt;
        return source->Text().starts_with("\xEF\xBB\xBF") ? 3 : 0;
    }

    void ForgetSource()
    {
        FTextStart = FSourceGone ? FTextStart : TextStart();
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

    // Why a save writes the tree rather than the source; empty when it can cut.
    const std::string& ReformatReason() const { return FReformatReason; }
    const std::vector<TSourceRange>& Cuts() const { return FCuts; }

private:
    TLoadedXml FLoaded;
    mutable std::optional<TDocumentScan> FScan;
    std::optional<TSourceText> FSource;
    bool FSourceGone = false;
    std::optional<size_t> FTextStart; // TextStart, kept when the source goes
    std::vector<TSourceRange> FCuts;
    std::string FReformatReason;
};
