/*
 * Sets libxml2 up once per process and once per thread, so that callers can repeat both calls
 * before each use, and holds small helpers for messages and ASCII comparison.
 */
#include "XmlService.h"

#include "Encoding.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <mutex>

namespace {

xmlParserInputPtr DenyExternalEntity(const char*, const char*, xmlParserCtxtPtr)
{
    return nullptr; // nothing outside the document is ever read
}

void SilentGenericError(void*, const char*, ...) {}

} // namespace

// libxml2 keeps error handlers per thread: every thread that parses or evaluates gets a silent generic sink.
void PrepareThread()
{
    thread_local bool prepared = false;
    if (!prepared) {
        xmlSetGenericErrorFunc(nullptr, SilentGenericError);
        prepared = true;
    }
}

std::string TrimMessage(const char* message)
{
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first, because std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Folds only a to z, whatever the locale: 'b' (98) becomes 'B' (66), while bytes of
               // non-ASCII characters must match exactly.
               return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
           });
}

bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

void InitXmlService()
{
    static std::once_flag once;
    // Threads that arrive during the first call wait until all three steps are done.
    std::call_once(once, [] {
        xmlInitParser();
        RegisterPlatformEncodings();
        xmlSetExternalEntityLoader(DenyExternalEntity);
    });
}
