// The converters of Encoding.h with libxml2's own encoding handlers: the Windows libxml2 is built without ICU
// or iconv, so these handlers are exactly the encodings its parser reads.
#include "Encoding.h"
#include "Errors.h"
#include "XmlService.h"

#include <libxml/encoding.h>

#include <array>
#include <memory>
#include <windows.h>

namespace {

struct TCloseHandler
{
    void operator()(xmlCharEncodingHandler* handler) const { xmlCharEncCloseFunc(handler); }
};
using THandlerPtr = std::unique_ptr<xmlCharEncodingHandler, TCloseHandler>;

THandlerPtr FindHandler(const std::string& name)
{
    return THandlerPtr(xmlFindCharEncodingHandler(name.c_str()));
}

// Runs the handler's decoder over bytes: a byte it cannot decode becomes U+FFFD, and decoding goes on after it.
std::string DecodeWith(xmlCharEncodingHandler& handler, const std::string& bytes)
{
    const std::string replacement = "\xEF\xBF\xBD";
    std::string out;
    std::array<unsigned char, 16384> buffer{};
    size_t position = 0;
    while (position < bytes.size()) {
        int inLength = static_cast<int>(std::min<size_t>(bytes.size() - position, buffer.size() / 4));
        int outLength = static_cast<int>(buffer.size());
        const int result = handler.input(buffer.data(), &outLength,
                                         reinterpret_cast<const unsigned char*>(bytes.data()) + position, &inLength);
        out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(outLength));
        position += static_cast<size_t>(inLength);
        if (result == -2 || (result >= 0 && inLength == 0)) { // a bad byte, or a sequence cut off at the end
            out += replacement;
            ++position;
        } else if (result < 0) {
            break;
        }
    }
    return out;
}

std::u16string Utf16(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int size = static_cast<int>(utf8.size());
    // Without MB_ERR_INVALID_CHARS malformed UTF-8 becomes U+FFFD.
    std::wstring wide(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), static_cast<int>(wide.size()));
    return std::u16string(wide.begin(), wide.end());
}

} // namespace

// A save writes the declaration in the declared encoding too. UTF-7 turns "<?xml" into "+ADw?xml", which no
// parser recognises, so such a document could be loaded but never saved in a form that loads again.
std::string UnsavableEncoding(const char* declared)
{
    if (declared == nullptr)
        return {};
    for (const char* name : {"UTF-7", "UTF7", "UNICODE-1-1-UTF-7", "UNICODE-2-0-UTF-7", "CSUNICODE11UTF7",
                             "WINDOWS-65000", "IMAP-MAILBOX-NAME", "IMAP-MAILBOX"})
        if (EqualsIgnoreAsciiCase(declared, name))
            return std::string("The encoding \"") + declared +
                   "\" is not supported: a saved copy could not be read back";
    return {};
}

std::u16string DecodeToUtf16(const std::string& raw, const std::string& encoding)
{
    THandlerPtr handler = FindHandler(encoding.empty() ? "UTF-8" : encoding);
    if (!handler || handler->input == nullptr)
        handler = FindHandler("UTF-8");
    return Utf16(handler && handler->input ? DecodeWith(*handler, raw) : raw);
}

std::string DecodeToUtf8(const std::string& bytes, const char* encoding)
{
    const std::string name = encoding ? encoding : "UTF-8";
    if (EqualsIgnoreAsciiCase(name, "UTF-8") || EqualsIgnoreAsciiCase(name, "UTF8"))
        return bytes;
    const THandlerPtr handler = FindHandler(name);
    if (!handler || handler->input == nullptr)
        throw TGeneralError("Cannot decode the document from the encoding \"" + name + "\"");
    std::string out = DecodeWith(*handler, bytes);
    if (out.rfind("\xEF\xBB\xBF", 0) == 0)
        out.erase(0, 3);
    return out;
}
