#include "RemoverUnit.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<TDuplicateEngine> Load(const std::string& xml, TOptions options = {})
{
    auto engine = std::make_unique<TDuplicateEngine>();
    engine->SetOptions(options);
    EXPECT_TRUE(engine->LoadFromMemory(xml, "test.xml")) << engine->LastError;
    return engine;
}

// "key: index@line:column keep, ... | key: ...", so that a table row reads as the groups do.
std::string Written(const std::vector<TDuplicateGroup>& groups)
{
    std::string text;
    for (const TDuplicateGroup& group : groups) {
        text += (text.empty() ? "" : " | ") + group.Key + ":";
        for (const TGroupMember& member : group.Members)
            text += (&member == &group.Members.front() ? " " : ", ") + std::to_string(member.Index) + "@" +
                    std::to_string(member.Line) + ":" + std::to_string(member.Column) +
                    (member.Keep ? " keep" : " remove");
    }
    return text;
}

struct TGroupsCase
{
    const char* Name;
    std::string Xml;
    std::string NodeXPath;
    std::string KeyXPath;
    TOptions Options;
    std::string Groups;
};

class GroupRules : public testing::TestWithParam<TGroupsCase>
{
};

// ASCII text as UTF-16LE with a byte order mark.
std::string Utf16(const std::string& ascii)
{
    std::string wide = "\xFF\xFE";
    for (const char c : ascii)
        wide += std::string{c, '\0'};
    return wide;
}

const std::string Mixed = R"(<r><i k="B"/><i k="A"/><i k="B"/><i k="C"/><i k="A"/><i k="B"/></r>)";

TEST_P(GroupRules, ListsEveryGroupAndLeavesTheDocument)
{
    const TGroupsCase& c = GetParam();
    auto engine = Load(c.Xml, c.Options);
    const std::string before = engine->SaveToString();
    const std::vector<TDuplicateGroup> groups = engine->DuplicateGroups(c.NodeXPath, c.KeyXPath);
    EXPECT_EQ(Written(groups), c.Groups);
    // The live count says what the groups show.
    int removed = 0;
    for (const TDuplicateGroup& group : groups)
        removed += static_cast<int>(std::count_if(group.Members.begin(), group.Members.end(),
                                                  [](const TGroupMember& member) { return !member.Keep; }));
    const TDuplicateCount count = engine->CountDuplicates(c.NodeXPath, c.KeyXPath);
    EXPECT_EQ(count.Groups, static_cast<int>(groups.size()));
    EXPECT_EQ(count.Removed, removed);
    EXPECT_EQ(count.Keyed, count.Candidates);
    EXPECT_EQ(engine->SaveToString(), before);
    EXPECT_EQ(engine->ReformatReason(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Engine, GroupRules,
    testing::Values(
        TGroupsCase{"GroupsByFirstCandidateMembersInDocumentOrder",
                    Mixed,
                    "/r/i",
                    "@k",
                    {},
                    "B: 0@1:4 keep, 2@1:24 remove, 5@1:54 remove | A: 1@1:14 keep, 4@1:44 remove"},
        TGroupsCase{"KeepLastKeepsTheLastOfEachGroup",
                    Mixed,
                    "/r/i",
                    "@k",
                    {.KeepLast = true},
                    "B: 0@1:4 remove, 2@1:24 remove, 5@1:54 keep | A: 1@1:14 remove, 4@1:44 keep"},
        TGroupsCase{"NoDuplicatesNoGroups", "<r><i k='a'/><i k='b'/></r>", "/r/i", "@k", {}, ""},
        TGroupsCase{"ColumnsCountCharactersAfterTabsCrLfAndMultibyteText",
                    "<r>\r\n\t<i k='x'/>\r\n  <i k='X'/>\r\n\t\xC3\x84\xC3\xA9<i k='x'/></r>",
                    "/r/i",
                    "@k",
                    {},
                    "x: 0@2:2 keep, 1@3:3 remove, 2@4:4 remove"},
        TGroupsCase{"Latin1ColumnsCountCharacters",
                    "<?xml version='1.0' encoding='ISO-8859-1'?>\n<r>\xE9<i k='a'/>\xE9\xE9<i k='a'/></r>",
                    "/r/i",
                    "@k",
                    {},
                    "a: 0@2:5 keep, 1@2:17 remove"},
        TGroupsCase{
            "Utf16", Utf16("<r>\r\n\t<i k='a'/><i k='a'/></r>"), "/r/i", "@k", {}, "a: 0@2:2 keep, 1@2:12 remove"},
        TGroupsCase{
            "LoneCrEndsALine", "<r>\r<i k='x'/>\r\r<i k='x'/></r>", "/r/i", "@k", {}, "x: 0@2:1 keep, 1@4:1 remove"},
        TGroupsCase{"ByteOrderMarkIsNoColumnAndTheStartTagsLessThanCounts",
                    "\xEF\xBB\xBF<r><i k='a'\n/>\n  <i\nk='a'/></r>",
                    "/r/i",
                    "@k",
                    {},
                    "a: 0@1:4 keep, 1@3:3 remove"},
        TGroupsCase{"KeyAsReadBeforeCollation",
                    "<r><i> A </i><i> a </i><i>a</i></r>",
                    "/r/i",
                    ".",
                    {},
                    " A : 0@1:4 keep, 1@1:14 remove"},
        TGroupsCase{"KeyTrimmedWithIgnoreSpace",
                    "<r><i> A </i><i> a </i><i>a</i></r>",
                    "/r/i",
                    ".",
                    {.IgnoreSpace = true},
                    "A: 0@1:4 keep, 1@1:14 remove, 2@1:24 remove"},
        TGroupsCase{
            "TextNodes", "<r><a>x</a><b>y</b><a>x</a></r>", "//text()", ".", {}, "x: 0@1:7 keep, 2@1:23 remove"},
        TGroupsCase{
            "Comments", "<r>\n<!--c-->\n  <!--c-->\n</r>", "//comment()", ".", {}, "c: 0@2:1 keep, 1@3:3 remove"},
        TGroupsCase{"AttributesStayAndTakeTheirElementsLine",
                    "<r><i k='a'/>\n<i k='a'/></r>",
                    "//@k",
                    ".",
                    {},
                    "a: 0@1:0 keep, 1@2:0 keep"},
        TGroupsCase{"EntityTextHasNoPlace",
                    "<!DOCTYPE r [<!ENTITY e '<a>x</a>'>]>\n<r>&e;&e;</r>",
                    "//a",
                    ".",
                    {},
                    "x: 0@0:0 keep, 1@0:0 remove"},
        TGroupsCase{
            "NestedCandidates", "<r><i k='a'><i k='a'/></i></r>", "//i", "@k", {}, "a: 0@1:4 keep, 1@1:13 remove"}),
    [](const testing::TestParamInfo<TGroupsCase>& row) { return row.param.Name; });

TEST(Groups, SelectionErrorsAreThoseOfTheReport)
{
    auto engine = Load(Mixed);
    std::string report;
    int count = 0;
    EXPECT_THROW(engine->DuplicateGroups("/r/[", "@k"), TSelectionError);
    EXPECT_THROW(engine->CollectDuplicates("/r/[", "@k", report, count), TSelectionError);
    EXPECT_THROW(engine->DuplicateGroups("/r/i", "@["), TSelectionError);
    EXPECT_THROW(engine->CollectDuplicates("/r/i", "@[", report, count), TSelectionError);
}

// A front end tells "this file does not declare the prefix" apart from a broken expression, for the candidate and
// the key XPath alike.
TEST(Groups, SelectionErrorsSayWhenAPrefixIsUndeclared)
{
    struct TRow
    {
        const char* NodeXPath;
        const char* KeyXPath;
        bool Key;
        bool UndefinedPrefix;
    };
    for (const TRow& row : {TRow{"/r/p:i", "@k", false, true}, TRow{"/r/i", "p:k", true, true},
                            TRow{"/r/[", "@k", false, false}, TRow{"/r/i", "@[", true, false}}) {
        auto engine = Load("<r><i k='a'/><i k='a'/></r>");
        std::string report;
        int count = 0;
        try {
            engine->CollectDuplicates(row.NodeXPath, row.KeyXPath, report, count);
            ADD_FAILURE() << row.NodeXPath << " " << row.KeyXPath << " did not fail";
        } catch (const TSelectionError& error) {
            EXPECT_EQ(error.Key, row.Key) << row.NodeXPath << " " << row.KeyXPath;
            EXPECT_EQ(error.UndefinedPrefix, row.UndefinedPrefix) << row.NodeXPath << " " << row.KeyXPath;
        }
    }
}

TEST(Groups, WalkIsTheSharedOne)
{
    auto engine = Load("<r><i k='a'/><i/><i k='a'/><i/></r>");
    EXPECT_EQ(engine->DuplicateGroups("/r/i", "@k").size(), 2u);
    EXPECT_EQ(engine->LastWalk(), (TWalkStats{4, 2}));
    engine->WalkProgress = [](int done, int) { return done < 2; };
    EXPECT_THROW(engine->DuplicateGroups("/r/i", "@k"), TStopped);
    EXPECT_EQ(engine->GetXmlText(), "<r><i k='a'/><i/><i k='a'/><i/></r>");
}

// A stopped count is the count of the candidates keyed before the stop.
TEST(Groups, StoppedCountIsThatOfTheFirstCandidates)
{
    auto engine = Load(Mixed);
    EXPECT_EQ(engine->CountDuplicates("/r/i", "@k"), (TDuplicateCount{6, 6, 2, 3}));
    engine->WalkProgress = [](int done, int) { return done < 3; };
    EXPECT_EQ(engine->CountDuplicates("/r/i", "@k"), (TDuplicateCount{6, 3, 1, 1}));
    EXPECT_EQ(engine->CountDuplicates("/r/x", "@k"), (TDuplicateCount{}));
}

TEST(Groups, PositionsWithoutTheSourceKeepLibxmlLines)
{
    auto engine = Load("<r>\n<i k='a'/>\n\t<i k='a'/></r>");
    engine->ForgetSource();
    EXPECT_EQ(Written(engine->DuplicateGroups("/r/i", "@k")), "a: 0@2:0 keep, 1@3:0 remove");
}

// Offsets are into the text as the views show it (no byte order mark, CR LF as LF), with the source kept or let go.
TEST(Groups, OffsetsAreThoseOfTheViewsText)
{
    for (const bool forget : {false, true}) {
        auto engine = Load("\xEF\xBB\xBF<r>\r\n<i k='\xC3\xA9'/>\r\n\t<i k='\xC3\xA9'/></r>");
        const std::string text = "<r>\n<i k='\xC3\xA9'/>\n\t<i k='\xC3\xA9'/></r>";
        if (forget)
            engine->ForgetSource();
        const auto groups = engine->DuplicateGroups("/r/i", "@k");
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].Members[0].Offset, static_cast<long long>(text.find("<i")));
        EXPECT_EQ(groups[0].Members[1].End, static_cast<long long>(text.find("</r>")));
        EXPECT_EQ(groups[0].Members[1].Offset, static_cast<long long>(text.rfind("<i")));
    }
}

// ---- Removing picked candidates ------------------------------------------------------------------------------

struct TRemovalCase
{
    const char* Name;
    std::string Xml;
    std::string NodeXPath;
    std::string KeyXPath;
    TOptions Options;
};

class RemoveMarked : public testing::TestWithParam<TRemovalCase>
{
};

TEST_P(RemoveMarked, SavesWhatRemoveDuplicatesSaves)
{
    const TRemovalCase& c = GetParam();
    auto byKey = Load(c.Xml, c.Options);
    const int expected = byKey->RemoveDuplicates(c.NodeXPath, c.KeyXPath);
    ASSERT_GT(expected, 0);

    auto picked = Load(c.Xml, c.Options);
    std::vector<int> marked;
    for (const TDuplicateGroup& group : picked->DuplicateGroups(c.NodeXPath, c.KeyXPath))
        for (const TGroupMember& member : group.Members)
            if (!member.Keep)
                marked.push_back(member.Index);
    EXPECT_EQ(picked->RemoveNodes(c.NodeXPath, marked), expected);
    EXPECT_EQ(picked->SaveToString(), byKey->SaveToString());
    EXPECT_EQ(picked->GetXmlText(), byKey->GetXmlText());
    EXPECT_EQ(picked->ReformatReason(), byKey->ReformatReason());
}

const std::string Indented = "<?xml version=\"1.0\"?>\r\n<r>\r\n  <i k=\"a\"/>\r\n  <i k=\"b\"/> <!-- b -->\r\n"
                             "  <i k=\"A\">\r\n    text\r\n  </i>\r\n\t<i k=\"b\"/><i k=\"a\"/>\r\n</r>\r\n";

INSTANTIATE_TEST_SUITE_P(
    Engine, RemoveMarked,
    testing::Values(
        TRemovalCase{"OneLine", Mixed, "/r/i", "@k", {}},
        TRemovalCase{"OneLineKeepLast", Mixed, "/r/i", "@k", {.KeepLast = true}},
        TRemovalCase{"WholeLinesAndSharedLines", Indented, "/r/i", "@k", {}},
        TRemovalCase{"WholeLinesKeepLast", Indented, "/r/i", "@k", {.KeepLast = true}},
        TRemovalCase{"Utf16", Utf16(Indented), "/r/i", "@k", {}},
        TRemovalCase{"CaseSensitive", Indented, "/r/i", "@k", {.CaseSensitive = true}},
        TRemovalCase{"TextNodes", "<r><a>x</a> x <b>x</b></r>", "//text()", "normalize-space()", {}},
        TRemovalCase{"Comments", "<r>\n  <!--c-->\n  <x/>\n  <!--c-->\n</r>", "//comment()", ".", {}},
        TRemovalCase{"NestedCandidates", "<r><i k='a'><i k='a'/></i><i k='a'/></r>", "//i", "@k", {}},
        TRemovalCase{
            "Latin1", "<?xml version='1.0' encoding='ISO-8859-1'?><r><i k='\xE9'/><i k='\xC9'/></r>", "/r/i", "@k", {}},
        TRemovalCase{
            "EntityTextWritesTheTree", "<!DOCTYPE r [<!ENTITY e '<a>x</a>'>]>\n<r>&e;&e;</r>", "//a", ".", {}}),
    [](const testing::TestParamInfo<TRemovalCase>& row) { return row.param.Name; });

struct TPickCase
{
    const char* Name;
    std::string Xml;
    std::string NodeXPath;
    std::vector<int> Indexes;
    std::string Expected;
    int Removed;
};

class RemovePicked : public testing::TestWithParam<TPickCase>
{
};

TEST_P(RemovePicked, LeavesTheSourceWithoutThem)
{
    const TPickCase& c = GetParam();
    auto engine = Load(c.Xml);
    EXPECT_EQ(engine->RemoveNodes(c.NodeXPath, c.Indexes), c.Removed);
    EXPECT_EQ(engine->SaveToString(), c.Expected);
    EXPECT_EQ(engine->ReformatReason(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Engine, RemovePicked,
    testing::Values(
        TPickCase{"AnyOrderAndRepeated",
                  "<r>\n  <a/>\n  <b/>\n  <c k='1'/>\n</r>\n",
                  "/r/*",
                  {2, 0, 2},
                  "<r>\n  <b/>\n</r>\n",
                  2},
        TPickCase{"NotDuplicatesAtAll", "<r><a>1</a><a>2</a><a>3</a></r>", "/r/a", {1}, "<r><a>1</a><a>3</a></r>", 1},
        TPickCase{
            "TextAndComment", "<r>one<x/><!--c-->two</r>", "/r/node()[not(self::x)]", {0, 1}, "<r><x/>two</r>", 2},
        TPickCase{"NothingPicked", "<r><a/></r>", "/r/a", {}, "<r><a/></r>", 0}),
    [](const testing::TestParamInfo<TPickCase>& row) { return row.param.Name; });

TEST(RemovePicked, RefusesPlacesItCannotRemoveAndRemovesNothing)
{
    const std::string xml = "<r><a k='1'/><a k='2'/></r>";
    auto engine = Load(xml);
    EXPECT_THROW(engine->RemoveNodes("/r/a", {0, 2}), TGeneralError);
    EXPECT_THROW(engine->RemoveNodes("/r/a", {-1}), TGeneralError);
    EXPECT_THROW(engine->RemoveNodes("//@k", {0}), TGeneralError);
    EXPECT_THROW(engine->RemoveNodes("/", {0}), TGeneralError);
    EXPECT_THROW(engine->RemoveNodes("/r/[", {0}), TSelectionError);
    EXPECT_EQ(engine->SaveToString(), xml);
}

} // namespace
