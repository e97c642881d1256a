#include "EchoText.h"

#include <vector>

namespace {

const std::string_view Ellipsis = "\xE2\x80\xA6";

// One character of the text as it is shown: its bytes and how it is escaped.
struct TUnit
{
    std::size_t Begin;
    std::size_t Length;
    char Escape;   // 0: shown as it is; 'x': each byte as \xHH; 'u': the character as \uHHHH
    char32_t Code; // the code point, for 'u'
};

// Characters that reorder the text shown around them (bidirectional marks, embeddings, overrides and isolates):
// a file or an expression could make a terminal show something else than it holds.
bool ReordersText(char32_t code)
{
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

} // namespace

std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t& code)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    static constexpr char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < Least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0; // overlong, beyond Unicode, or a surrogate
    return length;
}

namespace {

std::vector<TUnit> Units(std::string_view text)
{
    std::vector<TUnit> units;
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = Utf8SequenceAt(text, at, code);
        if (length == 0) {
            units.push_back({at, 1, 'x', 0});
            ++at;
            continue;
        }
        const bool control = (code < 0x20 && code != '\t') || code == 0x7F;
        const bool named = (code >= 0x80 && code <= 0x9F) || ReordersText(code);
        units.push_back({at, length, control ? 'x' : named ? 'u' : '\0', code});
        at += length;
    }
    return units;
}

int Width(const TUnit& unit)
{
    return unit.Escape == 'x' ? 4 : unit.Escape == 'u' ? 6 : 1;
}

void AppendShown(std::string& shown, std::string_view text, const TUnit& unit)
{
    static constexpr char Hex[] = "0123456789abcdef";
    if (unit.Escape == 0) {
        shown.append(text.substr(unit.Begin, unit.Length));
        return;
    }
    if (unit.Escape == 'u') {
        shown += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            shown += Hex[(unit.Code >> shift) & 0xF];
        return;
    }
    const auto byte = static_cast<unsigned char>(text[unit.Begin]);
    shown += "\\x";
    shown += Hex[byte >> 4];
    shown += Hex[byte & 0xF];
}

} // namespace

TEchoed EchoText(std::string_view text, int mark)
{
    const std::vector<TUnit> units = Units(text);
    const std::size_t count = units.size();
    // The unit the mark falls in; count for the place after the end.
    std::size_t marked = count;
    if (mark >= 0 && static_cast<std::size_t>(mark) < text.size())
        for (marked = 0;
             marked + 1 < count && units[marked].Begin + units[marked].Length <= static_cast<std::size_t>(mark);)
            ++marked;
    const bool marking = mark >= 0 && static_cast<std::size_t>(mark) <= text.size();

    int total = 0;
    for (const TUnit& unit : units)
        total += Width(unit);
    std::size_t first = 0;
    std::size_t end = count;
    if (total > EchoLimit) {
        // A window around a mark leaves room for an ellipsis at both ends, a window from the start for one.
        const int room = marking ? EchoLimit - 2 : EchoLimit - 1;
        int width = 0;
        if (!marking) {
            for (end = 0; end < count && width + Width(units[end]) <= room; ++end)
                width += Width(units[end]);
        } else {
            first = end = marked;
            while (first > 0 && width + Width(units[first - 1]) <= room / 2)
                width += Width(units[--first]);
            while (end < count && width + Width(units[end]) <= room)
                width += Width(units[end++]);
            while (first > 0 && width + Width(units[first - 1]) <= room)
                width += Width(units[--first]);
        }
    }
    TEchoed echoed;
    if (first > 0)
        echoed.Text += Ellipsis;
    for (std::size_t i = first; i < end; ++i) {
        if (marking && i == marked)
            echoed.Mark = static_cast<int>(echoed.Text.size());
        AppendShown(echoed.Text, text, units[i]);
    }
    if (marking && marked == end && end == count)
        echoed.Mark = static_cast<int>(echoed.Text.size());
    if (end < count)
        echoed.Text += Ellipsis;
    return echoed;
}

namespace {

std::string EscapedWhole(std::string_view text, bool field)
{
    std::string shown;
    shown.reserve(text.size());
    for (TUnit unit : Units(text)) {
        if (field && unit.Escape == 0 && (text[unit.Begin] == '\t' || text[unit.Begin] == '\\'))
            unit.Escape = 'x';
        AppendShown(shown, text, unit);
    }
    return shown;
}

} // namespace

std::string EchoField(std::string_view text)
{
    return EscapedWhole(text, true);
}

std::string EchoName(std::string_view text)
{
    return EscapedWhole(text, false);
}
