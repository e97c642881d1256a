#include "CliMain.h"
#include "OutputBuffer.h"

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
    TOutputBuffer buffer(WriteStandardOutput);
    std::ostream out(&buffer);
    return RunCli(Utf8Arguments(), std::cin, out, std::cerr);
}
#else
#include <cerrno>
#include <unistd.h>

namespace {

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
    TOutputBuffer buffer(WriteStandardOutput);
    std::ostream out(&buffer);
    return RunCli(argc, argv, std::cin, out, std::cerr);
}
#endif
