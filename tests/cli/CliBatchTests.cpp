// End-to-end tests of the batch command: its log, its output names, its exit status, and -j N.
#include "BatchCommand.h"
#include "BatchLog.h"
#include "CliMain.h"
#include "CliTestSupport.h"
#include "FileIo.h"
#include "Functions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Output paths in the log are the folder as given, the platform's delimiter, and the name.
const std::string Delim(1, PathDelim);

// Builds a list document with one item per key. There is no white space between the items, so
// removing a duplicate leaves exactly the text Items gives for the remaining keys: {"x", "x", "y"}
// becomes Items({"x", "y"}). The tests compare bytes on that basis. Keys and rootAttributes go in
// unescaped, and rootAttributes needs its own leading space.
std::string Items(const std::vector<std::string>& keys, const std::string& rootAttributes = "")
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<list" + rootAttributes + ">";
    for (const auto& key : keys)
        xml += "<item id=\"" + key + "\"/>";
    return xml + "</list>\n";
}

// The hidden name of an output waiting for the run's end.
bool Hidden(const std::string& name)
{
    return name.starts_with(".vandrel-batch-");
}

// Takes the expected message from the engine itself, so the tests do not fix the parser's wording.
// Carriage returns become line feeds, as in the command's log. The path must be one that fails to
// load, or the expectation inside fails the calling test.
std::string LoadError(const std::string& path)
{
    TDuplicateEngine engine;
    EXPECT_FALSE(engine.LoadFile(path));
    return CrToLf(engine.LastError);
}

// Three inputs share the name a.xml and the output folder already holds one, so the saved names
// must count up: a(1) for in/a.xml, a(2) for in/sub/a.xml, a(3) when in/a.xml is listed again. The
// broken file uses up no number.
TEST(CliBatch, LogsEveryFileAndNeverOverwrites)
{
    const TTempDir dir;
    fs::create_directories(dir.Path() / "in" / "sub");
    fs::create_directories(dir.Path() / "out");
    WriteBytes(dir / "in/a.xml", Items({"x", "x", "y"}));
    WriteBytes(dir / "in/sub/a.xml", Items({"z"}));
    WriteBytes(dir / "in/broken.xml", "<list><item></list>");
    WriteBytes(dir / "out/a.xml", "taken");

    const auto result = RunProgram({"batch", "-n", "/list/item", "-k", "@id", "-d", "out", "in/a.xml", "in/broken.xml",
                                    "in/sub/a.xml", "in/a.xml"},
                                   dir.Path().string());
    // One file that cannot be opened makes the status 1, although the other three turns are saved.
    // The failure is reported in the log on standard output, and standard error stays empty.
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Err, "");
    EXPECT_EQ(result.Out, ">> scanning file: in/a.xml\n"
                          "  1 duplicate node(s) removed\n"
                          "  save file as out" +
                              Delim +
                              "a(1).xml\n"
                              ">> scanning file: in/broken.xml\n"
                              "  open file failed: " +
                              LoadError(dir / "in/broken.xml") +
                              "\n"
                              ">> scanning file: in/sub/a.xml\n"
                              "  0 duplicate node(s) removed\n"
                              "  save file as out" +
                              Delim +
                              "a(2).xml\n"
                              ">> scanning file: in/a.xml\n"
                              "  1 duplicate node(s) removed\n"
                              "  save file as out" +
                              Delim +
                              "a(3).xml\n"
                              "\n DONE! \n\n\n");
    EXPECT_EQ(ListFolder(dir / "out"), (std::vector<std::string>{"a(1).xml", "a(2).xml", "a(3).xml", "a.xml"}));
    // The file that was there first keeps its content, and below, the source still holds both x
    // items: the command writes only to new names.
    EXPECT_EQ(ReadBytes(dir / "out/a.xml"), "taken");
    EXPECT_EQ(ReadBytes(dir / "out/a(1).xml"), Items({"x", "y"}));
    EXPECT_EQ(ReadBytes(dir / "in/a.xml"), Items({"x", "x", "y"}));
}

TEST(CliBatch, SucceedsWhenEveryFileIsSaved)
{
    const TTempDir dir;
    // The keys differ only in letter case, and with -c they count as different, hence 0 removed.
    // The output folder is the input's own, so the name a.xml is taken by the source and the
    // result becomes a(1).xml.
    WriteBytes(dir / "a.xml", Items({"x", "X"}));
    const auto result = RunProgram({"batch", "-n", "item", "-k", "@id", "-c", "-d", ".", "a.xml"}, dir.Path());
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Out, ">> scanning file: a.xml\n  0 duplicate node(s) removed\n  save file as ." + Delim +
                              "a(1).xml\n\n DONE! \n\n\n");
}

// The lines are those of the desktop run's per-file step, with line feeds for the engine's carriage returns.
TEST(CliBatch, LogEqualsTheDesktopRunsLines)
{
    const TTempDir dir;
    fs::create_directories(dir.Path() / "out");
    const std::vector<std::string> files{dir / "a.xml", dir / "bad.xml", dir / "b.xml", dir / "missing.xml"};
    WriteBytes(files[0], Items({"1", "2", "1", "1"}));
    WriteBytes(files[1], "<list><item/><item></list>");
    WriteBytes(files[2], "<list><item/><item/></list>"); // two candidates: the key expression fails
    const TBatchParams params{.NodeXPath = "item", .NodeKeyXPath = "@id[", .Options = {}, .Bindings = {}};

    std::string expected;
    {
        TDuplicateEngine engine;
        TUniqueNameChooser names(dir / "out");
        TRunOutputs outputs(dir / "out");
        for (const auto& file : files)
            for (const auto& line : RunBatchTurn(engine, file, params, names, outputs).Lines)
                expected += CrToLf(line) + "\n";
        EXPECT_TRUE(NameOutputs(outputs, names).empty());
        for (const auto& line : BatchLog::Done())
            expected += line + "\n";
    }
    EXPECT_NE(expected.find("  error occur: Error occur while select node key:"), std::string::npos) << expected;
    fs::remove_all(dir.Path() / "out");
    fs::create_directories(dir.Path() / "out");

    std::vector<std::string> args{"batch", "-n", "item", "-k", "@id[", "-d", dir / "out"};
    args.insert(args.end(), files.begin(), files.end());
    const auto result = RunProgram(args, dir.Path());
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Out, expected);
}

// A mixed list (duplicates, shared names, broken and missing files, XPath failures) run with -j 1 and -j N
// gives the same log, the same files under the same names, and the same status.
TEST(CliBatch, ParallelAndTreeRunsEqualTheSequentialRun)
{
    const TTempDir dir;
    for (const auto* folder : {"in/one", "in/two", "out"})
        fs::create_directories(dir.Path() / folder);
    // 14 paths, 7 names in two folders, listed 40 times over.
    std::vector<std::string> paths;
    for (int p = 0; p < 14; ++p) {
        paths.push_back(std::string(p % 2 ? "in/one/" : "in/two/") + "f" + std::to_string(p / 2) + ".xml");
        if (p % 5 == 3)
            WriteBytes(dir / paths.back(), "<list><item id='1'></list>");
        else if (p % 5 == 4) // the key's prefix is not declared: the key selection fails
            WriteBytes(dir / paths.back(), "<list><item id='1'/><item id='1'/></list>");
        else if (p != 6) // f3 in in/two stays missing
            WriteBytes(dir / paths.back(),
                       Items({std::to_string(p % 3), "9", std::to_string(p % 4)}, " xmlns:x='urn:x'"));
    }
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i)
        files.push_back(paths[i % 14]);
    WriteBytes(dir / "out/f3.xml", "taken");
    WriteBytes(dir / "out/f3(2).xml", "taken");

    // Each job count reads the files once while removing; --no-stream builds each tree, with the same result.
    std::vector<std::pair<std::string, TRunResult>> runs;
    for (const std::string jobs : {"1", "2", "3", "8", "1 --no-stream"}) {
        const std::string out = "out-" + jobs.substr(0, 1) + (jobs.size() > 1 ? "-tree" : "");
        fs::copy(dir.Path() / "out", dir.Path() / out);
        std::vector<std::string> args{"batch",           "-n", "/list/item", "-k", "@id | x:k", "-j",
                                      jobs.substr(0, 1), "-d", out};
        if (jobs.size() > 1)
            args.push_back("--no-stream");
        args.insert(args.end(), files.begin(), files.end());
        auto result = RunProgram(args, dir.Path());
        // The folder's name is the only difference allowed in the log.
        for (auto at = result.Out.find(out + Delim); at != std::string::npos; at = result.Out.find(out + Delim, at))
            result.Out.replace(at, out.size(), "out");
        runs.emplace_back(out, std::move(result));
    }
    const auto& [sequentialOut, sequential] = runs.front();
    EXPECT_EQ(sequential.ExitCode, 1);
    EXPECT_NE(sequential.Out.find("open file failed"), std::string::npos);
    EXPECT_NE(sequential.Out.find("error occur"), std::string::npos);
    EXPECT_NE(sequential.Out.find("save file as out" + Delim + "f3(3).xml"), std::string::npos);
    for (const auto& [out, run] : runs) {
        EXPECT_EQ(run.ExitCode, sequential.ExitCode) << out;
        EXPECT_EQ(run.Out, sequential.Out) << out;
        EXPECT_EQ(run.Err, sequential.Err) << out;
        const auto names = ListFolder(dir / out);
        EXPECT_TRUE(std::none_of(names.begin(), names.end(), Hidden)) << out;
        ASSERT_EQ(names, ListFolder(dir / sequentialOut)) << out;
        for (const auto& name : names)
            EXPECT_EQ(ReadBytes(dir / (out + "/" + name)), ReadBytes(dir / (sequentialOut + "/" + name))) << name;
    }
}

// A log that looks at the output folder whenever the run flushes it (after each turn's lines), and can fail there.
class TWatchedLog : public std::stringbuf
{
public:
    TWatchedLog(std::string folder, int failAt) : FFolder(std::move(folder)), FFailAt(failAt) {}
    std::vector<std::vector<std::string>> Seen; // the folder at each flush

protected:
    int sync() override
    {
        Seen.push_back(ListFolder(FFolder));
        return static_cast<int>(Seen.size()) == FFailAt ? -1 : 0;
    }

private:
    std::string FFolder;
    int FFailAt; // the flush that fails (a full disk under the log), 0: none
};

// Every output is written in its turn but takes its name only once the last turn is done, after one flush of them
// all, under -j 1 and -j N alike; when the log fails midway, the outputs written so far still take their names
// and the log's "save file as" lines are true.
TEST(CliBatch, OutputsTakeTheirNamesAtTheEndOrAtAnError)
{
    const TTempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 9; ++i) {
        files.push_back(Utf8(dir.Path() / ("f" + std::to_string(i % 4) + ".xml")));
        WriteBytes(files.back(), Items({"1", std::to_string(i % 4), "1"}));
    }
    TSelectionArgs args;
    args.NodeXPath = "/list/item";
    args.NodeKeyXPath = "@id";
    for (const int jobs : {1, 3}) {
        for (const int failAt : {0, 4}) {
            SCOPED_TRACE("-j " + std::to_string(jobs) + (failAt ? ", the log fails" : ""));
            const std::string out = dir / ("out-" + std::to_string(jobs) + "-" + std::to_string(failAt));
            const std::string taken = Utf8(PathOf(out) / "f1.xml");
            fs::create_directories(PathOf(out));
            WriteBytes(taken, "taken");
            TWatchedLog log(out, failAt);
            std::ostream logStream(&log);
            logStream.exceptions(std::ios::badbit);
            std::istringstream in;
            std::ostringstream err;
            TCliStreams io{in, logStream, err};
            if (failAt == 0) {
                EXPECT_EQ(RunBatch(args, out, jobs, files, io), ExitSuccess);
                EXPECT_EQ(log.Seen.size(), files.size());
            } else {
                EXPECT_THROW(RunBatch(args, out, jobs, files, io), std::ios::failure);
                EXPECT_EQ(log.Seen.size(), static_cast<size_t>(failAt));
            }
            for (const auto& seen : log.Seen)
                for (const std::string& name : seen)
                    EXPECT_TRUE(name == "f1.xml" || Hidden(name)) << name;

            size_t saved = 0;
            const std::string marker = "  save file as ";
            for (auto at = log.str().find(marker); at != std::string::npos; at = log.str().find(marker, at + 1)) {
                const auto end = log.str().find('\n', at);
                const std::string path = log.str().substr(at + marker.size(), end - at - marker.size());
                const char source = Utf8(PathOf(path).filename())[1]; // f<source>.xml, f<source>(n).xml
                EXPECT_EQ(ReadBytes(path), source == '1' ? Items({"1"}) : Items({"1", std::string(1, source)})) << path;
                ++saved;
            }
            EXPECT_EQ(saved, failAt ? static_cast<size_t>(failAt) : files.size());
            const auto names = ListFolder(out);
            EXPECT_TRUE(std::none_of(names.begin(), names.end(), Hidden)) << ::testing::PrintToString(names);
            EXPECT_GE(names.size(), saved + 1);
            EXPECT_EQ(ReadBytes(taken), "taken");
        }
    }
}

// A hidden output that a killed run left is removed by the next run into the folder; its name is free again.
TEST(CliBatch, AKilledRunsHiddenOutputGoesWithTheNextRun)
{
#ifdef _WIN32
    GTEST_SKIP() << "on Windows a killed run's hidden outputs stay (no flock to tell them from a live run's)";
#endif
    const TTempDir dir;
    fs::create_directories(dir.Path() / "out");
    WriteBytes(dir / "a.xml", Items({"x", "x"}));
    WriteBytes(dir / "out/.vandrel-batch-a.xml", "<list><item id=\"x\"/>"); // cut short by the kill
    const auto result = RunProgram({"batch", "-n", "/list/item", "-k", "@id", "-d", "out", "a.xml"}, dir.Path());
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Out, ">> scanning file: a.xml\n  1 duplicate node(s) removed\n  save file as out" + Delim +
                              "a.xml\n\n DONE! \n\n\n");
    EXPECT_EQ(ListFolder(dir / "out"), std::vector<std::string>{"a.xml"});
    EXPECT_EQ(ReadBytes(dir / "out/a.xml"), Items({"x"}));
}

// The items are in a default namespace, which an unprefixed XPath name does not match, so d:i
// depends on the -N binding. With two jobs, both files must still lose one duplicate, which shows
// that the binding holds for parallel work too.
TEST(CliBatch, ExtraBindingsReachEveryJob)
{
    const TTempDir dir;
    const std::string xml = "<l xmlns='urn:d'><i k='1'/><i k='1'/></l>";
    WriteBytes(dir / "a.xml", xml);
    WriteBytes(dir / "b.xml", xml);
    for (const std::string jobs : {"1", "2"}) {
        // The job count doubles as the output folder's name. Each folder starts empty, so both
        // files keep their plain names.
        fs::create_directories(dir.Path() / jobs);
        const auto result = RunProgram(
            {"batch", "-N", "d=urn:d", "-n", "d:i", "-k", "@k", "-j", jobs, "-d", jobs, "a.xml", "b.xml"}, dir.Path());
        EXPECT_EQ(result.ExitCode, 0) << result.Out;
        EXPECT_EQ(result.Out, ">> scanning file: a.xml\n  1 duplicate node(s) removed\n  save file as " + jobs + Delim +
                                  "a.xml\n>> scanning file: b.xml\n  1 duplicate node(s) removed\n  save file as " +
                                  jobs + Delim + "b.xml\n\n DONE! \n\n\n");
    }
}

// --across: one key set for the run; the log says per file how many nodes an earlier file holds, and -j 3 writes
// what -j 1 writes, byte for byte, log included. scan --across counts what the run removes.
TEST(CliBatch, AcrossFilesLogsWhatEarlierFilesHold)
{
    const TTempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 8; ++i) {
        std::vector<std::string> ids;
        for (int k = 0; k < 30; ++k) // 25 distinct keys, then the first five again
            ids.push_back(std::to_string((i * 13 + k % 25 * 7) % 40));
        files.push_back("f" + std::to_string(i) + ".xml");
        WriteBytes(dir / files.back(), i == 4 ? "<list><item id=\"1\">" : Items(ids));
    }
    const auto run = [&](const std::string& jobs, const std::string& stream) {
        const std::string out = "out" + jobs + stream;
        fs::create_directories(dir.Path() / out);
        std::vector<std::string> args{"batch", "--across", stream, "-n", "/list/item", "-k",
                                      "@id",   "-j",       jobs,   "-d", out};
        args.insert(args.end(), files.begin(), files.end());
        const auto result = RunProgram(args, dir.Path());
        EXPECT_EQ(result.ExitCode, 1) << result.Err; // f4.xml does not load
        std::string outputs;
        for (const auto& name : ListFolder(dir / out))
            outputs += name + ":" + ReadBytes(dir / (out + "/" + name));
        std::string log = result.Out;
        for (size_t at; (at = log.find(out + Delim)) != std::string::npos;)
            log.erase(at, out.size() + 1);
        return std::make_pair(log, outputs);
    };
    const auto sequential = run("1", "--stream");
    EXPECT_EQ(sequential, run("3", "--stream"));
    EXPECT_EQ(sequential, run("3", "--no-stream"));
    const std::string& log = sequential.first;
    EXPECT_NE(log.find(">> scanning file: f0.xml\n  5 duplicate node(s) removed\n  0 of them already in an earlier "
                       "file\n  save file as f0.xml\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(">> scanning file: f1.xml\n  15 duplicate node(s) removed\n  10 of them already in an "
                       "earlier file\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(">> scanning file: f4.xml\n  open file failed: "), std::string::npos) << log;

    // The counts of scan --across are the log's.
    std::vector<std::string> args{"scan", "--across", "--json", "-n", "/list/item", "-k", "@id"};
    args.insert(args.end(), files.begin(), files.end());
    const auto scan = RunProgram(args, dir.Path());
    EXPECT_EQ(scan.ExitCode, 1);
    size_t at = 0;
    for (const std::string& file : files) {
        const size_t logged = log.find(">> scanning file: " + file + "\n", at);
        ASSERT_NE(logged, std::string::npos) << file;
        at = logged + 1;
        const std::string entry = scan.Out.substr(scan.Out.find("{\"file\":\"" + file));
        if (file == "f4.xml") {
            EXPECT_TRUE(entry.starts_with("{\"file\":\"f4.xml\",\"error\":")) << entry;
            continue;
        }
        const auto number = [](const std::string& text, const std::string& after) {
            const size_t from = text.find(after) + after.size();
            return text.substr(from, text.find_first_not_of("0123456789", from) - from);
        };
        const std::string turn = log.substr(logged, log.find(">>", logged + 1) - logged);
        EXPECT_EQ(number(entry, "\"duplicates\":"), number(turn, "\n  ")) << file;
        EXPECT_EQ(number(entry, "\"fromEarlier\":"), number(turn, "removed\n  ")) << file;
        // Which earlier files hold the keys: together, as many as the line says.
        const std::string keptIn = entry.substr(entry.find("\"keptIn\":["), entry.find(']') - entry.find("\"keptIn\""));
        int kept = 0;
        for (size_t nodes = keptIn.find("\"nodes\":"); nodes != std::string::npos;
             nodes = keptIn.find("\"nodes\":", nodes + 1))
            kept += std::stoi(number(keptIn.substr(nodes), "\"nodes\":"));
        EXPECT_EQ(std::to_string(kept), number(turn, "removed\n  ")) << file << ": " << entry;
        EXPECT_EQ(keptIn.find("\"file\":\"" + file + "\""), std::string::npos) << entry; // never the file itself
    }
}

TEST(CliBatch, AcrossKeepsTheFirstOnly)
{
    const TTempDir dir;
    WriteBytes(dir / "a.xml", Items({"1"}));
    const auto result = RunProgram(
        {"batch", "--across", "--keep", "last", "-n", "/list/item", "-k", "@id", "-d", ".", "a.xml"}, dir.Path());
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(result.Err,
              "vandrel-cli: --across keeps the first candidate of each key: it cannot go with --keep last\n");
}

// RunParallelBatch hands every turn over in list order and keeps at most `window` files ahead of the log.
TEST(RunParallelBatch, PrintsInListOrderWithinTheWindow)
{
    const TTempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 60; ++i)
        files.push_back(std::to_string(i));
    for (const int jobs : {1, 2, 4}) {
        const std::size_t window = 3;
        std::atomic<int> started{0};
        std::atomic<int> printedCount{0};
        std::atomic<int> widest{0};
        std::vector<std::string> printed;
        TUniqueNameChooser names(dir.Path().string());
        RunParallelBatch(
            files, jobs, window,
            [&](std::size_t, const std::string& file, TOutputNames&) {
                const int ahead = ++started - printedCount;
                for (int seen = widest; ahead > seen && !widest.compare_exchange_weak(seen, ahead);) {
                }
                std::this_thread::sleep_for(std::chrono::microseconds(std::stoi(file) % 5 * 200));
                TTurnOutcome outcome;
                outcome.Message = "no " + file;
                return TBatchTurn{outcome, TurnLines(file, outcome)};
            },
            names,
            [&](const std::string& source, const TBatchTurn& turn) {
                EXPECT_EQ(turn.Lines,
                          (std::vector<std::string>{BatchLog::Scanning(source), BatchLog::OpenFailed("no " + source)}));
                printed.push_back(source);
                ++printedCount;
            });
        EXPECT_EQ(printed, files) << jobs;
        EXPECT_LE(widest, static_cast<int>(window)) << jobs;
    }
}

TEST(RunParallelBatch, RethrowsAFailureInItsTurn)
{
    const TTempDir dir;
    const std::vector<std::string> files{"0", "1", "2", "3", "4", "5"};
    std::vector<std::string> printed;
    TUniqueNameChooser names(dir.Path().string());
    const auto prepare = [](std::size_t, const std::string& file, TOutputNames&) {
        if (file == "3")
            throw std::runtime_error("no memory for " + file);
        return TBatchTurn{};
    };
    EXPECT_THROW(RunParallelBatch(files, 2, 4, prepare, names,
                                  [&](const std::string& source, const auto&) { printed.push_back(source); }),
                 std::runtime_error);
    EXPECT_EQ(printed, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_THROW(RunParallelBatch(files, 2, 2, prepare, names,
                                  [](const std::string&, const auto&) { throw std::logic_error("disk"); }),
                 std::logic_error);
}

} // namespace

namespace {

// scan and batch take their files from a list as well: lines (CR LF too) or NUL-separated names, "-" for
// standard input; scan --json prints one object a line.
TEST(CliFileLists, FilesFromAListAndJsonLines)
{
    const TTempDir dir;
    WriteBytes(dir / "a.xml", "<l><i k='1'/><i k='1'/></l>");
    WriteBytes(dir / "b c.xml", "<l><i k='1'/><i k='2'/></l>");
    // CR LF and LF endings are mixed, with an empty line between; the empty line must not count as
    // a file name.
    WriteBytes(dir / "lines.txt", "a.xml\r\n\r\nb c.xml\n");
    // The explicit length keeps the embedded NULs: 7 + 1 bytes for the first name and 5 + 1 for
    // the second make 14. Without it the string would end at the first NUL.
    WriteBytes(dir / "names0.txt", std::string("b c.xml\0a.xml\0", 14)); // "nul.txt" is a device on Windows
    // In is the text given on standard input. For a.xml scan reports 2, counting both equal nodes,
    // while batch removes 1, since one of them stays. Status 1 stands for a file or expression
    // that failed, 2 for a list that is missing or empty. Files named as arguments come before
    // those from the list.
    const struct
    {
        std::vector<std::string> Args;
        std::string In;
        int ExitCode;
        std::string Out;
    } rows[] = {
        {{"scan", "-n", "/l/i", "-k", "@k", "--files-from", "lines.txt"}, "", 0, "2\ta.xml\n0\tb c.xml\n"},
        {{"scan", "-n", "/l/i", "-k", "@k", "-0", "--files-from", "names0.txt"}, "", 0, "0\tb c.xml\n2\ta.xml\n"},
        {{"scan", "-n", "/l/i", "-k", "@k", "--files-from", "-", "a.xml"}, "b c.xml\n", 0, "2\ta.xml\n0\tb c.xml\n"},
        {{"scan", "-n", "/l/i", "-k", "@k", "--json", "a.xml", "missing \"x\".xml"},
         "",
         1,
         "{\"file\":\"a.xml\",\"duplicates\":2}\n{\"file\":\"missing \\\"x\\\".xml\",\"error\":\"The file does not "
         "exist\"}\n"},
        {{"scan", "-n", "/l/i[", "--json", "a.xml"}, "", 1, "{\"file\":\"a.xml\",\"error\":\"Invalid expression\"}\n"},
        {{"scan", "-n", "/l/i", "--files-from", "none.txt"}, "", 2, ""},
        {{"scan", "-n", "/l/i", "--files-from", "-"}, "", 2, ""},
        {{"batch", "-n", "/l/i", "-k", "@k", "-d", "out", "--files-from", "-"},
         "a.xml\n",
         0,
         ">> scanning file: a.xml\n  1 duplicate node(s) removed\n  save file as out" + Delim +
             "a.xml\n\n DONE! \n\n\n"},
    };
    for (const auto& row : rows) {
        // An a.xml saved by an earlier row would turn a later batch row's output into a(1).xml.
        fs::remove_all(dir.Path() / "out");
        fs::create_directories(dir.Path() / "out");
        const auto result = RunProgram(row.Args, dir.Path().string(), row.In);
        EXPECT_EQ(result.ExitCode, row.ExitCode) << ::testing::PrintToString(row.Args) << result.Err;
        EXPECT_EQ(result.Out, row.Out) << ::testing::PrintToString(row.Args);
    }
}

// The recipe of docs/cli.md that spreads a batch over machines with GNU parallel, on local logins only.
TEST(CliFileLists, GnuParallelRecipeOnLocalLogins)
{
    if (std::system("command -v parallel >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "GNU parallel is not installed";
    const TTempDir dir;
    std::string list;
    for (int i = 0; i < 7; ++i) {
        const std::string name = "f" + std::to_string(i) + ".xml";
        // The middle key alternates: even files have 1, 0, 1 and lose one item, odd files have 1,
        // 1, 1 and lose two.
        WriteBytes(dir / name, "<l><i k='1'/><i k='" + std::to_string(i % 2) + "'/><i k='1'/></l>");
        list += name + "\n";
    }
    WriteBytes(dir / "list.txt", list);
    // The number before the slash is the CPU count parallel assumes for that login, so the work is
    // split between two logins that are both this machine.
    WriteBytes(dir / "logins", "2/:\n1/:\n"); // ":" is this machine, without ssh
    fs::create_directories(dir.Path() / "out");
    // With --pipe -N 2 each batch process reads two names from its standard input, so 7 names make
    // four runs, the last with one. --keep-order prints their logs in list order, which the
    // comparison below needs. The runs share the folder out, but the names are all different, so
    // no numbering arises.
    const std::string command =
        "cd '" + dir.Path().string() + "' && parallel --will-cite --sshloginfile logins --pipe -N 2 --keep-order '" +
        VANDREL_CLI_PATH + "' batch -n /l/i -k @k -d out --files-from - < list.txt > log.txt 2> err.txt";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadBytes(dir / "err.txt");
    std::string scanned;
    const std::string log = ReadBytes(dir / "log.txt");
    for (size_t at = log.find(">> scanning file: "); at != std::string::npos;
         at = log.find(">> scanning file: ", at + 1))
        scanned += log.substr(at + 18, log.find('\n', at) - at - 18) + "\n";
    EXPECT_EQ(scanned, list) << log;
    for (int i = 0; i < 7; ++i) {
        const std::string name = "f" + std::to_string(i) + ".xml";
        // Each file is also handled alone by the remove command, whose standard output must equal
        // the batch result byte for byte.
        const auto alone = RunProgram({"remove", "-n", "/l/i", "-k", "@k", name}, dir.Path().string());
        EXPECT_EQ(ReadBytes(dir / ("out/" + name)), alone.Out) << name;
    }
}

} // namespace
