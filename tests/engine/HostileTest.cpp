// Input no well-behaved user produces: each must end in a clear error, quickly, without touching anything
// outside the document.
#include "RemoverUnit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

std::string Repeat(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// The entity is declared once with 50,000 characters and used 50,000 times, so about 300 KB of
// input would expand to 2.5 billion characters. No entity nests in another, so a limit on nesting
// depth alone would not stop it.
std::string QuadraticBlowup()
{
    const std::string entity(50000, 'a');
    return "<!DOCTYPE r [<!ENTITY a '" + entity + "'>]><r>" + Repeat("&a;", 50000) + "</r>";
}

std::string NestedParameterEntities()
{
    // The innermost entity is an empty comment, so the expansion adds work but hardly any content.
    std::string dtd = "<!DOCTYPE r [<!ENTITY % a '<!---->'>";
    // &#37; is the character reference for the percent sign. It delays the inner reference until
    // the outer entity is expanded, since a bare percent sign is not allowed there. Each level
    // multiplies by ten, so one use of e stands for 10,000 copies of a.
    dtd += "<!ENTITY % b '" + Repeat("&#37;a;", 10) + "'>";
    dtd += "<!ENTITY % c '" + Repeat("&#37;b;", 10) + "'>";
    dtd += "<!ENTITY % d '" + Repeat("&#37;c;", 10) + "'>";
    dtd += "<!ENTITY % e '" + Repeat("&#37;d;", 10) + "'>";
    return dtd + "%e;%e;%e;%e;%e;%e;%e;%e;%e;%e;%e;%e;\n<!-- junk -->&x;]><r/>";
}

// One input as raw bytes, with the name that labels its test instance.
struct THostile
{
    const char* Name;
    std::string Bytes;
};

class Hostile : public testing::TestWithParam<THostile>
{
};

} // namespace

// How fast each case ends is measured by bench/engine_bench; a hang shows here as the test's timeout.
TEST_P(Hostile, EndsInAClearErrorOrABoundedDocument)
{
    // Either outcome is accepted, because whether a case loads can depend on the parser's limits.
    // What is fixed is that a load stays below 100 MiB when saved and that a refusal names a line.
    TDuplicateEngine engine;
    const bool loaded = engine.LoadFromMemory(GetParam().Bytes, "hostile.xml");
    if (loaded) { // a document libxml2 accepts must still be usable and bounded
        EXPECT_LT(engine.SaveToString().size(), 100u * 1024 * 1024);
    } else {
        EXPECT_NE(engine.LastError.find("\r\nLine: "), std::string::npos) << engine.LastError;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, Hostile,
    testing::Values(THostile{"QuadraticBlowup", QuadraticBlowup()},
                    THostile{"NestedParameterEntities", NestedParameterEntities()},
                    THostile{"ExternalDtd", "<!DOCTYPE r SYSTEM '/etc/passwd'><r/>"},
                    THostile{"ExternalParameterEntity", "<!DOCTYPE r [<!ENTITY % p SYSTEM '/etc/passwd'>%p;]><r/>"},
                    THostile{"XInclude", "<r xmlns:xi='http://www.w3.org/2001/XInclude'><xi:include href='/etc/passwd' "
                                         "parse='text'/></r>"},
                    THostile{"DeepNesting", Repeat("<a>", 100000) + Repeat("</a>", 100000)}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(HostileFiles, NothingOutsideTheDocumentIsRead)
{
    TScratchDir dir;
    // The marker text exists only in this file, so finding it in the document proves that the file
    // was read.
    const std::string secret = dir.Write("secret.txt", "TOPSECRET");
    for (const std::string& xml :
         {"<!DOCTYPE r [<!ENTITY e SYSTEM '" + secret + "'>]><r>&e;</r>", "<!DOCTYPE r SYSTEM '" + secret + "'><r/>",
          "<r xmlns:xi='http://www.w3.org/2001/XInclude'><xi:include href='" + secret + "' parse='text'/></r>"}) {
        TDuplicateEngine engine;
        // Refusing the document is fine too; only a load that carries the marker fails the test.
        if (engine.LoadFile(dir.Write("in.xml", xml))) {
            EXPECT_EQ(engine.GetXmlText().find("TOPSECRET"), std::string::npos) << xml;
        }
    }
}

TEST(HostileFiles, CompressedInputIsNotInflated)
{
    // gzip of "<r/>" : libxml2's file API would inflate it; we must see the raw bytes and fail.
    const std::string gzip(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xb3\x29\xd2\xb7\x03\x00\x9a\x8b\x4a\x4e\x04\x00\x00\x00", 24);
    // The length 24 is passed to the string above because the bytes contain NULs; without it the
    // string would end after three bytes.
    TScratchDir dir;
    TDuplicateEngine engine;
    EXPECT_FALSE(engine.LoadFile(dir.Write("packed.xml", gzip)));
}

TEST(HostileFiles, FoldersAndFifosAreRefused)
{
    TScratchDir dir;
    TDuplicateEngine engine;
    EXPECT_FALSE(engine.LoadFile(dir.Path()));
    EXPECT_NE(engine.LastError.find("folder"), std::string::npos);
#ifdef _WIN32
    // Windows has no FIFOs in folders; its devices are names such as NUL, which must not read as empty files.
    EXPECT_FALSE(engine.LoadFile("\\\\.\\NUL"));
    EXPECT_FALSE(engine.LoadFile(dir.File("NUL")));
#else
    // Opening a FIFO for reading normally waits until somebody opens it for writing, and nobody
    // does here. The engine has to notice the file type first, or the test hangs.
    const std::string fifo = dir.File("pipe.xml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(engine.LoadFile(fifo)); // must not block waiting for a writer
#endif
}

TEST(HostileXPath, CostlyExpressionsEndInAnError)
{
    std::string xml = "<r>";
    for (int i = 0; i < 20000; ++i)
        xml += "<i id='" + std::to_string(i % 5000) + "'/>";
    xml += "</r>";
    TDuplicateEngine engine;
    ASSERT_TRUE(engine.LoadFromMemory(xml, "big.xml"));
    // For each of the 20,000 elements the predicate looks through the ones before it, roughly 200
    // million visits in all. The evaluation has to give up with TGeneralError instead of running
    // to the end.
    EXPECT_THROW(engine.RemoveDuplicates("//i[not(@id = preceding::i/@id)]", "@id"), TGeneralError);
}

TEST(HostileXPath, NonNodeResultsAndOddCandidates)
{
    TDuplicateEngine engine;
    ASSERT_TRUE(engine.LoadFromMemory("<r xmlns:p='u'><i k='a'>t</i><i k='a'>t</i><!--c--><!--c--></r>", "x"));
    for (const char* bad : {"1", "'s'", "true()", "count(//i)"})
        EXPECT_THROW(engine.RemoveDuplicates(bad, "."), TGeneralError) << bad;
    std::string report;
    int count = 0;
    // Namespace nodes and the document node can be selected but not removed, so they count as zero
    // and raise no error.
    EXPECT_EQ(engine.RemoveDuplicates("//namespace::*", "."), 0);
    EXPECT_EQ(engine.RemoveDuplicates("/", "."), 0);
    EXPECT_NO_THROW(engine.CollectDuplicates("//comment()", ".", report, count));
    EXPECT_EQ(count, 2);
    // The comments share the key c and the texts the key t, so one of each goes. The report above
    // has to come first, while both comments are still there.
    EXPECT_EQ(engine.RemoveDuplicates("//comment() | //i/text()", "."), 2);
    // Both i elements are still in place and see the same binding of p, so their keys are equal.
    EXPECT_EQ(engine.RemoveDuplicates("//i", "namespace::p"), 1);
}

TEST(HostileFiles, XhtmlIsSavedAsXml)
{
    TDuplicateEngine engine;
    ASSERT_TRUE(engine.LoadFromMemory("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                                      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">"
                                      "<html xmlns='http://www.w3.org/1999/xhtml'><head><title>t</title></head>"
                                      "<body><br/></body></html>",
                                      "page.xhtml"))
        << engine.LastError;
    // libxml2 switches to XHTML output when it sees this DOCTYPE, which adds a meta element to the
    // head and writes empty elements with a space before the slash. The two checks below show that
    // plain XML output was used.
    const std::string saved = engine.SaveToString();
    EXPECT_EQ(saved.find("<meta"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<br/>"), std::string::npos) << saved;
}
