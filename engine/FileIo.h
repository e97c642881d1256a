// Files as the engine sees them: the only unit that calls the operating system (FileIo.cpp on POSIX systems,
// FileIoWindows.cpp on Windows). Names are UTF-8.
#pragma once

#include "EchoText.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// How every failed write of a file is said: "Cannot write file "PATH": WHY", the name echoed as EchoName shows it.
inline std::string WriteFailure(const std::string& path, const std::string& why)
{
    return "Cannot write file \"" + EchoName(path) + "\": " + why;
}

// A regular file open for reading. Folders, FIFOs and devices are refused, and opening never blocks.
class TInputFile
{
public:
    TInputFile() = default;
    ~TInputFile();
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;

    // Returns false with the reason ("The file does not exist", ...) when path is no readable regular file.
    bool Open(const std::string& path, std::string& error);
    // Reads up to size bytes: the count, 0 at the end, -1 on a read error (ReadError() says which).
    long Read(char* buffer, size_t size);
    // The size at opening, in bytes.
    long long Size() const { return FSize; }
    // The reason of the last failed Read, empty when none failed.
    std::string ReadError() const;
    // Goes back to the start for a second reading of the same file, even when another one was renamed over its
    // name meanwhile; false with the reason when its size or modification time changed since it was opened.
    bool Rewind(std::string& error);

private:
    intptr_t FHandle = -1; // a descriptor, or a Windows handle
    int FError = 0;
    long long FSize = 0;
    long long FModified = 0; // the modification time at opening, in the platform's units
};

// A file in the system's temporary folder for input that cannot be read twice (standard input, pipes), removed
// when this goes.
class TTemporaryFile
{
public:
    TTemporaryFile() = default;
    ~TTemporaryFile();
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    // Creates the file; throws TGeneralError with the reason.
    void Create();
    // Appends bytes; throws TGeneralError with the reason (a full disk among them).
    void Write(const char* data, size_t size);
    // Ends the writing: the file can be read by its path.
    void Close();
    const std::string& Path() const { return FPath; }

private:
    intptr_t FHandle = -1;
    std::string FPath;
};

// Where a write streams its bytes: a temporary file that becomes the target only when everything is written, or
// the device, FIFO or socket the target is.
class TOutputFile
{
public:
    explicit TOutputFile(intptr_t handle) : FHandle(handle) {}
    // Writes all of data or throws TGeneralError with the reason (a short write on a full disk is an error).
    void Write(const char* data, size_t size);

private:
    intptr_t FHandle;
};

// Writes a file whole or not at all: into a temporary file in the target's folder, flushed, that then takes the
// target's name, replacing what is there (replace) or only where the name is free (TFileExistsError when anything
// holds it, a link or FIFO too). Throws TGeneralError ("Cannot write file "PATH": reason") on any failure and leaves
// no temporary file behind. A run's many new files go through TRunOutputs instead, flushed together.
// On Linux the temporary file has no name until it is complete (O_TMPFILE, then linkat; a replace names it only for
// the instant before its rename), so that a run killed while writing leaves none either; where the file system
// cannot (EOPNOTSUPP), and on Windows, it is a hidden ".vandrel-" file.
// What a replace does with what it finds under the name:
// - A regular file: the new file takes its owner, group, mode and extended attributes (POSIX ACLs, security
//   labels) before the rename, those the system lets the process set; on Windows ReplaceFileW keeps its ACL,
//   attributes and streams. A file with other hard links, and on POSIX systems a file whose owner the new file
//   cannot be given (someone else's, writable for us), is written in place instead, once the new content is complete
//   and flushed: every link shows the new content, and the file keeps its identity, owner, mode and attributes.
//   Only that copy is not atomic. It runs while the complete content has a name beside the file, so a crash in the
//   middle leaves the file part new, part old, and the new content whole in the hidden temporary file.
// - A link: followed; the file it leads to is replaced and the link stays. A link to nothing is an error.
// - A character device, FIFO or socket, also behind /dev/stdout, /dev/fd/N or /proc/self/fd/N (Windows: NUL, CON,
//   \\.\ names, pipes): written directly, without a temporary file; a FIFO waits for its reader. A block device
//   is refused.
void WriteAtomically(const std::string& path, bool replace, const std::function<void(TOutputFile&)>& writeContent);
void WriteFileAtomically(const std::string& path, const std::string& bytes, bool replace);

// The name is a regular file (links followed): one that can be read twice.
bool IsRegularFile(const std::string& path);
// A folder of that name exists.
bool IsFolder(const std::string& path);
// A file of that name exists; a folder does not count.
bool FileExists(const std::string& path);
// The names of the files and folders in a folder (no "." or ".."); empty when it cannot be listed.
std::vector<std::string> FolderEntries(const std::string& folder);

// A claim on a folder for as long as the object lives, shared with every other claim there (a shared flock on the
// folder). Hidden files of ours in a folder (batch outputs not yet named, the desktop's results of large documents)
// belong to a live claim or to a killed program: a claim that finds the folder free of others removes them, taking
// the folder exclusively for that moment. On a file system without flock, and on Windows, they stay.
class TFolderClaim
{
public:
    explicit TFolderClaim(const std::string& folder);
    ~TFolderClaim();
    TFolderClaim(const TFolderClaim&) = delete;
    TFolderClaim& operator=(const TFolderClaim&) = delete;
    // The folder, open (-1 when it could not be opened, and on Windows).
    intptr_t Handle() const { return FHandle; }

private:
    intptr_t FHandle = -1;
};

// What the hidden name of a result the desktop shows from a file of its own begins with.
inline constexpr char ResultFilePrefix[] = ".vandrel-result-";

// The new files of one run into a folder (the batch run's outputs): none appears under its name before it is
// complete on the disk, for two flushes a run rather than one a file. Write puts each output whole under a hidden
// name beside its own and closes it; Name then flushes them all at once, gives each its name, never over
// anything, and flushes the folder's entries.
// Why hidden names: a name taken at once by an empty placeholder, or an unnamed (O_TMPFILE) file linked there
// before the flush, is exactly what a power loss must not leave; unnamed files kept open until the flush cost one
// descriptor each (a 10,000-file run passes the usual limit of 1,024); and naming groups of K files at a time
// costs two flushes per group, each syncfs flushing the whole file system. The price is what a killed run leaves:
// its hidden files, ".vandrel-batch-" and the name each was meant for. The next run into the folder that finds no
// other run there removes them (a run claims its folder with a shared flock for its whole length; a cleaning run
// needs it exclusively: TFolderClaim); on a file system without flock, or while another run writes there, they stay.
// The hidden name, created exclusively, also keeps the name from other runs into the same folder (other machines'
// among them) until it is given. Another program can still take a name in the meantime: Name then asks for another.
// On Windows each file is flushed before it is closed (FlushFileBuffers: there is no syncfs), the names are given
// by MoveFileExW, and hidden files of killed runs are not removed.
class TRunOutputs
{
public:
    // Claims folder for the run and, when no other run claims it, removes the hidden files of killed runs there.
    explicit TRunOutputs(const std::string& folder);
    // Names the outputs still waiting (Name, giving up on names taken meanwhile), so that a run stopped by an
    // error keeps what it logged as saved.
    ~TRunOutputs();
    TRunOutputs(const TRunOutputs&) = delete;
    TRunOutputs& operator=(const TRunOutputs&) = delete;

    // Writes path's content whole under its hidden name in path's folder (the run's folder), closed, not yet
    // flushed. Throws TFileExistsError when anything holds path or its hidden name now (a file, a folder, a link,
    // another run's output), TGeneralError ("Cannot write file "PATH": reason") on any other failure; a failed write
    // leaves nothing behind. Several threads may write at once.
    void Write(const std::string& path, const std::function<void(TOutputFile&)>& writeContent);

    // How an output ended.
    struct TNamed
    {
        std::string Path;    // the name it was written for
        std::string NamedAs; // the name it took: Path, another when Path was taken meanwhile, empty when none
        std::string Failure; // why it took none ("Cannot write file "PATH": reason"); the file is gone then
        bool operator==(const TNamed&) const = default;
    };
    // Flushes every output written, then gives each its name (in the order of their names) and flushes the folder.
    // When something took an output's name since its Write, nextName(taken) is the one to try instead (empty: none;
    // the output is removed). Returns every output written since the last Name; nothing hidden stays behind.
    std::vector<TNamed> Name(const std::function<std::string(const std::string& taken)>& nextName);

    // The steps of Name, for a test to look at the folder between them.
    enum class TStep
    {
        FilesFlushed, // the outputs' content is on the disk, none has its name yet
        Named,        // one more output has its name (the path it took)
        FolderFlushed // the names are on the disk
    };
    std::function<void(TStep step, const std::string& path)> OnStep;

private:
    struct TPending
    {
        std::string Path;
        std::string Hidden;
    };
    TFolderClaim FClaim; // the folder open for the run: its claim and its flushes
    std::mutex FMutex;   // guards FPending
    std::vector<TPending> FPending;
};

// The hidden name under which TRunOutputs writes an output called name (a bare file name) until it names it:
// ".vandrel-batch-" + name; a name too long for that is cut short (at a character) and followed by "~" and a
// checksum of the whole, so that the hidden name stays within 255 bytes and each name keeps its own.
inline std::string HiddenOutputName(const std::string& name)
{
    const std::string prefix = ".vandrel-batch-";
    if (prefix.size() + name.size() <= 255)
        return prefix + name;
    std::uint64_t hash = 14695981039346656037ULL; // FNV-1a
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    static constexpr char Digits[] = "0123456789abcdef";
    std::string tail = "~";
    for (int shift = 60; shift >= 0; shift -= 4)
        tail += Digits[(hash >> shift) & 15];
    size_t keep = 255 - prefix.size() - tail.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) // not inside a UTF-8 sequence
        --keep;
    return prefix + name.substr(0, keep) + tail;
}

// Standard error is a terminal (progress lines go there only then).
bool StandardErrorIsTerminal();
// The form under which the file system tells names apart: the name itself where names are case-sensitive,
// upper-cased on Windows, where "Book.xml" and "book.xml" are one file.
std::string FileNameKey(const std::string& name);
