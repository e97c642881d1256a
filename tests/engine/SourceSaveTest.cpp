// A cleaned file is its source minus the removed nodes: every other byte stays as it was.
#include "EveryWalk.h"
#include "RemoverUnit.h"
#include "TestSupport.h"
#include "TreeForm.h"

#include <gtest/gtest.h>

namespace {

// Drives a TDuplicateEngine through load, removal and save, and compares the saved bytes with
// exact expected text. The two table-driven suites hold the sources whose save is cut from the
// original bytes; there ReformatReason stays empty. The single tests after them cover the text
// shown in the view, the file saves, and the cases where the engine serialises its tree instead,
// through Reformat, ForgetSource or a source it cannot cut. Utf16 builds wide sources, and
// ExpectCutMatchesTree reloads a save to show that it still describes the tree in memory.
std::string Utf16(const std::string& ascii, bool littleEndian)
{
    // The byte order mark comes first, because it tells the parser which byte of each pair is the
    // low one.
    std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    // Each ASCII character becomes one two-byte unit: '<' gives 3C 00 in little endian and 00 3C
    // in big endian. The braced list builds a string of exactly two chars, so the zero byte is
    // kept; appending a C string would lose it. Characters above 7F would come out wrong, so
    // callers pass plain ASCII.
    for (const char c : ascii)
        out += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
    return out;
}

// Reloads what a save writes and compares it with the tree the removal left.
void ExpectCutMatchesTree(TDuplicateEngine& engine)
{
    // A second engine is used so that the tree under test stays untouched while its own output is
    // parsed. A failed ASSERT returns from this helper only, not from the calling test, which is
    // why the callers use it as their last step.
    TDuplicateEngine again;
    ASSERT_TRUE(again.LoadFromMemory(engine.SaveToString(), "again.xml")) << again.LastError;
    EXPECT_EQ(TreeForm(again), TreeForm(engine));
}

struct TCutCase
{
    const char* Name;
    std::string Source;
    const char* NodeXPath;
    const char* KeyXPath;
    int Removed;
    std::string Expected;
    const char* StreamRefusal = ""; // why the stream gives the document to the tree; empty: it takes it
};

class SourceSave : public testing::TestWithParam<TCutCase>
{
};

TEST_P(SourceSave, NoOpIsByteIdenticalAndRemovalCutsOnlyTheNodes)
{
    const TCutCase& row = GetParam();
    TDuplicateEngine engine;
    ASSERT_TRUE(engine.LoadFromMemory(row.Source, "in.xml")) << engine.LastError;
    EXPECT_EQ(engine.SaveToString(), row.Source) << "no-op";
    EXPECT_EQ(engine.RemoveDuplicates(row.NodeXPath, row.KeyXPath), row.Removed);
    EXPECT_EQ(engine.ReformatReason(), "");
    EXPECT_EQ(engine.SaveToString(), row.Expected);
    ExpectCutMatchesTree(engine);
    EXPECT_EQ(ExpectEveryWalkAgrees(row.Source, row.NodeXPath, row.KeyXPath, {}, row.StreamRefusal), row.Removed);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SourceSave,
    testing::Values(
        TCutCase{"Tabs", "<r>\n\t<a k=\"1\"/>\n\t<a k=\"1\"/>\n\t<a k=\"2\"/>\n</r>\n", "/r/a", "@k", 1,
                 "<r>\n\t<a k=\"1\"/>\n\t<a k=\"2\"/>\n</r>\n"},
        TCutCase{"Crlf", "<?xml version=\"1.0\"?>\r\n<r>\r\n  <a>1</a>\r\n  <a>1</a>\r\n  <a>2</a>\r\n</r>\r\n", "/r/a",
                 ".", 1, "<?xml version=\"1.0\"?>\r\n<r>\r\n  <a>1</a>\r\n  <a>2</a>\r\n</r>\r\n"},
        TCutCase{"LoneCr", "<r>\r  <a>1</a>\r  <a>1</a>\r</r>", "/r/a", ".", 1, "<r>\r  <a>1</a>\r</r>"},
        TCutCase{"MixedLineEnds", "<r>\n  <a>1</a>\r\n  <a>1</a>\n  <a>1</a>\r</r>\n", "/r/a", ".", 2,
                 "<r>\n  <a>1</a>\r\n</r>\n"},
        TCutCase{"OneLine", "<r><a>1</a><a>1</a> <a>2</a></r>", "/r/a", ".", 1, "<r><a>1</a> <a>2</a></r>"},
        TCutCase{"SharedLineCutExactly", "<r>\n  <a>1</a> <a>1</a> text <a>1</a>\n</r>", "/r/a", ".", 2,
                 "<r>\n  <a>1</a>  text \n</r>"},
        TCutCase{"BlanksBetweenRemovedNodesInTextStay", "<r>t <a>1</a> <a>1</a> <a>1</a> u</r>", "/r/a", ".", 2,
                 "<r>t <a>1</a>   u</r>"},
        TCutCase{"AttributesOnSeveralLines",
                 "<r>\n  <a\n     k=\"1\"\n     v='x'/>\n  <a\n     k=\"1\"\n     v='y' />\n  <a k=\"2\"></a>\n</r>\n",
                 "/r/a", "@k", 1, "<r>\n  <a\n     k=\"1\"\n     v='x'/>\n  <a k=\"2\"></a>\n</r>\n"},
        TCutCase{"NoFinalNewline", "<r>\n  <a>1</a>\n</r>\n<!--x-->\n<!--x-->", "//comment()", ".", 1,
                 "<r>\n  <a>1</a>\n</r>\n<!--x-->", "not a name"},
        TCutCase{
            "InternalSubsetWithComments",
            "<?xml version='1.0'?>\n<!DOCTYPE r [\n  <!-- the list -->\n  <!ELEMENT r (a*)>\n  <!ATTLIST a k CDATA "
            "'0'>\n]>\n<r>\n  <a k='1'/>\n  <a k = \"1\" />\n</r>\n",
            "/r/a", "@k", 1,
            "<?xml version='1.0'?>\n<!DOCTYPE r [\n  <!-- the list -->\n  <!ELEMENT r (a*)>\n  <!ATTLIST a k CDATA "
            "'0'>\n]>\n<r>\n  <a k='1'/>\n</r>\n"},
        TCutCase{"MixedContentKeepsItsSpaces",
                 "<t><m><type>char</type> <name>x</name></m>\n<m><type>char</type> <name>x</name></m></t>", "/t/m", ".",
                 1, "<t><m><type>char</type> <name>x</name></m>\n</t>"},
        TCutCase{"ReferencesAndCharacterReferencesStay",
                 "<!DOCTYPE r [<!ENTITY e 'E'>]>\n<r>\n  <a>&amp;&#233;&e;</a>\n  <a>&amp;\xC3\xA9&#x45;</a>\n</r>",
                 "/r/a", ".", 1, "<!DOCTYPE r [<!ENTITY e 'E'>]>\n<r>\n  <a>&amp;&#233;&e;</a>\n</r>"},
        TCutCase{"EveryChildOfAnElementGoes",
                 "<r>\n  <x>\n    <b>1</b>\n  </x>\n  <x>\n    <b>1</b>\n    <b>1</b>\n  </x>\n</r>\n", "//b", ".", 2,
                 "<r>\n  <x>\n    <b>1</b>\n  </x>\n  <x>\n  </x>\n</r>\n"},
        TCutCase{"NestedCandidatesInsideARemovedOne", "<r>\n  <a>1<a>2</a></a>\n  <a>1<a>2</a></a>\n</r>", "//a", ".",
                 2, "<r>\n  <a>1<a>2</a></a>\n</r>"},
        TCutCase{"Comments", "<r>\n  <!-- same -->\n  <a/>\n  <!-- same --><!-- other -->\n</r>", "//comment()", ".", 1,
                 "<r>\n  <!-- same -->\n  <a/>\n  <!-- other -->\n</r>", "not a name"},
        TCutCase{"ProcessingInstructions", "<?pi x?>\n<r>\n  <?pi x?>\n  <?pi y?>\n</r>\n<?pi x?>\n",
                 "//processing-instruction()", ".", 2, "<?pi x?>\n<r>\n  <?pi y?>\n</r>\n", "not a name"},
        TCutCase{"CDataSections", "<r>\n  <c><![CDATA[<x>]]></c>\n  <c><![CDATA[<x>]]></c>\n</r>", "/r/c/node()", ".",
                 1, "<r>\n  <c><![CDATA[<x>]]></c>\n  <c></c>\n</r>", "not a name"},
        TCutCase{"TextCandidates", "<r><a>x</a>keep<b/>keep<!--c-->other</r>", "/r/text()", ".", 1,
                 "<r><a>x</a>keep<b/><!--c-->other</r>", "not a name"},
        // The parser stops at a NUL byte, before reading the rest of a long file: the rest stays too.
        TCutCase{"BytesAfterANulInALongFile",
                 std::string("<r>\n  <a>1</a>\n  <a>1</a>\n</r>\n") + '\0' + std::string(9000, 'x'), "/r/a", ".", 1,
                 std::string("<r>\n  <a>1</a>\n</r>\n") + '\0' + std::string(9000, 'x')},
        TCutCase{"EmptyElementForms", "<r>\n  <a />\n  <a></a>\n  <a/>\n  <b></b>\n</r>", "/r/*", ".", 3,
                 "<r>\n  <a />\n</r>"}),
    [](const auto& row) { return std::string(row.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    Encodings, SourceSave,
    testing::Values(
        TCutCase{
            "Utf8Bom",
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n  <a>\xC3\xA9</a>\n  <a>\xC3\xA9</a>\n</r>",
            "/r/a", ".", 1, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n  <a>\xC3\xA9</a>\n</r>"},
        TCutCase{"Utf16LE",
                 Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<r>\r\n <a>1</a>\r\n <a>1</a>\r\n</r>", true),
                 "/r/a", ".", 1, Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<r>\r\n <a>1</a>\r\n</r>", true),
                 "decoder"},
        TCutCase{"Utf16BE", Utf16("<?xml version=\"1.0\"?>\n<r>\n <a>1</a>\n <a>1</a>\n</r>", false), "/r/a", ".", 1,
                 Utf16("<?xml version=\"1.0\"?>\n<r>\n <a>1</a>\n</r>", false), "decoder"},
        TCutCase{"Latin1",
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>\n  <a>\xE9\xE9</a>\n  <a>\xE9\xE9</a>\n  "
                 "<b>\xFC</b>\n</r>",
                 "/r/a", ".", 1,
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>\n  <a>\xE9\xE9</a>\n  <b>\xFC</b>\n</r>",
                 "decoder"},
        TCutCase{"Windows1252",
                 "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<r>\n  <a>\x80\x80</a>\n  <a>\x80\x80</a>\n  "
                 "<a>\x80</a>\n</r>",
                 "/r/a", ".", 1,
                 "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<r>\n  <a>\x80\x80</a>\n  <a>\x80</a>\n</r>",
                 "decoder"},
        TCutCase{"ShiftJis",
                 "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<r>\n  <a>\x82\xA0</a>\n  <a>\x82\xA0</a>\n  "
                 "<a>\x82\xA2</a>\n</r>",
                 "/r/a", ".", 1,
                 "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<r>\n  <a>\x82\xA0</a>\n  <a>\x82\xA2</a>\n</r>",
                 "decoder"},
        TCutCase{"EucKr",
                 "<?xml version=\"1.0\" encoding=\"EUC-KR\"?>\n<r>\n  <a>\xB0\xA1</a>\n  <a>\xB0\xA1</a>\n</r>", "/r/a",
                 ".", 1, "<?xml version=\"1.0\" encoding=\"EUC-KR\"?>\n<r>\n  <a>\xB0\xA1</a>\n</r>", "decoder"},
        TCutCase{"Big5", "<?xml version=\"1.0\" encoding=\"Big5\"?>\n<r>\n  <a>\xA4\xA4</a>\n  <a>\xA4\xA4</a>\n</r>",
                 "/r/a", ".", 1, "<?xml version=\"1.0\" encoding=\"Big5\"?>\n<r>\n  <a>\xA4\xA4</a>\n</r>", "decoder"},
        TCutCase{"Gb2312",
                 "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<r>\n  <a>\xD6\xD0</a>\n  <a>\xD6\xD0</a>\n</r>", "/r/a",
                 ".", 1, "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<r>\n  <a>\xD6\xD0</a>\n</r>", "decoder"}),
    [](const auto& row) { return std::string(row.param.Name); });

// The view gets the same cut as a save, converted to UTF-8: the byte E9 becomes C3 A9. Line ends
// stay CRLF, and the declaration still says ISO-8859-1, because it is part of the text and is not
// rewritten.
TEST(SourceSave, ViewTextIsTheSavedTextAsUtf8)
{
    TDuplicateEngine engine;
    ASSERT_TRUE(engine.LoadFromMemory(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<r>\r\n <a>\xE9</a>\r\n <a>\xE9</a>\r\n</r>", "in.xml"));
    engine.RemoveDuplicates("/r/a", ".");
    EXPECT_EQ(engine.GetXmlText(),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<r>\r\n <a>\xC3\xA9</a>\r\n</r>");
}

// The text as read is the view's text without a copy, as long as it is what a save would write.
TEST(SourceSave, TextAsReadIsTheUtf8SourceUntilTheDocumentChanges)
{
    const struct
    {
        std::string Source;
        // The expected UTF-8 text: a byte order mark is dropped, the characters are converted and
        // the declaration is left as it was.
        std::string Text;
    } cases[] = {
        {"\xEF\xBB\xBF<r>\n  <a>1</a>\n  <a>1</a>\n</r>\n", "<r>\n  <a>1</a>\n  <a>1</a>\n</r>\n"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><a>\xE9</a><a>\xE9</a></r>",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><a>\xC3\xA9</a><a>\xC3\xA9</a></r>"},
        {Utf16("<r><a>1</a><a>1</a></r>", true), "<r><a>1</a><a>1</a></r>"},
    };
    for (const auto& row : cases) {
        TDuplicateEngine engine;
        ASSERT_TRUE(engine.LoadFromMemory(row.Source, "in.xml")) << engine.LastError;
        // Has to hold before the next line dereferences the result; the ASSERT leaves the test
        // otherwise.
        ASSERT_TRUE(engine.TextAsRead()) << row.Text;
        EXPECT_EQ(*engine.TextAsRead(), row.Text);
        engine.Reformat = true;
        EXPECT_FALSE(engine.TextAsRead());
        // Reformat is switched off again so that the last check depends on the removal alone. Left
        // on, it would make TextAsRead come back empty whether or not the document had changed.
        engine.Reformat = false;
        EXPECT_EQ(engine.RemoveDuplicates("/r/a", "."), 1);
        EXPECT_FALSE(engine.TextAsRead());
    }
    TDuplicateEngine forgotten;
    ASSERT_TRUE(forgotten.LoadFromMemory("<r/>", "in.xml"));
    // Without its source the engine can still produce text, but from the tree: the final newline
    // expected below is not in the input and comes from the serialiser.
    forgotten.ForgetSource();
    EXPECT_FALSE(forgotten.TextAsRead());
    EXPECT_EQ(forgotten.GetXmlText(), "<r/>\n");
}

// The duplicate comes out of the expansion of &e;, so it has no bytes of its own in the body that
// could be cut. The removal still counts it, and the reason has to mention the entity so that the
// user learns why the layout changed.
TEST(SourceSave, ANodeFromEntityTextFallsBackToTheSerialiserAndSaysWhy)
{
    TDuplicateEngine engine;
    ASSERT_TRUE(engine.LoadFromMemory("<!DOCTYPE r [<!ENTITY e '<a>1</a>'>]>\n<r>\n  <a>1</a>\n  &e;\n</r>", "in.xml"));
    EXPECT_EQ(engine.RemoveDuplicates("/r/a", "."), 1);
    EXPECT_NE(engine.ReformatReason().find("entity"), std::string::npos);
    ExpectCutMatchesTree(engine);
}

// libxml2 takes a byte its converter rejects (here through ICU, for a name iconv does not know) together with the
// bytes before it and writes none of them: offsets found by decoding would then miss the parser's, so the save
// writes the tree, which reloads.
TEST(SourceSave, BytesTheEncodingRejectsAreNotCutAround)
{
    std::string source = "<?xml version='1.0' encoding='ISO-885911'?>\n<r>\n";
    // The texts run through 0 to 6, so 300 elements hold 7 different values and 293 repeats. The
    // element with the rejected byte is added after the loop and does not raise the expected
    // count.
    for (int i = 0; i < 300; ++i)
        source += "  <a>" + std::to_string(i % 7) + "</a>\n";
    source += "  <a>x\xFFy</a>\n</r>\n";
    TDuplicateEngine engine;
    // Whether this encoding name is known depends on how libxml2 was built, so a failed load skips
    // the test instead of failing it.
    if (!engine.LoadFromMemory(source, "in.xml"))
        GTEST_SKIP() << "this libxml2 has no converter for the name: " << engine.LastError;
    EXPECT_EQ(engine.RemoveDuplicates("//a", "."), 293);
    EXPECT_EQ(engine.ReformatReason(), "the source could not be matched with the document");
    ExpectCutMatchesTree(engine);
}

// A document that is only shown and reported may let its source go; a save then writes the tree and says why.
TEST(SourceSave, ASourceLetGoFallsBackToTheSerialiser)
{
    TDuplicateEngine engine;
    ASSERT_TRUE(engine.LoadFromMemory("<r>\n  <a>1</a>\n  <a>1</a>\n</r>", "in.xml"));
    // Called before the removal: the reason is there at once, without waiting for a change or a
    // save. The expected output ends in a newline that the input lacks, which marks it as
    // serialised.
    engine.ForgetSource();
    EXPECT_EQ(engine.ReformatReason(), "the source was let go");
    EXPECT_EQ(engine.RemoveDuplicates("/r/a", "."), 1);
    EXPECT_EQ(engine.SaveToString(), "<r>\n  <a>1</a>\n</r>\n");
}

// The source stands on one line, so the line breaks and the two-space indent in the result can
// come only from the serialiser. Reformat is thus a choice that wins even where a cut would be
// possible.
TEST(SourceSave, ReformatWritesTheIndentedSerialisation)
{
    TDuplicateEngine engine;
    ASSERT_TRUE(engine.LoadFromMemory("<r><a>1</a><a>1</a></r>", "in.xml"));
    engine.Reformat = true;
    engine.RemoveDuplicates("/r/a", ".");
    EXPECT_EQ(engine.SaveToString(), "<r>\n  <a>1</a>\n</r>\n");
}

// Tabs, CRLF and the missing final newline have to reach the disk unchanged, so a write in text
// mode that translates line ends would fail here. Saving twice from one engine also shows that the
// first save does not use up the source.
TEST(SourceSave, FileSavesWriteTheCut)
{
    TScratchDir dir;
    TDuplicateEngine engine;
    ASSERT_TRUE(engine.LoadFile(dir.Write("in.xml", "<r>\r\n\t<a/>\r\n\t<a/>\r\n</r>")));
    engine.RemoveDuplicates("/r/a", ".");
    engine.SaveToFile(dir.File("out.xml"));
    engine.SaveToNewFile(dir.File("new.xml"));
    EXPECT_EQ(ReadAll(dir.File("out.xml")), "<r>\r\n\t<a/>\r\n</r>");
    EXPECT_EQ(ReadAll(dir.File("new.xml")), "<r>\r\n\t<a/>\r\n</r>");
}

} // namespace
