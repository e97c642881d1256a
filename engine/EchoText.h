// Text from a document or a command line as messages echo it: on a terminal, in the batch log, in a message box.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Characters an echoed text shows at most, the "…" of its cut ends included.
inline constexpr int EchoLimit = 200;

// The length of the well-formed UTF-8 sequence at text[at] (at < text.size()), with its code point in code; 0 when
// there is none (overlong forms, surrogates and code points beyond U+10FFFF are not well-formed).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t& code);

// A text as it is shown, and where its marked character stands in it.
struct TEchoed
{
    std::string Text;
    int Mark = -1; // byte offset in Text of the marked character (Text.size(): just past its end); -1 when none
};

// The text safe to show: C0 controls but tab, DEL and bytes that are not UTF-8 as "\xHH", C1 controls and the
// characters that reorder text around them (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) as "\uHHHH"; a
// text longer than EchoLimit characters is cut to a window with "…" at each cut end. The window keeps the character at
// byte offset mark in view (mark == text.size(): the place after the last one), with up to half the limit before it;
// without a mark (mark < 0) it shows the start.
TEchoed EchoText(std::string_view text, int mark = -1);

// A text as one field of tab-separated output: escaped as EchoText escapes, never cut, and with tabs and
// backslashes also as "\x09" and "\x5c", so that a field holds no tab and every backslash in it begins an escape.
std::string EchoField(std::string_view text);

// A file name as messages and the batch log show it: escaped as EchoText escapes, never cut, since the whole name
// is what tells the file.
std::string EchoName(std::string_view text);
