// Collation.h on Windows: the system's own sort keys for the user's default locale.
#include "Collation.h"
#include "Errors.h"

#include <windows.h>

struct TKeyCollator::TState
{
    bool FoldCase;
    std::wstring Units, Folded;
    std::vector<uint8_t> Key = std::vector<uint8_t>(256);
};

TKeyCollator::TKeyCollator(bool caseSensitive) : FState(std::make_unique<TState>())
{
    FState->FoldCase = !caseSensitive;
    if (LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY, L"a", 1, nullptr, 0, nullptr, nullptr, 0) == 0)
        throw TGeneralError("The collation of the user's locale is not available");
}

TKeyCollator::~TKeyCollator() = default;

std::string TKeyCollator::SortKey(std::string_view utf8)
{
    TState& s = *FState;
    const int size = static_cast<int>(utf8.size());
    // Malformed UTF-8 becomes U+FFFD without MB_ERR_INVALID_CHARS.
    s.Units.resize(utf8.empty() ? 0
                                : static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)));
    if (!s.Units.empty())
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, s.Units.data(), static_cast<int>(s.Units.size()));
    // Case is folded first, with the locale's own casing rules, rather than by LINGUISTIC_IGNORECASE: that flag
    // drops the whole third level of the key on some systems, width and kana type with the case, where only
    // letter case may go.
    if (s.FoldCase && !s.Units.empty()) {
        s.Folded.resize(s.Units.size());
        const int folded = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING,
                                         s.Units.data(), static_cast<int>(s.Units.size()), s.Folded.data(),
                                         static_cast<int>(s.Folded.size()), nullptr, nullptr, 0);
        if (folded > 0) {
            s.Folded.resize(static_cast<size_t>(folded));
            s.Units.swap(s.Folded);
        }
    }
    const int length = -1; // zero-terminated: an empty text has a key too, and XML text holds no NUL
    // With LCMAP_SORTKEY the output is bytes, passed through a wide-character pointer and counted in bytes.
    const auto map = [&] {
        return LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY, s.Units.c_str(), length,
                             reinterpret_cast<wchar_t*>(s.Key.data()), static_cast<int>(s.Key.size()), nullptr, nullptr,
                             0);
    };
    int bytes = map();
    if (bytes == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        s.Key.resize(static_cast<size_t>(LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY, s.Units.c_str(), length,
                                                       nullptr, 0, nullptr, nullptr, 0)));
        bytes = map();
    }
    // The count includes the closing zero byte, which is no part of the key.
    return std::string(reinterpret_cast<const char*>(s.Key.data()), bytes > 0 ? static_cast<size_t>(bytes - 1) : 0);
}

std::string TKeyCollator::CollatorSortKey(std::string_view utf8)
{
    return SortKey(utf8); // the system's keys have no table in front of them
}
