#include "EveryWalk.h"
#include "RemoverUnit.h"
#include "TestSupport.h"

#ifndef _WIN32
#include <unicode/uloc.h>
#endif

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <set>

namespace {

// Options are set before the parse. A failed load is recorded with EXPECT_TRUE, because the ASSERT
// macros return without a value and cannot be used in a function that returns one; the caller gets
// the engine either way.
std::unique_ptr<TDuplicateEngine> Load(const std::string& xml, TOptions options = {})
{
    auto engine = std::make_unique<TDuplicateEngine>();
    engine->SetOptions(options);
    EXPECT_TRUE(engine->LoadFromMemory(xml, "test.xml")) << engine->LastError;
    return engine;
}

// The values of the `k` attributes (or texts) left, in document order.
std::string Remaining(const TDuplicateEngine& engine, const std::string& nodeXPath = "/r/i")
{
    // The save keeps each attribute's own quotes.
    std::string text = engine.GetXmlText();
    // Scans the serialized text instead of the tree. For an i element with k="A" the match starts
    // at the space, the quote is at + 3 and the value starts at + 4; searching for the same quote
    // character gives its end, so the other kind of quote may occur inside a value. Each value is
    // followed by a comma, so an empty one still shows.
    std::string result;
    for (size_t at = text.find(" k="); at != std::string::npos; at = text.find(" k=", at + 1))
        if (at + 3 < text.size() && (text[at + 3] == '"' || text[at + 3] == '\''))
            result += text.substr(at + 4, text.find(text[at + 3], at + 4) - at - 4) + ",";
    (void)nodeXPath;
    return result;
}

// Keys are pasted into the markup as they are, so they must already be valid inside a
// double-quoted attribute: no bare ampersand, less-than sign or double quote.
std::string Items(std::initializer_list<const char*> keys)
{
    std::string xml = "<r>";
    for (const char* key : keys)
        xml += std::string("<i k=\"") + key + "\"/>";
    return xml + "</r>";
}

} // namespace

// The first A and the first B stay; two A and one B go, which makes 3.
TEST(Remove, CountsOnlyRemovedNodes)
{
    auto engine = Load(Items({"A", "B", "A", "A", "B"}));
    EXPECT_EQ(engine->RemoveDuplicates("/r/i", "@k"), 3);
    EXPECT_EQ(Remaining(*engine), "A,B,");
}

TEST(Remove, ManyDistinctKeysEachKeepTheirFirst)
{
    // Thousands of distinct keys (the key set grows many times over), keys that begin others ("1", "11", "111"),
    // keys that differ only in case, and the empty key: each key's first candidate stays, every later one goes.
    std::vector<std::string> keys;
    for (int i = 0; i < 3000; ++i)
        keys.push_back(std::string(static_cast<size_t>(1 + i % 4), static_cast<char>('0' + i % 10)) +
                       std::to_string(i / 40));
    keys.push_back("");
    keys.push_back("X1");
    keys.push_back("x1");
    std::string xml = "<r>";
    std::string expected;
    std::set<std::string> seen;
    for (int round = 0; round < 3; ++round)
        for (const std::string& key : keys) {
            xml += "<i k='" + key + "'/>";
            std::string folded = key;
            std::transform(folded.begin(), folded.end(), folded.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (seen.insert(folded).second)
                expected += key + ",";
        }
    xml += "</r>";
    auto engine = Load(xml);
    const int removed = engine->RemoveDuplicates("/r/i", "@k");
    EXPECT_EQ(removed, static_cast<int>(3 * keys.size() - seen.size()));
    EXPECT_EQ(Remaining(*engine), expected);
}

// The entity is used twice, so the tree holds two equal a elements before b. The comment ahead of
// the DOCTYPE gives the following axis a starting point outside the root.
const std::string EntityDoc = "<!--c--><!DOCTYPE r [<!ENTITY e '<a>x</a>'>]><r>&e;&e;<b/></r>";

struct TKeyCase
{
    const char* Name;
    std::string Xml;
    std::string NodeXPath;
    std::string KeyXPath;
    TOptions Options;
    int Removed;
    const char* StreamRefusal = ""; // why the stream gives the document to the tree; empty: it takes it
};

class KeyRules : public testing::TestWithParam<TKeyCase>
{
};

TEST_P(KeyRules, RemovesTheExpectedCount)
{
    const TKeyCase& c = GetParam();
    EXPECT_EQ(ExpectEveryWalkAgrees(c.Xml, c.NodeXPath, c.KeyXPath, c.Options, c.StreamRefusal), c.Removed);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, KeyRules,
    testing::Values(
        TKeyCase{"MissingKeysShareTheEmptyKey", "<r><i/><i/><i k=''/><i k='x'/></r>", "/r/i", "@k", {}, 2},
        TKeyCase{"CaseIgnoredByDefault", "<r><i k='ABC'/><i k='abc'/></r>", "/r/i", "@k", {}, 1},
        TKeyCase{"CaseSensitive", "<r><i k='ABC'/><i k='abc'/></r>", "/r/i", "@k", {true, false}, 0},
        TKeyCase{"UmlautCaseFolds", "<r><i k='Ä'/><i k='ä'/></r>", "/r/i", "@k", {}, 1},
        TKeyCase{"AccentsCount", "<r><i k='ä'/><i k='a'/></r>", "/r/i", "@k", {}, 0},
        TKeyCase{"WidthCounts", "<r><i k='A'/><i k='Ａ'/></r>", "/r/i", "@k", {}, 0},
        TKeyCase{"TrimOff", "<r><i k=' x'/><i k='x'/></r>", "/r/i", "@k", {}, 0},
        TKeyCase{"TrimOn", "<r><i k=' x&#9;&#10;'/><i k='x'/></r>", "/r/i", "@k", {false, true}, 1},
        TKeyCase{"NoBreakSpaceNeverTrimmed", "<r><i k='&#160;x'/><i k='x'/></r>", "/r/i", "@k", {false, true}, 0},
        TKeyCase{
            "ElementKeyWholeText", "<r><i><n><a>1</a><b>2</b></n></i><i><n><a>12</a></n></i></r>", "/r/i", "n", {}, 1},
        TKeyCase{"EmptyKeyIsTheCandidateText", "<r><i>x</i><i>x</i><i>y</i></r>", "/r/i", "", {}, 1},
        TKeyCase{"AttributeCandidatesStay", "<r><i k='a'/><i k='a'/></r>", "/r/i/@k", "", {}, 0, "not a name"},
        TKeyCase{"OneCandidateIgnoresBadKey", "<r><i/></r>", "/r/i", "((", {}, 0, "does not compile"},
        TKeyCase{"NoCandidates", "<r/>", "/r/i", "@k", {}, 0, "nothing was selected"},
        TKeyCase{"DocumentAndRootComeFirstAndStay", "<r><a/></r>", "/ | //*", ".", {}, 1, "not a name"},
        TKeyCase{"RootStaysAfterAnEqualComment", "<!--x--><r>x</r>", "/node()", ".", {}, 0, "not a name"},
        TKeyCase{"TextCandidates", "<r><i>a</i><i>a</i></r>", "/r/i/text()", "", {}, 1, "not a name"},
        // Entity text is substituted, so every axis sees it; its parsed copy under the declaration is no node.
        TKeyCase{"EntityTextPrecedingAxis", EntityDoc, "//b/preceding::a", ".", {}, 1, "not a name"},
        TKeyCase{"EntityTextFollowingAxis", EntityDoc, "/comment()/following::text()", ".", {}, 1, "not a name"},
        TKeyCase{"EntityTextNamespaceNodes", EntityDoc, "//b/preceding::a/namespace::*", ".", {}, 0, "not a name"},
        TKeyCase{"EntityTextInKeys",
                 "<!DOCTYPE r [<!ENTITY e '<a>x</a>'>]><r><b/>&e;<b/></r>",
                 "/r/b",
                 "preceding::a",
                 {},
                 0,
                 "reaches outside"},
        // A duplicate goes as soon as it is found: the third is gone when the fourth is keyed, whose preceding
        // sibling is then the second.
        TKeyCase{"KeysAfterADuplicateReadTheDocumentWithoutIt",
                 "<r><i n='1'/><i n='1'/><i n='2'/><i n='3'/></r>",
                 "/r/i",
                 "preceding-sibling::i[1]/@n",
                 {},
                 2,
                 "reaches outside"},
        TKeyCase{"NestedCandidatesInsideRemovedSubtree",
                 "<r><g k='1'><g k='2'/></g><g k='1'><g k='2'/></g></r>",
                 "//g",
                 "@k",
                 {},
                 2}),
    [](const auto& row) { return std::string(row.param.Name); });

// The predicate is left open, so selection fails before any node is touched and both items must
// survive.
TEST(Remove, CandidateSelectionErrorText)
{
    auto engine = Load(Items({"A", "A"}));
    try {
        engine->RemoveDuplicates("/r/i[", "@k");
        FAIL();
    } catch (const TGeneralError& error) {
        const std::string text = error.what();
        // rfind with position 0 matches only at the start, which makes this a prefix check; the
        // wording and spacing are part of what is tested.
        EXPECT_EQ(text.rfind("Error occur while select nodes:        \r\rMessage:", 0), 0u) << text;
        EXPECT_NE(text.find("\rXPath:/r/i["), std::string::npos);
        // The message breaks lines with CR only, and text taken over from the parser must not
        // bring in a LF.
        EXPECT_EQ(text.find('\n'), std::string::npos);
    }
    EXPECT_EQ(Remaining(*engine), "A,A,");
}

// A broken key expression shows up only once candidates exist, so the message can name the node it
// failed on, with its prefix: x:i.
TEST(Remove, KeySelectionErrorNamesTheFirstCandidate)
{
    auto engine = Load("<r><x:i xmlns:x='u' k='A'/><x:i xmlns:x='u' k='A'/></r>");
    try {
        engine->RemoveDuplicates("/r/*", "@k[");
        FAIL();
    } catch (const TGeneralError& error) {
        const std::string text = error.what();
        EXPECT_EQ(text.rfind("Error occur while select node key:        \r\rMessage:", 0), 0u) << text;
        EXPECT_NE(text.find("\rCurrent node name:x:i\rKey XPath:@k["), std::string::npos) << text;
    }
    // Here the key is well formed but calls an unknown function, which fails when it is evaluated
    // and not when it is parsed. The message must carry the key expression in this case too.
    TDuplicateEngine other;
    ASSERT_TRUE(other.LoadFromMemory("<r><i/><i/></r>", "t"));
    try {
        other.RemoveDuplicates("/r/i", "nosuch(.)");
        FAIL();
    } catch (const TGeneralError& error) {
        EXPECT_NE(std::string(error.what()).find("\rKey XPath:nosuch(.)"), std::string::npos);
    }
}

// count() yields a number, and there is nothing to remove in a number, so it has to be an error
// and not a count of zero.
TEST(Remove, NonNodeSetCandidatesFail)
{
    auto engine = Load(Items({"A", "A"}));
    EXPECT_THROW(engine->RemoveDuplicates("count(/r/i)", "@k"), TGeneralError);
}

TEST(Report, OrderAndCount)
{
    // A1 B1 A2 C1 B2 A3
    int count = -1;
    // The n attributes number the items in document order, so the report's order can be read from
    // them.
    auto doc = Load("<r a='1'><i k='A' n='1'/><i k='B' n='2'/><i k='A' n='3'/><i k='C' n='4'/><i k='B' n='5'/>"
                    "<i k='A' n='6'/></r>");
    const std::string before = doc->GetXmlText();
    std::string text;
    doc->CollectDuplicates("/r/i", "@k", text, count);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(doc->GetXmlText(), before);
    std::string order;
    // Skips the three characters of n=" and takes the digit after them.
    for (size_t at = text.find("n=\""); at != std::string::npos; at = text.find("n=\"", at + 1))
        order += text[at + 3];
    // A group enters the report when its second member turns up, and brings its first member
    // along. Item 3 yields 1 and 3, item 5 yields 2 and 5, and item 6 adds itself. Item 4 is the
    // only C and never appears.
    EXPECT_EQ(order, "13256");
    // The report repeats the root element with its attributes but has no XML declaration.
    EXPECT_EQ(text.rfind("<r a=\"1\">", 0), 0u) << text;
    EXPECT_EQ(text.find("<?xml"), std::string::npos);
}

TEST(Report, CountsEveryGroupMember)
{
    auto engine = Load(Items({"A", "A", "B", "B", "B"}));
    std::string text = "kept";
    int count = 0;
    engine->CollectDuplicates("/r/i", "@k", text, count);
    // The report counts whole groups, 2 + 3 = 5, whereas the removal below keeps one of each group
    // and counts 1 + 2 = 3.
    EXPECT_EQ(count, 5);
    EXPECT_EQ(engine->RemoveDuplicates("/r/i", "@k"), 3);
}

// Without duplicates the count is reset from 7 to 0, but the text is not cleared. Callers have to
// go by the count to know whether the text is a new report.
TEST(Report, NoDuplicatesKeepsTheCallersText)
{
    auto engine = Load(Items({"A", "B"}));
    std::string text = "kept";
    int count = 7;
    engine->CollectDuplicates("/r/i", "@k", text, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(text, "kept");
}

// The report builds the ancestors of the group's first member only: r, a and b, with the
// attributes of a. The second i joins it there, and its own parent c does not appear.
TEST(Report, DuplicatesUnderOtherParentsGoUnderTheFirstParent)
{
    auto engine = Load("<r><a x='1'><b><i k='1'/></b></a><c><i k='1'/></c></r>");
    std::string text;
    int count = 0;
    engine->CollectDuplicates("//i", "@k", text, count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(text, "<r>\n  <a x=\"1\">\n    <b>\n      <i k=\"1\"/>\n      <i k=\"1\"/>\n    </b>\n  </a>\n</r>\n");
}

// References to entities the load did not read stay references in the report, so it carries the DOCTYPE that
// declares them and loads as the document does; a report without references has no DOCTYPE, as always.
TEST(Report, KeepsTheDoctypeItsReferencesNeed)
{
    const std::string doctype = "<!DOCTYPE r SYSTEM \"r.dtd\">";
    const struct
    {
        std::string Nodes;
        bool WithDoctype;
    } cases[] = {{"<i k='1'>&ext;</i><i k='1'>&ext;</i>", true}, {"<i k='1'>x</i><i k='1'>y</i>", false}};
    for (const auto& c : cases) {
        auto engine = Load(doctype + "<r>" + c.Nodes + "</r>");
        std::string text;
        int count = 0;
        engine->CollectDuplicates("/r/i", "@k", text, count);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(text.rfind(doctype, 0) == 0, c.WithDoctype) << text;
        TDuplicateEngine report;
        EXPECT_TRUE(report.LoadFromMemory(text, "report.xml")) << report.LastError;
    }
}

// Attributes cannot stand in the report as elements do, so the call throws and the count remains
// 0. Removing by attribute candidates, in contrast, just returns 0.
TEST(Report, AttributeDuplicatesRaiseAClearError)
{
    auto engine = Load(Items({"A", "A"}));
    std::string text;
    int count = 0;
    EXPECT_THROW(engine->CollectDuplicates("/r/i/@k", ".", text, count), TGeneralError);
    EXPECT_EQ(count, 0);
}

TEST(Suggestions, ElementPathsDepthFirstSortedDistinct)
{
    auto engine = Load("<a><b><d/></b><b/><c/></a>");
    // The list is appended to and not replaced, so entries the caller already has must survive.
    std::vector<std::string> paths{"kept"};
    engine->ListElementPaths(paths);
    // The root's own path is left out, and /a/b is listed once though two elements have it.
    EXPECT_EQ(paths, (std::vector<std::string>{"kept", "/a/b", "/a/b/d", "/a/c"}));

    // Paths that differ only in case are merged into one entry, here with the lowercase spelling,
    // though Item comes first in the document.
    auto mixed = Load("<a><Item/><item/></a>");
    std::vector<std::string> cased;
    mixed->ListElementPaths(cased);
    EXPECT_EQ(cased, (std::vector<std::string>{"/a/item"}));

    // Text is no element, so a root without child elements gives no paths.
    auto bare = Load("<a>text</a>");
    std::vector<std::string> none;
    bare->ListElementPaths(none);
    EXPECT_TRUE(none.empty());
}

// Each listed path's count is what the path selects as an expression.
TEST(Suggestions, ElementPathCountsAreWhatEachPathSelects)
{
    // In the second row Item is merged into the path /a/item but not counted, since XPath names
    // are case-sensitive and the path selects only two elements. In the last row the prefixes x
    // and y stand for the same URI, so each of the two paths selects both elements and counts 2.
    const struct
    {
        const char* Xml;
        std::vector<std::string> Paths;
        std::vector<size_t> Counts;
    } cases[] = {
        {"<a><b><d/></b><b/><c/></a>", {"/a/b", "/a/b/d", "/a/c"}, {2, 1, 1}},
        {"<a><Item/><item/><item/></a>", {"/a/item"}, {2}},
        {"<r><a xmlns='urn:x'/><a xmlns='urn:x'/></r>", {"/r/_:a"}, {2}},
        {"<r><x:a xmlns:x='urn:x'/><y:a xmlns:y='urn:x'/><b/></r>", {"/r/b", "/r/x:a", "/r/y:a"}, {1, 2, 2}},
    };
    for (const auto& row : cases) {
        auto engine = Load(row.Xml);
        // Counts are written only for the paths added by the call, so this entry has to be erased
        // before the two lists line up by index.
        std::vector<std::string> paths{"kept"};
        std::vector<size_t> counts;
        engine->ListElementPaths(paths, &counts);
        paths.erase(paths.begin());
        EXPECT_EQ(paths, row.Paths) << row.Xml;
        EXPECT_EQ(counts, row.Counts) << row.Xml;
        for (size_t i = 0; i < paths.size(); ++i) {
            std::string report;
            int duplicates = 0;
            engine->CollectDuplicates(paths[i], "''", report, duplicates); // one key: one group of them all
            // A single node has no duplicate, so a path that selects one element must report 0 and
            // not 1.
            EXPECT_EQ(static_cast<size_t>(duplicates), counts[i] > 1 ? counts[i] : 0) << paths[i];
        }
    }
}

TEST(Suggestions, KeyCandidates)
{
    auto engine = Load("<r><i id='1' Name='x'><b/><a/></i></r>");
    std::vector<std::string> keys;
    engine->ListKeyCandidates("/r/i", keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"v:node(.)", "@id", "@Name", "a", "b"}));
    for (const char* bad : {"", "/r/i[", "/r/x", "/r/i/@id", "/r/i/b/text()", "count(/r)"}) {
        std::vector<std::string> none;
        engine->ListKeyCandidates(bad, none);
        EXPECT_TRUE(none.empty()) << bad;
    }
}

TEST(Suggestions, KeyCandidatesAreTheUnionOverTheCandidates)
{
    auto engine = Load("<r><a/><a><b x='1'><c/></b><b y='2'/></a><d><b z='3' x='4'/></d></r>");
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"/r/a/b", {"v:node(.)", "@x", "@y", "c"}},
        {"//b", {"v:node(.)", "@x", "@y", "@z", "c"}},
        {"/r/d/b | /r/a/b", {"v:node(.)", "@x", "@y", "@z", "c"}},
        {"/r/a/b/following::b", {"v:node(.)", "@x", "@y", "@z"}},
        {"/r/d/b/preceding::b", {"v:node(.)", "@x", "@y", "c"}},
        {"/r/a/child::b", {"v:node(.)", "@x", "@y", "c"}},
        {"/r/* | /r/a/b/@x", {"v:node(.)", "b"}},
    };
    for (const auto& [xpath, expected] : cases) {
        std::vector<std::string> keys;
        engine->ListKeyCandidates(xpath, keys);
        EXPECT_EQ(keys, expected) << xpath;
    }
}

TEST(Suggestions, UnionStopsAfterAThousandCandidates)
{
    std::string thousand;
    for (int i = 0; i < 1000; ++i)
        thousand += "<i k='" + std::to_string(i % 10) + "'/>";
    const struct
    {
        std::string Xml, NodeXPath;
        std::vector<std::string> Keys;
    } cases[] = {
        {"<r>" + thousand + "<i late='1'/></r>", "/r/i", {"v:node(.)", "@k"}},
        {"<r>" + thousand + "<i late='1'/></r>", "/r/i[position() > 1]", {"v:node(.)", "@k", "@late"}},
        {"<r>" + thousand + "<i late='1'/></r>", "//i", {"v:node(.)", "@k"}},
        {"<r><g>" + thousand + "</g><g><i late='1'/></g></r>", "/r/g/i", {"v:node(.)", "@k"}},
        {"<r><g><i a='1'/><x b='1'/><i c='1'/></g><g><i d='1'/></g></r>", "/r/g/i", {"v:node(.)", "@a", "@c", "@d"}},
        {"<r xmlns:p='u' xmlns:q='v'><p:i a='1'/><q:i b='1'/><p:i c='1'/></r>", "/r/p:i", {"v:node(.)", "@a", "@c"}},
    };
    for (const auto& c : cases) {
        auto engine = Load(c.Xml);
        std::vector<std::string> keys;
        engine->ListKeyCandidates(c.NodeXPath, keys);
        EXPECT_EQ(keys, c.Keys) << c.NodeXPath;
    }
}

TEST(Suggestions, DistinctValuesOfEachSuggestion)
{
    auto engine = Load("<r><i id='1' t='x'><n>A</n></i><i id='2' t='x'><n>a</n></i><i id='3' t='x'/>"
                       "<i id='4' t='x' u='1'/></r>");
    EXPECT_EQ(engine->SuggestKeys("/r/i", true),
              (std::vector<TKeySuggestion>{
                  {"v:node(.)", 4, 4, 4}, {"@id", 4, 4, 4}, {"@t", 1, 4, 4}, {"@u", 2, 1, 4}, {"n", 2, 2, 4}}));
    engine->CaseSensitive = true;
    EXPECT_EQ(engine->SuggestKeys("/r/i", true)[4], (TKeySuggestion{"n", 3, 2, 4}));
    EXPECT_EQ(engine->SuggestKeys("/r/i", false)[0], (TKeySuggestion{"v:node(.)", -1, -1, 0}));
}

// The documents' preselection is the desktop's (tested there on whole documents); these are the rule's edges.
TEST(Suggestions, IdentifyingKeyNeedsPresenceOnMost)
{
    EXPECT_EQ(TDuplicateEngine::IdentifyingKey({}), -1);
    EXPECT_EQ(TDuplicateEngine::IdentifyingKey({{"@a", 2, 2, 4}, {"@b", 1, -1, 4}}), -1); // half is not most
    EXPECT_EQ(TDuplicateEngine::IdentifyingKey({{"@a", 3, 3, 4}, {"@b", 2, 4, 4}}), 0);   // distinct values first
    EXPECT_EQ(TDuplicateEngine::IdentifyingKey({{"@a", 3, 3, 4}, {"@b", 3, 4, 4}}), 1);   // then presence
    EXPECT_EQ(TDuplicateEngine::IdentifyingKey({{"v:node(.)", 4, 4, 4}, {"@id", 4, 4, 4}}), 1);
    // A named key that tells most candidates apart before the whole node; one with few values after it.
    EXPECT_EQ(TDuplicateEngine::IdentifyingKey({{"v:node(.)", 4, 4, 4}, {"@id", 3, 4, 4}}), 1);
    EXPECT_EQ(TDuplicateEngine::IdentifyingKey({{"v:node(.)", 4, 4, 4}, {"@lang", 2, 4, 4}}), 0);
    EXPECT_EQ(TDuplicateEngine::IdentifyingKey({{"@lang", 2, 4, 4}, {"@kind", 1, 4, 4}}), 0);
    EXPECT_EQ(TDuplicateEngine::IdentifyingKey({{"@id", 4, 4, 4}, {"@no", 4, 4, 4}}), 0);
    EXPECT_EQ(TDuplicateEngine::IdentifyingKey({{"v:node(.)", -1, -1, 4}, {"@id", 1, 4, 4}}), 1);
}

TEST(Namespaces, DefaultNamespaceIsBoundToUnderscore)
{
    const std::string pom = "<project xmlns='http://maven.apache.org/POM/4.0.0'><dependencies>"
                            "<dependency><artifactId>a</artifactId></dependency>"
                            "<dependency><artifactId>b</artifactId></dependency>"
                            "<dependency><artifactId>a</artifactId></dependency></dependencies></project>";
    auto engine = Load(pom);
    std::vector<std::string> paths;
    engine->ListElementPaths(paths);
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths[0], "/_:project/_:dependencies");
    EXPECT_EQ(paths[1], "/_:project/_:dependencies/_:dependency");
    std::vector<std::string> keys;
    engine->ListKeyCandidates(paths[1], keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"v:node(.)", "_:artifactId"}));
    std::string text;
    int count = 0;
    engine->CollectDuplicates(paths[1], keys[1], text, count);
    EXPECT_EQ(count, 2);
    EXPECT_NE(text.find("xmlns=\"http://maven.apache.org/POM/4.0.0\""), std::string::npos) << text;
    EXPECT_EQ(engine->RemoveDuplicates(paths[1], keys[0]), 1);
}

// Inside d the prefix x means u3, while x already stands for u1 from the root. The second meaning
// gets the made-up prefix _1, which e inherits, so that one expression can address both.
TEST(Namespaces, PrefixesAndRedeclarations)
{
    auto engine = Load("<x:a xmlns:x='u1' xmlns:y='u2'><x:b/><y:c/><x:d xmlns:x='u3'><x:e/></x:d></x:a>");
    std::vector<std::string> paths;
    engine->ListElementPaths(paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"/x:a/_1:d", "/x:a/_1:d/_1:e", "/x:a/x:b", "/x:a/y:c"}));
    for (const auto& path : paths) {
        std::vector<std::string> keys;
        std::string text;
        int count = 0;
        // Running each path as an expression proves that the made-up prefix is registered and not
        // just printed.
        EXPECT_NO_THROW(engine->CollectDuplicates(path + "|" + path, ".", text, count)) << path;
    }
    // An unknown prefix is an error; an empty result would look like a document without
    // duplicates.
    EXPECT_THROW(engine->RemoveDuplicates("/z:a/z:b", "."), TGeneralError);
}

// Without a namespace the underscore prefix must not appear in the paths.
TEST(Namespaces, DocumentsWithoutNamespacesUnchanged)
{
    auto engine = Load("<a><b/></a>");
    std::vector<std::string> paths;
    engine->ListElementPaths(paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"/a/b"}));
}

TEST(Report, WrittenStraightFromTheDocumentEqualsTheCopiedForm)
{
    // An extra binding sends the report through the copying path; both forms must read the same.
    const std::string xml = "<r a='1'><g><i k='A'>t<!--c--><b>x</b><?p d?><![CDATA[<&>]]></i></g>"
                            "<i k='A'><b>&amp;&lt;</b></i><i k='B'/><h><i k='B'>mixed <b>in</b> text</i></h></r>";
    std::string direct, copied;
    // The content mixes text, a comment, a processing instruction, CDATA and escaped characters,
    // since these are the places where two ways of writing could differ.
    int count = 0;
    auto plain = Load(xml);
    plain->CollectDuplicates("//i", "@k", direct, count);
    EXPECT_EQ(count, 4);
    auto bound = Load(xml);
    // Neither the document nor the expressions use q, so the binding changes only the route and
    // not the result.
    bound->AddNamespaceBinding("q", "urn:q");
    bound->CollectDuplicates("//i", "@k", copied, count);
    EXPECT_EQ(direct, copied);
}

// The short key forms (".", "@name", "name") skip XPath on common candidates; in parentheses they go through XPath.
// Both must give the same removal and the same report, row by row.
struct TKeyFormCase
{
    // One row of the comparison. It holds no expected values, because the XPath route supplies
    // them.
    const char* Name;
    std::string Xml;
    std::string NodeXPath;
    std::string KeyXPath;
    TOptions Options;
};

class ShortKeyForms : public testing::TestWithParam<TKeyFormCase>
{
};

// Runs the same row twice on fresh engines, with the key as given and in parentheses, and compares
// the outcomes. The row fails if the routes differ, but not if both are wrong in the same way; the
// KeyRules rows cover the absolute counts.
TEST_P(ShortKeyForms, AgreeWithXPath)
{
    const TKeyFormCase& c = GetParam();
    struct TOutcome
    {
        // Starts at -1, a value no count can have, so a step that never ran cannot pass for a
        // count of zero.
        int Removed = -1;
        std::string Text, Report;
        int Listed = -1;
    };
    // The report is collected first, because after the removal its duplicates would be gone.
    const auto run = [&](const std::string& key) {
        TOutcome outcome;
        auto engine = Load(c.Xml, c.Options);
        try {
            engine->CollectDuplicates(c.NodeXPath, key, outcome.Report, outcome.Listed);
        } catch (const TGeneralError& error) {
            // Some candidates, such as attributes, cannot be reported. The error text is then kept
            // as the report, so that both routes have to fail with the same message.
            outcome.Report = std::string("error: ") + error.what();
        }
        // Stands outside the try block: removal is expected to work for these rows, so an
        // exception here fails the test.
        outcome.Removed = engine->RemoveDuplicates(c.NodeXPath, key);
        outcome.Text = engine->GetXmlText();
        return outcome;
    };
    const TOutcome shortForm = run(c.KeyXPath);
    const TOutcome xpathForm = run("(" + c.KeyXPath + ")");
    EXPECT_EQ(shortForm.Removed, xpathForm.Removed);
    EXPECT_EQ(shortForm.Text, xpathForm.Text);
    EXPECT_EQ(shortForm.Listed, xpathForm.Listed);
    EXPECT_EQ(shortForm.Report, xpathForm.Report);
}

// The rows sit where a shortcut could part from XPath. An unprefixed name must match only names in
// no namespace: with p:k and k side by side the keys are B, B, empty and empty. For the same
// reason n finds nothing in the DefaultNamespaceDocument row, and both keys are empty. Names such
// as text, node, div and mod are element names here and not node tests or operators. The last rows
// use candidates that are no elements or have no parent element, such as attributes, text,
// namespace nodes and the document itself.
INSTANTIATE_TEST_SUITE_P(
    Engine, ShortKeyForms,
    testing::Values(
        TKeyFormCase{"Attribute", "<r><i k='A'/><i k='a'/><i/><i k=''/><i k='B'/></r>", "/r/i", "@k", {}},
        TKeyFormCase{
            "AttributeCaseSensitiveTrimmed", "<r><i k=' A'/><i k='a'/><i k='A '/></r>", "/r/i", "@k", {true, true}},
        TKeyFormCase{"PrefixedAttributeOfTheSameNameIsNotIt",
                     "<r xmlns:p='u'><i p:k='A' k='B'/><i k='B' p:k='B'/><i p:k='A'/><i p:k='B'/></r>",
                     "/r/i",
                     "@k",
                     {}},
        TKeyFormCase{"Child", "<r><i><n>1</n><n>2</n></i><i><n>1</n></i><i><m>1</m></i><i/></r>", "/r/i", "n", {}},
        TKeyFormCase{"ChildInDefaultNamespaceIsNotIt",
                     "<r><i><n xmlns='u'>1</n><n>2</n></i><i><n>2</n></i><i><n xmlns='u'>2</n></i></r>",
                     "//i",
                     "n",
                     {}},
        TKeyFormCase{
            "DefaultNamespaceDocument", "<r xmlns='u'><i><n>1</n></i><i><n>2</n></i></r>", "/_:r/_:i", "n", {}},
        TKeyFormCase{"NamesThatAreXPathWords",
                     "<r><i><text>1</text><div>2</div></i><i><text>1</text><div>3</div></i><i><node>1</node></i></r>",
                     "/r/i",
                     "text",
                     {}},
        TKeyFormCase{"OperatorWordAsName",
                     "<r><i><div>2</div></i><i><div>2</div></i><i><mod>2</mod></i></r>",
                     "/r/i",
                     "div",
                     {}},
        TKeyFormCase{
            "NameWithDotsAndDashes", "<r><i><a-b.c>1</a-b.c></i><i><a-b.c>1</a-b.c></i></r>", "/r/i", "a-b.c", {}},
        TKeyFormCase{"EntityTextChild",
                     "<!DOCTYPE r [<!ENTITY e '<n>x</n>'>]><r><i>&e;</i><i><n>x</n></i></r>",
                     "/r/i",
                     "n",
                     {}},
        TKeyFormCase{"SelfOnElements", "<r><i>x</i><i>X</i><i><b>x</b></i><i/></r>", "/r/i", ".", {}},
        TKeyFormCase{"SelfOnTextAndComments", "<r>a<!--a--><i/>a<!--b--></r>", "/r/node()", ".", {}},
        TKeyFormCase{"SelfOnAttributes", "<r><i k='a' l='a'/></r>", "/r/i/@*", ".", {}},
        TKeyFormCase{"SelfOnNamespaceNodes", "<r xmlns:a='u' xmlns:b='u'><i/></r>", "/r/namespace::*", ".", {}},
        TKeyFormCase{"DocumentAndRoot", "<r><r/></r>", "/ | /r | /r/r", "r", {}},
        TKeyFormCase{"AttributeOfTextCandidates", "<r><i>a</i><i>a</i></r>", "/r/i/text() | /r/i", "@k", {}},
        TKeyFormCase{"ChildOfAttributeCandidates", "<r><i k='a'/><i k='a'/></r>", "/r/i/@k | /r/i", "k", {}}),
    [](const auto& row) { return std::string(row.param.Name); });

// Keys computed by XPath (strings, numbers, booleans) key by their string value; node-set keys stay as they are.
TEST(Remove, ComputedKeys)
{
    // The fourth d is there for the separator: its key is a|x| and the others are a|x and a|y, so
    // it stays and only the third d goes.
    const std::string pom = "<p xmlns='urn:pom'><d><g>a</g><a>x</a></d><d><g>a</g><a>y</a></d>"
                            "<d><g>a</g><a>x</a></d><d><g>a|x</g><a></a></d></p>";
    // The translate row turns case sensitivity on, so that abc and ABC match through the
    // expression and not through folding; xbc becomes xBC and stays. With number() the values 1,
    // 01 and 1.0 are all 1, which removes 2. With boolean() x and y are both true, so y goes.
    const struct
    {
        std::string Xml, Nodes, Key;
        TOptions Options;
        int Removed;
        std::string Left; // the k values left, for Items documents
    } cases[] = {
        {pom, "/_:p/_:d", "concat(_:g,'|',_:a)", {}, 1, ""},
        {Items({"a b", " a  b ", "ab"}), "/r/i", "normalize-space(@k)", {}, 1, "a b,ab,"},
        {Items({"abc", "ABC", "xbc"}), "/r/i", "translate(@k,'abc','ABC')", {true, false}, 1, "abc,xbc,"},
        {Items({"1", "01", "1.0", "2"}), "/r/i", "number(@k)", {}, 2, "1,2,"},
        {Items({"", "x", "y"}), "/r/i", "boolean(@k != '')", {}, 1, ",x,"},
        {Items({"a", "b"}), "/r/i", "string(@nothing)", {}, 1, "a,"},
        {Items({" x", "x "}), "/r/i", "string(@k)", {false, true}, 1, " x,"},
    };
    for (const auto& c : cases) {
        auto engine = Load(c.Xml, c.Options);
        EXPECT_EQ(engine->RemoveDuplicates(c.Nodes, c.Key), c.Removed) << c.Key;
        // The first row has no k attributes to list and leaves this empty, which skips the check.
        if (!c.Left.empty()) {
            EXPECT_EQ(Remaining(*engine), c.Left) << c.Key;
        }
    }
}

TEST(Remove, KeepLastKeepsTheLastOfEachKeyWithTheSameCount)
{
    // The two sequences agree for A and B because only k is compared. In the x, X, y row they
    // differ: the keys are equal without case, so keeping the first leaves x and keeping the last
    // leaves X.
    const struct
    {
        std::vector<const char*> Keys;
        std::string First, Last;
    } cases[] = {
        {{"A", "B", "A", "A", "B"}, "A,B,", "A,B,"},
        {{"A", "B", "C"}, "A,B,C,", "A,B,C,"},
        {{"x", "X", "y"}, "x,y,", "X,y,"},
    };
    for (const auto& c : cases) {
        std::string xml = "<r>";
        // n holds the position, which makes each element distinct in the document while the key
        // looks at k only.
        for (size_t i = 0; i < c.Keys.size(); ++i)
            xml += std::string("<i k='") + c.Keys[i] + "' n='" + std::to_string(i) + "'/>";
        xml += "</r>";
        auto first = Load(xml);
        auto last = Load(xml, {.CaseSensitive = false, .IgnoreSpace = false, .KeepLast = true});
        const int removedFirst = first->RemoveDuplicates("/r/i", "@k");
        EXPECT_EQ(last->RemoveDuplicates("/r/i", "@k"), removedFirst);
        EXPECT_EQ(Remaining(*first), c.First);
        EXPECT_EQ(Remaining(*last), c.Last);
    }
    // The survivors are the last ones: n tells them apart.
    auto last = Load("<r><i k='A' n='1'/><i k='B' n='2'/><i k='A' n='3'/></r>", {false, false, true});
    EXPECT_EQ(last->RemoveDuplicates("/r/i", "@k"), 1);
    // Keeping the last also affects the order: A now stands after B, since its earlier copy was
    // the one removed.
    EXPECT_EQ(last->GetXmlText(), "<r><i k='B' n='2'/><i k='A' n='3'/></r>");
    // A key that fails leaves the document as it was.
    auto failing = Load("<r><i k='A'/><i k='A'/></r>", {false, false, true});
    const std::string before = failing->GetXmlText();
    EXPECT_THROW(failing->RemoveDuplicates("/r/i", "nosuch()"), TGeneralError);
    EXPECT_EQ(failing->GetXmlText(), before);
}

TEST(Remove, WalkProgressCountsEveryCandidate)
{
    const std::vector<std::pair<int, int>> expected{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}};
    for (const bool keepLast : {false, true}) {
        auto engine = Load(Items({"A", "B", "A", "A"}), {.KeepLast = keepLast});
        std::vector<std::pair<int, int>> calls;
        engine->WalkProgress = [&calls](int done, int total) {
            calls.emplace_back(done, total);
            return true;
        };
        EXPECT_EQ(engine->RemoveDuplicates("/r/i", "@k"), 2);
        EXPECT_EQ(calls, expected) << keepLast;
        calls.clear();
        auto report = Load(Items({"A", "B", "A", "A"}));
        report->WalkProgress = engine->WalkProgress;
        std::string text;
        int count = 0;
        report->CollectDuplicates("/r/i", "@k", text, count);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(calls, expected);
    }
}

// A stop leaves what a failing key leaves: the duplicates found before it removed, or, keeping the last of each
// key (every key is read first), the document as it was.
TEST(Remove, WalkProgressStopsAsAFailingKeyDoes)
{
    const std::string xml = "<r>\n  <i k='A'/>\n  <i k='B'/>\n  <i k='A'/>\n  <i k='A'/>\n</r>\n";
    for (const bool keepLast : {false, true})
        for (const int stopAt : {0, 3, 4}) {
            auto engine = Load(xml, {.KeepLast = keepLast});
            engine->WalkProgress = [stopAt](int done, int) { return done < stopAt; };
            EXPECT_THROW(engine->RemoveDuplicates("/r/i", "@k"), TStopped) << keepLast << stopAt;
            const char* left = keepLast || stopAt == 0 ? "A,B,A,A," : stopAt == 3 ? "A,B,A," : "A,B,";
            EXPECT_EQ(Remaining(*engine), left) << keepLast << stopAt;
            engine->WalkProgress = nullptr;
            engine->RemoveDuplicates("/r/i", "@k");
            EXPECT_EQ(Remaining(*engine), keepLast ? "B,A," : "A,B,");
            // The report changes nothing, stopped or not.
            auto reported = Load(xml);
            reported->WalkProgress = [stopAt](int done, int) { return done < stopAt; };
            std::string report = "untouched";
            int count = -1;
            EXPECT_THROW(reported->CollectDuplicates("/r/i", "@k", report, count), TStopped);
            EXPECT_EQ(count, 0);
            EXPECT_EQ(report, "untouched");
            EXPECT_EQ(reported->SaveToString(), xml);
        }
}

TEST(Remove, EmptyKeysAreCountedAndWarnedAbout)
{
    // Items documents have no text, so the key . is empty for each of their elements: 3 of 3, and
    // a warning. In the last row an element with a single space is not empty as long as trimming
    // is off, so only one is counted, and one empty key gives no warning.
    const struct
    {
        std::string Xml, Key;
        int Candidates, Empty;
        std::string Warning;
    } cases[] = {
        {Items({"a", "b", "c"}), "@k", 3, 0, ""},
        {Items({"a", "", "c"}), "@k", 3, 1, ""},
        {Items({"a", "b", "c"}), ".", 3, 3, "3 of 3 candidates have an empty key; they count as one key"},
        {"<r><i>x</i><i/><i> </i></r>", ".", 3, 1, ""},
    };
    for (const auto& c : cases) {
        auto engine = Load(c.Xml);
        engine->RemoveDuplicates("/r/i", c.Key);
        EXPECT_EQ(engine->LastWalk().Candidates, c.Candidates) << c.Xml;
        EXPECT_EQ(engine->LastWalk().EmptyKeys, c.Empty) << c.Xml;
        EXPECT_EQ(TDuplicateEngine::EmptyKeyWarning(engine->LastWalk()), c.Warning) << c.Xml;
    }
    // The first number is the candidates and the second the empty keys; the sentence names them
    // the other way round and groups digits with commas.
    EXPECT_EQ(TDuplicateEngine::EmptyKeyWarning({7910, 7910}),
              "7,910 of 7,910 candidates have an empty key; they count as one key");
    EXPECT_EQ(TDuplicateEngine::EmptyKeyWarning({1234567, 1000}),
              "1,000 of 1,234,567 candidates have an empty key; they count as one key");
    auto trimmed = Load("<r><i>x</i><i/><i> </i></r>", {false, true});
    std::string report;
    int count = 0;
    // Collecting a report fills in the same figures as a removal. With trimming on, the space
    // becomes an empty key as well, which makes 2.
    trimmed->CollectDuplicates("/r/i", ".", report, count);
    EXPECT_EQ(trimmed->LastWalk().EmptyKeys, 2);
}

TEST(Namespaces, NothingSelectedNoteShowsTheDefaultNamespaceFix)
{
    const std::string pom = "<project xmlns='urn:pom'><dependencies><dependency a='1'><g>x</g></dependency>"
                            "</dependencies></project>";
    // The suggested expression puts the prefix on element names only. Attributes, axis names,
    // node(), the operator and, and quoted strings stay as they are. A name that the document does
    // not have in either form gets the note without a suggestion. The last two rows give an empty
    // note: one selects something and the other does not parse.
    const std::pair<std::string, std::string> cases[] = {
        {"/project/dependencies/dependency",
         "/project/dependencies/dependency selects nothing; the default namespace is bound to _: "
         "try /_:project/_:dependencies/_:dependency"},
        {"//dependency[@a='1' and g = 'x']",
         "//dependency[@a='1' and g = 'x'] selects nothing; the default namespace is bound to _: "
         "try //_:dependency[@a='1' and _:g = 'x']"},
        {"/project/child::dependencies/node()[self::dependency]",
         "/project/child::dependencies/node()[self::dependency] selects nothing; the default namespace is bound to "
         "_: try /_:project/child::_:dependencies/node()[self::_:dependency]"},
        {"//nothing", "//nothing selects nothing; the default namespace is bound to _"},
        {"//_:dependency", ""},
        {"//_:dependency[", ""},
    };
    auto engine = Load(pom);
    for (const auto& [xpath, note] : cases)
        EXPECT_EQ(engine->NothingSelectedNote(xpath), note) << xpath;
    auto plain = Load("<r><i/></r>");
    // Without a default namespace there is no prefix to mention, so the note stops after its first
    // part.
    EXPECT_EQ(plain->NothingSelectedNote("/r/x"), "/r/x selects nothing");
    EXPECT_EQ(plain->NothingSelectedNote("/r/i"), "");
}

// Case folding follows the user's locale: Turkish and Azerbaijani pair I with ı and İ with i.
TEST(Remove, CaseFoldingFollowsTheLocale)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows folds case by the user's own locale, which a test cannot set for the process";
#else
    const std::string previous = uloc_getDefault();
    const struct
    {
        const char* Locale;
        const char* Keys[2];
        int Removed;
    } cases[] = {
        {"en_US", {"I", "i"}, 1},
        {"en_US", {"I", "ı"}, 0},
        {"en_US", {"İ", "i"}, 0},
        {"tr_TR", {"I", "ı"}, 1},
        {"tr_TR", {"İ", "i"}, 1},
        {"tr_TR", {"I", "i"}, 0},
        {"az_AZ", {"KIŞ", "kış"}, 1},
        {"az", {"İKİ", "iki"}, 1},
        {"de_DE", {"STRASSE", "straße"}, 1},
        {"tr_TR", {"ISTANBUL", "istanbul"}, 0},
        // Punctuation and spaces count everywhere, also where the locale's collation would ignore them.
        {"th_TH", {"a b", "ab"}, 0},
        {"th_TH", {"a-b", "ab"}, 0},
        {"th_TH", {"A.", "a."}, 1},
    };
    for (const auto& c : cases) {
        UErrorCode status = U_ZERO_ERROR;
        uloc_setDefault(c.Locale, &status);
        auto engine = Load(Items({c.Keys[0], c.Keys[1]}));
        EXPECT_EQ(engine->RemoveDuplicates("/r/i", "@k"), c.Removed) << c.Locale << " " << c.Keys[0];
        auto sensitive = Load(Items({c.Keys[0], c.Keys[1]}), {true, false});
        EXPECT_EQ(sensitive->RemoveDuplicates("/r/i", "@k"), 0) << c.Locale << " " << c.Keys[0];
    }
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(previous.c_str(), &status);
#endif
}

// Entities that only the unread external DTD declares never vanish from keys, and the save keeps them as written.
TEST(Remove, UndeclaredEntitiesKeepTheirMeaningInKeys)
{
    const std::string xhtml = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                              "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">";
    const std::string other = "<!DOCTYPE r SYSTEM \"r.dtd\">";
    const struct
    {
        const char* Name;
        std::string Doctype;
        std::vector<std::string> Texts; // the contents of the <i> candidates
        std::string Key;
        int Removed;
    } cases[] = {
        {"NbspIsNotNothing", xhtml, {"10&nbsp;GB", "10GB"}, ".", 0},
        {"NbspIsTheNoBreakSpace", xhtml, {"10&nbsp;GB", "10\xC2\xA0GB"}, ".", 1},
        {"EuroAndCopy", xhtml, {"&euro;&copy;", "\xE2\x82\xAC\xC2\xA9", "&copy;&euro;"}, ".", 1},
        {"UnknownNamesDiffer", xhtml, {"a&foo;b", "a&bar;b", "ab"}, ".", 0},
        {"UnknownIsItsReferenceText", xhtml, {"a&foo;b", "a&amp;foo;b"}, ".", 1},
        {"OutsideXhtmlTheReferenceText", other, {"&nbsp;", "\xC2\xA0", "&amp;nbsp;"}, ".", 1},
        // Read in pieces, a reference met again after the first was keyed is still one the parser keeps as written.
        {"RepeatedAcrossCandidates", other, {"&nbsp;", "&nbsp;", "\xC2\xA0", "&nbsp;"}, ".", 2},
        {"ComputedKeys", xhtml, {" x&nbsp;", "x\xC2\xA0"}, "normalize-space(.)", 1},
        {"OnlyEntity", xhtml, {"&nbsp;", "&ensp;", ""}, ".", 0},
    };
    for (const auto& c : cases) {
        std::string xml = c.Doctype + "<r>";
        for (const auto& text : c.Texts)
            xml += "<i>" + text + "</i>";
        xml += "</r>";
        EXPECT_EQ(ExpectEveryWalkAgrees(xml, "/r/i", c.Key), c.Removed) << c.Name;
        auto engine = Load(xml);
        engine->RemoveDuplicates("/r/i", c.Key);
        const std::string saved = engine->GetXmlText();
        EXPECT_NE(saved.find(c.Texts[0]), std::string::npos) << c.Name << ": " << saved;
        TDuplicateEngine again; // the save loads again, references and all
        EXPECT_TRUE(again.LoadFromMemory(engine->SaveToString(), "again.xml")) << c.Name << again.LastError;
    }
}

// In text an undeclared entity is kept as a reference, but in an attribute value the load has to
// fail with a message of its own.
TEST(Load, UndeclaredEntityInAnAttributeIsRefused)
{
    const std::string doctype = "<!DOCTYPE r SYSTEM \"r.dtd\">";
    // In the second body a quoted greater-than sign comes before the reference; it must not be
    // taken for the end of the tag, or the reference would pass as text.
    for (const std::string body : {"<r><i k='a&foo;b'/></r>", "<r><i a='>' k=\"&nbsp;\"/></r>"}) {
        TDuplicateEngine engine;
        EXPECT_FALSE(engine.LoadFromMemory(doctype + body, "t.xml")) << body;
        EXPECT_NE(engine.LastError.find("in an attribute value is declared only in the external DTD"),
                  std::string::npos)
            << engine.LastError;
    }
    TDuplicateEngine content; // '>' and quotes in text before the reference: still content
    EXPECT_TRUE(content.LoadFromMemory(doctype + "<r><i k='1'>a > \"b&foo;</i></r>", "t.xml")) << content.LastError;
}

// Candidates that are no elements offer nothing; namespace nodes, copies that go with their node set, are never
// read after it (AddressSanitizer saw a use after free here).
TEST(Suggestions, NamespaceAttributeAndTextCandidatesOfferNothing)
{
    auto engine = Load("<r xmlns:p='urn:p' k='1'>t<i/></r>");
    for (const char* nodes : {"namespace::*", "//namespace::*", "@*", "text()"}) {
        std::vector<std::string> list;
        engine->ListKeyCandidates(nodes, list);
        EXPECT_TRUE(list.empty()) << nodes;
    }
}
