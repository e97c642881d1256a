// Helpers of the vandrel-cli tests: a scratch folder, files in it, and runs of the built binary.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// A path as the program takes it: UTF-8 text (path::string() is in the ANSI code page on Windows), and back.
std::string Utf8(const std::filesystem::path& path);
std::filesystem::path PathOf(const std::string& utf8);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TTempDir
{
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    // path / name as text.
    std::string operator/(const std::string& name) const { return Utf8(FPath / PathOf(name)); }

private:
    std::filesystem::path FPath;
};

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
// The names of the entries of a folder, sorted.
std::vector<std::string> ListFolder(const std::string& folder);

// What one run of the program gave.
struct TRunResult
{
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

// Runs the built vandrel-cli with the arguments in workDir, feeding stdinBytes to its standard input.
TRunResult RunProgram(const std::vector<std::string>& args, const std::string& workDir,
                      const std::string& stdinBytes = {});
inline TRunResult RunProgram(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                             const std::string& stdinBytes = {})
{
    return RunProgram(args, Utf8(workDir), stdinBytes);
}
// Runs RunCli in this process with string streams.
TRunResult RunInProcess(const std::vector<std::string>& args, const std::string& stdinBytes = {},
                        const std::atomic<int>* stopSignal = nullptr);

#ifndef _WIN32
// The built vandrel-cli started in workDir without waiting for it: standard input empty, SIGINT and SIGTERM at
// their defaults (as a shell's foreground job has them), its output kept for Wait. Killed if still running when
// this goes.
class TStartedProgram
{
public:
    TStartedProgram(const std::vector<std::string>& args, const std::string& workDir);
    ~TStartedProgram();
    TStartedProgram(const TStartedProgram&) = delete;
    TStartedProgram& operator=(const TStartedProgram&) = delete;

    // False once the program has ended.
    bool Running();
    // Seconds of processor time the program has used (of wall time where the system does not tell).
    double RunTime() const;
    void Signal(int signal) const;
    // Waits for the end; ExitCode is -1 when a signal ended the program.
    TRunResult Wait();

private:
    TTempDir FStreams;
    int FPid = -1;
    int FStatus = -1; // the wait status once the program has ended
    std::chrono::steady_clock::time_point FStarted;
};
#endif
