#include "Collation.h"

#include "Errors.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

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

void SetUp(UCollator* collator)
{
    UErrorCode status = U_ZERO_ERROR;
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    // Punctuation and spaces count in every locale, as in the root order: Thai's tailoring would ignore them, and
    // "a b", "a-b" and "ab" would be one key there.
    ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    ucol_setStrength(collator, UCOL_TERTIARY);
}

std::string CollatorKey(UCollator* collator, const UChar* text, int32_t length, std::vector<uint8_t>& buffer)
{
    int32_t size = ucol_getSortKey(collator, text, length, buffer.data(), static_cast<int32_t>(buffer.size()));
    if (size > static_cast<int32_t>(buffer.size())) {
        buffer.resize(static_cast<size_t>(size));
        size = ucol_getSortKey(collator, text, length, buffer.data(), size);
    }
    // Without the final NUL, which every key has.
    return std::string(reinterpret_cast<const char*>(buffer.data()), size > 0 ? static_cast<size_t>(size - 1) : 0);
}

std::string CollatorKey(UCollator* collator, std::string_view ascii, std::vector<uint8_t>& buffer)
{
    const std::u16string units(ascii.begin(), ascii.end());
    return CollatorKey(collator, units.data(), static_cast<int32_t>(units.size()), buffer);
}

// The collator's sort keys of printable ASCII text, written from a table where that gives its very bytes, so that
// a key read this way equals every key the collator gives, whatever its characters. A sort key is the primary
// weights, then the secondary and the tertiary weights, compressed. A character qualifies when it has one
// collation element of the common secondary and tertiary weight whose primary bytes are written alike wherever it
// stands: then a text of n such characters has as its key their primary bytes in order and a tail that depends
// on n alone. Every character and every pair of them is checked against the collator of the user's locale, and a
// locale with a contraction or context of qualifying characters only (Danish "aa", Czech "ch") uses the collator
// for all text.
class TAsciiTable
{
public:
    // The table for the collator's settings; case-folded text folds A to Z as the collator's caller does.
    TAsciiTable(UCollator* collator, bool foldCase, uint32_t foldOptions)
    {
        std::vector<uint8_t> buffer(256);
        const std::string tail = Tail(collator, 1, buffer);
        UErrorCode status = U_ZERO_ERROR;
        if (tail.empty() || ucol_getAttribute(collator, UCOL_NUMERIC_COLLATION, &status) != UCOL_OFF)
            return;
        for (int c = 0; c < 0x80; ++c) {
            if (!IsCandidate(c) || (foldCase && c >= 'A' && c <= 'Z'))
                continue; // folded first
            const std::string key = CollatorKey(collator, std::string(1, static_cast<char>(c)), buffer);
            if (key.size() > tail.size() && key.compare(key.size() - tail.size(), tail.size(), tail) == 0)
                FPrimary[static_cast<size_t>(c)] = key.substr(0, key.size() - tail.size());
        }
        const std::string pairTail = Tail(collator, 2, buffer);
        for (int a = 0; a < 0x80; ++a)
            for (int b = 0; b < 0x80; ++b) {
                auto &first = FPrimary[static_cast<size_t>(a)], &second = FPrimary[static_cast<size_t>(b)];
                if (first.empty() || second.empty())
                    continue;
                const std::string text{static_cast<char>(a), static_cast<char>(b)};
                std::string expected = first;
                expected += second;
                expected += pairTail;
                if (pairTail.empty() || CollatorKey(collator, text, buffer) != expected) {
                    first.clear();
                    second.clear();
                }
            }
        if (HasContractionOfQualifying(collator))
            FPrimary = {};
        // Folding by table is folding as u_strFoldCase does it, for the letters it changes in ASCII: A to Z, but
        // I to dotless ı in Turkic languages, which leaves I to the collator.
        for (size_t c = 'A'; foldCase && c <= 'Z'; ++c)
            if (c != 'I' || (foldOptions & U_FOLD_CASE_EXCLUDE_SPECIAL_I) == 0)
                FPrimary[c] = FPrimary[c - 'A' + 'a'];
        for (size_t c = 0; c < FPrimary.size(); ++c)
            if (FPrimary[c].size() <= sizeof(uint32_t)) {
                std::memcpy(&FPacked[c].Bytes, FPrimary[c].data(), FPrimary[c].size());
                FPacked[c].Size = static_cast<uint32_t>(FPrimary[c].size());
            }
    }

    // The primary bytes of a character in the low bytes of Bytes, in their order in memory; Size 0 where the
    // table cannot write the character's key (every byte from 0x80 on).
    struct TPacked
    {
        uint32_t Bytes = 0;
        uint32_t Size = 0;
    };
    const TPacked& Packed(unsigned char c) const { return FPacked[c]; }

    // Printable ASCII and the white space of text (tab, line feed, carriage return and the like).
    static bool IsCandidate(int c) { return (c >= 0x20 && c < 0x7F) || (c >= 0x09 && c <= 0x0D); }

    // What follows the primary bytes in the key of a text of n qualifying characters: the collator's key of n
    // zeros without their primaries; empty when that key is not of this form.
    static std::string Tail(UCollator* collator, size_t n, std::vector<uint8_t>& buffer)
    {
        const std::string one = CollatorKey(collator, "0", buffer);
        const size_t primary = one.find('\x01');
        if (primary == std::string::npos || primary == 0)
            return {};
        const std::string key = CollatorKey(collator, std::string(n, '0'), buffer);
        for (size_t at = 0; at < n; ++at)
            if (key.compare(at * primary, primary, one, 0, primary) != 0)
                return {};
        return key.substr(n * primary);
    }

private:
    bool HasContractionOfQualifying(UCollator* collator) const
    {
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<USet, decltype(&uset_close)> contractions(uset_openEmpty(), uset_close);
        ucol_getContractionsAndExpansions(collator, contractions.get(), nullptr, true, &status);
        if (U_FAILURE(status))
            return true;
        std::vector<UChar> text(64);
        for (int32_t item = 0; item < uset_getItemCount(contractions.get()); ++item) {
            UChar32 start = 0, end = 0;
            status = U_ZERO_ERROR;
            int32_t length = uset_getItem(contractions.get(), item, &start, &end, text.data(),
                                          static_cast<int32_t>(text.size()), &status);
            if (status == U_BUFFER_OVERFLOW_ERROR) {
                text.resize(static_cast<size_t>(length));
                status = U_ZERO_ERROR;
                length = uset_getItem(contractions.get(), item, &start, &end, text.data(), length, &status);
            }
            if (U_FAILURE(status))
                return true;
            if (length == 0)
                continue; // a range of single characters: no contraction
            bool qualifying = true;
            for (int32_t at = 0; at < length && qualifying; ++at)
                qualifying = text[static_cast<size_t>(at)] < 0x80 &&
                             !FPrimary[static_cast<size_t>(text[static_cast<size_t>(at)])].empty();
            if (qualifying)
                return true;
        }
        return false;
    }

    std::array<std::string, 128> FPrimary;
    std::array<TPacked, 256> FPacked{};
};

// One table for each locale and case rule, made once for the process: it costs about ten thousand sort keys.
std::shared_ptr<const TAsciiTable> AsciiTableFor(UCollator* collator, bool foldCase, uint32_t foldOptions)
{
    static std::mutex mutex;
    static std::map<std::pair<std::string, bool>, std::shared_ptr<const TAsciiTable>> tables;
    // The collator and the case rule both follow the default locale.
    const std::pair<std::string, bool> name{uloc_getDefault(), foldCase};
    const std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<const TAsciiTable>& table = tables[name];
    if (!table)
        table = std::make_shared<const TAsciiTable>(collator, foldCase, foldOptions);
    return table;
}

} // namespace

struct TKeyCollator::TState
{
    bool FoldCase;
    uint32_t FoldOptions = CaseFoldingOptions();
    std::unique_ptr<UCollator, decltype(&ucol_close)> Collator{OpenCollator(), ucol_close};
    std::shared_ptr<const TAsciiTable> Ascii; // once keys are many
    size_t KeysBeforeTable = 256;
    std::vector<std::string> Tails; // by text length, as the table's texts need them
    std::vector<UChar> Units, Folded;
    std::vector<uint8_t> Key = std::vector<uint8_t>(256);
};

TKeyCollator::TKeyCollator(bool caseSensitive) : FState(std::make_unique<TState>())
{
    FState->FoldCase = !caseSensitive;
    if (!FState->Collator)
        throw TGeneralError("The collation of the user's locale is not available");
    SetUp(FState->Collator.get());
}

TKeyCollator::~TKeyCollator() = default;

std::string TKeyCollator::SortKey(std::string_view utf8)
{
    // Long texts are rare and their tails many: those go to the collator.
    constexpr size_t LongestByTable = 4096;
    TState& s = *FState;
    if (utf8.empty() || utf8.size() > LongestByTable)
        return CollatorSortKey(utf8);
    if (!s.Ascii) {
        // The table costs about ten thousand keys once a process: a small document does without it.
        if (s.KeysBeforeTable > 0) {
            --s.KeysBeforeTable;
            return CollatorSortKey(utf8);
        }
        s.Ascii = AsciiTableFor(s.Collator.get(), s.FoldCase, s.FoldOptions);
    }
    std::string key(utf8.size() * sizeof(uint32_t), '\0');
    char* out = key.data();
    for (const char c : utf8) {
        const TAsciiTable::TPacked& primary = s.Ascii->Packed(static_cast<unsigned char>(c));
        if (primary.Size == 0)
            return CollatorSortKey(utf8);
        std::memcpy(out, &primary.Bytes, sizeof primary.Bytes); // NOLINT(bugprone-not-null-terminated-result)
        out += primary.Size;
    }
    key.resize(static_cast<size_t>(out - key.data()));
    if (s.Tails.size() <= utf8.size())
        s.Tails.resize(utf8.size() + 1);
    std::string& tail = s.Tails[utf8.size()];
    if (tail.empty())
        tail = TAsciiTable::Tail(s.Collator.get(), utf8.size(), s.Key);
    if (tail.empty())
        return CollatorSortKey(utf8);
    key += tail;
    return key;
}

std::string TKeyCollator::CollatorSortKey(std::string_view utf8)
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
    return CollatorKey(s.Collator.get(), text, length, s.Key);
}
