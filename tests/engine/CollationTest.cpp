// Keys compare as the collator of the user's locale compares them: the table that writes the keys of ASCII text
// gives the collator's own bytes, so every pair of keys gets the collator's verdict.
#include "Collation.h"

#ifndef _WIN32
#include <unicode/uloc.h>
#endif

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

#ifndef _WIN32
// The locales whose tailorings touch ASCII: contractions (Danish "aa", Czech and Slovak "ch", Hungarian "cs",
// "dzs", Spanish traditional "ch" and "ll"), Turkic case rules, upper case first, ignored punctuation (Thai),
// numbers, and others with their own orders.
const char* const Locales[] = {"en_US",
                               "",
                               "de_DE",
                               "da_DK",
                               "nb_NO",
                               "sv_SE",
                               "cs_CZ",
                               "sk_SK",
                               "hu_HU",
                               "es_ES@collation=traditional",
                               "tr_TR",
                               "az",
                               "th_TH",
                               "ja_JP",
                               "fr_CA",
                               "lt_LT",
                               "cy",
                               "en_US@colnumeric=yes",
                               "de@collation=phonebook"};

class TLocaleScope
{
public:
    explicit TLocaleScope(const char* locale)
    {
        UErrorCode status = U_ZERO_ERROR;
        uloc_setDefault(locale, &status);
    }
    ~TLocaleScope()
    {
        UErrorCode status = U_ZERO_ERROR;
        uloc_setDefault(FPrevious.c_str(), &status);
    }
    TLocaleScope(const TLocaleScope&) = delete;
    TLocaleScope& operator=(const TLocaleScope&) = delete;

private:
    std::string FPrevious = uloc_getDefault();
};

// A collator takes its table only after its first few hundred keys, which a small document does without.
void PastTheFirstKeys(TKeyCollator& collator)
{
    for (int i = 0; i < 1000; ++i)
        collator.SortKey("first keys");
}

std::vector<char> AsciiOfText()
{
    std::vector<char> characters;
    for (int c = 1; c < 0x80; ++c)
        characters.push_back(static_cast<char>(c));
    return characters;
}
#endif

// Every text of one and two ASCII characters, and random longer ones (the whole-node key's marks among them),
// keyed by SortKey and by the collator alone: the same bytes, in every locale and both case rules.
TEST(Collation, TableKeysAreTheCollatorsKeys)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows collates by the user's own locale, which a test cannot set for the process";
#else
    const std::vector<char> ascii = AsciiOfText();
    for (const char* locale : Locales) {
        const TLocaleScope scope(locale);
        for (const bool caseSensitive : {false, true}) {
            TKeyCollator collator(caseSensitive);
            PastTheFirstKeys(collator);
            int mismatches = 0;
            const auto check = [&](const std::string& text) {
                if (collator.SortKey(text) != collator.CollatorSortKey(text) && ++mismatches <= 5)
                    ADD_FAILURE() << locale << (caseSensitive ? " -c" : "") << ": \"" << text << "\"";
            };
            for (const char a : ascii) {
                check(std::string(1, a));
                for (const char b : ascii)
                    check(std::string{a, b});
            }
            std::mt19937 random(7);
            const std::string marks = "(){}@\"\\!?#%/ \t\n";
            for (int round = 0; round < 3000; ++round) {
                std::string text(1 + random() % 300, ' ');
                for (char& c : text)
                    c = random() % 3 == 0 ? marks[random() % marks.size()] : ascii[random() % ascii.size()];
                check(text);
            }
            check(R"(({}item@{}id"SKU-0000001"({}name"Yarrow 0")({}price@{}currency"EUR""886.47")))");
            check(std::string(5000, 'a')); // beyond the table's lengths
        }
    }
#endif
}

// ASCII text and text that the collator takes for the same: ignorable characters, canonical equivalents, case
// folding beyond ASCII, digits of other scripts. Each pair gets the collator's verdict.
TEST(Collation, AsciiKeysMeetOtherKeysAsTheCollatorSays)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows collates by the user's own locale, which a test cannot set for the process";
#else
    const struct
    {
        const char* Ascii;
        const char* Other;
    } pairs[] = {
        {"ab", "a\u200Bb"},
        {"ab", "a\u00ADb"},
        {"ab", "a\x01"
               "b"},
        {"k", "\u212A"},
        {"K", "\u212A"},
        {"1", "\u0661"},
        {"12", "\uFF11\uFF12"},
        {"a", "\u00E1"},
        {"ss", "\u00DF"},
        {"i", "\u0130"},
        {"I", "\u0131"},
        {"a.b", "a\u2024b"},
        {"aa", "\u00E5"},
        {"ch", "c\u200Dh"},
        {"oe", "\u00F6"},
        {"-", "\u2010"},
        {"a b", "a\u00A0b"},
        {"ab", "ab\u0300"},
        {"fi", "\uFB01"},
    };
    for (const char* locale : Locales) {
        const TLocaleScope scope(locale);
        for (const bool caseSensitive : {false, true}) {
            TKeyCollator collator(caseSensitive);
            PastTheFirstKeys(collator);
            for (const auto& [ascii, other] : pairs) {
                const bool equal = collator.CollatorSortKey(ascii) == collator.CollatorSortKey(other);
                EXPECT_EQ(collator.SortKey(ascii) == collator.SortKey(other), equal)
                    << locale << (caseSensitive ? " -c" : "") << ": \"" << ascii << "\"";
                EXPECT_EQ(collator.SortKey(ascii), collator.CollatorSortKey(ascii)) << locale << ": " << ascii;
            }
        }
    }
#endif
}

} // namespace
