// Key comparison: texts turned into sort keys of the user's locale, equal sort keys being equal keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Without case sensitivity texts are case-folded first, by the case rules of the user's locale (Turkish and
// Azerbaijani: I with ı, İ with i), so only letter case is ignored; accents and width still count. Not thread-safe: one
// collator per thread.
class TKeyCollator
{
public:
    explicit TKeyCollator(bool caseSensitive);
    ~TKeyCollator();
    TKeyCollator(const TKeyCollator&) = delete;
    TKeyCollator& operator=(const TKeyCollator&) = delete;

    // The sort key of a UTF-8 text (malformed bytes count as U+FFFD). Printable ASCII text gets the collator's
    // key from a table where the collator of the locale writes it alike (Collation.cpp).
    std::string SortKey(std::string_view utf8);
    // The same key from the collator itself, never from the table (for the tests that hold the two together).
    std::string CollatorSortKey(std::string_view utf8);

private:
    struct TState;
    std::unique_ptr<TState> FState;
};
