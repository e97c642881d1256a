// Text in a document's own encoding, outside the parser: error snippets, the UTF-8 form of saved bytes, and
// encodings a save cannot round-trip. The converters are the platform's part (EncodingIcu.cpp with ICU,
// EncodingWindows.cpp with libxml2's own handlers); the rest is in Encoding.cpp.
#pragma once

#include <string>

// A reason not to accept a document declared in this encoding, empty when a save of it loads again.
std::string UnsavableEncoding(const char* declared);
// Decodes (part of) a source line in the document's encoding (UTF-8 when empty or unknown) to UTF-8, replacement
// characters for bad bytes. Control characters stay: the message that shows the line escapes them.
std::string DecodeLine(const std::string& raw, const std::string& encoding);
// Decodes serialised bytes in the named encoding to UTF-8 (a leading BOM dropped). Throws TGeneralError when the
// encoding has no converter.
std::string DecodeToUtf8(const std::string& bytes, const char* encoding);

// Makes the platform's own converters known to libxml2 where its build lacks them (the Windows code pages);
// called once, when the XML service starts.
void RegisterPlatformEncodings();

// Decodes bytes in the named encoding (UTF-8 when empty or unknown) to UTF-16, bad bytes as U+FFFD.
std::u16string DecodeToUtf16(const std::string& raw, const std::string& encoding);
