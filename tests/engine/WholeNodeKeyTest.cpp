// The whole-node key, v:node: candidates equal as XML are duplicates, through every walk.
#include "EveryWalk.h"
#include "KeyReader.h"
#include "RemoverUnit.h"
#include "TestSupport.h"
#include "WholeNodeText.h"
#include "XmlLoad.h"

#ifndef _WIN32
#include <unicode/uloc.h>
#endif

#include <gtest/gtest.h>
#include <optional>
#include <string_view>
#include <vector>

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
    // Marks anywhere in long text, read eight bytes at a time.
    ASSERT_TRUE(engine.LoadFromMemory("<r>0123456789\"abcdefgh\\ijklmnopqrstuvw}x</r>", "t.xml"));
    EXPECT_EQ(WholeNodeKey(xmlDocGetRootElement(engine.Document()), false),
              "({}r\"0123456789\\\"abcdefgh\\\\ijklmnopqrstuvw\\}x\")");
}

// The keys of the root's children read by a push parser fed in pieces of the given size: each written from the
// built element (WholeNodeKey), or, following, as the content is read without building it.
std::vector<std::string> PushedKeys(const std::string& xml, size_t pieceSize, bool trim, bool follow)
{
    class TEvents final : public IContentEvents
    {
    public:
        explicit TEvents(bool trim) : Writer(trim) {}
        void Start(const TContentElement& element) override { Writer.Start(element); }
        void End() override { Writer.End(); }
        void Text(std::string_view text) override { Writer.Text(text); }
        void CannotFollow(const char* why) override { ADD_FAILURE() << why; }
        TWholeNodeKeyWriter Writer;
    } events(trim);
    std::vector<std::string> keys;
    TPushLoad* current = nullptr;
    const auto isCandidate = [](xmlNodePtr element) {
        return element->parent != nullptr && element->parent->parent != nullptr &&
               element->parent->parent->type == XML_DOCUMENT_NODE;
    };
    TPushLoad load("t.xml", {[&](xmlNodePtr element) {
                                 if (follow && isCandidate(element)) {
                                     events.Writer.Begin(element);
                                     current->FollowContent(events);
                                 }
                             },
                             [&](xmlNodePtr element) {
                                 if (isCandidate(element))
                                     keys.emplace_back(follow ? std::string(events.Writer.Finish())
                                                              : WholeNodeKey(element, trim));
                             }});
    current = &load;
    for (size_t at = 0; at < xml.size(); at += pieceSize)
        load.Feed(std::string_view(xml).substr(at, pieceSize), at + pieceSize >= xml.size());
    EXPECT_TRUE(load.Finish().Doc) << xml;
    return keys;
}

// The key written while the content is read is the built element's, byte for byte, wherever the pieces the parser
// is fed end: libxml2 drops white space by what the element holds so far and by the character after it.
TEST(WholeNodeKeyText, FollowedContentGivesTheBuiltElementsKey)
{
    const std::string longText = std::string(350, ' ') + "\xC3\xA9 \t" + std::string(320, 'x') + "  ";
    const std::string documents[] = {
        "<r><i> a <b/> </i><i>\n  <b>\n  </b>\n  <c/>  </i><i/><i></i></r>",
        // After text the blanks stay; after an element only when the element began with text.
        "<r><i>x<b/>  <c/>  </i><i><a/>x<b/>  <c/></i><i><a/>  <b/>x  <c/>  </i></r>",
        // Character references are text, but not text that keeps later blanks.
        "<r><i><a/>&#32;<b/>  <c/></i><i><a/>&amp;<b/>  <c/></i><i>&#10;<b/> </i></r>",
        // White space alone in an element, before its end tag.
        "<r><i>  </i><i><b>  </b></i><i><b/>  </i><i> <!--c--> </i></r>",
        "<r><i><!--c-->  <b/></i><i>x<!--c-->  <b/></i><i><?p?>  </i><i><?p d?> <b/> <!--c-->x</i></r>",
        "<r><i><![CDATA[ ]]>  <b/></i><i><b/><![CDATA[a]]>  <c/></i><i><![CDATA[]]><b/> </i><i>a<![CDATA[b]]>c</i></r>",
        "<r><i xml:space='preserve'>  <b>  <c/>  </b>  </i><i><b xml:space='default'>  <c/></b>  <d/></i></r>",
        "<r><i>\r\n  <b/>\r  <c/>\t<d/> \t\r\n</i><i>\r<b/>\r\n</i></r>",
        "<r><i>  \xC3\xA9 <b/>  \xC3\xBC</i><i>" + longText + "<b/>" + longText + "</i><i><b/>" +
            std::string(400, ' ') + "<c/>" + std::string(400, '\n') + "</i></r>",
        "<r xmlns:p='urn:p'><p:i p:a='1' b='2' xmlns='urn:d'><c xmlns:q='urn:q' q:x='&lt;' a=''/><p:d/>"
        "<e xmlns=''/></p:i><i xml:lang='en'><xml:x/></i></r>",
        "<r><i><b a='x&#9;y\n z' c=\"&quot;'\" d='  '/></i><i>\"\\}<b>}</b> \\ </i></r>",
        "<r><i><a><b> <c/> t <d/> </b> </a> </i><i><a> <b> </b> x </a></i></r>",
    };
    for (const std::string& xml : documents)
        for (const bool trim : {false, true})
            for (const size_t pieceSize : {size_t(1), size_t(2), size_t(5), size_t(64), xml.size()}) {
                const std::vector<std::string> built = PushedKeys(xml, pieceSize, trim, false);
                EXPECT_EQ(PushedKeys(xml, pieceSize, trim, true), built) << xml << " in pieces of " << pieceSize;
                EXPECT_FALSE(built.empty());
            }
}

// A candidate whose content binds v: the key's function is then the document's, which only XPath reads, on the
// built content, so the stream gives the document to the tree.
TEST(WholeNodeKeyStream, CandidatesThatBindTheFunctionsPrefix)
{
    const char* refusal = "declares the prefix of the key's function";
    EXPECT_EQ(ExpectEveryWalkAgrees("<r><i><x xmlns:v='urn:other'/></i><i/></r>", "/r/i", "v:node(.)", {}, refusal),
              -1);
    EXPECT_EQ(ExpectEveryWalkAgrees("<r><i><x xmlns:v='urn:vandrel:key'/></i><i><x xmlns:v='urn:vandrel:key'/></i></r>",
                                    "/r/i", "v:node(.)", {}, refusal),
              1);
}

// Text longer than libxml2 joins into one node fails the load in the words of the content built.
TEST(WholeNodeKeyStream, HugeTextFailsAsBuiltContentFails)
{
    TScratchDir dir;
    const std::string path = dir.Write("in.xml", "<r><i>" + std::string(10'000'001, 'x') + "</i><i/></r>");
    for (const char* key : {"v:node(.)", "string(.)"}) {
        std::string reason;
        const auto plan = TryStreamRemoval(path, {"/r/i", key, false, false, {}}, {}, false, reason);
        ASSERT_TRUE(plan.has_value()) << reason;
        EXPECT_NE(plan->LoadError.find("huge text node"), std::string::npos) << key << ": " << plan->LoadError;
    }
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
