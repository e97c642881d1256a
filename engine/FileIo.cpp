#include "FileIo.h"

#include "Errors.h"
#include "ScopeGuard.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <random>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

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

// Returns the bytes read, 0 at the end of the file, or -1 with the cause kept for ReadError; a
// read interrupted by a signal is repeated.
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
    const int fd = static_cast<int>(FHandle);
    size_t done = 0;
    while (done < size) {
        const ssize_t count = ::write(fd, data + done, size - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor shared with the caller (a socket on standard output) may be non-blocking.
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, -1);
            continue;
        }
        if (count <= 0)
            throw TGeneralError(std::strerror(count < 0 ? errno : ENOSPC));
        done += static_cast<size_t>(count);
    }
}

namespace {

[[noreturn]] void FailWrite(const std::string& path, const std::string& why)
{
    throw TGeneralError(WriteFailure(path, why));
}

[[noreturn]] void FailNameTaken(const std::string& path)
{
    throw TFileExistsError(WriteFailure(path, "the name is already taken"));
}

// Writes the content into fd and closes it, failing with path's write error either way; fd is -1 afterwards.
void WriteAndClose(int& fd, const std::string& path, const std::function<void(TOutputFile&)>& writeContent)
{
    try {
        TOutputFile output(fd);
        writeContent(output);
    } catch (const TGeneralError& error) {
        FailWrite(path, error.what());
    }
    const int closing = fd;
    fd = -1;
    if (::close(closing) != 0 && errno != EINTR) // file systems such as NFS may report write errors only here
        FailWrite(path, std::strerror(errno));
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// Where a link points, as written in it.
std::string LinkText(const std::string& path)
{
    std::string text(4096, '\0');
    const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return text;
}

// A hidden name in folder for a temporary file: ".vandrel-" and six random letters and digits.
std::string TemporaryName(const std::string& folder)
{
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string name = folder + "/.vandrel-";
    for (int i = 0; i < 6; ++i)
        name += Letters[random() % (sizeof(Letters) - 1)];
    return name;
}

// An O_TMPFILE file is given a name through its /proc entry, which needs no privilege (AT_EMPTY_PATH does).
bool CanLinkUnnamedFiles()
{
    static const bool procMounted = ::access("/proc/self/fd", X_OK) == 0;
    return procMounted;
}

std::string ProcName(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// The descriptor of this process a name leads to (/dev/stdout, /dev/fd/N, /proc/self/fd/N), or -1.
int OwnDescriptor(const std::string& path)
{
    const std::string self = "/proc/" + std::to_string(::getpid()) + "/fd/";
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        for (const std::string prefix : {"/proc/self/fd/", "/dev/fd/", self.c_str()}) {
            const std::string rest = current.starts_with(prefix) ? current.substr(prefix.size()) : std::string();
            if (!rest.empty() && rest.size() < 10 && rest.find_first_not_of("0123456789") == std::string::npos)
                return std::stoi(rest);
        }
        const std::string next = LinkText(current);
        if (next.empty())
            return -1;
        current = next.front() == '/' ? next : FolderOf(current).append("/").append(next);
    }
    return -1;
}

// A socket cannot be opened by name: one that is this process's own descriptor is written through a copy of it,
// a listening one through a connection to it. -1 with errno set when neither works.
int OpenSocket(const std::string& path, const struct stat& info)
{
    const int own = OwnDescriptor(path);
    struct stat ownInfo
    {
    };
    if (own >= 0 && ::fstat(own, &ownInfo) == 0 && ownInfo.st_dev == info.st_dev && ownInfo.st_ino == info.st_ino)
        return ::fcntl(own, F_DUPFD_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        errno = ENXIO;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// A device, FIFO or socket takes the bytes as they come: there is nothing to replace.
void WriteDirectly(const std::string& path, const struct stat& info,
                   const std::function<void(TOutputFile&)>& writeContent)
{
    if (S_ISBLK(info.st_mode))
        FailWrite(path, "the name is a block device, not a file");
    int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC); // a FIFO waits here for its reader
    if (fd < 0 && errno == ENXIO && S_ISSOCK(info.st_mode))
        fd = OpenSocket(path, info);
    if (fd < 0)
        FailWrite(path, std::strerror(errno));
    TScopeGuard close([&fd] {
        if (fd >= 0)
            ::close(fd);
    });
    WriteAndClose(fd, path, writeContent);
}

// Gives the new file the replaced one's owner and group; false when it cannot and the file is someone else's
// (a file of ours keeps our group when its own is not one of ours).
bool TakeOwner(int fd, const struct stat& info)
{
    return ::fchown(fd, info.st_uid, info.st_gid) == 0 || info.st_uid == ::geteuid();
}

// Copies the replaced file's extended attributes (POSIX ACLs and security labels among them) to the new file,
// those the system lets this process set. By name: the original need not be readable. Returns the failure, if any.
std::string CopyAttributes(const std::string& from, int to)
{
    std::vector<char> names;
    for (;;) {
        const ssize_t size = ::llistxattr(from.c_str(), nullptr, 0);
        if (size <= 0)
            return size == 0 || errno == ENOTSUP ? std::string() : std::string(std::strerror(errno));
        names.resize(static_cast<size_t>(size));
        const ssize_t listed = ::llistxattr(from.c_str(), names.data(), names.size());
        if (listed >= 0) {
            names.resize(static_cast<size_t>(listed));
            break;
        }
        if (errno != ERANGE) // ERANGE: an attribute was added meanwhile
            return std::strerror(errno);
    }
    std::vector<char> value;
    for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        ssize_t size = ::lgetxattr(from.c_str(), name, nullptr, 0);
        if (size >= 0) {
            value.resize(static_cast<size_t>(size));
            size = ::lgetxattr(from.c_str(), name, value.data(), value.size());
        }
        if (size < 0 || ::fsetxattr(to, name, value.data(), static_cast<size_t>(size), 0) != 0) {
            if (errno == EPERM || errno == EACCES || errno == ENOTSUP || errno == ENODATA)
                continue; // one this process may not read or set (trusted.*, some security labels), or gone
            return "cannot keep its attribute " + std::string(name) + ": " + std::strerror(errno);
        }
    }
    return {};
}

// Gives the temporary file a hidden name in folder (O_TMPFILE files have none yet).
std::string NameTemporary(int fd, const std::string& folder)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName(folder);
        if (::linkat(AT_FDCWD, ProcName(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return name;
        if (errno != EEXIST)
            break;
    }
    return {};
}

// Copies the complete new content over the file itself, which keeps its inode, links, owner, mode and attributes.
std::string CopyBack(int fd, const std::string& target)
{
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        return std::strerror(errno);
    const int out = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (out < 0)
        return std::strerror(errno);
    const TScopeGuard close([out] { ::close(out); });
    std::vector<char> buffer(size_t{1} << 20);
    TOutputFile output(out);
    try {
        for (off_t at = 0; at < info.st_size;) {
            const ssize_t count = ::pread(fd, buffer.data(), buffer.size(), at);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return std::strerror(count < 0 ? errno : EIO);
            output.Write(buffer.data(), static_cast<size_t>(count));
            at += count;
        }
    } catch (const TGeneralError& error) {
        return error.what();
    }
    if (::ftruncate(out, info.st_size) != 0 || ::fsync(out) != 0)
        return std::strerror(errno);
    return {};
}

bool SyncEntries(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Gives a complete file a name that nothing holds; false with errno set (EEXIST: the name is taken).
bool RenameNew(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE: link() refuses an existing name just as atomically.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

// path's folder with its delimiter, and name.
std::string Beside(const std::string& path, const std::string& name)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

// The hidden outputs that killed runs left in folder.
void RemoveStaleOutputs(const std::string& folder)
{
    const std::string prefix = HiddenOutputName(""); // what every hidden name begins with
    for (const std::string& name : FolderEntries(folder)) {
        if (!name.starts_with(prefix) && !name.starts_with(ResultFilePrefix))
            continue;
        const std::string path = std::string(folder).append("/").append(name);
        struct stat info
        {
        };
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            ::unlink(path.c_str());
    }
}

} // namespace

void WriteAtomically(const std::string& path, bool replace, const std::function<void(TOutputFile&)>& writeContent)
{
    // What a replace finds under the name; a new file (replace false) never looks: any name taken refuses it.
    std::string target = path;
    struct stat info
    {
    };
    bool replacing = false; // a regular file is replaced: the new one takes its owner, mode and attributes
    if (replace && ::lstat(path.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            if (::stat(path.c_str(), &info) != 0) {
                if (errno == ENOENT)
                    FailWrite(path, "the link points to \"" + LinkText(path) + "\", which does not exist");
                FailWrite(path, std::strerror(errno));
            }
            // /proc/self/fd links to pipes and sockets name no file: they are written through the link.
            if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
                char* resolved = ::realpath(path.c_str(), nullptr);
                if (!resolved)
                    FailWrite(path, std::strerror(errno));
                target = resolved; // replace the file the link points to, keep the link
                std::free(resolved);
            }
        }
        if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
            WriteDirectly(path, info, writeContent);
            return;
        }
        replacing = S_ISREG(info.st_mode);
    }
    const std::string folder = FolderOf(target);

    // The temporary file: unnamed where the file system allows (a killed run leaves nothing), else hidden.
    std::string temp; // its name; empty while it has none
    int fd = -1;
    if (CanLinkUnnamedFiles()) {
        fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR) // EISDIR: a kernel without O_TMPFILE
            FailWrite(path, std::strerror(errno));
    }
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = TemporaryName(folder);
        fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int error = errno;
        temp.clear(); // the last name tried is not ours
        FailWrite(path, std::strerror(error));
    }
    const bool unnamed = temp.empty();
    TScopeGuard cleanUp([&] {
        if (fd >= 0)
            ::close(fd);
        if (!temp.empty())
            ::unlink(temp.c_str());
    });
    try {
        TOutputFile output(fd);
        writeContent(output);
    } catch (const TGeneralError& error) {
        FailWrite(path, error.what());
    }

    // Other links would lose the new content to a rename, someone else's file its owner: those are copied into.
    const bool inPlace = replacing && (info.st_nlink > 1 || !TakeOwner(fd, info));
    if (replacing && !inPlace) {
        if (const std::string failure = CopyAttributes(target, fd); !failure.empty())
            FailWrite(path, failure);
        if (::fchmod(fd, info.st_mode & 07777) != 0) // after fchown, which clears the set-user-ID bit
            FailWrite(path, std::strerror(errno));
    }
    if (::fsync(fd) != 0) // before it takes the name: a run's many new files go through TRunOutputs instead
        FailWrite(path, std::strerror(errno));
    if (inPlace) {
        // During the copy the complete content keeps a name beside the file, so a crash cannot lose it.
        if (unnamed && (temp = NameTemporary(fd, folder)).empty())
            FailWrite(path, std::strerror(errno));
        if (!SyncEntries(folder))
            FailWrite(path, std::strerror(errno));
        if (const std::string failure = CopyBack(fd, target); !failure.empty())
            FailWrite(path, failure);
        return; // the guard removes the temporary name
    }
    if (unnamed) {
        if (!replace) {
            if (::linkat(AT_FDCWD, ProcName(fd).c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return;
            if (errno == EEXIST)
                FailNameTaken(path);
            FailWrite(path, std::strerror(errno));
        }
        if ((temp = NameTemporary(fd, folder)).empty())
            FailWrite(path, std::strerror(errno));
    } else {
        const int closing = fd;
        fd = -1;
        if (::close(closing) != 0) // file systems without O_TMPFILE (NFS) may report write errors only here
            FailWrite(path, std::strerror(errno));
    }
    if (replace) {
        if (::rename(temp.c_str(), target.c_str()) != 0)
            FailWrite(path, std::strerror(errno));
    } else if (!RenameNew(temp, target)) {
        if (errno == EEXIST)
            FailNameTaken(path);
        FailWrite(path, std::strerror(errno));
    }
    temp.clear();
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
    // stat follows links, so a dangling link counts as absent, while anything other than a folder
    // counts as a file.
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    struct TCloseDir
    {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    std::vector<std::string> names;
    // A folder that cannot be opened gives the same empty list as an empty one.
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

// The key is the name unchanged, so names differing only in letter case stay distinct.
std::string FileNameKey(const std::string& name)
{
    return name;
}

TFolderClaim::TFolderClaim(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // each write there fails with its own reason
    FHandle = fd;
    // Exclusive only while cleaning: a claim alone in the folder knows every hidden file there is a killed one's.
    // Where a folder cannot be locked so (NFS turns flock into a byte-range lock, which needs a file open for
    // writing), nothing is removed.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        RemoveStaleOutputs(folder);
    while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
}

TFolderClaim::~TFolderClaim()
{
    if (FHandle >= 0)
        ::close(static_cast<int>(FHandle)); // and the claim goes with it
}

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
    const size_t slash = path.find_last_of('/');
    const std::string hidden =
        Beside(path, HiddenOutputName(slash == std::string::npos ? path : path.substr(slash + 1)));
    int fd = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            FailNameTaken(path); // another run's output waits for that name
        FailWrite(path, std::strerror(errno));
    }
    bool written = false;
    TScopeGuard cleanUp([&] {
        if (fd >= 0)
            ::close(fd);
        if (!written)
            ::unlink(hidden.c_str());
    });
    struct stat info
    {
    };
    if (::lstat(path.c_str(), &info) == 0)
        FailNameTaken(path); // whatever holds it: a file, a folder, a FIFO, a link to nothing
    if (errno != ENOENT)
        FailWrite(path, std::strerror(errno));
    WriteAndClose(fd, path, writeContent);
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
    // In the order of their names, whatever order the writes finished in (a parallel run).
    std::sort(pending.begin(), pending.end(), [](const TPending& a, const TPending& b) { return a.Path < b.Path; });
    const auto step = [this](TStep done, const std::string& path) {
        if (OnStep)
            OnStep(done, path);
    };
    // First every output's content. A name given before it can outlive a power loss that the content does not
    // (delayed allocation): the file would be there, empty.
    int fd = static_cast<int>(FClaim.Handle());
    if (fd < 0) // a folder that cannot be read, only written into: any file of the file system does for syncfs
        fd = ::open(pending.front().Hidden.c_str(), O_RDONLY | O_CLOEXEC);
    const TScopeGuard closeFile([this, fd] {
        if (fd >= 0 && fd != static_cast<int>(FClaim.Handle()))
            ::close(fd);
    });
    if (fd < 0 || ::syncfs(fd) != 0) {
        const std::string reason = std::strerror(errno);
        for (const TPending& output : pending) {
            ::unlink(output.Hidden.c_str());
            named.push_back({output.Path, {}, WriteFailure(output.Path, reason)});
        }
        return named;
    }
    step(TStep::FilesFlushed, {});
    for (const TPending& output : pending) {
        std::string target = output.Path;
        int error = 0;
        while (!RenameNew(output.Hidden, target)) {
            error = errno;
            if (error != EEXIST || (target = nextName(target)).empty())
                break;
            error = 0;
        }
        if (error == 0) {
            named.push_back({output.Path, target, {}});
            step(TStep::Named, target);
            continue;
        }
        ::unlink(output.Hidden.c_str());
        named.push_back(
            {output.Path,
             {},
             WriteFailure(output.Path, error == EEXIST ? "the name is already taken" : std::strerror(error))});
    }
    // Then the names. A failure here leaves complete files whose names a power loss might undo: nothing to report
    // on a file, and nothing a second try would mend.
    if (FClaim.Handle() >= 0)
        ::fsync(static_cast<int>(FClaim.Handle()));
    step(TStep::FolderFlushed, {});
    return named;
}
