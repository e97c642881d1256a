// Ctrl+C and SIGTERM stop a run at its next candidate, piece or file: the signal's status, the input as it was,
// and nothing left where the output would have gone.
#include "CliTestSupport.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

const std::string Doc = "<r><i k='1'/><i k='2'/><i k='1'/></r>";

// Every step a command stops at when the run was asked to stop before it: the streamed and the tree's removal,
// standard input's copy, the report, the scan, and a batch run sequential and parallel, each file alone and across
// files.
TEST(CliStop, EveryCommandStopsWithTheSignalsStatus)
{
    TTempDir dir;
    const std::string in = dir / "in.xml";
    const std::string out = dir / "out";
    WriteBytes(in, Doc);
    std::filesystem::create_directory(PathOf(out));
    const std::vector<std::string> select{"-n", "/r/i", "-k", "@k"};
    const auto command = [&](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), select.begin(), select.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const struct
    {
        std::vector<std::string> Args;
        int Signal;
        int ExitCode;
    } rows[] = {
        {command({"remove"}, {"-o", in, in}), SIGINT, 130},
        {command({"remove"}, {"-o", in, in}), SIGTERM, 143},
        {command({"remove", "--no-stream"}, {"-o", in, in}), SIGINT, 130},
        {command({"remove"}, {"-o", in, "-"}), SIGINT, 130},
        {command({"report"}, {in}), SIGINT, 130},
        {command({"scan"}, {in, in}), SIGINT, 130},
        {command({"batch"}, {"-d", out, in, in}), SIGINT, 130},
        {command({"batch"}, {"-j", "2", "-d", out, in, in}), SIGTERM, 143},
        {command({"scan", "--across"}, {in, in}), SIGINT, 130},
        {command({"batch", "--across"}, {"-j", "2", "-d", out, in, in}), SIGINT, 130},
    };
    for (const auto& row : rows) {
        const auto label = ::testing::PrintToString(row.Args);
        const std::atomic<int> stop{row.Signal};
        const auto result = RunInProcess(row.Args, Doc, &stop);
        EXPECT_EQ(result.ExitCode, row.ExitCode) << label;
        EXPECT_EQ(result.Out, "") << label;
        EXPECT_EQ(result.Err, "vandrel-cli: stopped\n") << label;
        EXPECT_EQ(ReadBytes(in), Doc) << label;
        EXPECT_EQ(ListFolder(Utf8(dir.Path())), (std::vector<std::string>{"in.xml", "out"})) << label;
        EXPECT_EQ(ListFolder(out), std::vector<std::string>{}) << label;
    }
    // paths has no step to stop at: it ends, and its status still says that the run was stopped.
    const std::atomic<int> interrupt{SIGINT};
    const auto paths = RunInProcess({"paths", in}, "", &interrupt);
    EXPECT_EQ(paths.ExitCode, 130);
    EXPECT_EQ(paths.Out, "/r/i\n");
    EXPECT_EQ(paths.Err, "vandrel-cli: stopped\n");
    // Without a signal the same commands run as ever.
    const std::atomic<int> none{0};
    EXPECT_EQ(RunInProcess(command({"remove"}, {in}), "", &none).Out, "<r><i k='1'/><i k='2'/></r>");
}

#ifndef _WIN32
// The program itself, signalled in the middle of a walk whose key scans the document: each key counts the
// candidates before it, so the walk takes seconds, and the signal comes once it has had half a second of processor
// time.
TEST(CliStop, ASignalStopsTheProgramInTheMiddleOfAWalk)
{
    TTempDir dir;
    std::string xml = "<r>";
    for (int i = 0; i < 40000; ++i)
        xml += "<i/>";
    xml += "</r>";
    WriteBytes(dir / "in.xml", xml);
    std::filesystem::create_directory(dir.Path() / "out");
    const std::vector<std::string> select{"-n", "//i", "-k", "count(preceding::i)"};
    const auto command = [&](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), select.begin(), select.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const struct
    {
        std::vector<std::string> Args;
        int Signal;
        int ExitCode;
    } rows[] = {
        {command({"remove"}, {"-o", "in.xml", "in.xml"}), SIGINT, 130},
        {command({"report"}, {"in.xml"}), SIGTERM, 143},
        {command({"scan"}, {"in.xml", "in.xml"}), SIGINT, 130},
        {command({"batch"}, {"-j", "2", "-d", "out", "in.xml", "in.xml"}), SIGINT, 130},
        // The second file waits for the first one's keys: the stop reaches both.
        {command({"batch", "--across"}, {"-j", "2", "-d", "out", "in.xml", "in.xml"}), SIGTERM, 143},
        {command({"scan", "--across"}, {"in.xml", "in.xml"}), SIGINT, 130},
    };
    for (const auto& row : rows) {
        const auto label = ::testing::PrintToString(row.Args);
        TStartedProgram program(row.Args, Utf8(dir.Path()));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (program.Running() && program.RunTime() < 0.5 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(program.Running()) << label << " ended before the signal: " << program.Wait().Err;
        program.Signal(row.Signal);
        const TRunResult result = program.Wait();
        EXPECT_EQ(result.ExitCode, row.ExitCode) << label;
        EXPECT_EQ(result.Out, "") << label;
        EXPECT_EQ(result.Err, "vandrel-cli: stopped\n") << label;
        EXPECT_EQ(ReadBytes(dir / "in.xml"), xml) << label;
        EXPECT_EQ(ListFolder(Utf8(dir.Path())), (std::vector<std::string>{"in.xml", "out"})) << label;
        EXPECT_EQ(ListFolder(dir / "out"), std::vector<std::string>{}) << label;
    }
}
#endif

} // namespace
