// Shared helpers of the fuzz targets: splitting the input and failing loudly when an invariant breaks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// Aborts with a message: libFuzzer records the input as a crash.
[[noreturn]] inline void FuzzFail(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n%s\n", what, detail.c_str());
    std::abort();
}

#define FUZZ_CHECK(condition, detail)                                                                                  \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            FuzzFail(#condition, detail);                                                                              \
    } while (false)

// Splits at every NUL into at most `parts` pieces (the last piece keeps any further NULs); missing pieces are empty.
inline std::vector<std::string> SplitAtNul(std::string_view bytes, size_t parts)
{
    std::vector<std::string> result;
    while (result.size() + 1 < parts) {
        const size_t nul = bytes.find('\0');
        if (nul == std::string_view::npos)
            break;
        result.emplace_back(bytes.substr(0, nul));
        bytes.remove_prefix(nul + 1);
    }
    result.emplace_back(bytes);
    result.resize(parts);
    return result;
}

inline std::string_view AsView(const uint8_t* data, size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}
