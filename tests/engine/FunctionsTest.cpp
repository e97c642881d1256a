#include "Functions.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

const std::string Delim(1, PathDelim);

} // namespace

TEST(FormatLoadError, WithAndWithoutFileName)
{
    const std::string rule(32, '-');
    const std::string advice = "If error info like \"invalid character\", please check file encoding and ?xml tag.";
    EXPECT_EQ(FormatLoadError("M", ""), rule + "\r\rM\r\r" + rule + "\r" + advice);
    EXPECT_EQ(FormatLoadError("M\r\nLine: 1", "/x/a.xml"),
              "File: /x/a.xml\r" + rule + "\r\rM\r\nLine: 1\r\r" + rule + "\r" + advice);
}

TEST(MakeUniqueFileName, Cases)
{
    TScratchDir dir;
    const std::string out = dir.Path();
    EXPECT_EQ(MakeUniqueFileName(out, "a.xml"), out + Delim + "a.xml");
    dir.Write("a.xml", "");
    dir.Write("a(1).xml", "");
    // Both a.xml and a(1).xml exist by now, so the counter has to go on to 2.
    EXPECT_EQ(MakeUniqueFileName(out, "a.xml"), out + Delim + "a(2).xml");
    // A folder given with its trailing delimiter must not end up with two of them.
    EXPECT_EQ(MakeUniqueFileName(out + Delim, "a.xml"), out + Delim + "a(2).xml");
    dir.Write("archive.tar.gz", "");
    // The counter goes before the last dot only, so tar stays part of the stem.
    EXPECT_EQ(MakeUniqueFileName(out, "archive.tar.gz"), out + Delim + "archive.tar(1).gz");
    dir.Write("readme", "");
    EXPECT_EQ(MakeUniqueFileName(out, "readme"), out + Delim + "readme(1)");
    dir.Write(".xml", "");
    // With nothing before the dot the stem is empty and the counter comes first.
    EXPECT_EQ(MakeUniqueFileName(out, ".xml"), out + Delim + "(1).xml");
    // A folder of the same name does not count as taken; only files push the counter on.
    std::filesystem::create_directory(dir.File("d.xml"));
    EXPECT_EQ(MakeUniqueFileName(out, "d.xml"), out + Delim + "d.xml");
}

TEST(UniqueNameChooser, AgreesWithTheExistenceRuleAndRemembersWhatItGave)
{
    TScratchDir dir;
    dir.Write("a.xml", "");
    std::filesystem::create_directory(dir.File("d.xml"));
    TUniqueNameChooser names(dir.Path());
    EXPECT_EQ(names.Choose("a.xml"), dir.Path() + Delim + "a(1).xml");
    // Nothing has written a(1).xml to disk, so only this call makes the next Choose skip it.
    names.MarkTaken(dir.Path() + Delim + "a(1).xml");
    EXPECT_EQ(names.Choose("a.xml"), dir.Path() + Delim + "a(2).xml");
    EXPECT_EQ(names.Choose("d.xml"), dir.Path() + Delim + "d.xml");
    EXPECT_EQ(names.Choose("new.xml"), dir.Path() + Delim + "new.xml");
}

TEST(HasXmlExtension, Table)
{
    // Case is ignored, and the dot must belong to the last path part: in set.xml/data it belongs
    // to a folder, with either slash.
    const std::pair<const char*, bool> cases[] = {{"report.XML", true},      {"a.xml", true},          {"b.XmL", true},
                                                  {"report.xml.bak", false}, {"report", false},        {"c.txt", false},
                                                  {"set.xml/data", false},   {"set.xml\\data", false}, {"C:.xml", true},
                                                  {"x.xmł", false},          {".xml", true},           {"a.xm", false}};
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(HasXmlExtension(path), expected) << path;
}

TEST(BuildSiteLink, Table)
{
    const std::string domain = "vandrel.example";
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"vandrel.example", "http://vandrel.example?ver=1.3"},
        {"HTTP://vandrel.example/a", "HTTP://vandrel.example/a?ver=1.3"},
        {"https://vandrel.example/a", "https://vandrel.example/a?ver=1.3"},
        {"vandrel.example/p?x=1", "http://vandrel.example/p?x=1&ver=1.3"},
        {"vandrel.example/p?CLASS=1", "http://vandrel.example/p?CLASS=1"},
        {"other.example/p", ""}};
    for (const auto& [link, expected] : cases)
        EXPECT_EQ(BuildSiteLink(link, domain), expected) << link;
    EXPECT_EQ(BuildMailLink("help@vandrel.example"), "mailto:help@vandrel.example?subject=My Question (version=1.3)");
}

TEST(CrToLf, Breaks)
{
    // The pair CR LF becomes one LF, not two.
    EXPECT_EQ(CrToLf("a\rb\r\nc\n"), "a\nb\nc\n");
}
