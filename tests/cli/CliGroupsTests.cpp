// report --groups: the duplicate groups as tab-separated lines or JSON lines.
#include "CliTestSupport.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* CatalogXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<catalog>
  <item id="a">one</item>
  <item id="b">two</item>
  <item id="A">three</item>
  <item id="c">four</item>
	<item id="b">five</item>
</catalog>
)";

class CliGroups : public ::testing::Test
{
protected:
    void SetUp() override { WriteBytes(Dir / "catalog.xml", CatalogXml); }

    TRunResult Run(const std::vector<std::string>& args, const std::string& stdinBytes = {}) const
    {
        return RunProgram(args, Dir.Path(), stdinBytes);
    }

    TTempDir Dir;
};

void ExpectRun(const TRunResult& result, int exitCode, const std::string& out, const std::string& err)
{
    EXPECT_EQ(result.ExitCode, exitCode);
    EXPECT_EQ(result.Out, out);
    EXPECT_EQ(result.Err, err);
}

const std::string Header = "group\tkey\taction\tline\tcolumn\tfile\n";

TEST_F(CliGroups, PrintsEveryMemberWithItsPlaceAndFate)
{
    const struct
    {
        std::vector<std::string> Args;
        std::string Out;
    } rows[] = {
        {{"report", "--groups", "-n", "/catalog/item", "-k", "@id", "catalog.xml"},
         Header + "1\ta\tkeep\t3\t3\tcatalog.xml\n"
                  "1\ta\tremove\t5\t3\tcatalog.xml\n"
                  "2\tb\tkeep\t4\t3\tcatalog.xml\n"
                  "2\tb\tremove\t7\t2\tcatalog.xml\n"},
        {{"report", "--groups", "--keep", "last", "-n", "/catalog/item", "-k", "@id", "-"},
         Header + "1\ta\tremove\t3\t3\t-\n"
                  "1\ta\tkeep\t5\t3\t-\n"
                  "2\tb\tremove\t4\t3\t-\n"
                  "2\tb\tkeep\t7\t2\t-\n"},
        {{"report", "--groups", "--json", "--keep", "last", "-n", "/catalog/item", "-k", "@id", "catalog.xml"},
         R"({"group":1,"key":"a","action":"remove","line":3,"column":3,"file":"catalog.xml"}
{"group":1,"key":"a","action":"keep","line":5,"column":3,"file":"catalog.xml"}
{"group":2,"key":"b","action":"remove","line":4,"column":3,"file":"catalog.xml"}
{"group":2,"key":"b","action":"keep","line":7,"column":2,"file":"catalog.xml"}
)"},
    };
    for (const auto& row : rows)
        ExpectRun(Run(row.Args, CatalogXml), 0, row.Out, "4 duplicate nodes found.\n");
}

TEST_F(CliGroups, NoDuplicatesPrintOnlyTheHeader)
{
    ExpectRun(Run({"report", "--groups", "-n", "/catalog/item", "catalog.xml"}), 0, Header,
              "0 duplicate nodes found.\n");
    ExpectRun(Run({"report", "--groups", "--json", "-n", "/catalog/item", "catalog.xml"}), 0, "",
              "0 duplicate nodes found.\n");
    ExpectRun(Run({"report", "--groups", "-n", "/catalog/nothing", "catalog.xml"}), 0, Header,
              "vandrel-cli: note: /catalog/nothing selects nothing\n0 duplicate nodes found.\n");
}

// Keys and file names hold no tab or line end of their own in a line: escaped as EchoField escapes them in TSV,
// as JSON escapes them in JSON lines.
TEST_F(CliGroups, EscapesKeysAndFileNames)
{
    const std::string xml = "<r><i k='a&#9;b\\&#10;&#x85;'/><i k='A&#9;B\\&#10;&#x85;'/></r>";
#ifdef _WIN32
    const std::string name = "odd.xml", field = name, json = R"("odd.xml")"; // no tab in a Windows name
#else
    // A name that is not UTF-8: its byte escaped in TSV, the replacement character in JSON (which is UTF-8).
    const std::string name = "odd\tname\xff.xml", field = "odd\\x09name\\xff.xml", json = R"("odd\tname\ufffd.xml")";
#endif
    WriteBytes(Dir / name, xml);
    ExpectRun(Run({"report", "--groups", "-n", "/r/i", "-k", "@k", name}), 0,
              Header + "1\ta\\x09b\\x5c\\x0a\\u0085\tkeep\t1\t4\t" + field + "\n" +
                  "1\ta\\x09b\\x5c\\x0a\\u0085\tremove\t1\t31\t" + field + "\n",
              "2 duplicate nodes found.\n");
    ExpectRun(Run({"report", "--groups", "--json", "-n", "/r/i", "-k", "@k", name}), 0,
              "{\"group\":1,\"key\":\"a\\tb\\\\\\n\xC2\x85\",\"action\":\"keep\",\"line\":1,\"column\":4,\"file\":" +
                  json + "}\n" +
                  "{\"group\":1,\"key\":\"a\\tb\\\\\\n\xC2\x85\",\"action\":\"remove\",\"line\":1,\"column\":31,"
                  "\"file\":" +
                  json + "}\n",
              "2 duplicate nodes found.\n");
}

TEST_F(CliGroups, FailuresAreThoseOfTheReport)
{
    for (const std::vector<std::string>& selection : {std::vector<std::string>{"-n", "/catalog/item[", "catalog.xml"},
                                                      {"-n", "item", "-k", "@[", "catalog.xml"},
                                                      {"-n", "item", "missing.xml"}}) {
        std::vector<std::string> report{"report"};
        report.insert(report.end(), selection.begin(), selection.end());
        std::vector<std::string> groups{"report", "--groups"};
        groups.insert(groups.end(), selection.begin(), selection.end());
        const TRunResult expected = Run(report);
        EXPECT_EQ(expected.ExitCode, 1);
        ExpectRun(Run(groups), 1, "", expected.Err);
    }
    EXPECT_EQ(Run({"report", "--json", "-n", "item", "catalog.xml"}).ExitCode, 2);
}

// scan --groups: every file's groups under one header; across files, a key an earlier file holds names the file and
// line of its kept twin, and a file that fails holds no keys.
TEST_F(CliGroups, ScanAcrossSaysWhereKeptTwinsAre)
{
    WriteBytes(Dir / "second.xml",
               "<catalog>\n  <item id=\"c\"/>\n  <item id=\"x\"/>\n  <item id=\"x\"/>\n</catalog>\n");
    WriteBytes(Dir / "broken.xml", "<catalog>\n  <item id=\"x\"/>\n");
    WriteBytes(Dir / "last.xml", "<catalog>\n  <item id=\"x\"/>\n  <item id=\"B\"/>\n</catalog>\n");
    const std::vector<std::string> files{"catalog.xml", "second.xml", "broken.xml", "last.xml"};
    const auto scan = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"scan", "--groups", "-n", "/catalog/item", "-k", "@id"});
        args.insert(args.end(), files.begin(), files.end());
        return Run(args);
    };
    const TRunResult tsv = scan({"--across"});
    EXPECT_EQ(tsv.ExitCode, 1);
    EXPECT_EQ(tsv.Out, "group\tkey\taction\tline\tcolumn\tfile\tkeptfile\tkeptline\n"
                       "1\ta\tkeep\t3\t3\tcatalog.xml\t\t\n"
                       "1\ta\tremove\t5\t3\tcatalog.xml\t\t\n"
                       "2\tb\tkeep\t4\t3\tcatalog.xml\t\t\n"
                       "2\tb\tremove\t7\t2\tcatalog.xml\t\t\n"
                       "1\tc\tremove\t2\t3\tsecond.xml\tcatalog.xml\t6\n"
                       "2\tx\tkeep\t3\t3\tsecond.xml\t\t\n"
                       "2\tx\tremove\t4\t3\tsecond.xml\t\t\n"
                       "1\tx\tremove\t2\t3\tlast.xml\tsecond.xml\t3\n"
                       "2\tB\tremove\t3\t3\tlast.xml\tcatalog.xml\t4\n");
    EXPECT_NE(tsv.Err.find("broken.xml"), std::string::npos) << tsv.Err;
    EXPECT_TRUE(tsv.Err.ends_with("9 duplicate nodes found.\n")) << tsv.Err;
    const TRunResult json = scan({"--across", "--json"});
    EXPECT_NE(json.Out.find(R"({"group":1,"key":"x","action":"remove","line":2,"column":3,"file":"last.xml",)"
                            R"("keptIn":{"file":"second.xml","line":3}})"),
              std::string::npos)
        << json.Out;
    EXPECT_NE(json.Out.find(R"("file":"catalog.xml","keptIn":null})"), std::string::npos) << json.Out;
    // Each file alone: report --groups' lines, one header.
    const TRunResult alone = scan({});
    EXPECT_EQ(alone.Out.substr(0, Header.size()), Header);
    EXPECT_NE(alone.Out.find("1\tx\tkeep\t3\t3\tsecond.xml\n"), std::string::npos) << alone.Out;
    EXPECT_EQ(alone.Out.find("last.xml"), std::string::npos) << alone.Out;
}

} // namespace
