#include "CliMain.h"

#include <iostream>

#ifdef _WIN32
// shellapi.h needs what windows.h defines.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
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

} // namespace

int main()
{
    // Documents pass through the standard streams byte for byte: no CR added before LF, no end at Ctrl+Z.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    return RunCli(Utf8Arguments(), std::cin, std::cout, std::cerr);
}
#else
int main(int argc, char** argv)
{
    return RunCli(argc, argv, std::cin, std::cout, std::cerr);
}
#endif
