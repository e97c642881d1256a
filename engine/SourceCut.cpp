#include "SourceCut.h"

#include "Errors.h"
#include "RemovalRules.h"
#include "ScopeGuard.h"

#include <libxml/encoding.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsSpace(char c)
{
    return IsBlank(c) || c == '\n' || c == '\r';
}

std::string QualifiedName(xmlNodePtr node)
{
    const char* local = reinterpret_cast<const char*>(node->name);
    if (node->ns != nullptr && node->ns->prefix != nullptr)
        return std::string(reinterpret_cast<const char*>(node->ns->prefix)) + ":" + local;
    return local;
}

// One construct of the stretch between two elements.
enum class TTokenKind
{
    Text, // characters and references up to the next '<'
    Comment,
    Pi,
    CData,
    Declaration,
    Doctype
};

struct TToken
{
    TTokenKind Kind;
    TSourceRange Range;
};

// Skips a DOCTYPE from its "<!DOCTYPE" to its closing '>', internal subset included; npos when unterminated.
size_t SkipDoctype(std::string_view text, size_t at)
{
    char quote = 0;
    bool inSubset = false;
    for (size_t i = at + 9; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'')
            quote = c;
        else if (inSubset && text.compare(i, 4, "<!--") == 0) {
            const size_t end = text.find("-->", i + 4);
            if (end == std::string_view::npos)
                return end;
            i = end + 2;
        } else if (c == '[')
            inSubset = true;
        else if (c == ']')
            inSubset = false;
        else if (c == '>' && !inSubset)
            return i + 1;
    }
    return std::string_view::npos;
}

// Reads [begin, end) as content; false when it holds anything but text, comments, PIs, CDATA sections (and, at
// the top level, the declaration and the DOCTYPE).
bool Tokenize(std::string_view text, size_t begin, size_t end, bool topLevel, std::vector<TToken>& tokens)
{
    // A construct from its opening at `at` to its closing text: the offset after it, or npos.
    const auto closed = [&](size_t at, size_t opening, std::string_view closing, TTokenKind kind) {
        const size_t stop = text.find(closing, at + opening);
        if (stop == std::string_view::npos || stop + closing.size() > end)
            return std::string_view::npos;
        tokens.push_back({kind, {at, stop + closing.size()}});
        return stop + closing.size();
    };
    size_t i = begin;
    while (i < end && i != std::string_view::npos) {
        if (text[i] != '<') {
            const size_t stop = std::min(text.find('<', i), end);
            if (!tokens.empty() && tokens.back().Kind == TTokenKind::Text && tokens.back().Range.End == i)
                tokens.back().Range.End = stop;
            else
                tokens.push_back({TTokenKind::Text, {i, stop}});
            i = stop;
        } else if (text.compare(i, 4, "<!--") == 0)
            i = closed(i, 4, "-->", TTokenKind::Comment);
        else if (text.compare(i, 9, "<![CDATA[") == 0)
            i = closed(i, 9, "]]>", TTokenKind::CData);
        else if (text.compare(i, 2, "<?") == 0) {
            const bool declaration =
                topLevel && text.compare(i, 5, "<?xml") == 0 && i + 5 < text.size() && IsSpace(text[i + 5]);
            i = closed(i, 2, "?>", declaration ? TTokenKind::Declaration : TTokenKind::Pi);
        } else if (topLevel && text.compare(i, 9, "<!DOCTYPE") == 0) {
            const size_t stop = SkipDoctype(text, i);
            if (stop == std::string_view::npos || stop > end)
                return false;
            tokens.push_back({TTokenKind::Doctype, {i, stop}});
            i = stop;
        } else
            return false; // an element or an end tag: the stretch is not what the tree says
    }
    return i == end;
}

// Whether a node of the tree is what a token shows.
bool Matches(xmlNodePtr node, TTokenKind kind)
{
    switch (node->type) {
    case XML_TEXT_NODE:
        return kind == TTokenKind::Text;
    case XML_COMMENT_NODE:
        return kind == TTokenKind::Comment;
    case XML_PI_NODE:
        return kind == TTokenKind::Pi;
    case XML_CDATA_SECTION_NODE:
        return kind == TTokenKind::CData;
    case XML_DTD_NODE:
        return kind == TTokenKind::Doctype;
    default:
        return false;
    }
}

bool IsBlankText(std::string_view text, TSourceRange range)
{
    for (size_t i = range.Begin; i < range.End; ++i)
        if (!IsSpace(text[i]))
            return false;
    return true;
}

// The offset just after an element's start tag ('>' outside quotes), or npos.
size_t StartTagEnd(std::string_view text, size_t begin)
{
    char quote = 0;
    for (size_t i = begin + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '>')
            return i + 1;
        else if (c == '<')
            break;
    }
    return std::string_view::npos;
}

std::vector<TSourceRange> WidenToLines(std::string_view text, std::vector<TSourceRange> cuts)
{
    cuts = MergeRanges(std::move(cuts));
    std::vector<TSourceRange> widened;
    for (size_t first = 0; first < cuts.size();) {
        size_t last = first;
        while (last + 1 < cuts.size() &&
               JoinsCutGroup(text.substr(cuts[last].End, cuts[last + 1].Begin - cuts[last].End)))
            ++last;
        const TCutWidening widening =
            WidenToLine({text.substr(0, cuts[first].Begin), text.substr(cuts[last].End), true, true});
        if (widening == TCutWidening{})
            widened.insert(widened.end(), cuts.begin() + static_cast<std::ptrdiff_t>(first),
                           cuts.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        else
            widened.push_back({cuts[first].Begin - widening.Before, cuts[last].End + widening.After});
        first = last + 1;
    }
    return MergeRanges(std::move(widened));
}

// Decodes with libxml2's own decoder, so that offsets agree with the parser's.
class TDecoder
{
public:
    explicit TDecoder(const std::string& name)
        : FHandler(xmlFindCharEncodingHandler(name.c_str())), FIn(xmlBufferCreate()), FOut(xmlBufferCreate())
    {
        if (FHandler == nullptr || FIn == nullptr || FOut == nullptr)
            throw TGeneralError("Cannot decode the document from the encoding \"" + name + "\"");
    }
    ~TDecoder()
    {
        xmlBufferFree(FIn);
        xmlBufferFree(FOut);
        xmlCharEncCloseFunc(FHandler);
    }
    TDecoder(const TDecoder&) = delete;
    TDecoder& operator=(const TDecoder&) = delete;

    // Decodes bytes and returns how many of them were taken (a character cut short stays for the next call); 0
    // when they do not decode. libxml2 reports bytes its converter rejects only as an error, and may have taken
    // them with what came before, unwritten: that error is caught here.
    size_t Decode(std::string_view bytes, std::string& out)
    {
        xmlBufferEmpty(FIn);
        xmlBufferEmpty(FOut);
        xmlBufferAdd(FIn, reinterpret_cast<const xmlChar*>(bytes.data()), static_cast<int>(bytes.size()));
        bool rejected = false;
        const xmlStructuredErrorFunc previous = xmlStructuredError;
        void* const previousContext = xmlStructuredErrorContext;
        xmlSetStructuredErrorFunc(&rejected, [](void* flag, xmlErrorPtr error) {
            if (error != nullptr && error->domain == XML_FROM_I18N)
                *static_cast<bool*>(flag) = true;
        });
        const int result = xmlCharEncInFunc(FHandler, FOut, FIn);
        xmlSetStructuredErrorFunc(previousContext, previous);
        if (rejected || (result < 0 && xmlBufferLength(FIn) == static_cast<int>(bytes.size())))
            return 0;
        out.append(reinterpret_cast<const char*>(xmlBufferContent(FOut)), static_cast<size_t>(xmlBufferLength(FOut)));
        return bytes.size() - static_cast<size_t>(xmlBufferLength(FIn));
    }

private:
    xmlCharEncodingHandlerPtr FHandler;
    xmlBufferPtr FIn;
    xmlBufferPtr FOut;
};

constexpr size_t DecodeChunk = 1 << 16;

// The offset of the root element's '<' in the text, or npos.
size_t RootStart(std::string_view text)
{
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < text.size()) {
        if (IsSpace(text[i]))
            ++i;
        else if (text.compare(i, 4, "<!--") == 0) {
            const size_t end = text.find("-->", i + 4);
            i = end == std::string_view::npos ? end : end + 3;
        } else if (text.compare(i, 2, "<?") == 0) {
            const size_t end = text.find("?>", i + 2);
            i = end == std::string_view::npos ? end : end + 2;
        } else if (text.compare(i, 9, "<!DOCTYPE") == 0)
            i = SkipDoctype(text, i);
        else
            return text[i] == '<' ? i : std::string_view::npos;
    }
    return std::string_view::npos;
}

} // namespace

TSourceText::TSourceText(const TLoadedXml& loaded, xmlNodePtr root) : FSource(loaded.Source), FDecoder(loaded.Decoder)
{
    if (!FDecoder.empty()) {
        if (FSource.compare(0, 2, "\xFF\xFE") == 0 || FSource.compare(0, 2, "\xFE\xFF") == 0)
            FBom = 2;
        TDecoder decoder(FDecoder);
        std::string decoded;
        decoded.reserve(FSource.size() + FSource.size() / 2);
        size_t at = FBom;
        while (at < FSource.size()) {
            const size_t taken = decoder.Decode(
                std::string_view(FSource).substr(at, std::min(DecodeChunk, FSource.size() - at)), decoded);
            if (taken == 0)
                return; // undecodable: the parser would not have read it
            at += taken;
        }
        FDecoded = std::move(decoded);
    }
    const std::optional<TSourceRange> recorded = RecordedRange(root);
    const size_t start = RootStart(Text());
    if (!recorded || start == std::string_view::npos)
        return;
    FShift = static_cast<long long>(recorded->Begin) - static_cast<long long>(start);
    // A decoder installed by the declaration starts its count there: the parser's offsets then begin part-way.
    FValid = (FDecoded || FShift == 0) && ElementRange(root).has_value();
}

std::optional<TSourceRange> TSourceText::ElementRange(xmlNodePtr element) const
{
    std::optional<TSourceRange> range = RecordedRange(element);
    if (!range || static_cast<long long>(range->Begin) < FShift)
        return std::nullopt;
    range->Begin = static_cast<size_t>(static_cast<long long>(range->Begin) - FShift);
    range->End = static_cast<size_t>(static_cast<long long>(range->End) - FShift);
    const std::string_view text = Text();
    const std::string name = QualifiedName(element);
    if (range->End <= range->Begin || range->End > text.size() || text[range->Begin] != '<' ||
        text[range->End - 1] != '>' || text.compare(range->Begin + 1, name.size(), name) != 0)
        return std::nullopt;
    const char after = text[range->Begin + 1 + name.size()];
    if (!(IsSpace(after) || after == '/' || after == '>'))
        return std::nullopt;
    return range;
}

std::vector<size_t> TSourceText::ToSource(const std::vector<size_t>& offsets) const
{
    if (!FDecoded)
        return offsets;
    std::vector<size_t> result;
    result.reserve(offsets.size());
    TDecoder decoder(FDecoder);
    std::string scratch;
    size_t source = FBom, decoded = 0;
    for (const size_t target : offsets) {
        while (decoded < target) {
            const size_t remaining = FSource.size() - source;
            if (remaining == 0)
                break;
            // In big steps while the target is surely beyond them (a byte never decodes to more than 3 bytes),
            // then a character at a time.
            size_t taken = 0;
            scratch.clear();
            if (decoded + 3 * std::min(DecodeChunk, remaining) < target)
                taken =
                    decoder.Decode(std::string_view(FSource).substr(source, std::min(DecodeChunk, remaining)), scratch);
            else
                for (size_t length = 1; taken == 0 && length <= std::min<size_t>(4, remaining); ++length) {
                    scratch.clear();
                    taken = decoder.Decode(std::string_view(FSource).substr(source, length), scratch);
                }
            if (taken == 0)
                break;
            source += taken;
            decoded += scratch.size();
        }
        // Decoders that compose characters across bytes (windows-1255, windows-1258) hide where a character began.
        if (decoded != target)
            throw TGeneralError("the source's encoding cannot be cut character by character");
        result.push_back(source);
    }
    return result;
}

std::optional<TSourceRange> TNodeRanges::Find(xmlNodePtr node)
{
    if (node == nullptr || !FText.Valid())
        return std::nullopt;
    if (node->type == XML_ELEMENT_NODE)
        return FText.ElementRange(node);
    if (!FKnown.count(node))
        ReadStretch(node);
    const auto known = FKnown.find(node);
    return known == FKnown.end() ? std::nullopt : known->second;
}

void TNodeRanges::ReadStretch(xmlNodePtr node)
{
    FKnown[node] = std::nullopt;
    xmlNodePtr parent = node->parent;
    if (parent == nullptr)
        return;
    const std::string_view text = FText.Text();
    const bool topLevel = parent->type == XML_DOCUMENT_NODE;
    // The element neighbours around the node and the siblings between them.
    xmlNodePtr first = node;
    while (first->prev != nullptr && first->prev->type != XML_ELEMENT_NODE)
        first = first->prev;
    xmlNodePtr last = node;
    while (last->next != nullptr && last->next->type != XML_ELEMENT_NODE)
        last = last->next;
    size_t begin = topLevel ? 0 : std::string_view::npos;
    if (first->prev != nullptr) {
        const auto range = FText.ElementRange(first->prev);
        begin = range ? range->End : std::string_view::npos;
    } else if (!topLevel) {
        const auto range = FText.ElementRange(parent);
        begin = range ? StartTagEnd(text, range->Begin) : std::string_view::npos;
    }
    size_t end = topLevel ? text.size() : std::string_view::npos;
    if (last->next != nullptr) {
        const auto range = FText.ElementRange(last->next);
        end = range ? range->Begin : std::string_view::npos;
    } else if (!topLevel) {
        const auto range = FText.ElementRange(parent);
        end = range ? text.rfind('<', range->End - 1) : std::string_view::npos;
    }
    if (begin == std::string_view::npos || end == std::string_view::npos || begin > end)
        return;
    if (topLevel && begin == 0 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        begin = 3;
    std::vector<TToken> tokens;
    if (!Tokenize(text, begin, end, topLevel, tokens))
        return;
    // Pair siblings with tokens: blank text the parser dropped and the declaration have no node; adjacent
    // CDATA sections are one node.
    std::unordered_map<const void*, std::optional<TSourceRange>> found;
    size_t t = 0;
    for (xmlNodePtr sibling = first;; sibling = sibling->next) {
        while (t < tokens.size() && !Matches(sibling, tokens[t].Kind) &&
               (tokens[t].Kind == TTokenKind::Declaration ||
                (tokens[t].Kind == TTokenKind::Text && IsBlankText(text, tokens[t].Range))))
            ++t;
        if (t == tokens.size() || !Matches(sibling, tokens[t].Kind))
            return;
        TSourceRange range = tokens[t++].Range;
        while (sibling->type == XML_CDATA_SECTION_NODE && t < tokens.size() && tokens[t].Kind == TTokenKind::CData &&
               tokens[t].Range.Begin == range.End)
            range.End = tokens[t++].Range.End;
        found[sibling] = range;
        if (sibling == last)
            break;
    }
    for (; t < tokens.size(); ++t)
        if (tokens[t].Kind != TTokenKind::Declaration &&
            !(tokens[t].Kind == TTokenKind::Text && IsBlankText(text, tokens[t].Range)))
            return;
    for (const auto& [key, value] : found)
        FKnown[key] = value;
}

std::vector<TSourceRange> PlanCut(const TSourceText& text, std::vector<TSourceRange> cuts)
{
    cuts = WidenToLines(text.Text(), std::move(cuts));
    std::vector<size_t> bounds;
    bounds.reserve(cuts.size() * 2);
    for (const TSourceRange cut : cuts) {
        bounds.push_back(cut.Begin);
        bounds.push_back(cut.End);
    }
    bounds = text.ToSource(bounds);
    std::vector<TSourceRange> plan;
    plan.reserve(cuts.size());
    for (size_t i = 0; i < bounds.size(); i += 2)
        plan.push_back({bounds[i], bounds[i + 1]});
    return plan;
}

void WriteWithout(std::string_view source, const std::vector<TSourceRange>& plan,
                  const std::function<void(std::string_view)>& write)
{
    // Between many small cuts the kept stretches are short: they go out gathered in pieces of about this size,
    // not one write each; a long stretch goes out as it is.
    constexpr size_t PieceSize = size_t{1} << 18;
    std::string piece;
    const auto keep = [&](std::string_view stretch) {
        if (!piece.empty() && piece.size() + stretch.size() > PieceSize) {
            write(piece);
            piece.clear();
        }
        if (stretch.size() >= PieceSize)
            write(stretch);
        else
            piece.append(stretch);
    };
    size_t at = 0;
    for (const TSourceRange cut : plan) {
        if (cut.Begin > at)
            keep(source.substr(at, cut.Begin - at));
        at = cut.End;
    }
    if (at < source.size())
        keep(source.substr(at));
    if (!piece.empty())
        write(piece);
}

std::string CutText(const TSourceText& text, std::vector<TSourceRange> cuts)
{
    cuts = WidenToLines(text.Text(), std::move(cuts));
    const std::string_view decoded = text.Text();
    std::string result;
    result.reserve(decoded.size());
    size_t at = 0;
    for (const TSourceRange cut : cuts) {
        result.append(decoded.substr(at, cut.Begin - at));
        at = cut.End;
    }
    result.append(decoded.substr(std::min(at, decoded.size())));
    if (result.compare(0, 3, "\xEF\xBB\xBF") == 0)
        result.erase(0, 3);
    return result;
}

std::vector<TSourceRange> MergeRanges(std::vector<TSourceRange> cuts)
{
    std::sort(cuts.begin(), cuts.end(), [](TSourceRange a, TSourceRange b) { return a.Begin < b.Begin; });
    std::vector<TSourceRange> merged;
    for (const TSourceRange cut : cuts) {
        if (!merged.empty() && cut.Begin <= merged.back().End)
            merged.back().End = std::max(merged.back().End, cut.End);
        else
            merged.push_back(cut);
    }
    return merged;
}

void TLineCounter::Feed(std::string_view piece)
{
    FText.erase(0, FAt);
    FStart += FAt;
    FAt = 0;
    FText.append(piece);
    // Text no place is asked in is counted all the same, but for its last piece: a CR at its end is judged by the
    // byte after it.
    if (FText.size() > 2 * piece.size())
        CountTo(FStart + FText.size() - piece.size());
}

int TLineCounter::LineOf(size_t offset)
{
    CountTo(offset);
    return FLine;
}

void TLineCounter::CountTo(size_t offset)
{
    const size_t end = std::min(offset - std::min(offset, FStart), FText.size());
    if (end <= FAt)
        return;
    // EndsLine's rule, counted the quick way: every LF, and the CRs no LF follows (rare).
    const std::string_view part = std::string_view(FText).substr(FAt, end - FAt);
    for (size_t lf = part.find('\n'); lf != std::string_view::npos; lf = part.find('\n', lf + 1))
        ++FLine;
    for (size_t cr = part.find('\r'); cr != std::string_view::npos; cr = part.find('\r', cr + 1))
        if (EndsLine(FText, FAt + cr))
            ++FLine;
    FAt = end;
}
