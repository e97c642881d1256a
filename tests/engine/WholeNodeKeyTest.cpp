// The whole-node key, v:node: candidates equal as XML are duplicates, through every walk.
#include "EveryWalk.h"
#include "KeyReader.h"
#include "RemoverUnit.h"
#include "TestSupport.h"
#include "WholeNodeText.h"

#ifndef _WIN32
#include <unicode/uloc.h>
#endif

#include <gtest/gtest.h>
#include <optional>

namespace {

struct TWholeNodeCase
{
    const char* Name;
    std::string Xml;
    int Removed; // -1: the tree's removal fails
    std::string NodeXPath = "/r/i";
    std::string KeyXPath = "v:node(.)";
    TOptions Options = {};
    const char* StreamRefusal = ""; // why the stream gives the document to the tree; empty: it takes it
};

class WholeNodeKeyRules : public testing::TestWithParam<TWholeNodeCase>
{
};

// Each row runs as written and in parentheses, which no short form reads: the forms read without XPath
// (v:node(.), v:node(), ".") give what XPath gives.
TEST_P(WholeNodeKeyRules, EveryWalkRemovesTheExpectedCount)
{
    const TWholeNodeCase& c = GetParam();
    for (const std::string& key : {c.KeyXPath, "(" + c.KeyXPath + ")"})
        EXPECT_EQ(ExpectEveryWalkAgrees(c.Xml, c.NodeXPath, key, c.Options, c.StreamRefusal), c.Removed) << key;
}

const std::string Xhtml = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                          "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">";
const TOptions CaseSensitive{true, false};
const TOptions Trim{false, true};
const TOptions KeepLast{false, false, true};

INSTANTIATE_TEST_SUITE_P(
    Engine, WholeNodeKeyRules,
    testing::Values(
        TWholeNodeCase{"AttributesInAnyOrderAndQuotes", "<r><i a='1' b=\"2\"/><i b='2' a=\"1\"/></r>", 1},
        TWholeNodeCase{"AttributeValuesCount", "<r><i a='1'/><i a='2'/><i a='1' b=''/></r>", 0},
        TWholeNodeCase{"PrefixesNeverMatter",
                       "<r xmlns:p='urn:x' xmlns:q='urn:x'><p:i p:a='1'><p:n/></p:i><q:i q:a='1'><q:n/></q:i></r>", 1,
                       "/r/*"},
        TWholeNodeCase{"NamespacesCount", "<r xmlns:p='urn:x' xmlns:q='urn:y'><p:i/><q:i/><i/></r>", 0, "/r/*"},
        TWholeNodeCase{"DefaultNamespaceIsTheNamespace",
                       "<r><i xmlns='urn:x'><n/></i><p:i xmlns:p='urn:x'><p:n/></p:i><i><n/></i></r>", 1, "/r/*"},
        // An attribute without a prefix is in no namespace, whatever the default namespace is.
        TWholeNodeCase{"UnprefixedAttributesHaveNoNamespace",
                       "<r xmlns:p='urn:x'><i xmlns='urn:x' a='1'/><p:i p:a='1'/><p:i a='1'/></r>", 1, "/r/*"},
        TWholeNodeCase{"EntityReferencesAreTheirText", "<!DOCTYPE r [<!ENTITY e 'b'>]><r><i>a&e;c</i><i>abc</i></r>",
                       1},
        TWholeNodeCase{"UnreadXhtmlEntityIsItsCharacter",
                       Xhtml + "<r><i>10&nbsp;GB</i><i>10\xC2\xA0GB</i><i>10GB</i></r>", 1},
        TWholeNodeCase{"UnreadEntityIsItsReferenceText",
                       "<!DOCTYPE r SYSTEM 'r.dtd'><r><i>a&foo;</i><i>a&amp;foo;</i><i>a&bar;</i></r>", 1},
        TWholeNodeCase{"CdataIsText", "<r><i><![CDATA[a<b]]></i><i>a&lt;b</i><i>a<![CDATA[<]]>b</i></r>", 2},
        TWholeNodeCase{"CommentsAndInstructionsLeaveNoMark",
                       "<r><i>bc</i><i>b<!---->c</i><i><?p x?>b<!--x-->c</i><i>b<x/>c</i></r>", 2},
        TWholeNodeCase{"TextBeforeOrAfterAnElement", "<r><i><b/>c</i><i>b<c/></i><i><b>c</b></i></r>", 0},
        TWholeNodeCase{"OneAttributeOrTwo", "<r><i x='1 2'/><i x='1' y='2'/><i x='1\"@{}y\"2'/></r>", 0},
        // Text that reads as the key's own marks is escaped: it never stands for an element.
        TWholeNodeCase{"TextWithTheKeysMarks", "<r><i>a\"({}b)\"c</i><i>a<b/>c</i><i>a\\\"({}b)\\\"c</i></r>", 0},
        // A candidate whose content differs while its attributes agree: the content is read, not skipped.
        TWholeNodeCase{"ContentCountsWhenAttributesAgree", "<r><i a='1'><b/></i><i a='1'><c/></i><i a='1'/></r>", 0},
        TWholeNodeCase{"NestedCandidates", "<r><g><g/></g><g><g/></g><g><g k='1'/></g></r>", 2, "//g"},
        TWholeNodeCase{"NestedCandidatesKeepLast", "<r><g><g/></g><g><g/></g></r>", 2, "//g", "v:node(.)", KeepLast,
                       "--keep last"},
        TWholeNodeCase{"CaseIgnoredInNamesValuesAndText", "<r><I A='X'>Y<B/></I><i a='x'>y<b/></i></r>", 1, "/r/*"},
        TWholeNodeCase{"CaseSensitive", "<r><I A='X'>Y</I><i a='x'>y</i><i a='X'>y</i></r>", 0, "/r/*", "v:node(.)",
                       CaseSensitive},
        // The load drops white space between elements; what is left counts unless trimmed.
        TWholeNodeCase{"SpaceCountsWithoutTrim", "<r><i> a <b/> </i><i>a<b/></i><i a=' 1'/><i a='1'/></r>", 0},
        TWholeNodeCase{"TrimmedTextAndValues",
                       "<r><i> a <b/> </i><i>a<b/></i><i>\n  a\n  <b/>\n</i><i a=' 1'/><i a='1'/><i a='1'> </i></r>", 4,
                       "/r/i", "v:node(.)", Trim},
        TWholeNodeCase{"TrimKeepsInnerSpace", "<r><i>a b</i><i>ab</i></r>", 0, "/r/i", "v:node(.)", Trim},
        // Other arguments: none is the context node, the first node of a set in document order, an empty set.
        TWholeNodeCase{"NoArgumentIsTheContextNode", "<r><i a='1'><b/></i><i a='1'><b/></i><i a='1'/></r>", 1, "/r/i",
                       "v:node()"},
        TWholeNodeCase{"FirstNodeOfASet", "<r><i><b x='1'/><b/></i><i><b x='1'/></i><i><b/></i></r>", 1, "/r/i",
                       "v:node(b | b/@x)"},
        TWholeNodeCase{"AttributeArgument", "<r><i a='1'/><i a='1' b='2'/><i p:a='1' xmlns:p='urn:p'/></r>", 1, "/r/i",
                       "v:node(@*)"},
        TWholeNodeCase{"EmptySetIsTheEmptyKey", "<r><i/><i a='1'/></r>", 1, "/r/i", "v:node(x)"},
        TWholeNodeCase{"InsideComputedKeys", "<r><i><b/></i><i><B/></i><i><b/><b/></i></r>", 1, "/r/i",
                       "concat(count(*), v:node(*))"},
        TWholeNodeCase{
            "TextCandidates", "<r><i>a</i><i><![CDATA[a]]></i></r>", 1, "/r/i/node()", "v:node(.)", {}, "not a name"},
        TWholeNodeCase{"StringArgumentFails", "<r><i/><i/></r>", -1, "/r/i", "v:node('x')", {}, "a key failed"},
        TWholeNodeCase{"TwoArgumentsFail", "<r><i/><i/></r>", -1, "/r/i", "v:node(., .)", {}, "a key failed"},
        TWholeNodeCase{
            "ParentIsOutsideTheCandidate", "<r><i/><i/></r>", 1, "/r/i", "v:node(..)", {}, "reaches outside"},
        // The document's own v wins; any prefix it binds to the functions' namespace reaches them.
        TWholeNodeCase{
            "DocumentBindsV", "<r xmlns:v='urn:other'><i/><i/></r>", -1, "/r/i", "v:node(.)", {}, "a key failed"},
        TWholeNodeCase{"DocumentBindsTheFunctionsNamespace",
                       "<r xmlns:v='urn:other' xmlns:k='urn:vandrel:key'><i/><i/></r>", 1, "/r/i", "k:node(.)"},
        TWholeNodeCase{"DocumentBindsVBeforeAnyKey", "<r><i xmlns:v='urn:other'><v:x/></i><i/></r>", 0, "/r/i",
                       "count(v:x)"},
        TWholeNodeCase{"DocumentBindsVAfterKeysThatUseIt",
                       "<r><i>a</i><i>a</i><j xmlns:v='urn:other'/></r>",
                       -1,
                       "/r/i",
                       "v:node(.)",
                       {},
                       "declares the prefix \"v\""},
        TWholeNodeCase{"DocumentBindsVAfterOtherKeys", "<r><i>a</i><i>a</i><j xmlns:v='urn:other'/></r>", 1, "/r/i",
                       "string(.)"}),
    [](const auto& row) { return std::string(row.param.Name); });

// The text itself: names as {namespace}local, attributes sorted, runs of character data quoted, and every
// backslash, quote and closing brace escaped.
TEST(WholeNodeKeyText, NamesAttributesRunsAndEscapes)
{
    TDuplicateEngine engine;
    ASSERT_TRUE(engine.LoadFromMemory("<?p d?><!--c--><r xmlns:p='u'><p:i b='2' a='1' p:a='\"'>x<!--c-->y"
                                      "<j/><![CDATA[\"\\}]]><?p d?></p:i><k> t </k><!--c--></r>",
                                      "t.xml"))
        << engine.LastError;
    xmlDocPtr doc = engine.Document();
    xmlNodePtr root = xmlDocGetRootElement(doc);
    xmlNodePtr item = root->children;
    xmlNodePtr trimmed = item->next;
    const struct
    {
        xmlNodePtr Node;
        bool Trim;
        std::string Key;
    } cases[] = {
        {item, false, "({u}i@{}a\"1\"@{}b\"2\"@{u}a\"\\\"\"\"xy\"({}j)\"\\\"\\\\\\}\")"},
        {trimmed, false, "({}k\" t \")"},
        {trimmed, true, "({}k\"t\")"},
        {reinterpret_cast<xmlNodePtr>(item->properties), false, "@{}b\"2\""},
        {item->children, false, "\"x\""},
        {reinterpret_cast<xmlNodePtr>(doc), false,
         "(/({}r({u}i@{}a\"1\"@{}b\"2\"@{u}a\"\\\"\"\"xy\"({}j)"
         "\"\\\"\\\\\\}\")({}k\" t \")))"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WholeNodeKey(c.Node, c.Trim), c.Key) << c.Key;
}

// Keys count punctuation and spaces in every locale: Thai's collation would ignore them, and with them the
// whole-node key's structure.
// The key read back for a person: XML-looking, names without their namespace, white space runs made one space,
// cut at the limit on a character's boundary; nothing for a text that is not one whole-node key.
TEST(WholeNodeKeyText, ReadsBackAsShortXml)
{
    const std::string xmlNs = "{http://www.w3.org/XML/1998/namespace}";
    const struct
    {
        std::string Key;
        std::optional<std::string> Shown;
        size_t Limit = 200;
    } cases[] = {
        {"({u}i@{}a\"1\"@{}b\"2\"@{u}a\"\\\"\"\"xy\"({}j)\"\\\"\\\\\\}\")",
         "<i a=\"1\" b=\"2\" a=\"&quot;\">xy<j/>\"\\}</i>"},
        {"({}t@" + xmlNs + "lang\"de\"\"Hallo\")", "<t xml:lang=\"de\">Hallo</t>"},
        {"({}r\"\n  \"({}i\" a \n\t b \")\"\n\")", "<r><i>a b</i></r>"},
        {"(/!\"c\"({}r))", std::nullopt}, // a document's comments leave no mark: this is no key of ours
        {"(/({}r))", "<r/>"},
        {"@{}b\"2\"", "b=\"2\""},
        {"\"x\"", "x"},
        {"!\"c\"", "<!--c-->"},
        {"?p\"d\"", "<?p d?>"},
        {"#p\"u\"", "xmlns:p=\"u\""},
        {"({}r\"abcdefghijklmnop\")", "<r>abcdefg...", 10},
        {"({}r\"\xC3\xA9\xC3\xA9\xC3\xA9\")", "<r>\xC3\xA9...", 6}, // never half an é
        {"SKU-1", std::nullopt},
        {"", std::nullopt},
        {"({}r", std::nullopt},
        {"({}r)x", std::nullopt},
        {"({}r\"a\\", std::nullopt},
        {"({}r@{}a)", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadableWholeNodeKey(c.Key, c.Limit), c.Shown) << c.Key;

    // What the engine writes reads back.
    TDuplicateEngine engine;
    ASSERT_TRUE(engine.LoadFromMemory("<r xmlns='urn:x'><i id='1'>\n  <n>A  b</n>\n</i></r>", "t.xml"))
        << engine.LastError;
    const xmlNodePtr item = xmlDocGetRootElement(engine.Document())->children;
    EXPECT_EQ(ReadableWholeNodeKey(WholeNodeKey(item, false), 200), "<i id=\"1\"><n>A b</n></i>");
}

TEST(WholeNodeKeyText, StructureCountsInEveryLocale)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows collates by the user's own locale, which a test cannot set for the process";
#else
    const std::string previous = uloc_getDefault();
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault("th_TH", &status);
    EXPECT_EQ(ExpectEveryWalkAgrees("<r><i><b/>c</i><i>b<c/></i></r>", "/r/i", "v:node(.)"), 0);
    EXPECT_EQ(ExpectEveryWalkAgrees("<r><i k='a b'/><i k='ab'/><i k='a-b'/></r>", "/r/i", "@k"), 0);
    EXPECT_EQ(ExpectEveryWalkAgrees("<r><i k='A'/><i k='a'/></r>", "/r/i", "@k"), 1);
    uloc_setDefault(previous.c_str(), &status);
#endif
}

} // namespace
