// Small helpers for engine tests: a scratch folder and file writers.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

// A path as the engine takes it: UTF-8 text (path::string() is in the ANSI code page on Windows).
inline std::string Utf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline std::filesystem::path PathOf(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

class TScratchDir
{
public:
    TScratchDir()
    {
        std::random_device random;
        FPath = std::filesystem::temp_directory_path() / ("vandrel-test-" + std::to_string(random()));
        std::filesystem::create_directories(FPath);
    }
    ~TScratchDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(FPath, ignored);
    }
    std::string Path() const { return Utf8(FPath); }
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const auto path = FPath / PathOf(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return Utf8(path);
    }
    std::string File(const std::string& name) const { return Utf8(FPath / PathOf(name)); }

private:
    std::filesystem::path FPath;
};

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(PathOf(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// text, times times over.
inline std::string Repeat(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}
