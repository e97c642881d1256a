#include "CliMain.h"
#include "OutputBuffer.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <ostream>
#include <string_view>
#include <system_error>

#ifdef _WIN32
// shellapi.h needs what windows.h defines.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <algorithm>
#include <fcntl.h>
#include <io.h>
#else
#include <signal.h>
#endif

namespace {

// The signal that asked the run to stop; 0 while none has. Set by a signal handler, read by the commands.
std::atomic<int> StopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// Keeps the first signal: a SIGTERM after Ctrl+C does not change the status.
bool AskToStop(int signal)
{
    int none = 0;
    return StopSignal.compare_exchange_strong(none, signal);
}

} // namespace

#ifdef _WIN32
namespace {

// The arguments as UTF-8, as the engine takes names: argv itself is in the ANSI code page, which cannot hold
// every file name.
std::vector<std::string> Utf8Arguments()
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide != nullptr && i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), size, nullptr, nullptr);
        args.push_back(std::move(arg));
    }
    LocalFree(wide);
    return args;
}

// Ctrl+C and Ctrl+Break ask the run to stop at its next step, as SIGINT does elsewhere; a second one goes on to the
// default handler, which ends the program at once.
BOOL WINAPI ConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    return AskToStop(SIGINT) ? TRUE : FALSE;
}

std::error_code WriteStandardOutput(std::string_view bytes)
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto size = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 30));
        if (!WriteFile(out, bytes.data(), size, &written, nullptr)) {
            const DWORD error = GetLastError();
            // The reader closed the pipe (ERROR_PIPE_NOT_CONNECTED is what Wine gives then).
            if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED)
                return std::make_error_code(std::errc::broken_pipe);
            return {static_cast<int>(error), std::system_category()};
        }
        bytes.remove_prefix(written);
    }
    return {};
}

} // namespace

int main()
{
    // Documents pass through the standard streams byte for byte: no CR added before LF, no end at Ctrl+Z.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCtrlHandler(ConsoleControl, TRUE);
    TOutputBuffer buffer(WriteStandardOutput);
    std::ostream out(&buffer);
    EndProcessWithCommand();
    return RunCli(Utf8Arguments(), std::cin, out, std::cerr, &StopSignal);
}
#else
#include <cerrno>
#include <unistd.h>

namespace {

void StopHandler(int signal)
{
    AskToStop(signal);
}

// SIGINT and SIGTERM ask the run to stop at its next step, so that it takes back what it was writing. The handler
// goes with the first delivery (SA_RESETHAND): the same signal again ends the program at once. Interrupted calls
// resume (SA_RESTART), so no read or write fails for the signal. A signal the caller ignores (nohup, a background
// job) stays ignored.
void CatchStopSignals()
{
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction previous
        {
        };
        if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action
        {
        };
        action.sa_handler = StopHandler;
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

// SIGPIPE keeps its default: a closed pipe ends the process quietly, as it does cat. Where the caller ignores it,
// the write fails with EPIPE instead, which RunCli ends quietly too.
std::error_code WriteStandardOutput(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return {errno, std::generic_category()};
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    CatchStopSignals();
    EndProcessWithCommand();
    TOutputBuffer buffer(WriteStandardOutput);
    std::ostream out(&buffer);
    return RunCli(argc, argv, std::cin, out, std::cerr, &StopSignal);
}
#endif
