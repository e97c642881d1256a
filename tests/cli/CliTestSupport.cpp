#include "CliTestSupport.h"

#include "CliMain.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
std::wstring Wide(const std::string& utf8)
{
    // Length -1 makes the call count the terminating null too, so "ab" gives 3. The second call
    // writes that null into the string and pop_back takes it off again.
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), size);
    wide.pop_back();
    return wide;
}

// One argument as the C runtime splits a command line: quoted, backslashes doubled before a quote.
std::wstring QuoteArgument(const std::wstring& arg)
{
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Held-back backslashes are written once the next character is known. Before a quote, n of
        // them become 2n + 1, the last one escaping the quote: one backslash and a quote turn into
        // three backslashes and the quote.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // Backslashes at the end stand before the closing quote and would escape it unless doubled.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

HANDLE InheritableFile(const std::string& path, bool write)
{
    // TRUE makes the handle inheritable; the child can use it only with this and the inherit flag
    // given to CreateProcessW.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE file =
        CreateFileW(Wide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + path);
    return file;
}

int RunAndWait(const std::vector<std::string>& args, const std::string& workDir, const std::string& inPath,
               const std::string& outPath, const std::string& errPath)
{
    std::string program = VANDREL_CLI_PATH;
    std::replace(program.begin(), program.end(), '/', '\\');
    std::wstring commandLine = QuoteArgument(Wide(program));
    for (const auto& arg : args)
        commandLine += L" " + QuoteArgument(Wide(arg));
    const HANDLE in = InheritableFile(inPath, false);
    const HANDLE out = InheritableFile(outPath, true);
    const HANDLE err = InheritableFile(errPath, true);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // Wine now and then fails a process start with ERROR_INTERNAL_ERROR (about one run of the suite in ten here);
    // starting again works.
    bool started = false;
    DWORD startError = 0;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        // CreateProcessW may write into the command line, so it gets the string's own buffer and
        // not a constant.
        started = CreateProcessW(Wide(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 Wide(workDir).c_str(), &startup, &process);
        startError = started ? 0 : GetLastError();
        if (startError != ERROR_INTERNAL_ERROR)
            break;
        Sleep(50);
    }
    // The child holds its own inherited copies. Closing ours before the check below also frees
    // them when the start failed and the function throws.
    for (const HANDLE handle : {in, out, err})
        CloseHandle(handle);
    if (!started)
        throw std::runtime_error("cannot start " + program + ": error " + std::to_string(startError));
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
#else
std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the text, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int RunAndWait(const std::vector<std::string>& args, const std::string& workDir, const std::string& inPath,
               const std::string& outPath, const std::string& errPath)
{
    // The redirections belong to the program alone. If cd fails, the program does not run and no
    // output file appears, so RunProgram throws when it reads them.
    std::string command = "cd " + ShellQuote(workDir) + " && " + ShellQuote(VANDREL_CLI_PATH);
    for (const auto& arg : args)
        command += " " + ShellQuote(arg);
    command += " <" + ShellQuote(inPath) + " >" + ShellQuote(outPath) + " 2>" + ShellQuote(errPath);
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

} // namespace

std::string Utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path PathOf(const std::string& utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

TTempDir::TTempDir()
{
    std::random_device random;
    for (;;) {
        FPath = fs::temp_directory_path() / ("vandrel-cli-" + std::to_string(random()));
        // False means the folder already exists, so another number is tried; other failures throw.
        if (fs::create_directory(FPath))
            return;
    }
}

TTempDir::~TTempDir()
{
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    fs::remove_all(FPath, ignored);
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream file(PathOf(path), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream file(PathOf(path), std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(file), {}};
}

std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(PathOf(folder)))
        names.push_back(Utf8(entry.path().filename()));
    // The iterator's order is unspecified; sorting lets tests compare whole lists.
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
    // The input file must exist before the start, even when empty, since RunAndWait opens it for
    // reading.
    WriteBytes(inPath, stdinBytes);
    TRunResult result;
    result.ExitCode = RunAndWait(args, workDir, inPath, outPath, errPath);
    result.Out = ReadBytes(outPath);
    result.Err = ReadBytes(errPath);
    return result;
}

TRunResult RunInProcess(const std::vector<std::string>& args, const std::string& stdinBytes,
                        const std::atomic<int>* stopSignal)
{
    std::istringstream in(stdinBytes);
    std::ostringstream out;
    std::ostringstream err;
    TRunResult result;
    result.ExitCode = RunCli(args, in, out, err, stopSignal);
    result.Out = out.str();
    result.Err = err.str();
    return result;
}

#ifndef _WIN32
TStartedProgram::TStartedProgram(const std::vector<std::string>& args, const std::string& workDir)
{
    // Everything the child needs is made before fork: after it, the child calls only async-signal-safe functions.
    const std::string program = VANDREL_CLI_PATH;
    const std::string outPath = FStreams / "stdout";
    const std::string errPath = FStreams / "stderr";
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    FStarted = std::chrono::steady_clock::now();
    FPid = ::fork();
    if (FPid < 0)
        throw std::runtime_error("cannot start " + program);
    if (FPid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || ::chdir(workDir.c_str()) != 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0)
            ::_exit(127);
        struct sigaction standard
        {
        };
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        ::sigaction(SIGINT, &standard, nullptr);
        ::sigaction(SIGTERM, &standard, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
}

TStartedProgram::~TStartedProgram()
{
    if (Running()) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, &FStatus, 0);
    }
}

bool TStartedProgram::Running()
{
    if (FStatus != -1)
        return false;
    int status = 0;
    const pid_t ended = ::waitpid(FPid, &status, WNOHANG);
    if (ended == FPid)
        FStatus = status;
    return ended == 0;
}

double TStartedProgram::RunTime() const
{
    // Fields 14 and 15 of /proc/PID/stat, user and system time in clock ticks, after the name in parentheses.
    std::ifstream stat("/proc/" + std::to_string(FPid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos)
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - FStarted).count();
    std::istringstream fields(text.substr(nameEnd + 1));
    std::string field;
    long long ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index)
        if (index >= 14)
            ticks += std::stoll(field);
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void TStartedProgram::Signal(int signal) const
{
    ::kill(FPid, signal);
}

TRunResult TStartedProgram::Wait()
{
    if (FStatus == -1)
        ::waitpid(FPid, &FStatus, 0);
    TRunResult result;
    result.ExitCode = WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : -1;
    result.Out = ReadBytes(FStreams / "stdout");
    result.Err = ReadBytes(FStreams / "stderr");
    return result;
}
#endif
