// End-to-end tests of what keys mean on the command line: empty keys and empty selections are never silent,
// computed keys, --keep and --check.
#include "CliTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Feeds documents to the program and checks which nodes count as duplicates for a given key, and
// which warnings and notes come with the result. A TKeyRun row holds one run and its expected
// results; the parameterised CliKeys test runs each row on standard input and compares status,
// output and messages, loosely where the row says so. Two further tests need more than one row can
// hold: batch, which works on files and folders, and the key suggestions with their value counts.
struct TKeyRun
{
    const char* Name;
    std::vector<std::string> Args; // the document comes on standard input ("-")
    std::string Xml;
    int ExitCode;
    std::string Out; // "*": not compared; "n=1 -n=3": must hold n="1" and lack n="3" (the save's layout aside)
    std::string Err; // "*": not compared
};

class CliKeys : public ::testing::TestWithParam<TKeyRun>
{
};

TEST_P(CliKeys, StatusOutputAndMessages)
{
    const TKeyRun& row = GetParam();
    const TTempDir dir;
    const auto result = RunProgram(row.Args, dir.Path().string(), row.Xml);
    EXPECT_EQ(result.ExitCode, row.ExitCode);
    // A row's Out is read in one of three ways: as marks if it starts with "n=" or "-n=", as
    // ignored if it is "*", and otherwise as the exact text. Real output starts with "<" or a
    // count, so it is not mistaken for marks.
    if (row.Out.starts_with("n=") || row.Out.starts_with("-n=")) {
        std::istringstream marks(row.Out);
        for (std::string mark; marks >> mark;) {
            // "-n=3" drops three characters and "n=1" two, leaving the bare value. A leading minus
            // turns the check round: the node must then be missing.
            const bool lacks = mark[0] == '-';
            const std::string attribute = mark.substr(lacks ? 3 : 2);
            // Both quote styles are accepted because the source's quotes may be kept or rewritten
            // when the document is saved.
            const bool found = result.Out.find("n=\"" + attribute + "\"") != std::string::npos ||
                               result.Out.find("n='" + attribute + "'") != std::string::npos;
            EXPECT_EQ(!found, lacks) << mark;
        }
    } else if (row.Out != "*") {
        EXPECT_EQ(result.Out, row.Out);
    }
    if (row.Err != "*") {
        EXPECT_EQ(result.Err, row.Err);
    }
}

const std::string Codes = "<codes><c a='x'/><c a='y'/><c a='z'/></codes>";
const std::string Pom = "<project xmlns='urn:pom'><dependencies>"
                        "<dependency><groupId>g</groupId><artifactId>a</artifactId></dependency>"
                        "<dependency><groupId>g</groupId><artifactId>b</artifactId></dependency>"
                        "<dependency><groupId>g</groupId><artifactId>a</artifactId></dependency>"
                        "</dependencies></project>";
const std::string Items = "<l><i k='A' n='1'/><i k='B' n='2'/><i k='a' n='3'/></l>";
const std::string Alike = "<l><i n='1' k='x'><b/>y</i><i k=\"x\" n='1'><b/>y<!--c--></i><i k='x' n='1'><c/>y</i></l>";

INSTANTIATE_TEST_SUITE_P(
    Cli, CliKeys,
    ::testing::Values(
        // Empty keys: a warning with the count, and the old default only when asked for.
        TKeyRun{"EmptyKeysWarned",
                {"remove", "-n", "/codes/c", "-k", ".", "-"},
                Codes,
                0,
                "*",
                "vandrel-cli: warning: 3 of 3 candidates have an empty key; they count as one key\n2 duplicate nodes "
                "removed.\n"},
        TKeyRun{"EmptyKeysWarnedInReport",
                {"report", "-n", "/codes/c", "-"},
                Codes,
                0,
                "*",
                "vandrel-cli: warning: 3 of 3 candidates have an empty key; they count as one key\n3 duplicate nodes "
                "found.\n"},
        TKeyRun{"EmptyKeysWarnedInScan",
                {"scan", "-n", "/codes/c", "-"},
                Codes,
                0,
                "3\t-\n",
                "vandrel-cli: warning: -: 3 of 3 candidates have an empty key; they count as one key\n"},
        TKeyRun{"OneEmptyKeyIsNoWarning",
                {"remove", "-n", "/l/i", "-k", "@k", "-"},
                "<l><i/><i k='x'/></l>",
                0,
                "*",
                "0 duplicate nodes removed.\n"},
        // Nothing selected: a note, with the default namespace's fix.
        TKeyRun{"NothingSelectedInANamespacedDocument",
                {"remove", "-n", "/project/dependencies/dependency", "-k", "artifactId", "-"},
                Pom,
                0,
                "*",
                "vandrel-cli: note: /project/dependencies/dependency selects nothing; the default namespace is bound "
                "to _: try "
                "/_:project/_:dependencies/_:dependency\n0 duplicate nodes removed.\n"},
        TKeyRun{"NothingSelected",
                {"report", "-n", "/l/x", "-k", "@k", "-"},
                Items,
                0,
                "",
                "vandrel-cli: note: /l/x selects nothing\n0 duplicate nodes found.\n"},
        TKeyRun{"UnprefixedKeyInANamespacedDocument",
                {"remove", "-n", "//_:dependency", "-k", "artifactId", "--check", "-"},
                Pom,
                3,
                "",
                "vandrel-cli: warning: 3 of 3 candidates have an empty key; they count as one key\n"
                "2 duplicate nodes would be removed.\n"},
        // Computed keys, in every command.
        TKeyRun{"CompositeKey",
                {"remove", "-n", "//_:dependency", "-k", "concat(_:groupId,'|',_:artifactId)", "--check", "-"},
                Pom,
                3,
                "",
                "1 duplicate nodes would be removed.\n"},
        TKeyRun{"ComputedKeyInScan",
                {"scan", "-n", "/l/i", "-k", "translate(@k,'a','A')", "-c", "-"},
                Items,
                0,
                "2\t-\n",
                ""},
        TKeyRun{"NumberKey",
                {"report", "-n", "/l/i", "-k", "string-length(@k)", "-"},
                Items,
                0,
                "*",
                "3 duplicate nodes found.\n"},
        // --keep last: the last of each key stays, with the same count.
        TKeyRun{"KeepFirst",
                {"remove", "-n", "/l/i", "-k", "@k", "-"},
                Items,
                0,
                "n=1 n=2 -n=3",
                "1 duplicate nodes removed.\n"},
        TKeyRun{"KeepLast",
                {"remove", "-n", "/l/i", "-k", "@k", "--keep", "last", "-"},
                Items,
                0,
                "-n=1 n=2 n=3",
                "1 duplicate nodes removed.\n"},
        TKeyRun{"KeepOther",
                {"remove", "-n", "/l/i", "-k", "@k", "--keep", "middle", "-"},
                Items,
                2,
                "",
                "--keep: expected first or last, got middle\nRun with --help for more information.\n"},
        // --check writes nothing and tells duplicates by its status.
        TKeyRun{"CheckWithDuplicates",
                {"remove", "-n", "/l/i", "-k", "@k", "--check", "-"},
                Items,
                3,
                "",
                "1 duplicate nodes would be removed.\n"},
        TKeyRun{"CheckWithout",
                {"remove", "-n", "/l/i", "-k", "@n", "--check", "-"},
                Items,
                0,
                "",
                "0 duplicate nodes would be removed.\n"},
        // Entities of the unread external DTD: XHTML's mean their characters, others their reference text.
        TKeyRun{"XhtmlEntitiesInKeys",
                {"remove", "-n", "//_:td", "-k", ".", "-"},
                "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"xhtml1-strict.dtd\"><html "
                "xmlns='http://www.w3.org/1999/xhtml'><td>10&nbsp;GB</td><td>10GB</td><td>10&#160;GB</td></html>",
                0,
                "*",
                "1 duplicate nodes removed.\n"},
        TKeyRun{"CheckOfABrokenFile", {"remove", "-n", "/l/i", "-k", "@n", "--check", "-"}, "<l>", 1, "", "*"},
        // The whole-node key: v binds to it unless -N (or the document) binds v; any prefix bound to its
        // namespace reaches it.
        TKeyRun{"WholeNodeKey",
                {"remove", "-n", "/l/i", "-k", "v:node(.)", "-"},
                Alike,
                0,
                "<l><i n='1' k='x'><b/>y</i><i k='x' n='1'><c/>y</i></l>",
                "1 duplicate nodes removed.\n"},
        TKeyRun{"WholeNodeKeyUnderYourPrefix",
                {"remove", "-N", "v=urn:w", "-N", "k=urn:vandrel:key", "-n", "/l/i", "-k", "k:node(.)", "--check", "-"},
                Alike,
                3,
                "",
                "1 duplicate nodes would be removed.\n"},
        TKeyRun{"YourVWins",
                {"remove", "-N", "v=urn:w", "-n", "/l/i", "-k", "v:node(.)", "-"},
                Alike,
                1,
                "",
                "vandrel-cli: (standard input): key XPath: Unregistered function\n  v:node(.)\n"}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(CliKeys, BatchWarnsPerFileAndKeepsTheLast)
{
    const TTempDir dir;
    WriteBytes(dir / "codes.xml", Codes);
    WriteBytes(dir / "items.xml", Items);
    std::filesystem::create_directories(dir.Path() / "out");
    const auto noKey = RunProgram({"batch", "-n", "/codes/c", "-d", "out", "codes.xml"}, dir.Path().string());
    EXPECT_EQ(noKey.ExitCode, 2);
    for (const std::string jobs : {"1", "2"}) {
        std::filesystem::remove_all(dir.Path() / "out");
        std::filesystem::create_directories(dir.Path() / "out");
        const auto result = RunProgram({"batch", "-n", "/codes/c | /l/i", "-k", "@k", "--keep", "last", "-j", jobs,
                                        "-d", "out", "codes.xml", "items.xml"},
                                       dir.Path().string());
        EXPECT_EQ(result.ExitCode, 0);
        EXPECT_EQ(result.Err,
                  "vandrel-cli: warning: codes.xml: 3 of 3 candidates have an empty key; they count as one key\n");
        const std::string items = ReadBytes(dir / "out/items.xml");
        EXPECT_EQ(items, "<l><i k='B' n='2'/><i k='a' n='3'/></l>");
        EXPECT_EQ(ReadBytes(dir / "out/codes.xml"), "<codes><c a='z'/></codes>");
    }
}

} // namespace

namespace {

// The whole-node key comes first, with the prefix that reaches it: v unless the document or -N binds v.
TEST(CliKeys, SuggestionsAreTheUnionWithTheirDistinctValues)
{
    const TTempDir dir;
    const std::string xml = "<r><i id='1' t='x'><n>A</n></i><i id='2' t='x'><n>a</n></i><i id='3' t='x' u='1'/></r>";
    const std::string same = "<r><i t='x'><n>A</n></i><i t='x'><n>a</n></i><i t='x'/></r>";
    const std::string ownV = "<r xmlns:v='urn:v'><i t='x'/><i t='x'/></r>";
    const struct
    {
        std::vector<std::string> Args;
        std::string Out;
        std::string Xml;
    } rows[] = {
        {{"keys", "-n", "/r/i", "-"}, "v:node(.)\n@id\n@t\n@u\nn\n", xml},
        {{"keys", "--stats", "-n", "/r/i", "-"}, "v:node(.)\t3\n@id\t3\n@t\t1\n@u\t2\nn\t2\n", xml},
        {{"keys", "--stats", "-c", "-n", "/r/i", "-"}, "v:node(.)\t3\n@id\t3\n@t\t1\n@u\t2\nn\t3\n", xml},
        {{"keys", "--stats", "-n", "/r/x", "-"}, "", xml},
        {{"keys", "--stats", "-n", "/r/i", "-"}, "v:node(.)\t2\n@t\t1\nn\t2\n", same},
        {{"keys", "--stats", "-c", "-n", "/r/i", "-"}, "v:node(.)\t3\n@t\t1\nn\t3\n", same},
        {{"keys", "-n", "/r/i", "-"}, "@t\n", ownV},
        {{"keys", "--stats", "-N", "k=urn:vandrel:key", "-n", "/r/i", "-"}, "k:node(.)\t1\n@t\t1\n", ownV},
        {{"keys", "-N", "v=urn:w", "-n", "/r/i", "-"}, "@t\nn\n", same},
        // The desktop's preselection: @id ties the whole node; n has few values, @u is on one node of three.
        {{"keys", "--best", "-n", "/r/i", "-"}, "@id\n", xml},
        {{"keys", "--best", "--stats", "-n", "/r/i", "-"}, "@id\t3\n", xml},
        {{"keys", "--best", "-N", "v=urn:w", "-n", "/r/i", "-"}, "n\n", same},
        {{"keys", "--best", "-n", "/r/x", "-"}, "", xml},
    };
    for (const auto& row : rows) {
        const auto result = RunProgram(row.Args, dir.Path().string(), row.Xml);
        EXPECT_EQ(result.ExitCode, 0);
        EXPECT_EQ(result.Out, row.Out) << ::testing::PrintToString(row.Args);
        EXPECT_EQ(result.Err, "");
    }
}

} // namespace
