#include "Functions.h"
#include "RemoverUnit.h"
#include "TestSupport.h"

#include <csignal>
#include <gtest/gtest.h>
#include <vector>
#ifndef _WIN32
#include <sys/resource.h>
#endif

TEST(Load, MissingFile)
{
    TDuplicateEngine engine;
    EXPECT_FALSE(engine.LoadFile("/nonexistent/file.xml"));
    EXPECT_FALSE(engine.IsLoaded());
    EXPECT_TRUE(engine.FileName.empty());
    EXPECT_EQ(engine.LastError, "The file does not exist\r\nLine: 0\r\n");
}

TEST(Load, FailedLoadDropsThePreviousDocumentAndResetKeepsTheError)
{
    TScratchDir dir;
    TDuplicateEngine engine;
    ASSERT_TRUE(engine.LoadFile(dir.Write("good.xml", "<a/>")));
    EXPECT_EQ(engine.FileName, dir.File("good.xml"));
    EXPECT_FALSE(engine.LoadFile(dir.Write("bad.xml", "<a>\n  <b></c>\n</a>")));
    EXPECT_FALSE(engine.IsLoaded());
    EXPECT_EQ(engine.LastError, "Opening and ending tag mismatch: b line 2 and c\r\nLine: 2\r\n  <b></c>");
    engine.Reset();
    EXPECT_FALSE(engine.LastError.empty());
}

// The reading tells how far it is before each piece, so a stop ends the parse of a tree at once and leaves no
// document; a reading that goes on loads what it loaded before.
TEST(Load, ReadProgressStopsTheLoad)
{
    TScratchDir dir;
    std::string source = "<r>";
    while (source.size() < 1'000'000)
        source += "<a k='1'>text</a>";
    const std::string path = dir.Write("in.xml", source + "</r>");
    TDuplicateEngine engine;
    std::vector<long long> told;
    engine.ReadProgress = [&told](long long done, long long total) {
        told.push_back(done);
        return total > 0 && done < total / 2;
    };
    EXPECT_THROW(engine.LoadFile(path), TStopped);
    EXPECT_FALSE(engine.IsLoaded());
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told.front(), 0);
    EXPECT_LT(told.back(), static_cast<long long>(source.size()));
    engine.ReadProgress = [&told](long long done, long long) {
        told.push_back(done);
        return true;
    };
    EXPECT_TRUE(engine.LoadFile(path));
    EXPECT_EQ(told.back(), static_cast<long long>(source.size() + 4));
}

struct TBadInput
{
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* Name;
    std::string Bytes;
    int Line;
};

class BadInput : public testing::TestWithParam<TBadInput>
{
};

TEST_P(BadInput, FailsWithItsLine)
{
    TDuplicateEngine engine;
    EXPECT_FALSE(engine.LoadFromMemory(GetParam().Bytes, "x.xml"));
    // The line breaks on both sides make the number match as a whole, so an expected 1 is not
    // found in 12.
    EXPECT_NE(engine.LastError.find("\r\nLine: " + std::to_string(GetParam().Line) + "\r\n"), std::string::npos)
        << engine.LastError;
}

INSTANTIATE_TEST_SUITE_P(
    Engine, BadInput,
    testing::Values(TBadInput{"Nul", std::string("<a>\0</a>", 8), 1}, TBadInput{"BadUtf8", "<a>\n\xC3\x28</a>", 2},
                    TBadInput{"UnknownEncoding", "<?xml version='1.0' encoding='x-nothing'?><a/>", 1},
                    TBadInput{"BomContradictsDeclaration",
                              "\xEF\xBB\xBF<?xml version='1.0' encoding='ISO-8859-1'?><a/>", 1},
                    TBadInput{"UndeclaredPrefix", "<a>\n<x:b/></a>", 2}, TBadInput{"TwoRoots", "<a/>\n<b/>", 2},
                    TBadInput{"TextBeforeRoot", "hello<a/>", 1},
                    TBadInput{"OnlyDeclaration", "<?xml version='1.0'?>", 1}, TBadInput{"OnlyWhiteSpace", "   \n  ", 2},
                    TBadInput{"ExternalEntity", "<!DOCTYPE a [<!ENTITY e SYSTEM '/etc/passwd'>]>\n<a>&e;</a>", 2}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(Load, EntityBombsFailFast)
{
    std::string laughs = "<?xml version='1.0'?><!DOCTYPE l [<!ENTITY l0 'ha'>";
    // Each entity refers ten times to the one before, so l11 would expand to 10^11 copies of "ha"
    // from less than a kilobyte of source. The load must refuse it before expanding it.
    for (int i = 1; i < 12; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " '" + std::string() + [&] {
            std::string s;
            for (int j = 0; j < 10; ++j)
                s += "&l" + std::to_string(i - 1) + ";";
            return s;
        }() + "'>";
    laughs += "]><l>&l11;</l>";
    TDuplicateEngine engine;
    EXPECT_FALSE(engine.LoadFromMemory(laughs, "laughs.xml"));
}

// Expected is in the encoding the document declares, Text in UTF-8 although its declaration still
// names the original encoding: the Latin1 row saves ä as E4 and shows it as C3 A4.
struct TRoundTrip
{
    const char* Name;
    std::string Bytes;
    std::string Expected; // the saved bytes
    std::string Text;     // GetXmlText
};

class RoundTrip : public testing::TestWithParam<TRoundTrip>
{
};

// The serialised form, on request: indented, the declaration and encoding kept.
TEST_P(RoundTrip, KeepsDeclarationAndEncoding)
{
    TScratchDir dir;
    TDuplicateEngine engine;
    // Without this the source layout is kept, as the Shift_JIS test below expects, and the
    // indented results would not match.
    engine.Reformat = true;
    ASSERT_TRUE(engine.LoadFile(dir.Write("in.xml", GetParam().Bytes))) << engine.LastError;
    EXPECT_EQ(engine.GetXmlText(), GetParam().Text);
    engine.SaveToFile(dir.File("out.xml"));
    EXPECT_EQ(ReadAll(dir.File("out.xml")), GetParam().Expected);
}

std::string Utf16LE(const std::string& ascii)
{
    // The byte order mark of little-endian UTF-16. Each character then follows low byte first with
    // a zero high byte, which is right for ASCII only: < becomes 3C 00.
    std::string out = "\xFF\xFE";
    for (char c : ascii)
        out += {c, '\0'};
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Engine, RoundTrip,
    testing::Values(
        TRoundTrip{"NoDeclaration", "<a><b>x</b></a>", "<a>\n  <b>x</b>\n</a>\n", "<a>\n  <b>x</b>\n</a>\n"},
        TRoundTrip{"Utf8", "<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xC3\xA4</a>",
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a>\xC3\xA4</a>\n",
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a>\xC3\xA4</a>\n"},
        TRoundTrip{"Latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE4</a>",
                   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>\xE4</a>\n",
                   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>\xC3\xA4</a>\n"},
        TRoundTrip{"Windows1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80</a>",
                   "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<a>\x80</a>\n",
                   "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<a>\xE2\x82\xAC</a>\n"},
        TRoundTrip{"ShiftJis", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x93\xFA\x96\x7B</a>",
                   "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<a>\x93\xFA\x96\x7B</a>\n",
                   "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<a>\xE6\x97\xA5\xE6\x9C\xAC</a>\n"},
        // A character the encoding cannot hold is saved as a character reference.
        TRoundTrip{"Windows1252Unmappable", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80&#8594;</a>",
                   "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<a>\x80&#8594;</a>\n",
                   "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<a>\xE2\x82\xAC&#8594;</a>\n"},
        TRoundTrip{"Standalone", "<?xml version=\"1.0\" standalone=\"yes\"?><a/>",
                   "<?xml version=\"1.0\" standalone=\"yes\"?>\n<a/>\n",
                   "<?xml version=\"1.0\" standalone=\"yes\"?>\n<a/>\n"},
        TRoundTrip{"DoctypeCommentPiCdata", "<!DOCTYPE a [<!ELEMENT a ANY>]><!--c--><?pi x?><a><![CDATA[<x>]]></a>",
                   "<!DOCTYPE a [\n<!ELEMENT a ANY>\n]>\n<!--c-->\n<?pi x?>\n<a><![CDATA[<x>]]></a>\n",
                   "<!DOCTYPE a [\n<!ELEMENT a ANY>\n]>\n<!--c-->\n<?pi x?>\n<a><![CDATA[<x>]]></a>\n"},
        TRoundTrip{"Utf16", Utf16LE("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>"),
                   Utf16LE("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<a/>\n"),
                   "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<a/>\n"}),
    [](const auto& row) { return std::string(row.param.Name); });

// Double-byte characters cross the boundaries of the chunks the parser decodes and the save encodes.
TEST(RoundTripLong, ShiftJisKeysAcrossChunks)
{
    std::string source = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>";
    std::string expected = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>";
    // A key depends only on i % 100, so 3000 items have 100 different keys and 2900 are removed.
    for (int i = 0; i < 3000; ++i) {
        std::string key = "\x93\xFA\x96\x7B"; // 日本, then あ repeated, then a number
        // Adds 0 to 6 two-byte characters. With one or two digits after them, items have odd and
        // even lengths, so characters start at odd and even offsets: i = 13 gives 6 characters and
        // an item of 27 bytes.
        for (int n = 0; n < i % 100 % 7; ++n)
            key += "\x82\xA0";
        key += std::to_string(i % 100);
        source += "<i k='" + key + "'/>";
        // The first item of each key is the one that stays, in its old place and with its bytes
        // unchanged.
        if (i < 100)
            expected += "<i k='" + key + "'/>";
    }
    source += "</r>";
    expected += "</r>";
    TScratchDir dir;
    TDuplicateEngine engine;
    ASSERT_TRUE(engine.LoadFile(dir.Write("in.xml", source))) << engine.LastError;
    EXPECT_EQ(engine.RemoveDuplicates("/r/i", "@k"), 2900);
    EXPECT_EQ(engine.SaveToString(), expected);
}

TEST(Save, ShortWriteFailsAndLeavesTheOldFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no per-process file-size limit to stand in for a full disk";
#else
    // A file-size limit makes write() fail part-way, as a full disk would (and works for root too).
    TScratchDir dir;
    TDuplicateEngine engine;
    // More than the 4096 bytes allowed below, so the save cannot finish.
    ASSERT_TRUE(engine.LoadFromMemory("<a>" + std::string(100000, 'x') + "</a>", "a"));
    const std::string target = dir.Write("old.xml", "old");
    // Passing the limit raises SIGXFSZ, which by default ends the process; when it is ignored, the
    // write returns an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    limited.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    // An EXPECT and not an ASSERT: after a failure the test must still go on to restore the limit
    // and the handler, which apply to the whole process and so to later tests.
    EXPECT_THROW(engine.SaveToFile(target), TGeneralError);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1); // no temporary file left
#endif
}

TEST(Save, IntoAMissingFolderFailsCleanly)
{
    TDuplicateEngine engine;
    ASSERT_TRUE(engine.LoadFromMemory("<a/>", "a"));
    EXPECT_THROW(engine.SaveToFile("/nonexistent/folder/x.xml"), TGeneralError);
}

TEST(Save, NewFileNeverReplaces)
{
    TScratchDir dir;
    TDuplicateEngine engine;
    ASSERT_TRUE(engine.LoadFromMemory("<a/>", "a"));
    const std::string target = dir.Write("taken.xml", "old");
    // Unlike SaveToFile, this call refuses an existing target, with an exception type of its own
    // that callers can tell from other save faults.
    EXPECT_THROW(engine.SaveToNewFile(target), TFileExistsError);
    EXPECT_EQ(ReadAll(target), "old");
    engine.SaveToNewFile(dir.File("free.xml"));
    EXPECT_EQ(ReadAll(dir.File("free.xml")), "<a/>");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++entries;
    // The two are taken.xml and free.xml.
    EXPECT_EQ(entries, 2u); // no temporary file left behind
}

TEST(Save, RemovalChangesOnlyMemory)
{
    TScratchDir dir;
    const std::string path = dir.Write("a.xml", "<r><i/><i/></r>");
    {
        // The inner block destroys the engine before the file is read, so the check also covers
        // anything its destructor might write.
        TDuplicateEngine engine;
        ASSERT_TRUE(engine.LoadFile(path));
        EXPECT_EQ(engine.RemoveDuplicates("/r/i", ""), 1);
    }
    EXPECT_EQ(ReadAll(path), "<r><i/><i/></r>");
}
