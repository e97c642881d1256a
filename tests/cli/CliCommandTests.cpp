// End-to-end tests of remove, report, scan, paths and keys: the built binary, its streams and exit status.
#include "CliTestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

// Runs the program in a temporary folder on small XML files and compares what it prints, returns
// and leaves on disk. Tests on the CliCommand fixture start with catalog.xml in place and mostly
// go through ExpectRun, which compares status and both streams at once. Two parameterised suites
// give each row a folder of its own: bad command lines end in status 2, failing documents and
// XPaths in status 1. Table tests further down share one folder between rows. Some runs write over
// the file they read, so the order of runs inside those tests matters.
constexpr const char* CatalogXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<catalog>
  <item id="a">one</item>
  <item id="b">two</item>
  <item id="A">three</item>
  <item id="c">four</item>
  <item id="b">five</item>
</catalog>
)";

// CatalogXml after removal by @id. Keys compare without regard to case by default, so "A" goes as
// a duplicate of "a", and the second "b" goes too, which makes the 2 in the messages. The first
// node of each key stays where it was.
constexpr const char* CleanedCatalogXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<catalog>
  <item id="a">one</item>
  <item id="b">two</item>
  <item id="c">four</item>
</catalog>
)";

// Report output is grouped by key rather than kept in document order: a and A (first and third
// items) come before the two b's (second and fifth). "c" has no partner and is left out, so four
// nodes are listed.
constexpr const char* CatalogReport = R"(<catalog>
  <item id="a">one</item>
  <item id="A">three</item>
  <item id="b">two</item>
  <item id="b">five</item>
</catalog>
)";

class CliCommand : public ::testing::Test
{
protected:
    // Runs before each test of the fixture, so a test may overwrite catalog.xml without disturbing
    // the next one.
    void SetUp() override { WriteBytes(Dir / "catalog.xml", CatalogXml); }

    // The program works inside Dir, so tests pass bare file names and expect the same bare names
    // back in messages.
    TRunResult Run(const std::vector<std::string>& args, const std::string& stdinBytes = {}) const
    {
        return RunProgram(args, Dir.Path().string(), stdinBytes);
    }

    TTempDir Dir;
};

// Uses EXPECT rather than ASSERT so that one failing run shows all its mismatches together. The
// streams must match exactly: an additional warning on standard error fails the test.
void ExpectRun(const TRunResult& result, int exitCode, const std::string& out, const std::string& err)
{
    EXPECT_EQ(result.ExitCode, exitCode);
    EXPECT_EQ(result.Out, out);
    EXPECT_EQ(result.Err, err);
}

TEST_F(CliCommand, RemoveWritesTheCleanedDocumentToStandardOutput)
{
    const std::vector<std::string> common{"remove", "-n", "/catalog/item", "-k", "@id"};
    // Leaving out -o and giving "-o -" must behave the same, with the document on standard output
    // and the count kept apart on standard error.
    for (const auto& extra : std::vector<std::vector<std::string>>{{"catalog.xml"}, {"-o", "-", "catalog.xml"}}) {
        auto args = common;
        args.insert(args.end(), extra.begin(), extra.end());
        ExpectRun(Run(args), 0, CleanedCatalogXml, "2 duplicate nodes removed.\n");
    }
    // Writing to standard output must leave the input file as it was.
    EXPECT_EQ(ReadBytes(Dir / "catalog.xml"), CatalogXml);
}

TEST_F(CliCommand, RemoveReadsStandardInput)
{
    ExpectRun(Run({"remove", "-n", "item", "-k", "@id", "-"}, CatalogXml), 0, CleanedCatalogXml,
              "2 duplicate nodes removed.\n");
    // Read once into a temporary file, standard input streams like a file, and nothing of it is left behind.
    ExpectRun(Run({"remove", "--stream", "-n", "item", "-k", "@id", "-"}, CatalogXml), 0, CleanedCatalogXml,
              "2 duplicate nodes removed.\n");
    ExpectRun(Run({"scan", "-n", "item", "-k", "@id", "-"}, CatalogXml), 0, "4\t-\n", "");
}

#ifndef _WIN32
// Inputs that cannot be read twice (a named pipe, a process substitution) are read once, by every command.
TEST_F(CliCommand, NamedPipesAreReadOnce)
{
    const auto fifo = Dir / "pipe.xml";
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"remove", "-n", "item", "-k", "@id", "pipe.xml"},
          std::vector<std::string>{"remove", "--no-stream", "-n", "item", "-k", "@id", "pipe.xml"}}) {
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << CatalogXml; });
        const TRunResult result = Run(command);
        writer.join();
        ExpectRun(result, 0, CleanedCatalogXml, "2 duplicate nodes removed.\n");
        std::filesystem::remove(fifo);
    }
}
#endif

TEST_F(CliCommand, RemoveOverItsInputReplacesItAndLeavesNothingElse)
{
    ExpectRun(Run({"remove", "-n", "item", "-k", "@id", "-o", "catalog.xml", "catalog.xml"}), 0, "",
              "2 duplicate nodes removed.\n");
    EXPECT_EQ(ReadBytes(Dir / "catalog.xml"), CleanedCatalogXml);
    // The folder must hold catalog.xml alone, so a working file left beside the target would fail
    // here.
    EXPECT_EQ(ListFolder(Dir.Path().string()), std::vector<std::string>{"catalog.xml"});
}

TEST_F(CliCommand, FailedRemoveLeavesNoOutputFile)
{
    // The key "@" is invalid in both rounds. "item[" adds a bad candidate path, while
    // "/catalog/item" is valid, so there the failure comes from the key, after candidates have
    // been found.
    for (const auto& nodes : {"item[", "/catalog/item"}) {
        const auto result = Run({"remove", "-n", nodes, "-k", "@", "-o", "out.xml", "catalog.xml"});
        EXPECT_EQ(result.ExitCode, 1) << nodes;
        EXPECT_EQ(ListFolder(Dir.Path().string()), std::vector<std::string>{"catalog.xml"}) << nodes;
    }
    // Here the XPaths are fine and the output's folder does not exist. The run must fail without
    // creating that folder.
    EXPECT_EQ(Run({"remove", "-n", "item", "-k", ".", "-o", "missing/out.xml", "catalog.xml"}).ExitCode, 1);
    EXPECT_EQ(ListFolder(Dir.Path().string()), std::vector<std::string>{"catalog.xml"});
}

// The comparison options, on keys "Ab", " ab ", "ab" and "AB".
TEST_F(CliCommand, RemoveHonoursCaseAndTrimOptions)
{
    WriteBytes(Dir / "keys.xml", "<list><p><k>Ab</k></p><p><k> ab </k></p><p><k>ab</k></p><p><k>AB</k></p></list>");
    // By default Ab, ab and AB are one key and " ab " is another because its spaces count: 2
    // removed. With -c all four differ: 0. With trimming alone all four agree: 3. With both, only
    // " ab " and "ab" agree: 1. The long and short spellings of the options are mixed on purpose
    // to cover both.
    const struct
    {
        std::vector<std::string> Flags;
        const char* Err;
    } rows[] = {
        {{}, "2 duplicate nodes removed.\n"},
        {{"-c"}, "0 duplicate nodes removed.\n"},
        {{"--trim"}, "3 duplicate nodes removed.\n"},
        {{"--case-sensitive", "-t"}, "1 duplicate nodes removed.\n"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args{"remove", "-n", "p", "--key", "k", "keys.xml"};
        // Options belong to the subcommand, so they go in right after "remove" at index 0. An
        // empty Flags inserts nothing and tests the defaults.
        args.insert(args.begin() + 1, row.Flags.begin(), row.Flags.end());
        const auto result = Run(args);
        EXPECT_EQ(result.ExitCode, 0);
        EXPECT_EQ(result.Err, row.Err) << ::testing::PrintToString(row.Flags);
    }
}

// Builds the bytes of a little-endian UTF-16 file: the byte order mark FF FE, then each code unit
// with its low byte first. For example, U+00E9 becomes E9 00. Working on code units means a
// surrogate pair would come out as two units in order.
std::string Utf16Le(const std::u16string& text)
{
    std::string bytes = "\xFF\xFE";
    for (const char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// The output is written in the encoding that the document declares, characters outside ASCII included.
TEST_F(CliCommand, RemoveKeepsTheDeclaredEncoding)
{
    // Each Output is its Input less one repeated node, with the declaration and line breaks
    // untouched. Input and Output are std::string because UTF-16 text holds zero bytes, which
    // would cut a C string short.
    const struct
    {
        const char* Name;
        std::string Input;
        std::string Output;
    } rows[] = {
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<l><i>\xE9</i><i>\xE9</i><i>\xE8</i></l>\n",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<l><i>\xE9</i><i>\xE8</i></l>\n"},
        {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<l><i>\x80</i><i>\x80</i></l>\n",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<l><i>\x80</i></l>\n"},
        {"UTF-16", Utf16Le(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<l><i>\u00E9</i><i>\u00E9</i></l>\n"),
         Utf16Le(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<l><i>\u00E9</i></l>\n")},
    };
    for (const auto& row : rows) {
        WriteBytes(Dir / "enc.xml", row.Input);
        // Standard output comes first because the next run replaces enc.xml. In the opposite order
        // this run would find the duplicate already gone and report 0.
        ExpectRun(Run({"remove", "-n", "i", "-k", ".", "enc.xml"}), 0, row.Output, "1 duplicate nodes removed.\n");
        ExpectRun(Run({"remove", "-n", "i", "-k", ".", "-o", "enc.xml", "enc.xml"}), 0, "",
                  "1 duplicate nodes removed.\n");
        EXPECT_EQ(ReadBytes(Dir / "enc.xml"), row.Output) << row.Name;
    }
}

TEST_F(CliCommand, ReportPrintsTheDuplicatesAndTheirCount)
{
    ExpectRun(Run({"report", "-n", "item", "-k", "@id", "catalog.xml"}), 0, CatalogReport,
              "4 duplicate nodes found.\n");
    // With -c, "a" and "A" are separate keys and only the two b's remain. The report also has to
    // come out alike from standard input.
    ExpectRun(Run({"report", "-n", "item", "-k", "@id", "-c", "-"}, CatalogXml), 0,
              "<catalog>\n  <item id=\"b\">two</item>\n  <item id=\"b\">five</item>\n</catalog>\n",
              "2 duplicate nodes found.\n");
    // No -k is given, and the item texts "one" to "five" all differ, so nothing is found. The
    // output is then empty, without even a root element.
    ExpectRun(Run({"report", "-n", "item", "catalog.xml"}), 0, "", "0 duplicate nodes found.\n");
}

TEST_F(CliCommand, ScanPrintsOneRowPerFileInOrder)
{
    WriteBytes(Dir / "single.xml", "<catalog><item id='a'/></catalog>");
    WriteBytes(Dir / "broken.xml", "<catalog><item></catalog>");
    // A file that fails gets an Error row in its place and the scan goes on, but the final status
    // is 1. catalog.xml is named twice and gets two rows, so repeated names are not merged.
    const auto result = Run(
        {"scan", "-n", "item", "-k", "@id", "catalog.xml", "broken.xml", "single.xml", "missing.xml", "catalog.xml"});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Out, "4\tcatalog.xml\nError\tbroken.xml\n0\tsingle.xml\nError\tmissing.xml\n4\tcatalog.xml\n");
    // The mismatch is reported just after the closing tag: 9 characters of <catalog>, 6 of <item>
    // and 10 of </catalog> make 25, hence column 26. Only the start is compared, since the parser
    // words the rest.
    EXPECT_NE(result.Err.find("vandrel-cli: broken.xml:1:26: "), std::string::npos) << result.Err;
    EXPECT_NE(result.Err.find("vandrel-cli: missing.xml: The file does not exist\n"), std::string::npos);

    ExpectRun(Run({"scan", "-n", "item", "-k", "@id", "-c", "catalog.xml"}), 0, "2\tcatalog.xml\n", "");
    // The broken key shows up only for catalog.xml. single.xml has one candidate, which cannot
    // have a duplicate, and its row is a plain 0 with no message. The caret stands under column 2
    // after the two spaces of indent.
    const auto badKey = Run({"scan", "-n", "item", "-k", "@", "catalog.xml", "single.xml"});
    EXPECT_EQ(badKey.ExitCode, 1);
    EXPECT_EQ(badKey.Out, "Error\tcatalog.xml\n0\tsingle.xml\n");
    EXPECT_EQ(badKey.Err, "vandrel-cli: catalog.xml: key XPath, column 2: Invalid expression\n  @\n   ^\n");
}

TEST_F(CliCommand, PathsAndKeysListTheSuggestions)
{
    WriteBytes(Dir / "tree.xml", "<a x='1'><b><d/></b><b/><c k='1'><e/></c></a>");
    ExpectRun(Run({"paths", "tree.xml"}), 0, "/a/b\n/a/b/d\n/a/c\n/a/c/e\n", "");
    ExpectRun(Run({"keys", "-n", "c", "tree.xml"}), 0, "v:node(.)\n@k\ne\n", "");
    ExpectRun(Run({"keys", "-n", "/a/c", "-"}, "<a><c k='1'><e/></c></a>"), 0, "v:node(.)\n@k\ne\n", "");
    ExpectRun(Run({"keys", "-n", "c[", "tree.xml"}), 0, "", "");
}

// Default and prefixed namespaces: the document's own prefixes, "_" for the default one, and -N.
TEST_F(CliCommand, NamespacedDocuments)
{
    WriteBytes(Dir / "pom.xml", "<project xmlns=\"urn:pom\"><dependencies>"
                                "<dependency><artifactId>a</artifactId></dependency>"
                                "<dependency><artifactId>b</artifactId></dependency>"
                                "<dependency><artifactId>a</artifactId></dependency>"
                                "</dependencies></project>");
    const auto paths = Run({"paths", "pom.xml"});
    // Only the first line is checked, since deeper paths follow it. The default namespace has no
    // prefix of its own, so suggestions spell it "_".
    EXPECT_EQ(paths.Out.substr(0, paths.Out.find('\n')), "/_:project/_:dependencies");
    const std::string removed = "1 duplicate nodes removed.\n";
    EXPECT_EQ(Run({"remove", "-n", "/_:project/_:dependencies/_:dependency", "-k", "_:artifactId", "pom.xml"}).Err,
              removed);
    // -N and --ns are the same option and may be repeated. "p" matches because it is bound to the
    // same URI as the document's default namespace; "q" is bound to a URI the document does not
    // use and must do no harm.
    EXPECT_EQ(Run({"remove", "-N", "p=urn:pom", "--ns", "q=urn:other", "-n", "//p:dependency", "-k", "p:artifactId",
                   "pom.xml"})
                  .Err,
              removed);
    // The same query without -N has no binding for "p", so it must fail rather than select
    // nothing.
    const auto undeclared = Run({"remove", "-n", "//p:dependency", "-k", ".", "pom.xml"});
    EXPECT_EQ(undeclared.ExitCode, 1);
    EXPECT_EQ(undeclared.Out, "");
}

// Wrong command lines give status 2 and a message on standard error, nothing on standard output.
class CliUsage : public ::testing::TestWithParam<std::vector<std::string>>
{
};

TEST_P(CliUsage, ExitsWithTwo)
{
    const TTempDir dir;
    // a.xml is valid and present, so rows that name it fail because of their arguments and not
    // because of the file.
    WriteBytes(dir / "a.xml", "<a/>");
    const auto result = RunProgram(GetParam(), dir.Path().string());
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(result.Out, "");
    EXPECT_NE(result.Err, "");
}

// The rows cover no command at all, an unknown command or option, missing required options or
// files, namespace bindings without "=" or without a prefix, and bad folders or job counts for
// batch. "-d missing" names nothing, while "-d a.xml" names a file where a folder is needed.
// remove and batch insist on -k, although report runs without it.
INSTANTIATE_TEST_SUITE_P(
    BadCommandLines, CliUsage,
    ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"purge", "a.xml"},
                      std::vector<std::string>{"remove", "a.xml"}, std::vector<std::string>{"remove", "-n", "x"},
                      std::vector<std::string>{"remove", "-n", "x", "-k", ".", "--bogus", "a.xml"},
                      std::vector<std::string>{"remove", "-n", "x", "-k", ".", "-N", "noequals", "a.xml"},
                      std::vector<std::string>{"remove", "-n", "x", "-k", ".", "-N", "=urn:x", "a.xml"},
                      std::vector<std::string>{"keys", "a.xml"}, std::vector<std::string>{"paths"},
                      std::vector<std::string>{"scan", "-n", "x"},
                      std::vector<std::string>{"batch", "-n", "x", "-k", ".", "a.xml"},
                      std::vector<std::string>{"batch", "-n", "x", "-k", ".", "-d", "missing", "a.xml"},
                      std::vector<std::string>{"batch", "-n", "x", "-k", ".", "-d", "a.xml", "a.xml"},
                      std::vector<std::string>{"batch", "-n", "x", "-k", ".", "-d", ".", "-j", "0", "a.xml"},
                      std::vector<std::string>{"batch", "-n", "x", "-k", ".", "-d", ".", "-j", "two", "a.xml"},
                      std::vector<std::string>{"remove", "-n", "x", "a.xml"},
                      std::vector<std::string>{"batch", "-n", "x", "-d", ".", "a.xml"}));

// Files that do not load and XPaths that fail give status 1, with the message's line breaks as line feeds.
class CliFailure : public ::testing::TestWithParam<std::vector<std::string>>
{
};

TEST_P(CliFailure, ExitsWithOne)
{
    const TTempDir dir;
    // Two equal <b> nodes make sure the key is evaluated: with a single candidate a broken key can
    // go unnoticed, as the scan test shows.
    WriteBytes(dir / "a.xml", "<a><b>1</b><b>1</b></a>");
    WriteBytes(dir / "broken.xml", "<a><b></a>");
    const auto result = RunProgram(GetParam(), dir.Path().string());
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Out, "");
    EXPECT_NE(result.Err, "");
    EXPECT_EQ(result.Err.find('\r'), std::string::npos);
    EXPECT_EQ(result.Err.back(), '\n');
}

// The row ending in "-" is given no standard input, so it tests an empty document. Standard output
// must stay empty in all rows, so a failure never leaves half a result in a pipe.
INSTANTIATE_TEST_SUITE_P(FailingRuns, CliFailure,
                         ::testing::Values(std::vector<std::string>{"remove", "-n", "b", "-k", ".", "missing.xml"},
                                           std::vector<std::string>{"remove", "-n", "b", "-k", ".", "broken.xml"},
                                           std::vector<std::string>{"remove", "-n", "b", "-k", ".", "-"},
                                           std::vector<std::string>{"remove", "-n", "b[", "-k", ".", "a.xml"},
                                           std::vector<std::string>{"remove", "-n", "b", "-k", "@", "a.xml"},
                                           std::vector<std::string>{"report", "-n", "b", "broken.xml"},
                                           std::vector<std::string>{"report", "-n", "b", "-k", "(", "a.xml"},
                                           std::vector<std::string>{"paths", "missing.xml"},
                                           std::vector<std::string>{"keys", "-n", "b", "broken.xml"}));

// Messages for a terminal: "vandrel-cli: FILE:LINE:COLUMN: reason", the source line, a caret where the column falls
// within the line shown.
TEST(CliFailureMessage, OneLinePerProblemWithSourceAndCaret)
{
    const TTempDir dir;
    WriteBytes(dir / "a.xml", "<a xmlns:x='urn:x'><b>1</b><b>1</b></a>");
    WriteBytes(dir / "broken.xml", "<a>\n  <b>\n</a>\n");
    WriteBytes(dir / "tabs.xml", "<a>\n\t\t<b x=>\n</a>\n");
    const struct
    {
        std::vector<std::string> Args;
        std::string Err;
    } rows[] = {
        {{"remove", "-n", "b", "-k", ".", "missing.xml"}, "vandrel-cli: missing.xml: The file does not exist\n"},
        {{"report", "-n", "b", "broken.xml"},
         "vandrel-cli: broken.xml:3:5: Opening and ending tag mismatch: b line 2 and a\n  </a>\n"},
        // Tabs before the failing column stay tabs under it, wherever the terminal's tab stops are.
        {{"remove", "-n", "/a/b", "-k", ".", "tabs.xml"},
         "vandrel-cli: tabs.xml:2:8: AttValue: \" or ' expected\n  \t\t<b x=>\n  \t\t     ^\n"},
        {{"remove", "-n", "/a/z:b", "-k", ".", "a.xml"},
         "vandrel-cli: a.xml: candidate XPath, column 4: Undefined namespace prefix: z (bound: x, v)\n"
         "  /a/z:b\n     ^\n"},
        {{"report", "-n", "/a/b", "-k", "nosuch(.)", "a.xml"},
         "vandrel-cli: a.xml: key XPath, column 1: Unregistered function: nosuch\n  nosuch(.)\n  ^\n"},
        {{"scan", "-n", "/a/b[", "a.xml"},
         "vandrel-cli: a.xml: candidate XPath, column 6: Invalid expression\n  /a/b[\n       ^\n"},
        {{"remove", "-n", "/a/b", "-k", "y:k", "-N", "q=urn:q", "a.xml"},
         "vandrel-cli: a.xml: key XPath, column 1: Undefined namespace prefix: y (bound: x, q, v)\n  y:k\n  ^\n"},
        {{"scna", "a.xml"},
         "vandrel-cli: unknown command 'scna'; did you mean 'scan'?\n"
         "vandrel-cli: commands: remove, report, scan, batch, paths, keys\n"},
        {{"remov", "a.xml"},
         "vandrel-cli: unknown command 'remov'; did you mean 'remove'?\n"
         "vandrel-cli: commands: remove, report, scan, batch, paths, keys\n"},
        {{"frobnicate"},
         "vandrel-cli: unknown command 'frobnicate'\n"
         "vandrel-cli: commands: remove, report, scan, batch, paths, keys\n"},
    };
    for (const auto& row : rows) {
        const auto result = RunProgram(row.Args, dir.Path().string());
        EXPECT_NE(result.ExitCode, 0);
        EXPECT_EQ(result.Err, row.Err) << ::testing::PrintToString(row.Args);
    }
}

TEST(CliVersion, PrintsTheProgramVersion)
{
    const TTempDir dir;
    ExpectRun(RunProgram({"--version"}, dir.Path().string()), 0, "1.3\n", "");
}

// Every command's --help is shown verbatim in docs/cli.md, so the manual cannot drift from the program.
TEST(CliHelp, EveryHelpTextIsInTheManual)
{
    const TTempDir dir;
    // The manual is found from this source file's compile-time path, so the test needs the source
    // tree at run time, not only the built program.
    const std::string manual =
        ReadBytes((std::filesystem::path(__FILE__).parent_path() / "../../docs/cli.md").string());
    // The empty name stands for the program's own help, called with --help alone. A new command
    // has to be added to this list to be covered.
    for (const auto& command : {"", "remove", "report", "scan", "batch", "paths", "keys"}) {
        std::vector<std::string> args{"--help"};
        if (*command)
            args.insert(args.begin(), command);
        const auto result = RunProgram(args, dir.Path().string());
        EXPECT_EQ(result.ExitCode, 0) << command;
        EXPECT_EQ(result.Err, "") << command;
        EXPECT_NE(result.Out.find(std::string("Usage: vandrel-cli ") + command), std::string::npos) << command;
        // The whole help text must occur as one unbroken piece, so a changed space or line wrap in
        // either place fails the test.
        EXPECT_NE(manual.find(result.Out), std::string::npos) << "docs/cli.md lacks the help of '" << command << "'";
    }
}

} // namespace

namespace {

// Reading once while removing gives what the whole tree gives; --stream insists and says why it cannot.
TEST_F(CliCommand, StreamingGivesTheTreePathsOutput)
{
    for (const std::string nodes : {"/catalog/item", "//item", "item"}) {
        const auto streamed = Run({"remove", "--stream", "-n", nodes, "-k", "@id", "catalog.xml"});
        const auto tree = Run({"remove", "--no-stream", "-n", nodes, "-k", "@id", "catalog.xml"});
        ExpectRun(streamed, 0, CleanedCatalogXml, "2 duplicate nodes removed.\n");
        ExpectRun(tree, 0, CleanedCatalogXml, "2 duplicate nodes removed.\n");
        ExpectRun(Run({"scan", "--stream", "-n", nodes, "-k", "@id", "catalog.xml"}), 0, "4\tcatalog.xml\n", "");
        const auto report = Run({"report", "--no-stream", "-n", nodes, "-k", "@id", "catalog.xml"});
        ExpectRun(Run({"report", "--stream", "-n", nodes, "-k", "@id", "catalog.xml"}), 0, report.Out, report.Err);
        ExpectRun(Run({"report", "--stream", "--keep", "last", "-n", nodes, "-k", "@id", "-"}, CatalogXml), 0,
                  report.Out, report.Err);
    }
    ExpectRun(Run({"remove", "--stream", "-n", "/catalog/item", "-k", "@id", "-o", "catalog.xml", "catalog.xml"}), 0,
              "", "2 duplicate nodes removed.\n");
    EXPECT_EQ(ReadBytes(Dir / "catalog.xml"), CleanedCatalogXml);
}

// Documents the default path once got wrong: its result is the tree's, its scan count the report's.
TEST_F(CliCommand, DefaultPathAgreesWithTheTreeOnEntitiesAndPrefixes)
{
    const struct
    {
        const char* File;
        std::string Xml;
        const char* Nodes;
        const char* Key;
        const char* Scan;
    } rows[] = {
        {"page.xhtml",
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"x.dtd\">\n<html "
         "xmlns=\"http://www.w3.org/1999/xhtml\"><table>\n<tr><td>10&nbsp;GB</td></tr>\n<tr><td>10GB</td></tr>\n"
         "<tr><td>10&nbsp;GB</td></tr>\n</table></html>\n",
         "//_:tr", ".", "2"},
        {"own.xml", "<!DOCTYPE r SYSTEM \"r.dtd\">\n<r>\n<a>&foo;</a>\n<a>&bar;</a>\n<a>&foo;</a>\n</r>\n", "/r/a", ".",
         "2"},
        {"below.xml", "<r>\n<i xmlns:k=\"urn:k\" k:id=\"1\"/>\n<i xmlns:k=\"urn:k\" k:id=\"1\"/>\n</r>\n", "/r/i",
         "@k:id", "2"},
    };
    for (const auto& row : rows) {
        WriteBytes(Dir / row.File, row.Xml);
        const auto tree = Run({"remove", "--no-stream", "-n", row.Nodes, "-k", row.Key, row.File});
        ExpectRun(tree, 0, tree.Out, "1 duplicate nodes removed.\n");
        ExpectRun(Run({"remove", "-n", row.Nodes, "-k", row.Key, row.File}), 0, tree.Out, tree.Err);
        ExpectRun(Run({"scan", "-n", row.Nodes, "-k", row.Key, row.File}), 0,
                  std::string(row.Scan) + "\t" + row.File + "\n", "");
        const auto report = Run({"report", "-n", row.Nodes, "-k", row.Key, row.File});
        EXPECT_EQ(report.Err, std::string(row.Scan) + " duplicate nodes found.\n");
        ExpectRun(Run({"report", "--no-stream", "-n", row.Nodes, "-k", row.Key, row.File}), 0, report.Out, report.Err);
    }
}

TEST_F(CliCommand, StreamInsistsOnlyWhereItCan)
{
    const struct
    {
        std::vector<std::string> Args;
        int Exit;
        std::string Err;
    } rows[] = {
        {{"remove", "--stream", "-n", "/catalog/item[1]", "-k", ".", "catalog.xml"},
         2,
         "vandrel-cli: --stream: the candidate path has a step that is not a name, \"*\" or \"prefix:*\" "
         "(\"item[1]\")\n"},
        {{"remove", "--stream", "-n", "item", "-k", "../@id", "catalog.xml"},
         2,
         "vandrel-cli: --stream: the key reaches outside its candidate (\"..\")\n"},
        {{"report", "--stream", "-n", "item", "-k", "../@id", "catalog.xml"},
         2,
         "vandrel-cli: --stream: the key reaches outside its candidate (\"..\")\n"},
        {{"remove", "--stream", "--reformat", "-n", "item", "-k", ".", "catalog.xml"},
         2,
         "vandrel-cli: --stream: --reformat writes the whole tree\n"},
    };
    for (const auto& row : rows)
        ExpectRun(Run(row.Args), row.Exit, "", row.Err);
    WriteBytes(Dir / "latin.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><l><i>\xE9</i><i>\xE9</i></l>");
    ExpectRun(Run({"remove", "--stream", "-n", "i", "-k", ".", "latin.xml"}), 1, "",
              "vandrel-cli: latin.xml: --stream: the document is read through a decoder (ISO-8859-1), not as UTF-8\n");
    // Without --stream the same document simply takes the tree.
    ExpectRun(Run({"remove", "-n", "i", "-k", ".", "latin.xml"}), 0,
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><l><i>\xE9</i></l>", "1 duplicate nodes removed.\n");
}

} // namespace
// Names reach the program as the system passes them (UTF-16 on Windows) and the engine as UTF-8.
TEST(CliFiles, NonAsciiNamesOnTheCommandLine)
{
    const TTempDir dir;
    const std::string name = "K\xC3\xBChl \xE6\x97\xA5\xE6\x9C\xAC.xml";
    // The literal is split because "b" is a hexadecimal digit: written as one piece, \x9C would
    // swallow it and become a different, too large escape.
    const std::string folder = "\xC3\x9C"
                               "bersicht";
    // The keys "a" and "A" are equal by default, so the second node goes when the file is written
    // over itself under its own name.
    WriteBytes(dir / name, "<r><i k='a'/><i k='A'/></r>");
    std::filesystem::create_directory(PathOf(dir / folder));
    ExpectRun(RunProgram({"remove", "-n", "/r/i", "-k", "@k", "-o", name, name}, dir.Path()), 0, "",
              "1 duplicate nodes removed.\n");
    EXPECT_EQ(ReadBytes(dir / name), "<r><i k='a'/></r>");
    const auto batch = RunProgram({"batch", "-n", "/r/i", "-k", ".", "-d", folder, name}, dir.Path());
    EXPECT_EQ(batch.ExitCode, 0) << batch.Out;
    // Batch names its result after the input, so the folder must list the same UTF-8 name, proving
    // that the name survived the way in and out.
    EXPECT_EQ(ListFolder(dir / folder), std::vector<std::string>{name});
}
