#include "BatchLog.h"
#include "BatchTurn.h"
#include "FileIo.h"
#include "Functions.h"
#include "RemoverUnit.h"
#include "TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const TBatchParams Params{"/r/i", "@k", {}, {}};

std::vector<std::string> Turn(TDuplicateEngine& engine, const std::string& source, TUniqueNameChooser& names,
                              TRunOutputs& outputs)
{
    return RunBatchTurn(engine, source, Params, names, outputs).Lines;
}

size_t EntriesIn(const std::string& folder)
{
    // The empty braces make the end iterator. Subfolders count as entries, but their contents do
    // not.
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

} // namespace

TEST(BatchFile, LogLinesAndNamesOfOneTurn)
{
    TScratchDir in, out;
    const std::string source = in.Write("a.xml", "<r><i k='X'/><i k='X'/><i k='Y'/></r>");
    out.Write("a.xml", "taken");
    TDuplicateEngine engine;
    TUniqueNameChooser names(out.Path());
    TRunOutputs outputs(out.Path());
    EXPECT_EQ(Turn(engine, source, names, outputs),
              (std::vector<std::string>{">> scanning file: " + source, "  1 duplicate node(s) removed",
                                        "  save file as " + out.File("a(1).xml")}));
    EXPECT_EQ(Turn(engine, source, names, outputs).back(), "  save file as " + out.File("a(2).xml"));
    EXPECT_EQ(ReadAll(out.File("a.xml")), "taken");
}

TEST(BatchFile, FaultsGiveTheirLineAndLeaveNoPartialFile)
{
    TScratchDir in, out;
    TDuplicateEngine engine;
    TUniqueNameChooser names(out.Path());
    TRunOutputs outputs(out.Path());

    const std::string truncated = in.Write("cut.xml", "<r><i k='X'/><i k=");
    EXPECT_EQ(Turn(engine, truncated, names, outputs)[1].rfind("  open file failed: ", 0), 0u);

    const std::string missing = in.File("gone.xml");
    EXPECT_EQ(Turn(engine, missing, names, outputs)[1], "  open file failed: The file does not exist\r\nLine: 0\r\n");

#ifdef _WIN32
    // No FIFOs or mode bits on Windows: a device name stands for the special files.
    EXPECT_EQ(Turn(engine, "\\\\.\\NUL", names, outputs)[1].rfind("  open file failed: ", 0), 0u);
#else
    const std::string fifo = in.File("pipe.xml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Turn(engine, fifo, names, outputs)[1].rfind("  open file failed: ", 0), 0u);

    const std::string device = in.File("zero.xml");
    std::filesystem::create_symlink("/dev/zero", device);
    EXPECT_EQ(Turn(engine, device, names, outputs)[1].rfind("  open file failed: ", 0), 0u);

    const std::string locked = in.Write("locked.xml", "<r/>");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    if (::geteuid() != 0) { // permissions do not stop root
        EXPECT_EQ(Turn(engine, locked, names, outputs)[1].rfind("  open file failed: ", 0), 0u);
    }
#endif

    const std::string badKey = in.Write("k.xml", "<r><i/><i/></r>");
    TBatchParams params = Params;
    params.NodeKeyXPath = "@k[";
    EXPECT_EQ(RunBatchTurn(engine, badKey, params, names, outputs)
                  .Lines[1]
                  .rfind("  error occur: Error occur while select", 0),
              0u);

    // A folder holding the output name: the save fails with its line, and nothing else is written.
    const std::string good = in.Write("d.xml", "<r><i k='X'/></r>");
    std::filesystem::create_directory(out.File("d.xml"));
    const auto lines = Turn(engine, good, names, outputs);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("  save file failed: ", 0), 0u) << lines[1];
    EXPECT_EQ(EntriesIn(out.Path()), 1u);
}

// A stop during the stream's reading or the tree's walk ends the turn with TStopped, which no failure line takes
// for a failed file, and writes nothing.
TEST(BatchFile, StopsEndTheTurnWithoutOutput)
{
    TScratchDir in, out;
    const std::string xml = "<r><i k='X'/><i k='X'/><i k='Y'/></r>";
    const std::string source = in.Write("a.xml", xml);
    const struct
    {
        const char* Key;
        bool MayStream, StopReading, StopWalk;
    } rows[] = {
        {"@k", true, true, false}, {"@k", false, false, true}, {"preceding-sibling::i[1]/@k", true, false, true}};
    for (const auto& row : rows) {
        TBatchParams params = Params;
        params.NodeKeyXPath = row.Key;
        params.MayStream = row.MayStream;
        params.ReadProgress = [&row](long long, long long) { return !row.StopReading; };
        TDuplicateEngine engine;
        engine.WalkProgress = [&row](int, int) { return !row.StopWalk; };
        TUniqueNameChooser names(out.Path());
        {
            TRunOutputs outputs(out.Path());
            EXPECT_THROW(RunBatchTurn(engine, source, params, names, outputs), TStopped) << row.Key;
        }
        EXPECT_EQ(EntriesIn(out.Path()), 0u) << row.Key;
        EXPECT_EQ(ReadAll(source), xml);
    }
}

TEST(BatchFile, UnwritableFolderFailsTheSave)
{
    TScratchDir in;
    const std::string good = in.Write("a.xml", "<r/>");
    TDuplicateEngine engine;
    TUniqueNameChooser names("/nonexistent-output-folder");
    TRunOutputs outputs("/nonexistent-output-folder");
    const auto lines = Turn(engine, good, names, outputs);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("  save file failed: ", 0), 0u);
}

TEST(BatchFile, FreshEngineEqualsAReusedOne)
{
    TScratchDir in, reused, fresh;
    const std::string source =
        in.Write("a.xml", "<?xml version='1.0' encoding='ISO-8859-1'?><r><i k='\xE4'/><i k='\xC4'/></r>");
    TDuplicateEngine engine;
    engine.AddNamespaceBinding("r", "urn:other"); // a turn's bindings are its parameters', whatever came before
    engine.SetOptions({.CaseSensitive = true, .IgnoreSpace = false});
    TUniqueNameChooser names1(reused.Path()), names2(fresh.Path());
    TRunOutputs outputs1(reused.Path()), outputs2(fresh.Path());
    const auto one = RunBatchTurn(engine, source, Params, names1, outputs1);
    TDuplicateEngine other;
    const auto two = RunBatchTurn(other, source, Params, names2, outputs2);
    NameOutputs(outputs1, names1);
    NameOutputs(outputs2, names2);
    EXPECT_EQ(one.Lines[1], two.Lines[1]);
    EXPECT_EQ(one.Outcome.Removed, 1);
    EXPECT_EQ(ReadAll(reused.File("a.xml")), ReadAll(fresh.File("a.xml")));
}

// The outcome value says what the log lines say; statuses are computed from it, never from the text.
TEST(BatchFile, OutcomeValueMatchesTheLines)
{
    TScratchDir in, out;
    std::filesystem::create_directory(out.File("folder.xml"));
    struct TCase
    {
        const char* Name;
        std::string Bytes; // empty: no such file
        std::string Key;
        TTurnResult Result;
        int Removed;
        std::string Output; // relative to out
    };
    const TCase cases[] = {
        {"saved.xml", "<r><i k='X'/><i k='X'/><i k='Y'/></r>", "@k", TTurnResult::Saved, 1, "saved.xml"},
        {"again.xml", "<r/>", "@k", TTurnResult::Saved, 0, "again.xml"},
        {"missing.xml", "", "@k", TTurnResult::LoadFailed, 0, ""},
        {"cut.xml", "<r><i", "@k", TTurnResult::LoadFailed, 0, ""},
        {"key.xml", "<r><i/><i/></r>", "@k[", TTurnResult::Error, 0, ""},
        {"folder.xml", "<r><i k='X'/><i k='X'/></r>", "@k", TTurnResult::SaveFailed, 1, ""},
    };
    TUniqueNameChooser names(out.Path());
    TRunOutputs outputs(out.Path());
    TDuplicateEngine engine;
    for (const auto& c : cases) {
        const std::string source = c.Bytes.empty() ? in.File(c.Name) : in.Write(c.Name, c.Bytes);
        TBatchParams params = Params;
        params.NodeKeyXPath = c.Key;
        const TBatchTurn turn = RunBatchTurn(engine, source, params, names, outputs);
        EXPECT_EQ(turn.Outcome.Result, c.Result) << c.Name;
        EXPECT_EQ(turn.Outcome.Removed, c.Removed) << c.Name;
        EXPECT_EQ(turn.Outcome.OutputPath, c.Output.empty() ? "" : out.File(c.Output)) << c.Name;
        EXPECT_EQ(turn.Lines, TurnLines(source, turn.Outcome)) << c.Name;
        EXPECT_EQ(turn.Lines.back().starts_with("  save file as "), c.Result == TTurnResult::Saved) << c.Name;
    }
}

// A run's outputs take their names when it ends, after one flush of them all: until then the folder shows none
// of them. A name another program takes meanwhile gives way to the next one the run has not handed out.
TEST(BatchFile, OutputsTakeTheirNamesWhenTheRunEnds)
{
    TScratchDir in, out;
    const std::string source = in.Write("a.xml", "<r><i k='X'/><i k='X'/><i k='Y'/></r>");
    const std::string other = in.Write("b.xml", "<r><i k='Z'/></r>");
    out.Write("a.xml", "taken");
    TUniqueNameChooser names(out.Path());
    TRunOutputs outputs(out.Path());
    TDuplicateEngine engine;
    std::vector<std::string> logged;
    for (const bool mayStream : {true, false}) { // read once while removing, and through the tree
        TBatchParams params = Params;
        params.MayStream = mayStream;
        for (const std::string& file : {source, other})
            logged.push_back(RunBatchTurn(engine, file, params, names, outputs).Lines.back());
    }
    EXPECT_EQ(logged, (std::vector<std::string>{
                          BatchLog::SavedAs(out.File("a(1).xml")), BatchLog::SavedAs(out.File("b.xml")),
                          BatchLog::SavedAs(out.File("a(2).xml")), BatchLog::SavedAs(out.File("b(1).xml"))}));
    const auto visible = [&] {
        std::vector<std::string> files;
        for (const std::string& name : FolderEntries(out.Path()))
            if (!name.starts_with(".vandrel-batch-"))
                files.push_back(name);
        std::sort(files.begin(), files.end());
        return files;
    };
    EXPECT_EQ(visible(), std::vector<std::string>{"a.xml"});
    EXPECT_EQ(FolderEntries(out.Path()).size(), 5u);

    out.Write("b.xml", "theirs");               // another program, after the turn
    std::vector<std::vector<std::string>> seen; // the folder at the flushes
    outputs.OnStep = [&](TRunOutputs::TStep step, const std::string&) {
        if (step != TRunOutputs::TStep::Named)
            seen.push_back(visible());
    };
    const auto changes = NameOutputs(outputs, names);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].LoggedPath, out.File("b.xml"));
    EXPECT_EQ(changes[0].Outcome.Result, TTurnResult::Saved);
    EXPECT_EQ(changes[0].Outcome.OutputPath, out.File("b(2).xml"));
    EXPECT_EQ(changes[0].Line, "  name taken meanwhile: " + out.File("b.xml") + ", saved as " + out.File("b(2).xml"));
    const std::vector<std::string> all{"a(1).xml", "a(2).xml", "a.xml", "b(1).xml", "b(2).xml", "b.xml"};
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"a.xml", "b.xml"}, all}));
    EXPECT_EQ(FolderEntries(out.Path()).size(), all.size()); // nothing hidden is left
    EXPECT_EQ(ReadAll(out.File("a.xml")), "taken");
    EXPECT_EQ(ReadAll(out.File("b.xml")), "theirs");
    EXPECT_EQ(ReadAll(out.File("a(1).xml")), "<r><i k='X'/><i k='Y'/></r>");
    EXPECT_EQ(ReadAll(out.File("a(2).xml")), ReadAll(out.File("a(1).xml")));
    EXPECT_EQ(ReadAll(out.File("b(2).xml")), "<r><i k='Z'/></r>");
    EXPECT_EQ(ReadAll(out.File("b(1).xml")), ReadAll(out.File("b(2).xml")));
}

TEST(BatchLogLines, ClosingLines)
{
    EXPECT_EQ(BatchLog::Done(), (std::vector<std::string>{"", " DONE! ", "", ""}));
    EXPECT_EQ(BatchLog::Stopped(), (std::vector<std::string>{"", " STOPPED! ", "", ""}));
    EXPECT_EQ(BatchLog::Removed(0), "  0 duplicate node(s) removed");
}
