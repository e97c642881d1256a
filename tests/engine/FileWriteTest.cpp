// What a write does with what its target name holds: devices, FIFOs and sockets take the bytes directly, links
// are followed and kept, a replaced file keeps its owner, mode, attributes and hard links, and no temporary file
// outlives a write that fails or is killed.
#include "Errors.h"
#include "FileIo.h"
#include "TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {

// Larger than a pipe's or a socket's buffer: the writer has to wait for its reader.
const std::string Content = "<r>" + std::string(1 << 20, 'x') + "</r>";

#ifndef _WIN32
struct stat StatOf(const std::string& path, bool followLinks = true)
{
    struct stat info
    {
    };
    EXPECT_EQ(followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info), 0) << path;
    return info;
}
#endif

std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names = FolderEntries(folder);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// The callback's failure is the write's reason; the folder keeps what it held and gains nothing.
TEST(FileWrite, AFailedWriteLeavesTheFolderAsItWas)
{
    struct TCase
    {
        const char* Name;
        bool Existing;
        bool Replace;
    };
    const TCase cases[] = {{"replacing a file", true, true},
                           {"a new file where replacing is allowed", false, true},
                           {"a new output", false, false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        TScratchDir dir;
        const std::string target = row.Existing ? dir.Write("t.xml", "old") : dir.File("t.xml");
        const auto before = Listing(dir.Path());
        try {
            WriteAtomically(target, row.Replace, [](TOutputFile& output) {
                output.Write(Content.data(), Content.size());
                throw TGeneralError("the source went away");
            });
            ADD_FAILURE() << "the write succeeded";
        } catch (const TGeneralError& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot write file \"" + target + "\": the source went away");
        }
        EXPECT_EQ(Listing(dir.Path()), before);
        if (row.Existing) {
            EXPECT_EQ(ReadAll(target), "old");
        }
    }
}

// A stop from the callback (Ctrl+C on the command line) passes through as it is, and the temporary file goes.
TEST(FileWrite, AStopLeavesTheFolderAsItWas)
{
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replacing" : "a new output");
        TScratchDir dir;
        const std::string existing = dir.Write("old.xml", "old");
        const std::string target = replace ? existing : dir.File("new.xml");
        EXPECT_THROW(WriteAtomically(target, replace,
                                     [](TOutputFile& output) {
                                         output.Write(Content.data(), Content.size());
                                         throw TStopped();
                                     }),
                     TStopped);
        EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"old.xml"});
        EXPECT_EQ(ReadAll(existing), "old");
    }
}

// A file with another name (a hard link) is written in place: both names show the new content, one file still.
TEST(FileWrite, AFileWithAnotherLinkIsWrittenInPlace)
{
    TScratchDir dir;
    const std::string file = dir.Write("data.xml", "old");
    const std::string link = dir.File("link.xml");
    std::filesystem::create_hard_link(PathOf(file), PathOf(link));
#ifndef _WIN32
    const struct stat before = StatOf(file);
#endif
    WriteFileAtomically(file, Content, true);
    EXPECT_TRUE(ReadAll(file) == Content);
    EXPECT_TRUE(ReadAll(link) == Content);
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"data.xml", "link.xml"}));
#ifndef _WIN32
    const struct stat after = StatOf(file);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
#endif
}

#ifdef _WIN32
// Device names take the bytes; nothing is created in a folder for them.
TEST(FileWrite, DeviceNamesAreWrittenDirectly)
{
    TScratchDir dir;
    for (const std::string& device : {std::string("\\\\.\\NUL"), dir.File("NUL")}) {
        SCOPED_TRACE(device);
        EXPECT_NO_THROW(WriteFileAtomically(device, Content, true));
    }
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{});
}
#else

namespace {

std::string ReadToEnd(int fd)
{
    std::string bytes;
    char buffer[65536];
    for (ssize_t count; (count = ::read(fd, buffer, sizeof(buffer))) > 0;)
        bytes.append(buffer, static_cast<size_t>(count));
    return bytes;
}

// A name that holds no regular file, and what reached it (nothing to ask of a sink such as /dev/null).
struct TEndpoint
{
    std::string Path;
    std::function<std::string()> Received; // after the write: ends the reader, returns the bytes it read
};

// A reader thread on fd, which Received closes (with the writer's end the test holds, if any) and joins.
TEndpoint ReadOnAThread(const std::string& path, int fd, int heldWriter)
{
    auto bytes = std::make_shared<std::string>();
    auto reader = std::make_shared<std::thread>([fd, bytes] { *bytes = ReadToEnd(fd); });
    return {path, [=] {
                if (heldWriter >= 0)
                    ::close(heldWriter);
                reader->join();
                ::close(fd);
                return *bytes;
            }};
}

struct TSpecialCase
{
    const char* Name;
    std::function<TEndpoint(const TScratchDir&)> Make;
};

void PrintTo(const TSpecialCase& row, std::ostream* out)
{
    *out << row.Name;
}

class SpecialTarget : public testing::TestWithParam<TSpecialCase>
{
};

} // namespace

// The bytes go to what the name holds, which stays the same object: nothing is renamed over it.
TEST_P(SpecialTarget, IsWrittenDirectlyAndStaysWhatItWas)
{
    TScratchDir dir;
    const TEndpoint endpoint = GetParam().Make(dir);
    const struct stat entry = StatOf(endpoint.Path, false);
    const struct stat object = StatOf(endpoint.Path);
    const auto before = Listing(dir.Path());
    EXPECT_NO_THROW(WriteFileAtomically(endpoint.Path, Content, true));
    EXPECT_EQ(StatOf(endpoint.Path, false).st_mode & S_IFMT, entry.st_mode & S_IFMT); // a link stays a link
    const struct stat after = StatOf(endpoint.Path);
    EXPECT_EQ(after.st_mode & S_IFMT, object.st_mode & S_IFMT);
    EXPECT_EQ(after.st_ino, object.st_ino);
    EXPECT_EQ(Listing(dir.Path()), before); // no temporary file
    if (endpoint.Received) {                // last: it closes what /proc/self/fd names
        EXPECT_TRUE(endpoint.Received() == Content) << "the bytes did not arrive";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialTarget,
    testing::Values(TSpecialCase{"Fifo",
                                 [](const TScratchDir& dir) {
                                     const std::string path = dir.File("pipe.xml");
                                     EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
                                     // The test's own writer end lets the reader see the end of the bytes even when the
                                     // write never opens the FIFO.
                                     const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
                                     const int held = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                                     ::fcntl(fd, F_SETFL, 0);
                                     return ReadOnAThread(path, fd, held);
                                 }},
                    TSpecialCase{"PipeBehindProcSelfFd",
                                 [](const TScratchDir&) {
                                     int ends[2];
                                     EXPECT_EQ(::pipe(ends), 0);
                                     return ReadOnAThread("/proc/self/fd/" + std::to_string(ends[1]), ends[0], ends[1]);
                                 }},
                    TSpecialCase{"SocketBehindProcSelfFd",
                                 [](const TScratchDir&) {
                                     int ends[2];
                                     EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
                                     return ReadOnAThread("/proc/self/fd/" + std::to_string(ends[0]), ends[1], ends[0]);
                                 }},
                    TSpecialCase{"ListeningSocket",
                                 [](const TScratchDir& dir) {
                                     sockaddr_un address{};
                                     address.sun_family = AF_UNIX;
                                     const std::string path = dir.File("sock");
                                     path.copy(address.sun_path, sizeof(address.sun_path) - 1);
                                     const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
                                     EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)),
                                               0);
                                     EXPECT_EQ(::listen(listener, 4), 0);
                                     auto bytes = std::make_shared<std::string>();
                                     auto reader = std::make_shared<std::thread>([listener, bytes] {
                                         const int connection = ::accept(listener, nullptr, nullptr);
                                         if (connection >= 0) {
                                             *bytes = ReadToEnd(connection);
                                             ::close(connection);
                                         }
                                     });
                                     return TEndpoint{path, [=] {
                                                          ::shutdown(listener,
                                                                     SHUT_RDWR); // ends an accept still waiting
                                                          reader->join();
                                                          ::close(listener);
                                                          return *bytes;
                                                      }};
                                 }},
                    TSpecialCase{"DevNull",
                                 [](const TScratchDir&) {
                                     return TEndpoint{"/dev/null", nullptr};
                                 }},
                    TSpecialCase{"LinkToDevNull",
                                 [](const TScratchDir& dir) {
                                     std::filesystem::create_symlink("/dev/null", dir.File("null.xml"));
                                     return TEndpoint{dir.File("null.xml"), nullptr};
                                 }}),
    [](const auto& row) { return std::string(row.param.Name); });

// The file behind the link is replaced; every link keeps its text.
TEST(FileWrite, LinksAreFollowedAndKept)
{
    struct TCase
    {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Links; // name, text; the first is written to
        std::string File;
    };
    const TCase cases[] = {
        {"beside its file", {{"out.xml", "data.xml"}}, "data.xml"},
        {"into another folder", {{"out.xml", "sub/data.xml"}}, "sub/data.xml"},
        {"through another link", {{"out.xml", "mid.xml"}, {"mid.xml", "data.xml"}}, "data.xml"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        TScratchDir dir;
        std::filesystem::create_directory(dir.File("sub"));
        dir.Write(row.File, "old");
        for (const auto& [name, text] : row.Links)
            std::filesystem::create_symlink(text, dir.File(name));
        const auto before = Listing(dir.Path());
        const auto beforeSub = Listing(dir.File("sub"));
        WriteFileAtomically(dir.File(row.Links.front().first), Content, true);
        EXPECT_TRUE(ReadAll(dir.File(row.File)) == Content);
        for (const auto& [name, text] : row.Links)
            EXPECT_EQ(std::filesystem::read_symlink(dir.File(name)).string(), text);
        EXPECT_EQ(Listing(dir.Path()), before);
        EXPECT_EQ(Listing(dir.File("sub")), beforeSub);
    }
}

TEST(FileWrite, ALinkToNothingIsAnError)
{
    TScratchDir dir;
    const std::string link = dir.File("out.xml");
    std::filesystem::create_symlink("missing.xml", link);
    try {
        WriteFileAtomically(link, Content, true);
        ADD_FAILURE() << "the write succeeded";
    } catch (const TGeneralError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot write file \"" + link + "\": the link points to \"missing.xml\", which does not exist");
    }
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"out.xml"});
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// A new output (a batch's) takes only a free name: whatever holds the name stays as it was.
TEST(FileWrite, ANewOutputTakesNoNameThatIsHeld)
{
    struct TCase
    {
        const char* Name;
        std::function<void(const TScratchDir&, const std::string&)> Make;
    };
    const TCase cases[] = {
        {"a FIFO", [](const TScratchDir&, const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a link to a file",
         [](const TScratchDir& dir, const std::string& path) {
             dir.Write("data.xml", "old");
             std::filesystem::create_symlink("data.xml", path);
         }},
        {"a link to nothing",
         [](const TScratchDir&, const std::string& path) { std::filesystem::create_symlink("missing.xml", path); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        TScratchDir dir;
        const std::string path = dir.File("out.xml");
        row.Make(dir, path);
        const struct stat entry = StatOf(path, false);
        const auto before = Listing(dir.Path());
        EXPECT_THROW(WriteFileAtomically(path, Content, false), TFileExistsError);
        const struct stat after = StatOf(path, false);
        EXPECT_EQ(after.st_mode & S_IFMT, entry.st_mode & S_IFMT);
        EXPECT_EQ(after.st_ino, entry.st_ino);
        EXPECT_EQ(Listing(dir.Path()), before);
        if (FileExists(dir.File("data.xml"))) {
            EXPECT_EQ(ReadAll(dir.File("data.xml")), "old");
        }
    }
}

namespace {

// An access ACL as Linux stores it in system.posix_acl_access: owner rw, user 65534 r, group r, mask r, others none.
std::string AccessListGrantingNobody()
{
    const auto entry = [](uint16_t tag, uint16_t permissions, uint32_t id) {
        std::string bytes;
        for (const uint32_t value : {uint32_t{tag}, uint32_t{permissions}})
            bytes += {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
        for (int shift = 0; shift < 32; shift += 8)
            bytes += static_cast<char>((id >> shift) & 0xFF);
        return bytes;
    };
    const uint32_t noId = 0xFFFFFFFF;
    return std::string("\x02\0\0\0", 4) + entry(0x01, 6, noId) + entry(0x02, 4, 65534) + entry(0x04, 4, noId) +
           entry(0x10, 4, noId) + entry(0x20, 0, noId);
}

// Sets an extended attribute for a row; the reason to skip the row when the file system takes none.
std::string SetAttribute(const std::string& file, const char* name, const std::string& value)
{
    if (::setxattr(file.c_str(), name, value.data(), value.size(), 0) == 0)
        return {};
    return std::string("the temporary folder's file system takes no ") + name + ": " + std::strerror(errno);
}

std::string Attribute(const std::string& file, const char* name)
{
    std::string value(256, '\0');
    const ssize_t size = ::getxattr(file.c_str(), name, value.data(), value.size());
    value.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return value;
}

struct TKeptCase
{
    const char* Name;
    std::function<std::string(const std::string&)> Prepare; // the reason to skip, or empty
    std::function<void(const std::string&)> Check;
};

void PrintTo(const TKeptCase& row, std::ostream* out)
{
    *out << row.Name;
}

class ReplacedFile : public testing::TestWithParam<TKeptCase>
{
};

} // namespace

TEST_P(ReplacedFile, KeepsWhatItHad)
{
    TScratchDir dir;
    const std::string file = dir.Write("data.xml", "old");
    if (const std::string reason = GetParam().Prepare(file); !reason.empty())
        GTEST_SKIP() << reason;
    const auto listed = Listing(dir.Path());
    WriteFileAtomically(file, Content, true);
    EXPECT_TRUE(ReadAll(file) == Content);
    GetParam().Check(file);
    EXPECT_EQ(Listing(dir.Path()), listed); // no temporary file
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ReplacedFile,
    testing::Values(
        TKeptCase{"Mode600", [](const std::string& file) { return ::chmod(file.c_str(), 0600) == 0 ? "" : "chmod"; },
                  [](const std::string& file) { EXPECT_EQ(StatOf(file).st_mode & 07777, 0600u); }},
        TKeptCase{"ReadOnly", [](const std::string& file) { return ::chmod(file.c_str(), 0444) == 0 ? "" : "chmod"; },
                  [](const std::string& file) { EXPECT_EQ(StatOf(file).st_mode & 07777, 0444u); }},
        TKeptCase{"UserAttribute", [](const std::string& file) { return SetAttribute(file, "user.origin", "kept"); },
                  [](const std::string& file) { EXPECT_EQ(Attribute(file, "user.origin"), "kept"); }},
        TKeptCase{"AccessControlList",
                  [](const std::string& file) {
                      return SetAttribute(file, "system.posix_acl_access", AccessListGrantingNobody());
                  },
                  [](const std::string& file) {
                      EXPECT_EQ(Attribute(file, "system.posix_acl_access"), AccessListGrantingNobody());
                      EXPECT_EQ(StatOf(file).st_mode & 0777, 0640u); // the group bits show the ACL's mask
                  }}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(FileWrite, RootSavingAnotherUsersFileKeepsItTheirs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    TScratchDir dir;
    const std::string file = dir.Write("theirs.xml", "old");
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    WriteFileAtomically(file, Content, true);
    const struct stat after = StatOf(file);
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_gid, 65534u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_TRUE(ReadAll(file) == Content);
}

// Acting as user 65534 (a forked child): someone else's file cannot be given to a new file, so it is written in
// place; a file of one's own in a group one is not in is replaced and takes one's own group.
TEST(FileWriteDeathTest, AUserSavingAFileTheyDoNotOwnWritesItInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    TScratchDir dir;
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
    const std::string rootsFile = dir.Write("roots.xml", "old");
    ASSERT_EQ(::chmod(rootsFile.c_str(), 0666), 0);
    const std::string ownFile = dir.Write("own.xml", "old");
    ASSERT_EQ(::chown(ownFile.c_str(), 65534, 0), 0);
    const struct stat rootsBefore = StatOf(rootsFile);
    const auto asNobody = [](const std::string& file) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            std::exit(2);
        ::prctl(PR_SET_DUMPABLE, 1); // as a program the user starts is: its /proc/self is its own
        WriteFileAtomically(file, Content, true);
        std::exit(0);
    };
    EXPECT_EXIT(asNobody(rootsFile), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(asNobody(ownFile), testing::ExitedWithCode(0), "");

    const struct stat roots = StatOf(rootsFile);
    EXPECT_EQ(roots.st_ino, rootsBefore.st_ino);
    EXPECT_EQ(roots.st_uid, 0u);
    EXPECT_TRUE(ReadAll(rootsFile) == Content);
    const struct stat own = StatOf(ownFile);
    EXPECT_EQ(own.st_uid, 65534u);
    EXPECT_EQ(own.st_gid, 65534u);
    EXPECT_TRUE(ReadAll(ownFile) == Content);
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"own.xml", "roots.xml"}));
}

// The temporary file has no name until it is complete (O_TMPFILE), so a killed run leaves nothing behind.
TEST(FileWriteDeathTest, AKilledWriteLeavesNoTemporaryFile)
{
    TScratchDir dir;
    const int probe = ::open(dir.Path().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0)
        GTEST_SKIP() << "the temporary folder's file system has no O_TMPFILE (" << std::strerror(errno)
                     << "): a killed write leaves its hidden temporary file there";
    ::close(probe);
    const std::string existing = dir.Write("old.xml", "old");
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replacing" : "a new output");
        const std::string target = replace ? existing : dir.File("new.xml");
        EXPECT_EXIT(WriteAtomically(target, replace,
                                    [](TOutputFile& output) {
                                        output.Write(Content.data(), Content.size());
                                        std::raise(SIGKILL);
                                    }),
                    testing::KilledBySignal(SIGKILL), "");
        EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"old.xml"});
        EXPECT_EQ(ReadAll(existing), "old");
    }
}

#endif

namespace {

std::string Named(const std::string& path)
{
    return path.substr(path.find_last_of("\\/") + 1);
}

void WriteName(TOutputFile& output, const std::string& path)
{
    const std::string name = Named(path);
    output.Write(name.data(), name.size());
}

const auto NoOtherName = [](const std::string&) { return std::string(); };

} // namespace

// A run's outputs are complete under hidden names first; one flush, then every name, then one flush of the folder.
TEST(RunOutputs, NamesComeOnlyAfterTheFlush)
{
    TScratchDir dir;
    dir.Write("kept.xml", "kept");
    TRunOutputs outputs(dir.Path());
    std::vector<std::string> steps; // each step and the folder as it then is
    outputs.OnStep = [&](TRunOutputs::TStep step, const std::string& path) {
        static const char* const stepNames[] = {"files flushed", "named", "folder flushed"};
        std::string line = stepNames[static_cast<int>(step)] + (path.empty() ? "" : " " + Named(path)) + ":";
        for (const std::string& name : Listing(dir.Path()))
            line += " " + name;
        steps.push_back(line);
    };
    for (const char* name : {"b.xml", "a.xml"})
        outputs.Write(dir.File(name), [&](TOutputFile& output) { WriteName(output, name); });
    EXPECT_EQ(Listing(dir.Path()),
              (std::vector<std::string>{".vandrel-batch-a.xml", ".vandrel-batch-b.xml", "kept.xml"}));
    EXPECT_TRUE(steps.empty());

    const auto named = outputs.Name(NoOtherName);
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "files flushed: .vandrel-batch-a.xml .vandrel-batch-b.xml kept.xml",
                         "named a.xml: .vandrel-batch-b.xml a.xml kept.xml",
                         "named b.xml: a.xml b.xml kept.xml",
                         "folder flushed: a.xml b.xml kept.xml",
                     }));
    EXPECT_EQ(named, (std::vector<TRunOutputs::TNamed>{{dir.File("a.xml"), dir.File("a.xml"), ""},
                                                       {dir.File("b.xml"), dir.File("b.xml"), ""}}));
    EXPECT_EQ(ReadAll(dir.File("a.xml")), "a.xml");
    EXPECT_EQ(ReadAll(dir.File("kept.xml")), "kept");
    EXPECT_TRUE(outputs.Name(NoOtherName).empty()); // nothing waits: no flush either
    EXPECT_EQ(steps.size(), 4u);
}

// Anything under the name, or another run's output waiting for it, refuses a write, which then leaves nothing.
TEST(RunOutputs, AWriteTakesNoNameThatIsHeld)
{
    struct TCase
    {
        const char* Name;
        std::function<void(const TScratchDir&, const std::string&, TRunOutputs&)> Make;
    };
    const TCase cases[] = {
        {"a file", [](const TScratchDir& dir, const std::string&, TRunOutputs&) { dir.Write("out.xml", "old"); }},
        {"a folder", [](const TScratchDir&, const std::string& path,
                        TRunOutputs&) { std::filesystem::create_directory(PathOf(path)); }},
#ifndef _WIN32
        {"a link to nothing", [](const TScratchDir&, const std::string& path,
                                 TRunOutputs&) { std::filesystem::create_symlink("missing.xml", path); }},
#endif
        {"another run's output",
         [](const TScratchDir&, const std::string& path, TRunOutputs& other) {
             other.Write(path, [](TOutputFile& output) { output.Write("theirs", 6); });
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        TScratchDir dir;
        const std::string path = dir.File("out.xml");
        TRunOutputs other(dir.Path());
        row.Make(dir, path, other);
        const auto before = Listing(dir.Path());
        TRunOutputs outputs(dir.Path()); // not alone in the folder: the other run's output stays
        EXPECT_THROW(outputs.Write(path, [](TOutputFile& output) { output.Write("ours", 4); }), TFileExistsError);
        EXPECT_EQ(Listing(dir.Path()), before);
        EXPECT_TRUE(outputs.Name(NoOtherName).empty());
    }

    // The writer's failure is the write's reason, and the hidden file goes.
    TScratchDir dir;
    TRunOutputs outputs(dir.Path());
    try {
        outputs.Write(dir.File("a.xml"), [](TOutputFile&) { throw TGeneralError("no space left"); });
        ADD_FAILURE() << "the write did not fail";
    } catch (const TGeneralError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot write file \"" + dir.File("a.xml") + "\": no space left");
    }
    EXPECT_TRUE(Listing(dir.Path()).empty());
}

// A name another program took since the write: the output takes the name the caller offers, or none and goes.
TEST(RunOutputs, ANameTakenMeanwhileGivesWay)
{
    TScratchDir dir;
    TRunOutputs outputs(dir.Path());
    for (const char* name : {"a.xml", "b.xml", "c.xml"})
        outputs.Write(dir.File(name), [&](TOutputFile& output) { WriteName(output, name); });
    dir.Write("a.xml", "theirs");
    dir.Write("a(1).xml", "theirs");
    dir.Write("b.xml", "theirs");
    std::vector<std::string> asked;
    const auto named = outputs.Name([&](const std::string& taken) {
        asked.push_back(Named(taken));
        return taken == dir.File("a.xml")      ? dir.File("a(1).xml")
               : taken == dir.File("a(1).xml") ? dir.File("a(2).xml")
                                               : "";
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"a.xml", "a(1).xml", "b.xml"}));
    EXPECT_EQ(named,
              (std::vector<TRunOutputs::TNamed>{
                  {dir.File("a.xml"), dir.File("a(2).xml"), ""},
                  {dir.File("b.xml"), "", "Cannot write file \"" + dir.File("b.xml") + "\": the name is already taken"},
                  {dir.File("c.xml"), dir.File("c.xml"), ""},
              }));
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"a(1).xml", "a(2).xml", "a.xml", "b.xml", "c.xml"}));
    EXPECT_EQ(ReadAll(dir.File("a(2).xml")), "a.xml");
    EXPECT_EQ(ReadAll(dir.File("a.xml")), "theirs");
    EXPECT_EQ(ReadAll(dir.File("b.xml")), "theirs");
}

// A run that ends without naming its outputs (an error went through it) still names them as it goes.
TEST(RunOutputs, TheEndOfARunNamesWhatWaits)
{
    TScratchDir dir;
    {
        TRunOutputs outputs(dir.Path());
        outputs.Write(dir.File("a.xml"), [](TOutputFile& output) { WriteName(output, "a.xml"); });
    }
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"a.xml"});
    EXPECT_EQ(ReadAll(dir.File("a.xml")), "a.xml");
}

// Hidden names stay within a file name's 255 bytes, each name its own, never cut inside a character.
TEST(RunOutputs, HiddenNamesOfLongNames)
{
    EXPECT_EQ(HiddenOutputName("a.xml"), ".vandrel-batch-a.xml");
    const std::string longest(240, 'x');
    EXPECT_EQ(HiddenOutputName(longest), ".vandrel-batch-" + longest);
    // 250 bytes: 15 for the prefix and 17 for "~" and the checksum leave 223, which end inside the first "ä".
    const std::string longer = std::string(222, 'x') + "\xC3\xA4\xC3\xA4" + std::string(20, 'y') + ".xml";
    const std::string hidden = HiddenOutputName(longer);
    EXPECT_EQ(hidden.size(), 254u) << hidden; // the character that would pass 255 bytes is left out whole
    EXPECT_EQ(hidden.substr(0, 238), ".vandrel-batch-" + std::string(222, 'x') + "~");
    EXPECT_NE(HiddenOutputName(longer + "l"), hidden);
    EXPECT_EQ(HiddenOutputName(longer), hidden);

    TScratchDir dir;
    TRunOutputs outputs(dir.Path());
    const std::string name = std::string(250, 'n') + ".xml";
    outputs.Write(dir.File(name), [](TOutputFile& output) { output.Write("long", 4); });
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{HiddenOutputName(name)});
    EXPECT_EQ(outputs.Name(NoOtherName).size(), 1u);
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{name});
}

#ifndef _WIN32
// A killed run leaves its hidden outputs (and a killed desktop its result file); the next run alone in the folder
// removes them, one beside a live run does not, and what merely looks like them (a link) stays.
TEST(RunOutputsDeathTest, AKilledRunsOutputsGoWithTheNextRunAlone)
{
    TScratchDir dir;
    dir.Write("mine.xml", "mine");
    std::filesystem::create_symlink("mine.xml", dir.File(".vandrel-batch-link"));
    const std::vector<std::string> kept{".vandrel-batch-link", "mine.xml"};
    {
        TRunOutputs live(dir.Path());
        dir.Write(std::string(ResultFilePrefix) + "1.xml", "a killed program's result");
        EXPECT_EXIT(
            {
                TRunOutputs killed(dir.Path());
                killed.Write(dir.File("a.xml"), [](TOutputFile& output) { output.Write("part", 4); });
                std::raise(SIGKILL);
            },
            testing::KilledBySignal(SIGKILL), "");
        EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{".vandrel-batch-a.xml", ".vandrel-batch-link",
                                                                 ".vandrel-result-1.xml", "mine.xml"}));
        const TFolderClaim besideTheLiveOne(dir.Path());
        EXPECT_EQ(Listing(dir.Path()).size(), 4u);
    }
    TRunOutputs next(dir.Path());
    EXPECT_EQ(Listing(dir.Path()), kept);
    next.Write(dir.File("a.xml"), [](TOutputFile& output) { output.Write("whole", 5); });
    EXPECT_EQ(next.Name(NoOtherName).size(), 1u);
    EXPECT_EQ(ReadAll(dir.File("a.xml")), "whole");
    EXPECT_EQ(ReadAll(dir.File("mine.xml")), "mine");
}
#endif
