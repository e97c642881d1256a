// Standard output that cannot be written: a full device ends the run with "write error" and status 1, a reader
// that went away ends it quietly; either way the first failed write ends it.
#include "CliMain.h"
#include "CliTestSupport.h"
#include "OutputBuffer.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

const std::string Doc = "<r><i k='1'>x</i><i k='1'>x</i></r>";

// Every command that writes to standard output, on file in a folder that has out/ for the batch.
std::vector<std::vector<std::string>> WritingCommands(const TTempDir& dir)
{
    const std::string file = dir / "a.xml";
    return {{"scan", "-n", "i", file},
            {"paths", file},
            {"keys", "-n", "i", file},
            {"report", "-n", "i", "-k", "@k", file},
            {"remove", "-n", "i", "-k", "@k", file},
            {"batch", "-n", "i", "-k", "@k", "-d", dir / "out", file},
            {"scan", "--help"}};
}

TRunResult RunIntoSink(const std::vector<std::string>& args, const TOutputSink& sink)
{
    TOutputBuffer buffer(sink);
    std::ostream out(&buffer);
    std::istringstream in;
    std::ostringstream err;
    TRunResult result;
    result.ExitCode = RunCli(args, in, out, err);
    result.Err = err.str();
    return result;
}

TEST(CliWriteError, EveryCommandSaysItAndFails)
{
    const TTempDir dir;
    WriteBytes(dir / "a.xml", Doc);
    std::filesystem::create_directory(PathOf(dir / "out"));
    const std::error_code full = std::make_error_code(std::errc::no_space_on_device);
    for (const auto& args : WritingCommands(dir)) {
        int writes = 0;
        const auto result = RunIntoSink(args, [&](std::string_view) {
            ++writes;
            return full;
        });
        EXPECT_EQ(result.ExitCode, 1) << ::testing::PrintToString(args);
        EXPECT_EQ(result.Err, "vandrel-cli: write error: " + full.message() + "\n") << ::testing::PrintToString(args);
        EXPECT_EQ(writes, 1) << ::testing::PrintToString(args);
        // A reader that went away (SIGPIPE ignored, or Windows) ends the run without a word.
        const auto closed =
            RunIntoSink(args, [](std::string_view) { return std::make_error_code(std::errc::broken_pipe); });
        EXPECT_EQ(closed.ExitCode, 1) << ::testing::PrintToString(args);
        EXPECT_EQ(closed.Err, "") << ::testing::PrintToString(args);
    }
}

// The first failed write ends the run: the batch saves no file after the one whose log line failed.
TEST(CliWriteError, TheFirstFailedWriteEndsTheRun)
{
    const TTempDir dir;
    WriteBytes(dir / "a.xml", Doc);
    WriteBytes(dir / "b.xml", Doc);
    std::filesystem::create_directory(PathOf(dir / "out"));
    const auto result = RunIntoSink({"batch", "-n", "i", "-k", "@k", "-d", dir / "out", dir / "a.xml", dir / "b.xml"},
                                    [](std::string_view) { return std::make_error_code(std::errc::io_error); });
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(ListFolder(dir / "out"), std::vector<std::string>{"a.xml"});
}

#ifndef _WIN32
// How a run of the binary ended whose standard output was the descriptor out.
struct TEnd
{
    bool Signalled = false;
    int Code = -1; // the exit status, or the signal's number
    std::string Err;
};

TEnd RunWithOutput(const std::vector<std::string>& args, const std::string& workDir, int out, bool ignorePipeSignal)
{
    const TTempDir streams;
    const std::string errPath = streams / "stderr";
    std::vector<char*> argv{const_cast<char*>(VANDREL_CLI_PATH)};
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        if (err < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
            ::chdir(workDir.c_str()) != 0)
            ::_exit(127);
        std::signal(SIGPIPE, ignorePipeSignal ? SIG_IGN : SIG_DFL);
        ::execv(VANDREL_CLI_PATH, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return {WIFSIGNALED(status), WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status), ReadBytes(errPath)};
}

// The real streams: a full device, and a pipe whose reader is gone, with SIGPIPE at its default (the process ends
// by it, quietly, as cat does) and ignored (status 1, quietly).
TEST(CliWriteError, FullDeviceAndClosedPipe)
{
    const TTempDir dir;
    WriteBytes(dir / "a.xml", Doc);
    std::filesystem::create_directory(PathOf(dir / "out"));
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0)
        GTEST_SKIP() << "no /dev/full";
    for (const auto& args : WritingCommands(dir)) {
        const TEnd end = RunWithOutput(args, Utf8(dir.Path()), full, false);
        EXPECT_FALSE(end.Signalled) << ::testing::PrintToString(args);
        EXPECT_EQ(end.Code, 1) << ::testing::PrintToString(args);
        EXPECT_EQ(end.Err, "vandrel-cli: write error: No space left on device\n") << ::testing::PrintToString(args);
        for (const bool ignored : {false, true}) {
            int pipe[2];
            ASSERT_EQ(::pipe(pipe), 0);
            ::close(pipe[0]);
            const TEnd closed = RunWithOutput(args, Utf8(dir.Path()), pipe[1], ignored);
            ::close(pipe[1]);
            const auto label = ::testing::PrintToString(args) + (ignored ? " SIGPIPE ignored" : "");
            EXPECT_EQ(closed.Signalled, !ignored) << label;
            EXPECT_EQ(closed.Code, ignored ? 1 : SIGPIPE) << label;
            EXPECT_EQ(closed.Err, "") << label;
        }
    }
    ::close(full);
}
#endif

} // namespace
