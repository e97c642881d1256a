// RunCli called in this process with string streams: the same contract as the binary, without a process.
#include "CliTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Passes argument lists and input text straight to the command-line code through RunInProcess and
// compares the status and both streams. Most cases are rows of one table run over this small
// document, in which the first and third nodes share the key 1. Separate tests look at help text
// and at how remove writes its result.
const std::string Doc = "<l><i k='1'>a</i><i k='2'>b</i><i k='1'>c</i></l>";

TEST(RunCli, StreamsAndStatuses)
{
    const struct
    {
        std::vector<std::string> Args;
        std::string In;
        int ExitCode;
        std::string Out;
        std::string Err;
    } rows[] = {
        {{"--version"}, "", 0, "1.3\n", ""},
        {{"remove", "-n", "i", "-k", "@k", "-"},
         Doc,
         0,
         "<l><i k='1'>a</i><i k='2'>b</i></l>",
         "1 duplicate nodes removed.\n"},
        {{"report", "-n", "i", "-k", "@k", "-"},
         Doc,
         0,
         "<l>\n  <i k=\"1\">a</i>\n  <i k=\"1\">c</i>\n</l>\n",
         "2 duplicate nodes found.\n"},
        {{"scan", "-n", "i", "-k", "@k", "-"}, Doc, 0, "2\t-\n", ""},
        {{"paths", "-"}, Doc, 0, "/l/i\n", ""},
        {{"keys", "-n", "i", "-"}, Doc, 0, "v:node(.)\n@k\n", ""},
        {{"remove", "-n", "i", "-k", "@k[", "-"},
         Doc,
         1,
         "",
         "vandrel-cli: (standard input): key XPath, column 4: Invalid expression\n  @k[\n     ^\n"},
        {{"remove", "-n", "i", "-k", ".", "-"}, "<l>", 1, "", ""},
        {{"remove", "-n", "i", "-k", "."}, "", 2, "", "FILE is required\nRun with --help for more information.\n"},
    };
    for (const auto& row : rows) {
        const auto result = RunInProcess(row.Args, row.In);
        const auto label = ::testing::PrintToString(row.Args);
        EXPECT_EQ(result.ExitCode, row.ExitCode) << label;
        EXPECT_EQ(result.Out, row.Out) << label;
        if (!row.Err.empty() || row.ExitCode == 0)
            EXPECT_EQ(result.Err, row.Err) << label;
        else
            EXPECT_TRUE(result.Err.starts_with("vandrel-cli: (standard input):1:4: ")) << label << result.Err;
    }
}

TEST(RunCli, HelpGoesToStandardOutput)
{
    const auto result = RunInProcess({"scan", "--help"});
    EXPECT_EQ(result.ExitCode, 0);
    // Only the opening lines are compared, so options can be added without touching this test.
    EXPECT_TRUE(result.Out.starts_with("Print, per file, how many nodes belong to a duplicate group\n"
                                       "Usage: vandrel-cli scan [OPTIONS] [FILE...]\n"))
        << result.Out;
    EXPECT_EQ(result.Err, "");
}

} // namespace

TEST(RunCli, RemoveCutsTheSourceOrReformatsOnRequest)
{
    // Carriage returns, a tab and single quotes show whether the source was kept. Cutting
    // preserves them and takes one line break and indent along with the node, whereas --reformat
    // normalises all three.
    const std::string doc = "<l>\r\n\t<i k='1'/>\r\n\t<i k='1'/>\r\n</l>";
    auto cut = RunInProcess({"remove", "-n", "i", "-k", "@k", "-"}, doc);
    EXPECT_EQ(cut.Out, "<l>\r\n\t<i k='1'/>\r\n</l>");
    auto reformatted = RunInProcess({"remove", "--reformat", "-n", "i", "-k", "@k", "-"}, doc);
    EXPECT_EQ(reformatted.Out, "<l>\n  <i k=\"1\"/>\n</l>\n");
    // A removed node that entity text produced has no place in the source: the serialiser writes, and says so.
    auto entity = RunInProcess({"remove", "-n", "i", "-k", "@k", "-"},
                               "<!DOCTYPE l [<!ENTITY e \"<i k='1'/>\">]><l><i k='1'/>&e;</l>");
    EXPECT_EQ(entity.ExitCode, 0);
    EXPECT_NE(entity.Err.find("vandrel-cli: note: the output is re-serialised"), std::string::npos) << entity.Err;
}
