// What a hostile file or expression sends back to the terminal and into the batch log: control bytes escaped,
// long lines and expressions cut to a window that keeps the failing column in view, the caret under it.
#include "CliTestSupport.h"

#include <gtest/gtest.h>

namespace {

std::string Repeat(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

const std::string Cut = "\xE2\x80\xA6";

const std::string EscapesXml = "<r>\n<a>\x1b[2J\x1b[31mred\x1b]0;title\x07</a>\n</r>";
const std::string EscapesMessage = "PCDATA invalid Char value 27\n  <a>\\x1b[2J\\x1b[31mred\\x1b]0;title\\x07</a>\n";

TEST(CliEcho, FileTextIsEscapedAndCutAroundTheColumn)
{
    const TTempDir dir;
    WriteBytes(dir / "escapes.xml", EscapesXml);
    WriteBytes(dir / "c1.xml", "<r>\xC2\x9B"
                               "2J<a \xC2\x85=''></a></r>");
    WriteBytes(dir / "bytes.xml", "<r>\xC2\x9B"
                                  "2J<a>\xFF</a></r>");
    WriteBytes(dir / "latin.xml", "<?xml version='1.0' encoding='ISO-8859-1'?>\n<r><a>\xE9\x1b</a></r>");
    // The failing character 8,007 characters into its line, a tab before it.
    WriteBytes(dir / "long.xml", "<r>\n\t" + Repeat("<a>x</a>", 1000) + "\t<b c=></b></r>\n");
    const struct
    {
        std::vector<std::string> Args;
        std::string Err;
    } rows[] = {
        {{"paths", "escapes.xml"}, "vandrel-cli: escapes.xml:2:4: " + EscapesMessage + "     ^\n"},
        {{"remove", "-n", "a", "-k", ".", "escapes.xml"},
         "vandrel-cli: escapes.xml:2:4: " + EscapesMessage + "     ^\n"},
        {{"report", "-n", "a", "c1.xml"},
         "vandrel-cli: c1.xml:1:10: error parsing attribute name\n  <r>\\u009b2J<a \\u0085=''></a></r>\n" +
             std::string(16, ' ') + "^\n"},
        // libxml2's reason breaks its line; the message keeps to one.
        {{"keys", "-n", "a", "bytes.xml"},
         "vandrel-cli: bytes.xml:1:10: Input is not proper UTF-8, indicate encoding ! Bytes: 0xFF 0x3C 0x2F 0x61\n"
         "  <r>\\u009b2J<a>\\xff</a></r>\n" +
             std::string(16, ' ') + "^\n"},
        // A line in another encoding is decoded as the parser decoded it, then escaped.
        {{"paths", "latin.xml"},
         "vandrel-cli: latin.xml:2:8: PCDATA invalid Char value 27\n  <r><a>\xC3\xA9\\x1b</a></r>\n         ^\n"},
        {{"scan", "-n", "a", "long.xml"},
         "vandrel-cli: long.xml:2:8008: AttValue: \" or ' expected\n  " + Cut + "a>x</a>" + Repeat("<a>x</a>", 22) +
             "\t<b c=></b></r>\n  " + std::string(184, ' ') + "\t     ^\n"},
    };
    for (const auto& row : rows) {
        const auto result = RunProgram(row.Args, dir.Path());
        EXPECT_EQ(result.ExitCode, 1) << ::testing::PrintToString(row.Args);
        EXPECT_EQ(result.Err, row.Err) << ::testing::PrintToString(row.Args);
    }
}

// The batch log is the desktop run's: the same escaped lines, on standard output.
TEST(CliEcho, TheBatchLogEscapesTheFailingLine)
{
    const TTempDir dir;
    WriteBytes(dir / "escapes.xml", EscapesXml);
    const auto result = RunProgram({"batch", "-n", "a", "-k", ".", "-d", ".", "escapes.xml"}, dir.Path());
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Out, ">> scanning file: escapes.xml\n  open file failed: PCDATA invalid Char value 27\nLine: 2\n"
                          "<a>\\x1b[2J\\x1b[31mred\\x1b]0;title\\x07</a>\n\n DONE! \n\n\n");
}

// A file's own name can hold escapes too (an unpacked archive): messages and the log show it escaped, whole.
TEST(CliEcho, FileNamesAreEscaped)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows file names cannot hold control characters";
#endif
    const TTempDir dir;
    const std::string name = "a\x1b[31m\xE2\x80\xAE"
                             "b.xml";
    const std::string shown = "a\\x1b[31m\\u202eb.xml";
    WriteBytes(dir / name, "<r><i k='1'/><i k='1'/>");
    const auto removal = RunProgram({"remove", "-n", "i", "-k", "@k", name, "-o", "out.xml"}, dir.Path());
    EXPECT_EQ(removal.ExitCode, 1);
    EXPECT_EQ(removal.Err.substr(0, removal.Err.find(':', 13)), "vandrel-cli: " + shown);
    const auto batch = RunProgram({"batch", "-n", "i", "-k", "@k", "-d", ".", name}, dir.Path());
    EXPECT_EQ(batch.Out.substr(0, batch.Out.find('\n')), ">> scanning file: " + shown);
    EXPECT_EQ(RunProgram({"scan", "-n", "i", "-k", "@k", name}, dir.Path()).Out, "Error\t" + shown + "\n");
}

// An expression of 50 KB: its window ends at the failing escape, which the caret marks.
TEST(CliEcho, LongExpressionsAreCutAroundTheColumn)
{
    const std::string expression = "/l/i[@k='" + std::string(50000, 'y') + "' and \x1b[2J]";
    const auto result = RunInProcess({"scan", "-n", expression, "-"}, "<l><i k='1'/></l>");
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Out, "Error\t-\n");
    EXPECT_EQ(result.Err, "vandrel-cli: (standard input): candidate XPath, column 50016: Invalid expression\n  " + Cut +
                              std::string(184, 'y') + "' and \\x1b[2J]\n  " + std::string(191, ' ') + "^\n");
}

} // namespace
