// Writing a cleaned document as its source minus the removed nodes, every other byte as it was.
#pragma once

#include "XmlLoad.h"

#include <algorithm>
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

// Whether a line ends at text[at]: an LF, or a CR not followed by an LF (its LF ends the line of a CR LF), as the
// views and the review number lines.
inline bool EndsLine(std::string_view text, size_t at)
{
    return text[at] == '\n' || (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'));
}

// The lines of a text read in pieces, for places asked in increasing order (a streamed reading's candidates):
// only the text after the last place asked is kept, a few pieces at most.
class TLineCounter
{
public:
    void Feed(std::string_view piece);
    // The line (1-based) of a place in the text fed so far; a place before the last one asked gets that one's line.
    int LineOf(size_t offset);

private:
    void CountTo(size_t offset);
    std::string FText; // the text from FStart on
    size_t FStart = 0;
    size_t FAt = 0; // where the counting stands, in FText
    int FLine = 1;
};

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
            if (EndsLine(text, at))
                FStarts.push_back(at + 1);
    }

    // The line and column (1-based) of an offset.
    void Place(size_t offset, int& line, int& column) const
    {
        const auto after = std::upper_bound(FStarts.begin(), FStarts.end(), offset);
        const size_t start = after == FStarts.begin() ? 0 : *(after - 1);
        line = static_cast<int>(after - FStarts.begin());
        column = 1 + static_cast<int>(std::count_if(FText.begin() + static_cast<std::ptrdiff_t>(start),
                                                    FText.begin() + static_cast<std::ptrdiff_t>(offset),
                                                    [](char c) { return (c & 0xC0) != 0x80; }));
    }

private:
    std::string_view FText;
    std::vector<size_t> FStarts; // the offset where each line begins
};
