// Files as users name and hold them, on every platform: non-ASCII names, CRLF lines, a target another program
// has open, and names that differ only in letter case (one file on Windows, two elsewhere).
#include "BatchLog.h"
#include "BatchTurn.h"
#include "FileIo.h"
#include "Functions.h"
#include "RemoverUnit.h"
#include "TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

const std::string Delim(1, PathDelim);

#ifdef _WIN32
constexpr bool OnWindows = true; // names ignore case; an open file cannot be replaced unless it shares deletion
#else
constexpr bool OnWindows = false;
#endif

} // namespace

TEST(FileNames, NonAsciiFolderAndFileLoadSaveAndList)
{
    TScratchDir dir;
    const std::string folder = dir.File("K\xC3\xBChl \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC");
    std::filesystem::create_directory(PathOf(folder));
    const std::string name = "B\xC3\xBC"
                             "cher \xF0\x9F\x93\x9A.xml";
    const std::string path = folder + Delim + name;
    std::ofstream(PathOf(path), std::ios::binary) << "<r><i k='\xC3\xA9'/><i k='\xC3\x89'/></r>";

    TDuplicateEngine engine;
    ASSERT_TRUE(engine.LoadFile(path)) << engine.LastError;
    EXPECT_EQ(engine.RemoveDuplicates("/r/i", "@k"), 1);
    engine.SaveToFile(path);
    EXPECT_EQ(ReadAll(path), "<r><i k='\xC3\xA9'/></r>");
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{name});
    EXPECT_TRUE(FileExists(path));
    EXPECT_TRUE(IsFolder(folder));
    EXPECT_EQ(MakeUniqueFileName(folder, name), folder + Delim +
                                                    "B\xC3\xBC"
                                                    "cher \xF0\x9F\x93\x9A(1).xml");
}

TEST(FileNames, CrlfLinesReadAsLfLines)
{
    TScratchDir dir;
    const std::string crlf =
        dir.Write("crlf.xml", "<?xml version=\"1.0\"?>\r\n<r>\r\n<i>a\r\nb</i>\r\n<i>a\nb</i>\r\n</r>\r\n");
    const std::string lf = dir.Write("lf.xml", "<?xml version=\"1.0\"?>\n<r>\n<i>a\nb</i>\n<i>a\nb</i>\n</r>\n");
    TDuplicateEngine fromCrlf, fromLf;
    ASSERT_TRUE(fromCrlf.LoadFile(crlf)) << fromCrlf.LastError;
    ASSERT_TRUE(fromLf.LoadFile(lf)) << fromLf.LastError;
    // Line ends inside a key are one LF after parsing, so both items have one key.
    EXPECT_EQ(fromCrlf.RemoveDuplicates("/r/i", "."), 1);
    EXPECT_EQ(fromLf.RemoveDuplicates("/r/i", "."), 1);
    // Saves keep each file's own line ends.
    EXPECT_EQ(fromCrlf.SaveToString(), "<?xml version=\"1.0\"?>\r\n<r>\r\n<i>a\r\nb</i>\r\n</r>\r\n");
    EXPECT_EQ(fromLf.SaveToString(), "<?xml version=\"1.0\"?>\n<r>\n<i>a\nb</i>\n</r>\n");
}

TEST(FileNames, SaveOverAFileOpenForReadingElsewhere)
{
    TScratchDir dir;
    const std::string target = dir.Write("open.xml", "<old/>");
    TDuplicateEngine engine;
    ASSERT_TRUE(engine.LoadFromMemory("<new/>", "new"));
    std::ifstream reader(PathOf(target), std::ios::binary);
    ASSERT_TRUE(reader.is_open());
    if (OnWindows) {
        // Windows cannot replace a file while another handle holds it open: the save fails with the system's
        // reason and leaves the file as it was.
        try {
            engine.SaveToFile(target);
            ADD_FAILURE() << "the save replaced a file that was open elsewhere";
        } catch (const TGeneralError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("Cannot write file \"" + target + "\": ", 0), 0u);
        }
        EXPECT_EQ(ReadAll(target), "<old/>");
    } else {
        // The rename replaces the name; the reader keeps the bytes it opened.
        engine.SaveToFile(target);
        EXPECT_EQ(ReadAll(target), "<new/>");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "<old/>");
    }
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"open.xml"}); // no temporary file left
}

TEST(FileNames, NameDifferingOnlyInCaseFromAnExistingOutput)
{
    TScratchDir in, out;
    out.Write("Book.xml", "taken");
    const std::string expected = out.Path() + Delim + (OnWindows ? "book(1).xml" : "book.xml");
    EXPECT_EQ(MakeUniqueFileName(out.Path(), "book.xml"), expected);
    TUniqueNameChooser names(out.Path());
    EXPECT_EQ(names.Choose("book.xml"), expected);

    // A batch turn writes beside the existing file and never over it.
    const std::string source = in.Write("book.xml", "<r><i k='x'/><i k='X'/></r>");
    TDuplicateEngine engine;
    TRunOutputs outputs(out.Path());
    const auto lines = RunBatchTurn(engine, source, TBatchParams{"/r/i", "@k", {}, {}}, names, outputs).Lines;
    EXPECT_TRUE(NameOutputs(outputs, names).empty());
    EXPECT_EQ(lines.back(), BatchLog::SavedAs(expected));
    EXPECT_EQ(ReadAll(out.File("Book.xml")), "taken");
    // Names handed out are compared the same way: BOOK.xml now follows book(1).xml on Windows.
    EXPECT_EQ(names.Choose("BOOK.xml"), out.Path() + Delim + (OnWindows ? "BOOK(2).xml" : "BOOK.xml"));
}
