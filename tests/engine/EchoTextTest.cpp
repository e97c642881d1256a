#include "EchoText.h"

#include "BatchLog.h"
#include "RemoverUnit.h"
#include "StreamRemover.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

const std::string Cut = "\xE2\x80\xA6";

struct TEchoRow
{
    const char* Name;
    std::string Text;
    int Mark;
    std::string Shown;
    int ShownMark;
};

const TEchoRow EchoRows[] = {
    {"Plain", "<r a='1'>", -1, "<r a='1'>", -1},
    {"TabsStay", "\t<a>\t", 1, "\t<a>\t", 1},
    {"TerminalEscapes", "<a>\x1b[2J\x1b]0;title\x07</a>", -1, "<a>\\x1b[2J\\x1b]0;title\\x07</a>", -1},
    {"OtherC0AndDel", std::string("a\0b\r\n\x7f", 6), -1, "a\\x00b\\x0d\\x0a\\x7f", -1},
    {"C1Controls",
     "\xC2\x9B"
     "2J\xC2\x85\xC2\xA0",
     -1, "\\u009b2J\\u0085\xC2\xA0", -1},
    // Lone continuation, overlong form, surrogate, beyond U+10FFFF, a sequence the text ends in.
    {"InvalidUtf8", "\xFF<\x80\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xE2\x82", -1,
     "\\xff<\\x80\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80\\xe2\\x82", -1},
    // Marks, embeddings, overrides and isolates that would make a terminal show the text in another order.
    {"Reordering",
     "a\xE2\x80\xAE"
     "b\xE2\x81\xA6"
     "c\xE2\x80\x8F"
     "d\xD8\x9C",
     -1, "a\\u202eb\\u2066c\\u200fd\\u061c", -1},
    {"Utf8Stays", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", 2, "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", 2},
    // The mark moves with what is escaped before it.
    {"MarkAfterEscapes", "\x1b[31m<x y=>", 10, "\\x1b[31m<x y=>", 13},
    {"MarkPastTheEnd", "/a/b[", 5, "/a/b[", 5},
    {"MarkInsideACharacter", "a\xC3\xA9z", 2, "a\xC3\xA9z", 1},
    {"LongFromTheStart", std::string(300, 'a'), -1, std::string(199, 'a') + Cut, -1},
    {"LongAroundTheMark", std::string(150, 'a') + "X" + std::string(150, 'b'), 150,
     Cut + std::string(99, 'a') + "X" + std::string(98, 'b') + Cut, 102},
    {"LongMarkNearTheEnd", std::string(300, 'a') + "X", 300, Cut + std::string(197, 'a') + "X", 200},
    {"LongMarkPastTheEnd", std::string(300, 'a'), 300, Cut + std::string(198, 'a'), 201},
    {"LongMarkAtTheStart", std::string(300, 'a'), 0, std::string(198, 'a') + Cut, 0},
    // Escapes count as the characters they show and are never cut apart.
    {"LongEscapes", Repeat("\x1b", 100), -1, Repeat("\\x1b", 49) + Cut, -1},
    {"JustTheLimit", std::string(EchoLimit, 'a'), EchoLimit, std::string(EchoLimit, 'a'), EchoLimit},
};

class Echo : public testing::TestWithParam<TEchoRow>
{
};

TEST_P(Echo, EscapesAndCuts)
{
    const TEchoRow& row = GetParam();
    const TEchoed echoed = EchoText(row.Text, row.Mark);
    EXPECT_EQ(echoed.Text, row.Shown);
    EXPECT_EQ(echoed.Mark, row.ShownMark);
    // What is echoed once is echoed again unchanged: messages composed of echoed parts may pass through it twice.
    EXPECT_EQ(EchoText(echoed.Text).Text, echoed.Text);
}

INSTANTIATE_TEST_SUITE_P(EchoText, Echo, testing::ValuesIn(EchoRows),
                         [](const auto& row) { return std::string(row.param.Name); });

// A field of tab-separated output: every escape of EchoText, tabs and backslashes too, and never cut. A file name:
// every escape of EchoText, never cut, tabs and backslashes (Windows folders) as they are.
TEST(EchoField, EscapesTabsAndBackslashesAndKeepsLongTexts)
{
    const struct
    {
        std::string Text;
        std::string Field;
        std::string Name;
    } rows[] = {
        {"a b\xc3\xa9", "a b\xc3\xa9", "a b\xc3\xa9"},
        {"\ta\tb\t", "\\x09a\\x09b\\x09", "\ta\tb\t"},
        {"C:\\x09", "C:\\x5cx09", "C:\\x09"},
        {"a\r\nb\n\x1b\x7f", "a\\x0d\\x0ab\\x0a\\x1b\\x7f", "a\\x0d\\x0ab\\x0a\\x1b\\x7f"},
        {"\xC2\x85\xFF\xE2\x80\xAE", "\\u0085\\xff\\u202e", "\\u0085\\xff\\u202e"},
        {std::string(EchoLimit + 50, 'a'), std::string(EchoLimit + 50, 'a'), std::string(EchoLimit + 50, 'a')},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(EchoField(row.Text), row.Field) << row.Text;
        EXPECT_EQ(EchoName(row.Text), row.Name) << row.Text;
    }
}

std::string SelectionMessage(const std::string& nodeXPath, const std::string& keyXPath)
{
    TDuplicateEngine engine;
    EXPECT_TRUE(engine.LoadFromMemory("<r><i k='1'/><i k='1'/></r>", "r.xml"));
    try {
        engine.RemoveDuplicates(nodeXPath, keyXPath);
    } catch (const TSelectionError& error) {
        return error.what();
    }
    ADD_FAILURE() << "no selection error";
    return {};
}

// The texts the engine composes for the desktop and the batch log echo a hostile expression as EchoText does.
TEST(EchoedTexts, EngineMessagesEchoExpressions)
{
    const std::string hostile = "/r/i[@k='\x1b]0;title\x07" + std::string(50000, 'y') + "']";
    const struct
    {
        const char* Name;
        std::string Text;
    } rows[] = {
        {"CandidateXPath", SelectionMessage(hostile + "[", "@k")},
        {"KeyXPath", SelectionMessage("/r/i", hostile + "[")},
        {"BatchHeader", BatchLog::HeaderXPath(hostile)},
        {"BatchKeyHeader", BatchLog::HeaderKeyXPath(hostile)},
        {"StreamRefusal", StreamBlocker(hostile, ".")},
    };
    for (const auto& row : rows) {
        EXPECT_NE(row.Text.find("\\x1b]0;title\\x07y"), std::string::npos) << row.Name << ": " << row.Text;
        EXPECT_EQ(row.Text.find('\x1b'), std::string::npos) << row.Name;
        EXPECT_NE(row.Text.find(Cut), std::string::npos) << row.Name;
        EXPECT_LT(row.Text.size(), 500u) << row.Name;
    }
}

} // namespace
