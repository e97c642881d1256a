#include "Messages.h"

#include "EchoText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace {

const std::string Program = "vandrel-cli: ";

// Bytes from 0x80 up count as name bytes, which keeps a UTF-8 name in one token. The colon does
// not, so "x:a" gives two tokens, "x" and "a".
bool IsNameByte(char c)
{
    // The cast is needed because isalnum is undefined for negative values, which a plain char
    // above 0x7F may have.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// A name in an expression, outside literals, and where it starts.
struct TToken
{
    std::string Name;
    size_t At;
    char Next; // the first character after it that is no space, 0 at the end
    size_t NextAt;
};

// For "count(x:a)" the tokens are "count" at 0 with Next '(', "x" at 6 with Next ':' and "a" at 8
// with Next ')'.
std::vector<TToken> NameTokens(const std::string& expression)
{
    std::vector<TToken> tokens;
    for (size_t at = 0; at < expression.size();) {
        const char c = expression[at];
        // Text in quotes is jumped over, so a literal such as 'y:b' yields no prefix. A literal
        // that is never closed ends the scan.
        if (c == '\'' || c == '"') {
            const size_t end = expression.find(c, at + 1);
            at = end == std::string::npos ? expression.size() : end + 1;
        } else if (IsNameByte(c) && !std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-') {
            size_t end = at;
            while (end < expression.size() && IsNameByte(expression[end]))
                ++end;
            size_t next = end;
            while (next < expression.size() && std::isspace(static_cast<unsigned char>(expression[next])))
                ++next;
            tokens.push_back(
                {expression.substr(at, end - at), at, next < expression.size() ? expression[next] : '\0', next});
            at = end;
        } else
            ++at;
    }
    return tokens;
}

// The first prefix the expression uses that nothing binds.
const TToken* UnboundPrefix(const std::vector<TToken>& tokens, const std::string& expression,
                            const std::vector<std::string>& bound)
{
    // The result points into tokens, so it is valid only as long as that vector is.
    for (const auto& token : tokens) {
        const size_t end = token.At + token.Name.size();
        // Only a single colon directly after the name marks a prefix: "x:a" has one, while in
        // "child::a" the second colon shows that "child" is an axis.
        const bool prefix = end < expression.size() && expression[end] == ':' &&
                            (end + 1 >= expression.size() || expression[end + 1] != ':');
        if (prefix && std::find(bound.begin(), bound.end(), token.Name) == bound.end())
            return &token;
    }
    return nullptr;
}

// The first function call that is neither an XPath 1.0 function nor a node type test.
const TToken* UnknownFunction(const std::vector<TToken>& tokens)
{
    static const std::array<std::string_view, 31> known{"last",
                                                        "position",
                                                        "count",
                                                        "id",
                                                        "local-name",
                                                        "namespace-uri",
                                                        "name",
                                                        "string",
                                                        "concat",
                                                        "starts-with",
                                                        "contains",
                                                        "substring-before",
                                                        "substring-after",
                                                        "substring",
                                                        "string-length",
                                                        "normalize-space",
                                                        "translate",
                                                        "boolean",
                                                        "not",
                                                        "true",
                                                        "false",
                                                        "lang",
                                                        "number",
                                                        "sum",
                                                        "floor",
                                                        "ceiling",
                                                        "round",
                                                        "node",
                                                        "text",
                                                        "comment",
                                                        "processing-instruction"};
    // Next has already skipped spaces, so "foo (a)" is seen as a call just like "foo(a)".
    for (const auto& token : tokens)
        if (token.Next == '(' && std::find(known.begin(), known.end(), token.Name) == known.end())
            return &token;
    return nullptr;
}

// Characters, not bytes, before a byte offset: the column a terminal shows.
size_t ColumnOf(const std::string& text, size_t offset)
{
    size_t column = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: in "éa" the "a" is at
    // byte 2 but has one character before it.
    for (size_t i = 0; i < offset && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ++column;
    return column;
}

// What goes before the caret under a line: a blank for each character before offset, and its tabs as tabs, so the
// caret lands under the character however the terminal sets its tab stops.
std::string CaretPadding(const std::string& text, size_t offset)
{
    std::string padding;
    for (size_t i = 0; i < offset && i < text.size(); ++i)
        if (text[i] == '\t')
            padding += '\t';
        else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            padding += ' ';
    return padding;
}

std::string SourceAndCaret(const std::string& line, int offset)
{
    std::string text = "  " + line + "\n";
    if (offset >= 0)
        text += "  " + CaretPadding(line, static_cast<size_t>(offset)) + "^\n";
    return text;
}

std::string Join(const std::vector<std::string>& items)
{
    std::string text;
    for (const auto& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

// Levenshtein distance in bytes, keeping a single row of the table: row[j] is the cost of turning
// the part of a read so far into the first j bytes of b. "scna" and "scan" are 2 apart, as a swap
// counts as two changes.
size_t EditDistance(const std::string& a, const std::string& b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] must be saved before it is overwritten, since it is the diagonal
            // neighbour of the next column.
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

std::string TerminalLoadError(const std::string& file, const std::string& lastError, int column, int mark)
{
    // LastError is "reason", CR LF, "Line: N", CR LF, and the source line (empty when unknown).
    const std::string marker = "\r\nLine: ";
    const size_t at = lastError.find(marker);
    if (at == std::string::npos)
        return Program + file + ": " + lastError + "\n";
    const std::string reason = lastError.substr(0, at);
    const size_t numberEnd = lastError.find("\r\n", at + marker.size());
    const std::string line = lastError.substr(at + marker.size(), numberEnd - at - marker.size());
    const std::string source = numberEnd == std::string::npos ? "" : lastError.substr(numberEnd + 2);
    const bool located = !line.empty() && line != "0";
    std::string text = Program + file + (located ? ":" + line : "") +
                       (located && column > 0 ? ":" + std::to_string(column) : "") + ": " + reason + "\n";
    if (!source.empty())
        text += SourceAndCaret(source, located ? mark : -1);
    return text;
}

std::string TerminalSelectionError(const std::string& file, const TSelectionError& error,
                                   const std::vector<std::string>& boundPrefixes)
{
    const std::string& expression = error.Expression;
    const auto tokens = NameTokens(expression);
    std::string reason = error.Reason;
    int position = error.Position;
    if (reason.find("namespace prefix") != std::string::npos) {
        if (const TToken* prefix = UnboundPrefix(tokens, expression, boundPrefixes)) {
            reason += ": " + prefix->Name + " (bound: " + (boundPrefixes.empty() ? "none" : Join(boundPrefixes)) + ")";
            position = static_cast<int>(prefix->At);
        }
    } else if (reason.find("function") != std::string::npos) {
        if (const TToken* function = UnknownFunction(tokens)) {
            reason += ": " + function->Name;
            position = static_cast<int>(function->At);
        }
    }
    std::string where = error.Key ? "key XPath" : "candidate XPath";
    if (position >= 0)
        where += ", column " + std::to_string(ColumnOf(expression, static_cast<size_t>(position)) + 1);
    // The expression is the user's, yet may be long or pasted from a hostile file: it is echoed as file text is.
    const TEchoed shown = EchoText(expression, position);
    return Program + file + ": " + where + ": " + EchoText(reason).Text + "\n" + SourceAndCaret(shown.Text, shown.Mark);
}

std::string UnknownCommandError(const std::string& given, const std::vector<std::string>& commands)
{
    std::string nearest;
    // Starting at the largest value lets the first command win at once, and the strict comparison
    // keeps the earlier one on a tie. With no commands it stays there, so nothing is suggested.
    size_t best = std::string::npos;
    for (const auto& command : commands)
        if (const size_t distance = EditDistance(given, command); distance < best) {
            best = distance;
            nearest = command;
        }
    std::string text = Program + "unknown command '" + given + "'";
    // Up to half the typed length may differ, but at least 2: "scna" allows 2 and so still finds a
    // command "scan".
    if (best <= std::max<size_t>(2, given.size() / 2))
        text += "; did you mean '" + nearest + "'?";
    return text + "\n" + Program + "commands: " + Join(commands) + "\n";
}
