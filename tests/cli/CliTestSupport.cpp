#include "CliTestSupport.h"

#include "CliMain.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

TTempDir::TTempDir()
{
    std::string pattern = (fs::temp_directory_path() / "vandrel-cli-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
}

TTempDir::~TTempDir()
{
    std::error_code ignored;
    fs::remove_all(FPath, ignored);
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(file), {}};
}

std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TRunResult RunProgram(const std::vector<std::string>& args, const std::string& workDir, const std::string& stdinBytes)
{
    // The streams go through files beside workDir, so that they never show up in its listing.
    const TTempDir streams;
    const std::string inPath = streams / "stdin";
    const std::string outPath = streams / "stdout";
    const std::string errPath = streams / "stderr";
    WriteBytes(inPath, stdinBytes);
    std::string command = "cd " + ShellQuote(workDir) + " && " + ShellQuote(VANDREL_CLI_PATH);
    for (const auto& arg : args)
        command += " " + ShellQuote(arg);
    command += " <" + ShellQuote(inPath) + " >" + ShellQuote(outPath) + " 2>" + ShellQuote(errPath);
    const int status = std::system(command.c_str());
    TRunResult result;
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Out = ReadBytes(outPath);
    result.Err = ReadBytes(errPath);
    return result;
}

TRunResult RunInProcess(const std::vector<std::string>& args, const std::string& stdinBytes)
{
    std::istringstream in(stdinBytes);
    std::ostringstream out;
    std::ostringstream err;
    TRunResult result;
    result.ExitCode = RunCli(args, in, out, err);
    result.Out = out.str();
    result.Err = err.str();
    return result;
}
