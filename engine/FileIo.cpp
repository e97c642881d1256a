#include "FileIo.h"

#include "Errors.h"
#include "ScopeGuard.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The umask is process-wide and can only be read by setting it: read once, before any thread writes.
mode_t ProcessUmask()
{
    static const mode_t mask = [] {
        const mode_t value = ::umask(022);
        ::umask(value);
        return value;
    }();
    return mask;
}

} // namespace

TInputFile::~TInputFile()
{
    if (FHandle >= 0)
        ::close(static_cast<int>(FHandle));
}

bool TInputFile::Open(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ENOENT || errno == ENOTDIR ? "The file does not exist"
                                                    : "The file cannot be opened: " + std::string(std::strerror(errno));
        return false;
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = S_ISDIR(info.st_mode) ? "The name is a folder, not a file" : "The name is not a regular file";
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FHandle = fd;
    FSize = info.st_size;
    FModified = static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    return true;
}

bool TInputFile::Rewind(std::string& error)
{
    struct stat info
    {
    };
    if (::fstat(static_cast<int>(FHandle), &info) != 0 || ::lseek(static_cast<int>(FHandle), 0, SEEK_SET) != 0) {
        error = "The file cannot be read again: " + std::string(std::strerror(errno));
        return false;
    }
    const long long modified = static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    if (info.st_size != FSize || modified != FModified) {
        error = "The file changed while it was read";
        return false;
    }
    return true;
}

TTemporaryFile::~TTemporaryFile()
{
    Close();
    if (!FPath.empty())
        ::unlink(FPath.c_str());
}

void TTemporaryFile::Create()
{
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder != nullptr && *folder != 0 ? folder : "/tmp") + "/vandrel-input-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw TGeneralError("Cannot make a temporary file: " + std::string(std::strerror(errno)));
    FHandle = fd;
    FPath = name;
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
    if (FHandle >= 0)
        ::close(static_cast<int>(FHandle));
    FHandle = -1;
}

long TInputFile::Read(char* buffer, size_t size)
{
    for (;;) {
        const ssize_t count = ::read(static_cast<int>(FHandle), buffer, size);
        if (count >= 0)
            return static_cast<long>(count);
        if (errno != EINTR) {
            FError = errno;
            return -1;
        }
    }
}

std::string TInputFile::ReadError() const
{
    return FError == 0 ? std::string() : std::string(std::strerror(FError));
}

void TOutputFile::Write(const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t count = ::write(static_cast<int>(FHandle), data + done, size - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            throw TGeneralError(std::strerror(count < 0 ? errno : ENOSPC));
        done += static_cast<size_t>(count);
    }
}

void WriteAtomically(const std::string& path, bool replace, const std::function<void(TOutputFile&)>& writeContent)
{
    const mode_t umask = ProcessUmask();
    std::string target = path;
    struct stat info
    {
    };
    if (replace && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved; // replace the file the link points to, keep the link
            std::free(resolved);
        }
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    std::string temp = folder + "/.vandrel-XXXXXX";
    const auto fail = [&path](const std::string& why) {
        throw TGeneralError("Cannot write file \"" + path + "\": " + why);
    };
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        fail(std::strerror(errno));
    bool tempExists = true;
    TScopeGuard cleanUp([&] {
        if (fd >= 0)
            ::close(fd);
        if (tempExists)
            ::unlink(temp.c_str());
    });
    const mode_t mode = replace && ::stat(target.c_str(), &info) == 0 ? (info.st_mode & 07777) : (0666 & ~umask);
    ::fchmod(fd, mode);
    try {
        TOutputFile output(fd);
        writeContent(output);
    } catch (const TGeneralError& error) {
        fail(error.what());
    }
    const int closing = fd;
    fd = -1;
    // A new file is synced with the others of its run (SyncFolder); a replaced one here, before the rename.
    if (replace && ::fsync(closing) != 0) {
        const int error = errno;
        ::close(closing);
        fail(std::strerror(error));
    }
    if (::close(closing) != 0)
        fail(std::strerror(errno));
    if (replace) {
        if (::rename(temp.c_str(), target.c_str()) != 0)
            fail(std::strerror(errno));
    } else if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST)
            throw TFileExistsError("Cannot write file \"" + path + "\": the name is already taken");
        if (errno != EINVAL && errno != ENOSYS)
            fail(std::strerror(errno));
        // File systems without RENAME_NOREPLACE: link() refuses an existing name just as atomically.
        if (::link(temp.c_str(), target.c_str()) != 0) {
            if (errno == EEXIST)
                throw TFileExistsError("Cannot write file \"" + path + "\": the name is already taken");
            fail(std::strerror(errno));
        }
        return; // the guard removes the temporary name
    }
    tempExists = false;
}

void WriteFileAtomically(const std::string& path, const std::string& bytes, bool replace)
{
    WriteAtomically(path, replace, [&bytes](TOutputFile& output) { output.Write(bytes.data(), bytes.size()); });
}

bool IsRegularFile(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileExists(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    struct TCloseDir
    {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    std::vector<std::string> names;
    const std::unique_ptr<DIR, TCloseDir> dir(::opendir(folder.c_str()));
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    return names;
}

bool StandardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

std::string FileNameKey(const std::string& name)
{
    return name;
}

bool SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::syncfs(fd) == 0;
    ::close(fd);
    return synced;
}
