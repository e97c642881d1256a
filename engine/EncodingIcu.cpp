// The converters of Encoding.h with ICU, which the Linux libxml2 uses for its own decoding too.
#include "Encoding.h"
#include "Errors.h"
#include "XmlService.h"

#include <unicode/ucnv.h>

#include <memory>

// A save writes the declaration in the declared encoding too. UTF-7 turns "<?xml" into "+ADw?xml", which no
// parser recognises, so such a document could be loaded but never saved in a form that loads again.
std::string UnsavableEncoding(const char* declared)
{
    if (declared == nullptr)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(declared, &status), ucnv_close);
    if (U_FAILURE(status))
        return {};
    const std::string name = ucnv_getName(converter.get(), &status);
    if (name != "UTF-7" && name != "IMAP-mailbox-name")
        return {};
    return std::string("The encoding \"") + declared + "\" is not supported: a saved copy could not be read back";
}

void RegisterPlatformEncodings()
{
    // libxml2 converts through ICU here: it reads every encoding ICU has.
}

std::u16string DecodeToUtf16(const std::string& raw, const std::string& encoding)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(encoding.empty() ? "UTF-8" : encoding.c_str(), &status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        converter = ucnv_open("UTF-8", &status);
    }
    std::unique_ptr<UConverter, decltype(&ucnv_close)> guard(converter, ucnv_close);
    std::u16string units(raw.size() + 1, u'\0');
    const int32_t length = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), raw.data(),
                                         static_cast<int32_t>(raw.size()), &status);
    units.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return units;
}

std::string DecodeToUtf8(const std::string& bytes, const char* encoding)
{
    std::string_view name = encoding ? encoding : "UTF-8";
    if (EqualsIgnoreAsciiCase(name, "UTF-8") || EqualsIgnoreAsciiCase(name, "UTF8"))
        return bytes;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> from(ucnv_open(std::string(name).c_str(), &status), ucnv_close);
    std::unique_ptr<UConverter, decltype(&ucnv_close)> to(ucnv_open("UTF-8", &status), ucnv_close);
    if (U_FAILURE(status))
        throw TGeneralError("Cannot decode the document from the encoding \"" + std::string(name) + "\"");
    std::string out(bytes.size() * 3 + 16, '\0');
    char* target = out.data();
    const char* source = bytes.data();
    ucnv_convertEx(to.get(), from.get(), &target, out.data() + out.size(), &source, bytes.data() + bytes.size(),
                   nullptr, nullptr, nullptr, nullptr, true, true, &status);
    if (U_FAILURE(status))
        throw TGeneralError("Cannot decode the document from the encoding \"" + std::string(name) + "\"");
    out.resize(static_cast<size_t>(target - out.data()));
    if (out.rfind("\xEF\xBB\xBF", 0) == 0)
        out.erase(0, 3);
    return out;
}
