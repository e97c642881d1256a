// The converters of Encoding.h with libxml2's own encoding handlers: the Windows libxml2 is built without ICU
// or iconv, so these handlers are exactly the encodings its parser reads, its built-in ones and the Windows code
// pages registered here.
#include "Encoding.h"
#include "Errors.h"
#include "XmlService.h"

#include <libxml/encoding.h>

#include <algorithm>
#include <array>
#include <initializer_list>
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

// Decoders and encoders for the Windows code pages that libxml2 has no built-in handler for, through the
// system's converters. libxml2 calls them with chunks: a chunk may end inside a character, which then waits for
// the next call.
bool IsDoubleByteCodePage(UINT codePage)
{
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

// The length of the character that starts with byte, 0 when it cannot start one.
int CodePageCharLength(UINT codePage, unsigned char byte)
{
    return IsDoubleByteCodePage(codePage) && IsDBCSLeadByteEx(codePage, byte) ? 2 : 1;
}

int Utf8Length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

bool ConvertFromCodePage(UINT codePage, const unsigned char* in, int length, std::wstring& units)
{
    units.resize(static_cast<size_t>(length));
    const int count = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(in), length,
                                          units.data(), length);
    units.resize(static_cast<size_t>(count > 0 ? count : 0));
    return count > 0 || length == 0;
}

int AppendUtf8(const std::wstring& units, unsigned char* out)
{
    return WideCharToMultiByte(CP_UTF8, 0, units.data(), static_cast<int>(units.size()), reinterpret_cast<char*>(out),
                               static_cast<int>(units.size()) * 3, nullptr, nullptr);
}

// Returns the bytes written, or -2 at a byte sequence the code page does not define (inlen then says how far the
// decoding got).
template <UINT CodePage> int CodePageToUtf8(unsigned char* out, int* outlen, const unsigned char* in, int* inlen)
{
    int used = 0, written = 0;
    std::wstring units;
    // Whole characters only, and no more than the output holds (at most three UTF-8 bytes per input byte).
    int end = 0;
    while (end < *inlen) {
        const int length = CodePageCharLength(CodePage, in[end]);
        if (end + length > *inlen || (end + length) * 3 > *outlen)
            break;
        end += length;
    }
    if (end == 0 && *inlen > 0 && *outlen < 6) {
        *inlen = *outlen = 0;
        return -1; // no room for one character
    }
    if (ConvertFromCodePage(CodePage, in, end, units)) {
        used = end;
        written = AppendUtf8(units, out);
    } else {
        // Find the undefined sequence: convert one character at a time up to it.
        while (used < end) {
            const int length = CodePageCharLength(CodePage, in[used]);
            if (!ConvertFromCodePage(CodePage, in + used, length, units)) {
                *inlen = used;
                *outlen = written;
                return -2;
            }
            written += AppendUtf8(units, out + written);
            used += length;
        }
    }
    *inlen = used;
    *outlen = written;
    return written;
}

// Returns the bytes written, or -2 at a character the code page cannot hold (inlen then points at it, and
// libxml2 writes a character reference instead).
template <UINT CodePage> int Utf8ToCodePage(unsigned char* out, int* outlen, const unsigned char* in, int* inlen)
{
    if (in == nullptr) { // the call that starts an output: nothing to write first
        *outlen = 0;
        *inlen = 0;
        return 0;
    }
    int used = 0, written = 0;
    while (used < *inlen) {
        const int length = Utf8Length(in[used]);
        if (used + length > *inlen || written + 2 > *outlen)
            break;
        wchar_t units[2];
        const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(in + used),
                                              length, units, 2);
        BOOL lossy = FALSE;
        const int bytes = count <= 0 ? 0
                                     : WideCharToMultiByte(CodePage, WC_NO_BEST_FIT_CHARS, units, count,
                                                           reinterpret_cast<char*>(out + written), *outlen - written,
                                                           nullptr, &lossy);
        if (bytes <= 0 || lossy) {
            *inlen = used;
            *outlen = written;
            return -2;
        }
        written += bytes;
        used += length;
    }
    *inlen = used;
    *outlen = written;
    return written;
}

template <UINT CodePage> void RegisterCodePage(std::initializer_list<const char*> names)
{
    if (!IsValidCodePage(CodePage))
        return;
    const char* name = *names.begin();
    if (THandlerPtr(xmlFindCharEncodingHandler(name)))
        return; // a libxml2 with its own converter for it
    // xmlNewCharEncodingHandler registers the handler itself.
    xmlNewCharEncodingHandler(name, CodePageToUtf8<CodePage>, Utf8ToCodePage<CodePage>);
    for (const char* alias : names)
        if (alias != name)
            xmlAddEncodingAlias(name, alias);
}

} // namespace

void RegisterPlatformEncodings()
{
    RegisterCodePage<874>({"windows-874", "cp874", "TIS-620"});
    RegisterCodePage<1250>({"windows-1250", "cp1250"});
    RegisterCodePage<1251>({"windows-1251", "cp1251"});
    RegisterCodePage<1252>({"windows-1252", "cp1252"});
    RegisterCodePage<1253>({"windows-1253", "cp1253"});
    RegisterCodePage<1254>({"windows-1254", "cp1254"});
    RegisterCodePage<1255>({"windows-1255", "cp1255"});
    RegisterCodePage<1256>({"windows-1256", "cp1256"});
    RegisterCodePage<1257>({"windows-1257", "cp1257"});
    RegisterCodePage<1258>({"windows-1258", "cp1258"});
    RegisterCodePage<437>({"IBM437", "cp437"});
    RegisterCodePage<850>({"IBM850", "cp850"});
    RegisterCodePage<866>({"IBM866", "cp866"});
    RegisterCodePage<20866>({"KOI8-R"});
    RegisterCodePage<21866>({"KOI8-U"});
    RegisterCodePage<932>({"Shift_JIS", "SJIS", "MS_Kanji", "windows-31j", "cp932"});
    RegisterCodePage<936>({"GBK", "GB2312", "cp936"});
    RegisterCodePage<949>({"EUC-KR", "KS_C_5601-1987", "cp949"});
    RegisterCodePage<950>({"Big5", "cp950"});
}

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
