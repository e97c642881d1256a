#include "Collation.h"

#include "Errors.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <string>

namespace {

UCollator* OpenCollator()
{
    std::string locale = uloc_getDefault();
    // The POSIX locale's tailoring orders capitals before all small letters: use the root order there.
    if (locale.rfind("en_US_POSIX", 0) == 0 || locale == "c" || locale == "C")
        locale.clear();
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(locale.c_str(), &status);
    return U_SUCCESS(status) ? collator : nullptr;
}

// Turkish and Azerbaijani fold I to dotless ı and dotted İ to i; every other language folds I to i.
uint32_t CaseFoldingOptions()
{
    char language[ULOC_LANG_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLanguage(uloc_getDefault(), language, sizeof language, &status);
    const std::string code = U_SUCCESS(status) ? language : "";
    return code == "tr" || code == "az" ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT;
}

} // namespace

struct TKeyCollator::TState
{
    bool FoldCase;
    uint32_t FoldOptions = CaseFoldingOptions();
    std::unique_ptr<UCollator, decltype(&ucol_close)> Collator{OpenCollator(), ucol_close};
    std::vector<UChar> Units, Folded;
    std::vector<uint8_t> Key = std::vector<uint8_t>(256);
};

TKeyCollator::TKeyCollator(bool caseSensitive) : FState(std::make_unique<TState>())
{
    FState->FoldCase = !caseSensitive;
    if (!FState->Collator)
        throw TGeneralError("The collation of the user's locale is not available");
    UErrorCode status = U_ZERO_ERROR;
    ucol_setAttribute(FState->Collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    // Punctuation and spaces count in every locale, as in the root order: Thai's tailoring would ignore them, and
    // "a b", "a-b" and "ab" would be one key there.
    ucol_setAttribute(FState->Collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    ucol_setStrength(FState->Collator.get(), UCOL_TERTIARY);
}

TKeyCollator::~TKeyCollator() = default;

std::string TKeyCollator::SortKey(std::string_view utf8)
{
    TState& s = *FState;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    s.Units.resize(utf8.size() + 1);
    u_strFromUTF8WithSub(s.Units.data(), static_cast<int32_t>(s.Units.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        length = 0;
    const UChar* text = s.Units.data();
    if (s.FoldCase && length > 0) {
        s.Folded.resize(static_cast<size_t>(length) * 3 + 1);
        status = U_ZERO_ERROR;
        const int32_t folded =
            u_strFoldCase(s.Folded.data(), static_cast<int32_t>(s.Folded.size()), text, length, s.FoldOptions, &status);
        if (U_SUCCESS(status)) {
            text = s.Folded.data();
            length = folded;
        }
    }
    int32_t size = ucol_getSortKey(s.Collator.get(), text, length, s.Key.data(), static_cast<int32_t>(s.Key.size()));
    if (size > static_cast<int32_t>(s.Key.size())) {
        s.Key.resize(static_cast<size_t>(size));
        size = ucol_getSortKey(s.Collator.get(), text, length, s.Key.data(), size);
    }
    return std::string(reinterpret_cast<const char*>(s.Key.data()), size > 0 ? static_cast<size_t>(size - 1) : 0);
}
