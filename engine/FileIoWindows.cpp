// FileIo.h on Windows: UTF-8 names inside, converted to UTF-16 for the wide calls.
#include "Errors.h"
#include "FileIo.h"
#include "ScopeGuard.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>
#include <windows.h>

namespace {

// Converts in two passes: the first call, without a buffer, returns the length in UTF-16 units,
// the second fills a string of that length. The byte count is passed, so no terminator is counted;
// c_str() supplies the one the wide calls need.
std::wstring Wide(const std::string& utf8)
{
    // MultiByteToWideChar treats a length of 0 as an error, so an empty text is answered here.
    if (utf8.empty())
        return {};
    const int size = static_cast<int>(utf8.size());
    std::wstring wide(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

// The reverse of Wide, with the same two passes and the same early answer for an empty text.
std::string Utf8(const std::wstring& wide)
{
    if (wide.empty())
        return {};
    const int size = static_cast<int>(wide.size());
    std::string utf8(
        static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
    return utf8;
}

// The system's text for an error code, in English where the system has it, without the closing period.
std::string SystemMessage(DWORD error)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address, hence the cast of
    // &text below. IGNORE_INSERTS leaves placeholders such as %1 alone, since no arguments are
    // passed for them.
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length = FormatMessageW(flags, nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                  reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // Language 0 lets the system choose a language it has. If that fails too, only the number is
    // reported.
    if (length == 0)
        length = FormatMessageW(flags, nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0)
        return "System error " + std::to_string(error);
    // Set up only after a success, when text points to a buffer that LocalFree must release.
    const TScopeGuard release([text] { LocalFree(text); });
    std::wstring message(text, length);
    // System texts end in a period and a line break: "Access is denied.\r\n" becomes "Access is
    // denied", ready to stand inside a longer message.
    while (!message.empty() &&
           (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    return Utf8(message);
}

HANDLE AsHandle(intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// INVALID_FILE_ATTRIBUTES has all bits set, so callers must compare with it before testing a
// single flag.
DWORD Attributes(const std::string& path)
{
    return GetFileAttributesW(Wide(path).c_str());
}

// Keeps the slash of a root: "C:\a.xml" gives "C:\", because "C:" alone would mean the current
// folder of that drive. "C:\d\a.xml" gives "C:\d", and a bare name gives ".". The result is never
// empty, which CreateTemporary relies on when it calls back().
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos)
        return ".";
    return path.substr(0, slash == 0 || (slash == 2 && path[1] == ':') ? slash + 1 : slash);
}

// A new, empty file next to the target, under a name no other writer picks.
HANDLE CreateTemporary(const std::string& folder, std::string& name)
{
    static std::atomic<unsigned> counter{0};
    const std::string prefix = folder + (folder.back() == '\\' || folder.back() == '/' ? "" : "\\") + ".vandrel-";
    for (int attempt = 0;; ++attempt) {
        const unsigned long long unique =
            (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^ (GetTickCount64() << 12) ^ counter++;
        name = prefix + std::to_string(unique) + ".tmp";
        const HANDLE file = CreateFileW(Wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS || attempt == 100)
            return file;
    }
}

[[noreturn]] void FailWrite(const std::string& path, const std::string& why)
{
    throw TGeneralError(WriteFailure(path, why));
}

// A name the system may take for a device rather than a file: the device namespace (\\.\NUL, \\.\pipe\NAME,
// \\.\COM1) and the reserved names (NUL, CON, COM1, LPT1, ... with any extension, in any folder).
bool MayNameADevice(const std::string& path)
{
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0)
        return true;
    const size_t slash = path.find_last_of("\\/:");
    std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
    base = base.substr(0, base.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char& c : base)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
        return true;
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' && base[3] <= '9';
}

// A device or pipe takes the bytes as they come: there is nothing to replace.
void WriteDirectly(const std::string& path, HANDLE device, const std::function<void(TOutputFile&)>& writeContent)
{
    HANDLE handle = device;
    TScopeGuard close([&handle] {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    });
    try {
        TOutputFile output(reinterpret_cast<intptr_t>(handle));
        writeContent(output);
    } catch (const TGeneralError& error) {
        FailWrite(path, error.what());
    }
    const HANDLE closing = handle;
    handle = INVALID_HANDLE_VALUE;
    if (!CloseHandle(closing))
        FailWrite(path, SystemMessage(GetLastError()));
}

// The full name of an open file (a link's target).
std::string FinalPath(HANDLE file)
{
    std::wstring target(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, target.data(), static_cast<DWORD>(target.size()), 0);
    if (length >= target.size()) {
        target.resize(length);
        length = GetFinalPathNameByHandleW(file, target.data(), static_cast<DWORD>(target.size()), 0);
    }
    if (length == 0 || length >= target.size())
        return {};
    target.resize(length);
    return Utf8(target);
}

// Copies the complete new content over the file itself, which keeps its identity, links, ACL and attributes.
std::string CopyBack(HANDLE from, const std::string& target)
{
    const HANDLE to = CreateFileW(Wide(target).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (to == INVALID_HANDLE_VALUE)
        return SystemMessage(GetLastError());
    const TScopeGuard close([to] { CloseHandle(to); });
    if (!SetFilePointerEx(from, LARGE_INTEGER{}, nullptr, FILE_BEGIN))
        return SystemMessage(GetLastError());
    std::vector<char> buffer(size_t{1} << 20);
    TOutputFile output(reinterpret_cast<intptr_t>(to));
    try {
        for (;;) {
            DWORD count = 0;
            if (!ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr))
                return SystemMessage(GetLastError());
            if (count == 0)
                break;
            output.Write(buffer.data(), count);
        }
    } catch (const TGeneralError& error) {
        return error.what();
    }
    if (!SetEndOfFile(to) || !FlushFileBuffers(to))
        return SystemMessage(GetLastError());
    return {};
}

} // namespace

TInputFile::~TInputFile()
{
    if (FHandle != -1)
        CloseHandle(AsHandle(FHandle));
}

bool TInputFile::Open(const std::string& path, std::string& error)
{
    const DWORD attributes = Attributes(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = "The name is a folder, not a file";
        return false;
    }
    // Sharing deletion too: reading a file never stops another program from saving over it.
    const HANDLE file =
        CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME
                    ? "The file does not exist"
                    : "The file cannot be opened: " + SystemMessage(code);
        return false;
    }
    LARGE_INTEGER size{};
    // Devices (CON, NUL, COM1) and pipes are no regular files.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        error = "The name is not a regular file";
        return false;
    }
    FHandle = reinterpret_cast<intptr_t>(file);
    FSize = size.QuadPart;
    FILETIME written{};
    GetFileTime(file, nullptr, nullptr, &written);
    FModified =
        static_cast<long long>((static_cast<unsigned long long>(written.dwHighDateTime) << 32) | written.dwLowDateTime);
    return true;
}

bool TInputFile::Rewind(std::string& error)
{
    LARGE_INTEGER size{};
    FILETIME written{};
    const LARGE_INTEGER start{};
    if (!GetFileSizeEx(AsHandle(FHandle), &size) || !GetFileTime(AsHandle(FHandle), nullptr, nullptr, &written) ||
        !SetFilePointerEx(AsHandle(FHandle), start, nullptr, FILE_BEGIN)) {
        error = "The file cannot be read again: " + SystemMessage(GetLastError());
        return false;
    }
    const auto modified =
        static_cast<long long>((static_cast<unsigned long long>(written.dwHighDateTime) << 32) | written.dwLowDateTime);
    if (size.QuadPart != FSize || modified != FModified) {
        error = "The file changed while it was read";
        return false;
    }
    return true;
}

TTemporaryFile::~TTemporaryFile()
{
    Close();
    if (!FPath.empty())
        DeleteFileW(Wide(FPath).c_str());
}

void TTemporaryFile::Create()
{
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t name[MAX_PATH + 1] = {};
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"vdr", 0, name) == 0)
        throw TGeneralError("Cannot make a temporary file: " + SystemMessage(GetLastError()));
    FPath = Utf8(name);
    const HANDLE file = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw TGeneralError("Cannot make a temporary file: " + SystemMessage(GetLastError()));
    FHandle = reinterpret_cast<intptr_t>(file);
}

void TTemporaryFile::Write(const char* data, size_t size)
{
    try {
        TOutputFile(FHandle).Write(data, size);
    } catch (const TGeneralError& error) {
        throw TGeneralError("Cannot write a temporary file: " + std::string(error.what()));
    }
}

void TTemporaryFile::Close()
{
    if (FHandle != -1)
        CloseHandle(AsHandle(FHandle));
    FHandle = -1;
}

long TInputFile::Read(char* buffer, size_t size)
{
    // At most 1 GiB per call, so that the count fits both a DWORD and the 32-bit long of Windows.
    // A caller must therefore loop until it gets 0.
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD count = 0;
    if (!ReadFile(AsHandle(FHandle), buffer, chunk, &count, nullptr)) {
        FError = static_cast<int>(GetLastError());
        return -1;
    }
    return static_cast<long>(count);
}

std::string TInputFile::ReadError() const
{
    return FError == 0 ? std::string() : SystemMessage(static_cast<DWORD>(FError));
}

void TOutputFile::Write(const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        // A DWORD cannot hold every size_t, so large data goes in pieces: 2.5 GiB is written as 1,
        // 1 and 0.5 GiB.
        const DWORD chunk = size - done > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size - done);
        DWORD count = 0;
        if (!WriteFile(AsHandle(FHandle), data + done, chunk, &count, nullptr))
            throw TGeneralError(SystemMessage(GetLastError()));
        // A success that wrote nothing would repeat this loop forever, so it is reported as a full
        // disk.
        if (count == 0)
            throw TGeneralError(SystemMessage(ERROR_DISK_FULL));
        done += count;
    }
}

void WriteAtomically(const std::string& path, bool replace, const std::function<void(TOutputFile&)>& writeContent)
{
    // What a replace finds under the name; a new file (replace false) never looks: any name taken refuses it.
    std::string target = path;
    BY_HANDLE_FILE_INFORMATION info{};
    bool replacing = false; // an existing file is replaced
    if (replace && MayNameADevice(path)) {
        const HANDLE device = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (device != INVALID_HANDLE_VALUE && GetFileType(device) != FILE_TYPE_DISK) {
            WriteDirectly(path, device, writeContent);
            return;
        }
        if (device != INVALID_HANDLE_VALUE)
            CloseHandle(device);
    }
    if (const DWORD attributes = replace ? Attributes(path) : INVALID_FILE_ATTRIBUTES;
        attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // Opened as a replace needs it (DELETE; links followed): a file another program holds without sharing
        // deletion fails here, before anything is written. It says what the name leads to and how many names the
        // file has.
        const HANDLE file =
            CreateFileW(Wide(path).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND))
                FailWrite(path, "the link points to a file that does not exist");
            // A link is never replaced itself; a file held open would fail the replace anyway.
            if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || error == ERROR_SHARING_VIOLATION)
                FailWrite(path, SystemMessage(error));
        } else {
            const TScopeGuard close([file] { CloseHandle(file); });
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                target = FinalPath(file); // replace the file the link points to, keep the link
                if (target.empty())
                    FailWrite(path, SystemMessage(GetLastError()));
            }
            replacing = GetFileInformationByHandle(file, &info) != 0;
        }
    }
    std::string temp;
    HANDLE file = CreateTemporary(FolderOf(target), temp);
    if (file == INVALID_HANDLE_VALUE)
        FailWrite(path, SystemMessage(GetLastError()));
    bool tempExists = true;
    TScopeGuard cleanUp([&] {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        if (tempExists)
            DeleteFileW(Wide(temp).c_str());
    });
    try {
        TOutputFile output(reinterpret_cast<intptr_t>(file));
        writeContent(output);
    } catch (const TGeneralError& error) {
        FailWrite(path, error.what());
    }
    if (!FlushFileBuffers(file))
        FailWrite(path, SystemMessage(GetLastError()));
    if (replacing && info.nNumberOfLinks > 1) {
        // Other links would lose the new content to a move: the file is written in place, the complete content
        // keeping its name beside it meanwhile, so that a crash cannot lose it.
        if (const std::string failure = CopyBack(file, target); !failure.empty())
            FailWrite(path, failure);
        return; // the guard removes the temporary file
    }
    const HANDLE closing = file;
    file = INVALID_HANDLE_VALUE;
    if (!CloseHandle(closing))
        FailWrite(path, SystemMessage(GetLastError()));
    const std::wstring from = Wide(temp);
    const std::wstring to = Wide(target);
    // ReplaceFileW gives the new file the replaced one's ACL, attributes and streams. When it fails, both files are
    // as they were and a move does the replace, except where the target is already gone: then the temporary file
    // is the one copy left.
    bool onlyCopy = false;
    if (replacing) {
        if (ReplaceFileW(to.c_str(), from.c_str(), nullptr,
                         REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
            tempExists = false;
            return;
        }
        onlyCopy = GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
    }
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(from.c_str(), to.c_str(), flags)) {
        const DWORD error = GetLastError();
        // Without the replace flag an existing name fails the move: a folder answers "access denied" there.
        if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ||
                         Attributes(target) != INVALID_FILE_ATTRIBUTES))
            throw TFileExistsError(WriteFailure(path, "the name is already taken"));
        if (onlyCopy) {
            tempExists = false;
            FailWrite(path, SystemMessage(error) + "; the new content is in \"" + temp + "\"");
        }
        FailWrite(path, SystemMessage(error));
    }
    tempExists = false;
}

void WriteFileAtomically(const std::string& path, const std::string& bytes, bool replace)
{
    WriteAtomically(path, replace, [&bytes](TOutputFile& output) { output.Write(bytes.data(), bytes.size()); });
}

bool IsRegularFile(const std::string& path)
{
    const HANDLE file = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool regular = GetFileType(file) == FILE_TYPE_DISK && !(Attributes(path) & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(file);
    return regular;
}

bool IsFolder(const std::string& path)
{
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const std::string& path)
{
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    const bool delimited = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
    WIN32_FIND_DATAW entry{};
    const HANDLE find = FindFirstFileW(Wide(folder + (delimited ? "*" : "\\*")).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    const TScopeGuard close([find] { FindClose(find); });
    // FindFirstFileW has already filled in the first entry, so the body runs before the next one
    // is fetched.
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(Utf8(name));
    } while (FindNextFileW(find, &entry));
    return names;
}

std::string FileNameKey(const std::string& name)
{
    // NTFS compares names by simple upper-casing, independent of the user's locale.
    std::wstring wide = Wide(name);
    // This mapping keeps the length, so source and destination may be the same buffer. A length of
    // 0 would be an error.
    if (!wide.empty())
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()), wide.data(),
                      static_cast<int>(wide.size()), nullptr, nullptr, 0);
    return Utf8(wide);
}

bool StandardErrorIsTerminal()
{
    DWORD mode = 0;
    // The call succeeds only for a console handle; it fails when the output is redirected to a
    // file or pipe.
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

TFolderClaim::TFolderClaim(const std::string&) {}
TFolderClaim::~TFolderClaim() = default;

TRunOutputs::TRunOutputs(const std::string& folder) : FClaim(folder) {}

TRunOutputs::~TRunOutputs()
{
    try {
        Name([](const std::string&) { return std::string(); });
    } catch (...) { // NOLINT(bugprone-empty-catch): a destructor reports nothing
    }
}

void TRunOutputs::Write(const std::string& path, const std::function<void(TOutputFile&)>& writeContent)
{
    const size_t slash = path.find_last_of("\\/");
    const std::string hidden = slash == std::string::npos
                                   ? HiddenOutputName(path)
                                   : path.substr(0, slash + 1) + HiddenOutputName(path.substr(slash + 1));
    HANDLE file =
        CreateFileW(Wide(hidden).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            throw TFileExistsError(WriteFailure(path, "the name is already taken"));
        FailWrite(path, SystemMessage(error));
    }
    bool written = false;
    TScopeGuard cleanUp([&] {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        if (!written)
            DeleteFileW(Wide(hidden).c_str());
    });
    if (Attributes(path) != INVALID_FILE_ATTRIBUTES)
        throw TFileExistsError(WriteFailure(path, "the name is already taken"));
    try {
        TOutputFile output(reinterpret_cast<intptr_t>(file));
        writeContent(output);
    } catch (const TGeneralError& error) {
        FailWrite(path, error.what());
    }
    // No syncfs here: each file is flushed on its own.
    if (!FlushFileBuffers(file))
        FailWrite(path, SystemMessage(GetLastError()));
    const HANDLE closing = file;
    file = INVALID_HANDLE_VALUE;
    if (!CloseHandle(closing))
        FailWrite(path, SystemMessage(GetLastError()));
    const std::lock_guard lock(FMutex);
    FPending.push_back({path, hidden});
    written = true;
}

std::vector<TRunOutputs::TNamed> TRunOutputs::Name(const std::function<std::string(const std::string&)>& nextName)
{
    std::vector<TPending> pending;
    {
        const std::lock_guard lock(FMutex);
        pending.swap(FPending);
    }
    std::vector<TNamed> named;
    if (pending.empty())
        return named;
    std::sort(pending.begin(), pending.end(), [](const TPending& a, const TPending& b) { return a.Path < b.Path; });
    const auto step = [this](TStep done, const std::string& path) {
        if (OnStep)
            OnStep(done, path);
    };
    step(TStep::FilesFlushed, {}); // by each Write
    for (const TPending& output : pending) {
        std::string target = output.Path;
        DWORD error = 0;
        // Without the replace flag an existing name fails the move: a folder answers "access denied" there.
        while (!MoveFileExW(Wide(output.Hidden).c_str(), Wide(target).c_str(), MOVEFILE_WRITE_THROUGH)) {
            error = GetLastError();
            const bool taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ||
                               Attributes(target) != INVALID_FILE_ATTRIBUTES;
            if (taken)
                error = ERROR_FILE_EXISTS;
            if (!taken || (target = nextName(target)).empty())
                break;
            error = 0;
        }
        if (error == 0) {
            named.push_back({output.Path, target, {}});
            step(TStep::Named, target);
            continue;
        }
        DeleteFileW(Wide(output.Hidden).c_str());
        named.push_back({output.Path,
                         {},
                         WriteFailure(output.Path, error == ERROR_FILE_EXISTS ? "the name is already taken"
                                                                              : SystemMessage(error))});
    }
    step(TStep::FolderFlushed, {}); // MOVEFILE_WRITE_THROUGH: each move was on the disk when it returned
    return named;
}
