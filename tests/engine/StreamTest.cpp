// The streamed removal gives the bytes and counts of the tree path, or says why it cannot.
#include "EveryWalk.h"
#include "RemoverUnit.h"
#include "SourceCut.h"
#include "StreamRemover.h"
#include "TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Checks the removal that works while reading a file against the one that first builds the whole
// tree. PlanStreamRemoval reads the file and either fills a plan or gives a reason for refusing;
// WriteStreamCut then reads the file again by its path and hands out what remains. The tests use
// TDuplicateEngine as the reference for bytes, counts and error messages, so most rows carry no
// expected output. Separate tests cover expressions and documents that have to be refused, and the
// packed list of cut ranges.
struct TStreamCase
{
    const char* Name;
    std::string Source;
    const char* NodeXPath;
    const char* KeyXPath;
    // Decides which rows of Catalog are duplicates. For //item and @id the keys are a, b, A, b:
    // two are repeats when case is ignored, and one when it counts.
    bool CaseSensitive = false;
    bool IgnoreSpace = false;
};

std::string Streamed(const std::string& path, const TStreamParams& params, TStreamPlan& plan)
{
    plan = PlanStreamRemoval(path, params);
    std::string out;
    if (plan.Streamed)
        WriteStreamCut(plan, [&out](std::string_view part) { out.append(part); });
    return out;
}

class StreamMatchesTree : public testing::TestWithParam<TStreamCase>
{
};

TEST_P(StreamMatchesTree, SameBytesAndCount)
{
    const TStreamCase& row = GetParam();
    TScratchDir dir;
    const std::string path = dir.Write("in.xml", row.Source);
    TDuplicateEngine engine;
    engine.SetOptions({row.CaseSensitive, row.IgnoreSpace});
    ASSERT_TRUE(engine.LoadFile(path)) << engine.LastError;
    const int removed = engine.RemoveDuplicates(row.NodeXPath, row.KeyXPath);
    ASSERT_EQ(engine.ReformatReason(), "");
    TStreamPlan plan;
    const std::string out = Streamed(path, {row.NodeXPath, row.KeyXPath, row.CaseSensitive, row.IgnoreSpace, {}}, plan);
    ASSERT_TRUE(plan.Streamed) << plan.Reason << plan.LoadError;
    EXPECT_EQ(plan.Removed, removed);
    EXPECT_EQ(out, engine.SaveToString());
    // Keys compared on a second thread, as in large files, remove the same.
    TStreamParams threadedParams{row.NodeXPath, row.KeyXPath, row.CaseSensitive, row.IgnoreSpace, {}};
    threadedParams.KeyThreadFrom = 0;
    TStreamPlan threaded;
    EXPECT_EQ(Streamed(path, threadedParams, threaded), out);
    EXPECT_EQ(threaded.Removed, removed);
    EXPECT_EQ(threaded.Reported, plan.Reported);
    EXPECT_EQ(threaded.EmptyKeys, plan.EmptyKeys);

    // An engine that removed while reading holds the same document for the result window and its saves.
    TDuplicateEngine streamed;
    streamed.SetOptions({row.CaseSensitive, row.IgnoreSpace});
    int streamedRemoved = -1;
    ASSERT_TRUE(streamed.RemoveWhileReading(path, row.NodeXPath, row.KeyXPath, streamedRemoved));
    EXPECT_EQ(streamedRemoved, removed);
    EXPECT_EQ(streamed.LastWalk(), engine.LastWalk());
    EXPECT_EQ(streamed.GetXmlText(), engine.GetXmlText());
    EXPECT_EQ(streamed.ReformatReason(), "");
    dir.Write("in.xml", "<changed/>"); // what it holds was read once: a later change to the file does not count
    streamed.SaveToNewFile(dir.File("out.xml"));
    EXPECT_EQ(ReadAll(dir.File("out.xml")), out);
    EXPECT_EQ(ExpectEveryWalkAgrees(row.Source, row.NodeXPath, row.KeyXPath, {row.CaseSensitive, row.IgnoreSpace}),
              removed);
}

// The first three items are children of catalog and the fourth sits in group, so /catalog/item
// finds three candidates and //item finds four. The name " a " equals "A" only if both case and
// outer blanks are ignored, which is what ChildKeyTrimmed asks for.
const std::string Catalog = "<?xml version=\"1.0\"?>\r\n<catalog>\r\n  <item id=\"a\"><name>A</name></item>\r\n"
                            "  <item id=\"b\"><name>b</name></item>\r\n  <item id=\"A\"><name> a </name></item>\r\n"
                            "  <group><item id=\"b\"/></group>\r\n</catalog>";

INSTANTIATE_TEST_SUITE_P(
    Forms, StreamMatchesTree,
    testing::Values(
        TStreamCase{"AbsolutePath", Catalog, "/catalog/item", "@id"},
        TStreamCase{"RelativePath", Catalog, "item", "@id"}, TStreamCase{"Descendants", Catalog, "//item", "@id"},
        TStreamCase{"CaseSensitive", Catalog, "//item", "@id", true},
        TStreamCase{"ChildKey", Catalog, "/catalog/item", "name"},
        TStreamCase{"ChildKeyTrimmed", Catalog, "/catalog/item", "name", false, true},
        TStreamCase{"WholeText", Catalog, "/catalog/*", "."},
        TStreamCase{"EmptyKeys", "<r>\n  <a/>\n  <a/>\n  <a x='1'/>\n</r>\n", "/r/a", "b"},
        TStreamCase{"NestedCandidates", "<r>\n  <a>1<a>2</a></a>\n  <a>1<a>2</a><a>3</a></a>\n  <a>3</a>\n</r>", "//a",
                    "text()"},
        TStreamCase{
            "Namespaces",
            "<r xmlns='urn:d' xmlns:p='urn:p'>\n  <p:a k='1'/>\n  <p:a k='1'/>\n  <a k='1'/>\n  <a k='1'/>\n</r>",
            "/_:r/p:a", "@k"},
        TStreamCase{"PrefixDeclaredBelowTheRoot", "<r><s xmlns:p='urn:p'>\n  <p:a/>\n  <p:a/>\n</s></r>", "/r/s/p:a",
                    "."},
        TStreamCase{"KeyPrefixDeclaredOnEachCandidate",
                    "<r>\n  <i xmlns:k='urn:k' k:id='1'/>\n  <i xmlns:k='urn:k' k:id='1'/>\n  <i xmlns:k='urn:x' "
                    "k:id='1'/>\n</r>",
                    "/r/i", "@k:id"},
        TStreamCase{"AnyInNamespace", "<r xmlns:p='urn:p'>\n  <p:a k='1'/>\n  <p:b k='1'/>\n  <a k='1'/>\n</r>",
                    "/r/p:*", "@k"},
        TStreamCase{"OneLine", "<r><a>1</a><a>1</a> <a>1</a><b/></r>", "/r/a", "."},
        TStreamCase{"BlanksBetweenRemovedNodesInText", "<r>t <a>1</a> <a>1</a> <a>1</a> u</r>", "/r/a", "."},
        TStreamCase{"NoFinalNewline", "<r>\n  <a>1</a>\n  <a>1</a></r>", "/r/a", "."},
        TStreamCase{"MixedContent",
                    "<t><m><type>char</type> <name>x</name></m>\n<m><type>char</type> <name>x</name></m></t>", "/t/m",
                    "."},
        TStreamCase{"Utf8Bom", "\xEF\xBB\xBF<r>\n\t<a>\xC3\xA9</a>\n\t<a>\xC3\x89</a>\n</r>\n", "/r/a", "."},
        TStreamCase{"TrailingNulBytes", std::string("<r>\r\n\t<a k='1'/>\r\n\t<a k='1'/>\r\n</r>\0\0\0", 37), "/r/a",
                    "@k"},
        TStreamCase{"DescendantKey", "<r><a><b><c>1</c></b></a><a><c>1</c></a></r>", "/r/a", ".//c"},
        TStreamCase{
            "AttributeKeyOverContentNotBuilt",
            "<r>\n  <a k='1'>t<!--c--><?p x?><![CDATA[<x>]]>&amp;&#65;<b><c/></b></a>\n  <a k='1'><b>t</b></a>\n"
            "  <a k='2'/>\n  <a k='2'></a>\n</r>\n",
            "/r/a", "@k"},
        TStreamCase{"AttributeKeyWithEntitiesDeclared",
                    "<!DOCTYPE r [<!ENTITY e 'v'>]>\n<r>\n  <a k='&e;'>&e;</a>\n  <a k='v'>&e;&e;</a>\n</r>\n", "/r/a",
                    "@k"},
        TStreamCase{"ComputedFunctionOfChildren", "<r><a><x>1</x></a><a><x>1</x></a></r>", "/r/a", "x[1]"}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(Stream, LargeDocumentAcrossManyPieces)
{
    std::string doc = "<?xml version=\"1.0\"?>\n<catalog>\n";
    for (int i = 0; i < 40000; ++i)
        doc += "  <item id=\"" + std::to_string(i % 9000) + "\">\r\n    <name>n" + std::to_string(i) +
               "</name>\n  </item>\n";
    doc += "</catalog>\n";
    TScratchDir dir;
    const std::string path = dir.Write("big.xml", doc);
    TDuplicateEngine engine;
    ASSERT_TRUE(engine.LoadFile(path));
    const int removed = engine.RemoveDuplicates("//item", "@id");
    for (const long long keyThreadFrom : {0LL, 1LL << 40}) { // keys compared on a second thread, and not
        TStreamParams params{"//item", "@id", false, false, {}};
        params.KeyThreadFrom = keyThreadFrom;
        TStreamPlan plan;
        const std::string out = Streamed(path, params, plan);
        ASSERT_TRUE(plan.Streamed) << plan.Reason;
        EXPECT_EQ(plan.Removed, removed);
        EXPECT_EQ(out, engine.SaveToString());
    }
}

// A reading stopped at its limit counts the candidates complete before it, as the tree counts a document of those
// candidates alone, and plans nothing to write.
TEST(Stream, ALimitedReadingCountsTheFirstPart)
{
    const auto items = [](int count) {
        std::string doc = "<catalog>\n";
        for (int i = 0; i < count; ++i)
            doc +=
                "  <item id=\"" + std::to_string(i % 9000) + "\"><name>n" + std::to_string(i % 7) + "</name></item>\n";
        return doc + "</catalog>\n";
    };
    TScratchDir dir;
    const std::string path = dir.Write("big.xml", items(40000));
    for (const char* key : {"@id", "name"})
        for (const long long keyThreadFrom : {0LL, 1LL << 40}) {
            TStreamParams params{"/catalog/item", key, false, false, {}};
            params.KeyThreadFrom = keyThreadFrom;
            params.ReadLimit = 300'000;
            const TStreamPlan plan = PlanStreamRemoval(path, params);
            ASSERT_TRUE(plan.Partial) << plan.Reason << plan.LoadError;
            ASSERT_GT(plan.Candidates, 9000);
            ASSERT_LT(plan.Candidates, 40000);
            TDuplicateEngine tree;
            ASSERT_TRUE(tree.LoadFromMemory(items(plan.Candidates), "part.xml"));
            EXPECT_EQ(plan.Removed, tree.RemoveDuplicates("/catalog/item", key)) << key;
            EXPECT_THROW(WriteStreamCut(plan, [](std::string_view) {}), TGeneralError);
        }
}

// StreamBlocker judges the expressions alone, before any file is opened, and an empty string means
// they can be streamed. The refused rows include positions among siblings, steps to a parent, keys
// that look outside the candidate, candidates that are not elements, unions and variables.
TEST(Stream, ExpressionsItCannotFollowGoToTheTree)
{
    const struct
    {
        const char* Nodes;
        const char* Key;
    } rows[] = {{"/r/a[1]", "."},      {"//a/..", "."},        {"/r/a", "../b"}, {"/r/a", "preceding::a"},
                {"/r/@k", "."},        {"/r/text()", "."},     {"/r/a", "/r/b"}, {"/r/a", "id('x')"},
                {"/r//a | /r/b", "."}, {"descendant::a", "."}, {"/r/a", "$v"}};
    for (const auto& row : rows)
        EXPECT_NE(StreamBlocker(row.Nodes, row.Key), "") << row.Nodes << " " << row.Key;
    // The other side of the rule: plain child and descendant steps, wildcards and prefixes must
    // not be refused, or documents would go to the slower route without need.
    for (const char* nodes : {"/r/a", "//a", "a/b", "/_:r//p:*", "//*"})
        EXPECT_EQ(StreamBlocker(nodes, "@k"), "") << nodes;
}

TEST(Stream, DocumentsItCannotCutGoToTheTree)
{
    TScratchDir dir;
    const struct
    {
        std::string Source;
        const char* Nodes;
        const char* Key = ".";
    } rows[] = {
        {"<?xml version='1.0' encoding='ISO-8859-1'?><r><a/><a/></r>", "/r/a"},
        {"<!DOCTYPE r [<!ENTITY e '<a/>'>]><r><a/>&e;</r>", "/r/a"},
        // Prefixes whose first declaration comes after an element or a key that needs them.
        {"<r><a/><s xmlns:q='urn:q'/></r>", "/r/q:a"},
        {"<r><a k='1'/><a k='1'/><s xmlns:q='urn:q'/></r>", "/r/a", "@q:k"},
        {"<r xmlns='urn:d' xmlns:P='u'></r>", "/_:r/p:a"}, // found by fuzzing: the tree fails on p, bound nowhere
        {std::string("\xFF\xFE<\0r\0>\0<\0a\0/\0>\0<\0/\0r\0>\0", 22), "/r/a"},
        // Bytes the push parser takes without a word and without a root element (found by fuzzing).
        {std::string(
             "\xFF\xFE\x3C\x00\x63\xFF\x07\xF2\xF2\xF2\xF2\xF2\xF2\xF2\xF2\xF2\xF2\xF2\xF2\xF2\xF2\xF2\xF2\xF2\xF2\xF2"
             "\xF2\xF2\xF2\xF2\xF2\xF2\xF2\xF2\xF2\x00\x3C\x73\xFF\xFF\xFF\x3E\x3E\x31\x3C\x61\x3E\x3C\x2F\x61\x3E\x0A"
             "\x73\x65\x6C\x66\x3A\x3A\x2F\x61\x3E\x3C\x61\x3E\x0A\x20\x20\x76\x65\x72\x73\x69\x6F\x6E\x3D\x3E\x0A\x20"
             "\x20\x61\x3E\x32\x3C\x2F\x61\x3E\x3C\x61\x3E\xD9\xD9\xD9\x0A\x20\x20\x76\x65\x72\x73\x6E\x69\x61\x3E\x0A"
             "\x20\x20\x3E\x0A\x20\x20\x61\x3E\x32\x3C\x2F\x61\x3E\x3C\x61\x3E\x0A\x20\x20\x76\x65\x72\x73\x6E\x69\x6F"
             "\x3D\x22\x31\x2E\x35\x3E\x31\x3C\x2F\x61\x3E\x3C\x61\x3E\x2A\x0A\x20\x20\x76\x65\x72\x66\x3A\x3A\x2F\x61"
             "\x3E\x3C\x61\x3E\x0A\x20\x20\x76\x65\x72\x71\x69\x6F\x6E\x3D\x3E\x0A\x20\x20\x61\x3E\x32\x3C\x2F\x61\x3E"
             "\x3C\x61\x3E\x0A\x20\x20\x76\x65\x72\x73\x6E\x69\x61\x3E\x0A\x20\x73\x69\x6F\x6E\x3D\x3E\x0A\x20\x20\x61"
             "\x3E\x32\x3C\x2F\x61\x3E\x3C\x61\x3E\x0A\x20\x20\x76\x65\x72\x31\x3C\x61\x3E\x5D\x20\x20\x20\x20\x20\x20"
             "\x31\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
             "\x00\x61\x3E\x3C\x2F\x61\x3E\x0A\x20\x20\x3C\x2F\x61\x3E\x0A\x00\x00\x00\x00\x3E\x32\x3C\x2F\x61\x3E\x20"
             "\x49\x44\x3C\x2F\x61\x3E\x61\x3E\x0A\x20\x20\x3C\x2F\x61\x3E\x3E\xFF\xFE",
             304),
         "/a"},
    };
    for (const auto& row : rows) {
        const TStreamPlan plan =
            PlanStreamRemoval(dir.Write("in.xml", row.Source), {row.Nodes, row.Key, false, false, {}});
        EXPECT_FALSE(plan.Streamed) << row.Source;
        EXPECT_NE(plan.Reason, "") << row.Source;
    }
}

// Whatever stops the load, the stream says it in the tree's words, at the tree's line and column: an input that
// ends too early is read again by the parser of whole documents, only checking.
TEST(Stream, BadInputFailsAsTheTreeFails)
{
    TScratchDir dir;
    for (const std::string& source :
         {std::string("<r><a/><a></r>"), std::string("<r><a/>\n<a>\xFF</a></r>"),
          std::string("<!DOCTYPE r [<!ENTITY ext SYSTEM 'file:///etc/passwd'>]><r>&ext;</r>"),
          std::string("<r><a/><a/>"), std::string("<r><a k='1'>\n<b><c></b></a></r>"),
          std::string("<r><a k='1'/><a k='1'>\n<p:b/></a></r>"), std::string(), std::string("\xEF\xBB\xBF"),
          std::string("<?xml version='1.0'?>\n"), std::string("<r>\n<a/>\0<a/></r>", 17),
          std::string("<r>\n  <a/>\n  <a/>\n"), std::string("\0<r/>", 5)}) {
        const std::string path = dir.Write("bad.xml", source);
        TDuplicateEngine engine;
        ASSERT_FALSE(engine.LoadFile(path)) << source;
        for (const char* key : {".", "@k"}) { // "@k" reads candidates without building their content
            const TStreamPlan plan = PlanStreamRemoval(path, {"/r/a", key, false, false, {}});
            EXPECT_FALSE(plan.Streamed);
            EXPECT_EQ(plan.LoadError, engine.LastError) << source << " " << key;
            EXPECT_EQ(plan.LoadErrorColumn, engine.LastErrorColumn) << source << " " << key;
        }
    }
}

// The parser's limits (a text over its size, elements deeper than it takes) fail the load however the candidate is
// read, built, followed or only checked, with the tree's words and line; just under the limits, every walk agrees.
TEST(Stream, TheParsersLimitsFailOnEveryWalk)
{
    TScratchDir dir;
    const std::string half(6'000'000, 'x');
    const auto nested = [](int depth) {
        std::string inner;
        for (int i = 0; i < depth; ++i)
            inner = "<b>" + inner + "</b>";
        return "<r>\n<a k='1'>\n" + inner + "</a><a k='1'/></r>";
    };
    const struct
    {
        std::string Over, Under, Message;
        std::vector<const char*> Keys; // the whole-node key of a 12 MB text is left to its own tests
    } rows[] = {
        {"<r>\n<a k='1'>\n" + half + half + "</a><a k='1'/></r>",
         "<r>\n<a k='1'>\n" + half + "<!-- -->" + half + "</a><a k='1'/></r>",
         "xmlSAX2Characters: huge text node",
         {".", "@k"}},
        {nested(256),
         nested(255),
         "Excessive depth in document: 256 use XML_PARSE_HUGE option",
         {".", "@k", "v:node(.)"}},
    };
    for (const auto& row : rows)
        for (const char* key : row.Keys) {
            const std::string overPath = dir.Write("over.xml", row.Over);
            TDuplicateEngine engine;
            ASSERT_FALSE(engine.LoadFile(overPath));
            EXPECT_EQ(engine.LastError.rfind(row.Message + "\r\nLine: 3\r\n", 0), 0u) << engine.LastError.substr(0, 80);
            const TStreamPlan refused = PlanStreamRemoval(overPath, {"/r/a", key, false, false, {}});
            EXPECT_EQ(refused.LoadError, engine.LastError) << key;
            EXPECT_EQ(refused.LoadErrorColumn, engine.LastErrorColumn) << key;

            ExpectEveryWalkAgrees(row.Under, "/r/a", key);
        }
}

// The tree keys candidates only from two on: a key that fails on a lone candidate fails nothing, and with two it
// fails with the tree's message, naming the first.
TEST(Stream, FailingKeysFailWhereTheTreeFails)
{
    TScratchDir dir;
    // The same failing key is tried with one candidate and then with two, the two sides of the
    // limit described above.
    for (const std::string& source : {std::string("<r><a x='1'/></r>"), std::string("<r><a x='1'/><a x='2'/></r>")}) {
        const std::string path = dir.Write("in.xml", source);
        TDuplicateEngine engine;
        ASSERT_TRUE(engine.LoadFile(path));
        // An empty string stands for no exception, so the final comparison covers both outcomes:
        // neither route throws, or both do with the same text.
        std::string treeError, streamError;
        try {
            engine.RemoveDuplicates("/r/a", "nosuch(@x)");
        } catch (const TGeneralError& error) {
            treeError = error.what();
        }
        try {
            const TStreamPlan plan = PlanStreamRemoval(path, {"/r/a", "nosuch(@x)", false, false, {}});
            // Reached only if planning did not throw. It also shows that an unknown function is
            // not refused in advance but fails once the key is computed.
            EXPECT_TRUE(plan.Streamed);
        } catch (const TGeneralError& error) {
            streamError = error.what();
        }
        EXPECT_EQ(streamError, treeError) << source;
    }
}

// Ranges are packed as they come; reading them back gives what merging them all at once gives, past the packing's
// block size and beyond 4 GB offsets.
TEST(Stream, CutListReadsBackTheMergedRanges)
{
    std::vector<TSourceRange> ranges;
    size_t at = 0;
    // Begin does not decrease from one range to the next, which is the order in which a reader of
    // a file would meet them. For i = 1 the gap is 1 and the length 2, giving 1 to 3; for i = 2
    // they are 2 and 3, giving 5 to 8.
    for (size_t i = 0; i < 400000; ++i) {
        at += i % 7 == 0 ? 0 : i % 13;                       // some ranges meet the one before
        const size_t length = i % 11 == 0 ? 0 : 1 + i % 300; // and some are empty
        ranges.push_back({at, at + length});
        // The extra range does not move at, so it overlaps what was just added. After an empty
        // range, as for i = 0, it covers the one byte that follows instead.
        if (i % 5 == 0)
            ranges.push_back({at + length / 2, at + length / 2 + 1}); // a range inside the last (a nested node)
        at += length;
        // One jump of 8 GB halfway, so the later offsets need more than 32 bits while the earlier
        // ones do not.
        if (i == 200000)
            at += size_t(1) << 33;
    }
    TCutList list;
    for (const TSourceRange range : ranges)
        list.Add(range);
    std::vector<TSourceRange> read;
    for (TCutList::TReader reader(list); !reader.AtEnd(); reader.Next())
        read.push_back(reader.Current());
    const std::vector<TSourceRange> merged = MergeRanges(ranges);
    // Equal sizes are required first, as the loop below indexes both vectors by the same number.
    ASSERT_EQ(read.size(), merged.size());
    for (size_t i = 0; i < merged.size(); ++i)
        ASSERT_TRUE(read[i].Begin == merged[i].Begin && read[i].End == merged[i].End) << i;
    EXPECT_TRUE(TCutList().Empty());
    // A reader over an empty list has to start at its end, or the reading loop above would call
    // Current with nothing to return.
    EXPECT_TRUE(TCutList::TReader(TCutList()).AtEnd());
}

} // namespace

// The second reading copies the document the first one keyed: a file renamed over its name in between does not
// count, and one changed in place fails before anything of the changed part is written, whether the change shows
// in its size and time or only in its bytes.
TEST(Stream, SecondReadingReadsTheFirstOnesBytes)
{
    TScratchDir dir;
    const std::string source = "<r>\n  <a k='1'/>\n  <a k='1'/>\n</r>\n";
    const TStreamParams params{"/r/a", "@k", false, false, {}};
    const std::string path = dir.Write("in.xml", source);
#ifndef _WIN32 // Windows lets no file be renamed over one that is open
    const auto written = [](const TStreamPlan& plan) {
        std::string out;
        WriteStreamCut(plan, [&out](std::string_view part) { out.append(part); });
        return out;
    };
    const std::string other = "<r>\n  <b k='1'/>\n  <b k='1'/>\n</r>\n";
    const TStreamPlan renamed = PlanStreamRemoval(path, params);
    std::filesystem::rename(PathOf(dir.Write("other.xml", other)), PathOf(path));
    EXPECT_EQ(written(renamed), "<r>\n  <a k='1'/>\n</r>\n");
#endif

    for (const bool keepTime : {false, true}) {
        dir.Write("in.xml", source);
        const auto time = std::filesystem::last_write_time(PathOf(path));
        const TStreamPlan plan = PlanStreamRemoval(path, params);
        {
            std::fstream inPlace(PathOf(path), std::ios::in | std::ios::out | std::ios::binary);
            inPlace.seekp(7);
            inPlace.put('b'); // same size: <a becomes <b
        }
        if (keepTime)
            std::filesystem::last_write_time(PathOf(path), time);
        std::string out;
        try {
            WriteStreamCut(plan, [&out](std::string_view part) { out.append(part); });
            ADD_FAILURE() << "a changed file was copied";
        } catch (const TGeneralError& error) {
            EXPECT_STREQ(error.what(), "The file changed while it was read");
        }
        EXPECT_EQ(out, "");
    }
}

// The reading reports each piece, and a false answer stops it with TStopped at once, whichever rule reads the file.
TEST(Stream, ProgressRisesAndMayStopTheReading)
{
    TScratchDir dir;
    std::string xml = "<r>";
    while (xml.size() < 1'000'000)
        xml += "<i k='" + std::to_string(xml.size() % 977) + "'/>\n";
    const std::string path = dir.Write("in.xml", xml + "</r>");
    const long long size = static_cast<long long>(xml.size()) + 4;
    std::vector<long long> seen;
    const auto record = [&](long long done, long long total) {
        EXPECT_EQ(total, size);
        seen.push_back(done);
        return true;
    };
    const TStreamPlan plan = PlanStreamRemoval(path, {"/r/i", "@k", false, false, {}}, record);
    ASSERT_TRUE(plan.Streamed) << plan.Reason;
    ASSERT_GE(seen.size(), 4u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), size);

    for (const size_t stopAt : {size_t{1}, size_t{3}})
        for (const long long keyThreadFrom : {0LL, 1LL << 40}) { // a second thread comparing keys stops too
            size_t calls = 0;
            std::string reason;
            TStreamParams params{"/r/i", "@k", false, false, {}};
            params.KeyThreadFrom = keyThreadFrom;
            EXPECT_THROW(TryStreamRemoval(path, params, {}, false, reason,
                                          [&](long long, long long) { return ++calls < stopAt; }),
                         TStopped);
            EXPECT_EQ(calls, stopAt);
        }
}

namespace {

struct TReportCase
{
    const char* Name;
    std::string Source;
    const char* NodeXPath;
    const char* KeyXPath;
    bool Streams = true; // false: the expressions need the tree, and the stream refuses
};

// Each key's second comes five keys after its first: a few texts wait at any time, taken as others come.
std::string SecondsFiveKeysOn()
{
    std::string xml = "<r>\n";
    for (int key = 0; key < 200; ++key) {
        xml += "  <i k='" + std::to_string(key) + "'>first</i>\n";
        if (key >= 5)
            xml += "  <i k='" + std::to_string(key - 5) + "'>second</i>\n";
    }
    return xml + "</r>\n";
}

const TReportCase ReportCases[] = {
    {"SecondsFiveKeysOn", SecondsFiveKeysOn(), "/r/i", "@k"},
    {"InDocumentOrder", "<r>\n  <i k=\"a\">1</i>\n  <i k=\"b\"/>\n  <i k=\"a\">2</i>\n  <i k=\"b\">3</i>\n</r>\n",
     "/r/i", "@k"},
    {"AFirstBeforeTheFramingOne", "<r><g><i k=\"a\"/></g><h><i k=\"b\"/><i k=\"b\"/></h><i k=\"a\"/></r>", "//i", "@k"},
    {"AncestorsAttributesAndNamespaces",
     "<r xmlns:p=\"urn:p\" a=\"1\"><p:g b=\"2\" xmlns:q=\"urn:q&amp;x\"><p:i k=\"1\"><q:n>x</q:n></p:i>"
     "<p:i k=\"1\" q:z=\"3\"/><p:i k=\"2\"/></p:g><p:g><p:i k=\"2\" xmlns:w=\"urn:w\"><w:v/></p:i></p:g></r>",
     "/r/p:g/p:i", "@k"},
    {"NamespacesOfOtherAncestors",
     "<r><g xmlns:p=\"urn:p\"><p:i k=\"1\"/></g><h xmlns:p=\"urn:o\" xmlns=\"urn:d\"><p:i k=\"1\"><n/></p:i></h></r>",
     "//*[local-name()='i']", "@k", false},
    {"NamespacesOfOtherAncestorsStreamed",
     "<r><g xmlns:p=\"urn:p\"><p:i k=\"1\"/></g><h xmlns:q=\"urn:q\" xmlns=\"urn:d\"><q:i k=\"1\"><n/></q:i></h></r>",
     "//*", "@k"},
    {"DefaultNamespace", "<r xmlns=\"urn:d\"><i k=\"1\"><n>x</n></i><i k=\"1\"/><i k=\"2\"/></r>", "/_:r/_:i", "@k"},
    {"NamespaceDeclaredOnACandidate", "<r><i k=\"1\" xmlns=\"urn:a\"><n/></i><i k=\"1\"/></r>", "/r/*", "@k"},
    {"DoctypeWithAnUnreadEntity", "<!DOCTYPE r SYSTEM \"r.dtd\"><r><i k=\"1\">&u;</i><i k=\"1\">x</i></r>", "/r/i",
     "@k"},
    {"DoctypeNoReferencesListed", "<!DOCTYPE r [<!ENTITY e \"text\">]><r><i k=\"1\">&e;</i><i k=\"1\"/><j>&e;</j></r>",
     "/r/i", "@k"},
    {"TextCandidates", "<r><i>a</i><i>a</i><i>b</i></r>", "//i/text()", ".", false},
    {"CdataCandidates", "<r><i><![CDATA[a]]></i><i><![CDATA[a]]></i></r>", "/r/i/node()", ".", false},
    {"NestedCandidates", "<r><i k=\"1\"><i k=\"1\"><i k=\"2\"/></i></i><i k=\"2\"/></r>", "//i", "@k"},
    {"TheKeyIsTheContent", "<r><i><n>A</n></i><i><n>a</n></i><i><n>b</n></i></r>", "/r/i", "n"},
    {"NoDuplicates", "<r><i k=\"1\"/><i k=\"2\"/></r>", "/r/i", "@k"},
    {"TheRootElementAlone", "<r k=\"1\"/>", "/r", "@k"},
};

class StreamedReport : public testing::TestWithParam<TReportCase>
{
};

TEST_P(StreamedReport, IsTheTreesReport)
{
    const TReportCase& c = GetParam();
    TScratchDir dir;
    const std::string path = dir.Write("in.xml", c.Source);
    TDuplicateEngine tree;
    ASSERT_TRUE(tree.LoadFile(path)) << tree.LastError;
    std::string report;
    int count = 0;
    tree.CollectDuplicates(c.NodeXPath, c.KeyXPath, report, count);
    TStreamParams params{c.NodeXPath, c.KeyXPath, false, false, {}};
    params.Report = true;
    std::string reason;
    EXPECT_EQ(TryStreamRemoval(path, params, {}, true, reason).has_value(), c.Streams) << reason;
    // Keys compared on the parser's thread and on a second one.
    for (const long long keyThreadFrom : {4LL << 20, 0LL})
        ExpectStreamedReport(path, c.NodeXPath, c.KeyXPath, {}, report, count, c.Name, keyThreadFrom);
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamedReport, testing::ValuesIn(ReportCases),
                         [](const auto& row) { return std::string(row.param.Name); });

// First candidates whose second comes far after them wait, past the budget in the temporary file, and come out as
// the tree writes them.
TEST(StreamedReportReading, FirstsWaitingLongAreTheTreesReport)
{
    TScratchDir dir;
    std::string half;
    for (int key = 0; key < 3000; ++key)
        half += "  <i k='" + std::to_string(key) + "'><n>" + std::string(500, static_cast<char>('a' + key % 26)) +
                "</n></i>\n";
    const std::string path = dir.Write("in.xml", "<r>\n" + half + half + "</r>\n");
    TDuplicateEngine tree;
    ASSERT_TRUE(tree.LoadFile(path)) << tree.LastError;
    std::string report;
    int count = 0;
    tree.CollectDuplicates("/r/i", "@k", report, count);
    ASSERT_EQ(count, 6000);
    ExpectStreamedReport(path, "/r/i", "@k", {}, report, count, "far seconds");
}

// The report's second reading stops when its progress says so, and writes nothing of a file changed since the first.
TEST(StreamedReportReading, StopsAndRefusesAChangedFile)
{
    TScratchDir dir;
    std::string xml = "<r>";
    while (xml.size() < 1'000'000)
        xml += "<i k='" + std::to_string(xml.size() % 977) + "'/>\n";
    const std::string path = dir.Write("in.xml", xml + "</r>");
    TStreamParams params{"/r/i", "@k", false, false, {}};
    params.Report = true;
    const TStreamPlan plan = PlanStreamRemoval(path, params);
    ASSERT_TRUE(plan.Streamed) << plan.Reason;
    ASSERT_FALSE(plan.ReportOrder.empty());
    std::string out;
    size_t calls = 0;
    EXPECT_THROW(WriteStreamReport(
                     path, plan, params, [&out](std::string_view part) { out.append(part); },
                     [&calls](long long, long long) { return ++calls < 2; }),
                 TStopped);
    EXPECT_EQ(calls, 2u);

    {
        std::fstream inPlace(PathOf(path), std::ios::in | std::ios::out | std::ios::binary);
        inPlace.seekp(4);
        inPlace.put('j'); // same size: the first <i becomes <j
    }
    out.clear();
    try {
        WriteStreamReport(path, plan, params, [&out](std::string_view part) { out.append(part); });
        ADD_FAILURE() << "a changed file was reported";
    } catch (const TGeneralError& error) {
        EXPECT_STREQ(error.what(), "The file changed while it was read");
    }
    EXPECT_EQ(out, "");
}

} // namespace
