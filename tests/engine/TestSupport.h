// Small helpers for engine tests: a scratch folder and file writers.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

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
    std::string Path() const { return FPath.string(); }
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const auto path = FPath / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    std::string File(const std::string& name) const { return (FPath / name).string(); }

private:
    std::filesystem::path FPath;
};

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
