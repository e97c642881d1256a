// Writing a cleaned document as its source minus the removed nodes, every other byte as it was.
#pragma once

#include "XmlLoad.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The source as the parser read it: UTF-8 text whose offsets are those of the recorded element ranges, and the
// way back from those offsets to the source's own bytes.
class TSourceText
{
public:
    // Decodes the source when the parser used a decoder; checks the recorded ranges against the root element.
    TSourceText(const TLoadedXml& loaded, xmlNodePtr root);
    // False when the recorded positions do not match the text: nothing may be cut then.
    bool Valid() const { return FValid; }
    std::string_view Source() const { return FSource; }
    std::string_view Text() const { return FDecoded ? std::string_view(*FDecoded) : std::string_view(FSource); }
    // An element's recorded range, checked against the text (its tag name at Begin, '>' before End).
    std::optional<TSourceRange> ElementRange(xmlNodePtr element) const;
    // The source byte offset of each decoded offset; offsets ascending.
    std::vector<size_t> ToSource(const std::vector<size_t>& offsets) const;

private:
    const std::string& FSource;
    std::string FDecoder;
    size_t FBom = 0;                     // source bytes before the decoded text (a UTF-16 byte order mark)
    std::optional<std::string> FDecoded; // only when a decoder was used
    long long FShift = 0;                // recorded offset minus text offset
    bool FValid = false;
};

// Where nodes stand in the text: elements as recorded; text, comments, PIs and CDATA sections by reading the
// stretch between their element neighbours. Ask before
// changing the tree: the stretch is read from the nodes around.
class TNodeRanges
{
public:
    explicit TNodeRanges(const TSourceText& text) : FText(text) {}
    std::optional<TSourceRange> Find(xmlNodePtr node);

private:
    void ReadStretch(xmlNodePtr node);

    const TSourceText& FText;
    std::unordered_map<const void*, std::optional<TSourceRange>> FKnown;
};

// Ranges sorted, overlapping and touching ones joined.
std::vector<TSourceRange> MergeRanges(std::vector<TSourceRange> ranges);

// The source byte ranges to leave out for the cuts (decoded offsets). Cuts are widened to whole lines where a
// node stood alone on its lines (indentation before it, one line break after it) and merged where they touch.
// Throws TGeneralError when the decoded offsets cannot be taken back to the source's bytes.
std::vector<TSourceRange> PlanCut(const TSourceText& text, std::vector<TSourceRange> cuts);
// Writes the source without the planned ranges, short kept stretches gathered into pieces of up to 256 KB.
void WriteWithout(std::string_view source, const std::vector<TSourceRange>& plan,
                  const std::function<void(std::string_view)>& write);
// The text without the cuts (widened as PlanCut does), as UTF-8 without a byte order mark: what a view shows.
std::string CutText(const TSourceText& text, std::vector<TSourceRange> cuts);
