// Inputs the fuzz targets found, reduced to the fault they showed. Each row is a document that once broke an
// invariant of the target named in the group.
#include "RemoverUnit.h"

#include <gtest/gtest.h>

namespace {

struct TSaveCase
{
    const char* Name;
    std::string Source;
    std::string Saved; // a piece the save must contain
};

class SavedDocumentReloads : public testing::TestWithParam<TSaveCase>
{
};

std::string NamespaceOf(const TDuplicateEngine& engine)
{
    const xmlNodePtr root = xmlDocGetRootElement(engine.Document());
    return root && root->nsDef && root->nsDef->href ? reinterpret_cast<const char*>(root->nsDef->href) : "";
}

} // namespace

// fuzz_load: the save must load again and keep what the document said.
TEST_P(SavedDocumentReloads, WithTheSameContent)
{
    TDuplicateEngine engine;
    ASSERT_TRUE(engine.LoadFromMemory(GetParam().Source, "in.xml")) << engine.LastError;
    const std::string namespaceUri = NamespaceOf(engine);
    const std::string saved = engine.SaveToString();
    EXPECT_NE(saved.find(GetParam().Saved), std::string::npos) << saved;
    EXPECT_EQ(NamespaceOf(engine), namespaceUri) << "the save must leave the document as it was";

    TDuplicateEngine again;
    ASSERT_TRUE(again.LoadFromMemory(saved, "saved.xml")) << again.LastError << "\n" << saved;
    EXPECT_EQ(NamespaceOf(again), namespaceUri);
    EXPECT_EQ(again.SaveToString(), saved);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, SavedDocumentReloads,
                         testing::Values(
                             // libxml2 writes namespace URIs unescaped: a bare '&' made the saved file unloadable.
                             TSaveCase{"AmpersandInDefaultNamespace", R"(<r xmlns="urn:a&amp;b"/>)",
                                       R"(xmlns="urn:a&amp;b")"},
                             TSaveCase{"AmpersandInPrefixedNamespace", R"(<p:r xmlns:p="http://h/?a=1&amp;b=2"/>)",
                                       R"(xmlns:p="http://h/?a=1&amp;b=2")"}),
                         [](const auto& row) { return std::string(row.param.Name); });

namespace {

struct TRefusedCase
{
    const char* Name;
    std::string Source;
    std::string Reason; // the start of the load error
};

class RefusedDocument : public testing::TestWithParam<TRefusedCase>
{
};

} // namespace

// fuzz_load: a document whose save would not load again must not load in the first place.
TEST_P(RefusedDocument, FailsWithItsLine)
{
    TDuplicateEngine engine;
    EXPECT_FALSE(engine.LoadFromMemory(GetParam().Source, "in.xml"));
    EXPECT_NE(engine.LastError.find("\r\nLine: 1\r\n"), std::string::npos) << engine.LastError;
#ifdef _WIN32
    if (GetParam().Source.find("utf-7") != std::string::npos || GetParam().Source.find("UTF-7") != std::string::npos)
        GTEST_SKIP() << "The Windows libxml2 has no UTF-7 decoder: its parser refuses the document with its own "
                        "reason (\"Unsupported encoding\") before the save check is reached";
#endif
    EXPECT_EQ(engine.LastError.rfind(GetParam().Reason, 0), 0u) << engine.LastError;
}

INSTANTIATE_TEST_SUITE_P(
    Fuzz, RefusedDocument,
    testing::Values(
        // Parameter-entity references excuse an undeclared entity in libxml2; the save expands them.
        TRefusedCase{"UndeclaredEntityAfterParameterEntity", "<!DOCTYPE r [<!ENTITY % a ''> %a;]><r>&y;</r>",
                     "Entity 'y' not defined"},
        TRefusedCase{"UndeclaredEntityInAttribute", "<!DOCTYPE r [<!ENTITY % a ''> %a;]><r a='&y;'/>",
                     "Entity 'y' not defined"},
        // Namespace errors in entity text were seen only by libxml2's nested parser, and the save did not load.
        TRefusedCase{"BadQNameInEntityText", R"(<!DOCTYPE r [<!ENTITY e '<a i:="1"/>'>]><r>&e;</r>)",
                     "Failed to parse QName 'i:'"},
        TRefusedCase{"UndeclaredPrefixInEntityText", "<!DOCTYPE r [<!ENTITY e '<p:a/>'>]><r>&e;</r>",
                     "Namespace prefix p on a is not defined"},
        // A UTF-7 save writes its own declaration as "+ADw?xml ...", which nothing can load.
        TRefusedCase{"Utf7Declaration", "<?xml version='1.0' encoding='UTF-7'?><r><a/><a/></r>",
                     "The encoding \"UTF-7\" is not supported"},
        TRefusedCase{"Utf7Alias", "<?xml version='1.0' encoding='unicode-1-1-utf-7'?><r/>",
                     "The encoding \"unicode-1-1-utf-7\" is not supported"},
        // Elements of entity text lose the namespaces in scope where the entity is used: the save dropped them.
        TRefusedCase{"PrefixedElementInEntityText", "<!DOCTYPE r [<!ENTITY e '<p:a/>'>]><r xmlns:p='urn:p'>&e;</r>",
                     "Entities that contain elements are not supported"},
        TRefusedCase{"DefaultNamespaceAroundEntityText", "<!DOCTYPE r [<!ENTITY e '<a/>'>]><r xmlns='urn:d'>&e;</r>",
                     "Entities that contain elements are not supported"}),
    [](const auto& row) { return std::string(row.param.Name); });

// Without namespaces, entity text with elements keeps working.
TEST(FuzzRegression, MarkupEntityWithoutNamespacesLoads)
{
    TDuplicateEngine engine;
    ASSERT_TRUE(engine.LoadFromMemory("<!DOCTYPE r [<!ENTITY e '<a>x</a>'>]><r>&e;&e;</r>", "in.xml"))
        << engine.LastError;
    EXPECT_EQ(engine.RemoveDuplicates("/r/a", "."), 1);
}

// An external subset may declare the entity: the reference stays and the save keeps both.
TEST(FuzzRegression, UndeclaredEntityWithExternalSubsetLoads)
{
    TDuplicateEngine engine;
    ASSERT_TRUE(engine.LoadFromMemory("<!DOCTYPE r SYSTEM 'r.dtd'><r>&nbsp;</r>", "in.xml")) << engine.LastError;
    TDuplicateEngine again;
    EXPECT_TRUE(again.LoadFromMemory(engine.SaveToString(), "saved.xml")) << again.LastError;
}

// fuzz_remove: adjacent text duplicates merge when copied into the report; the merged copy was used after free.
TEST(FuzzRegression, AdjacentTextDuplicatesInANamespacedReport)
{
    TDuplicateEngine engine;
    ASSERT_TRUE(engine.LoadFromMemory("<r xmlns='urn:d'><a>x</a><a>x</a><b>x</b></r>", "in.xml"));
    std::string report;
    int count = 0;
    engine.CollectDuplicates("//text()", ".", report, count);
    EXPECT_EQ(count, 3);
    EXPECT_NE(report.find("xxx"), std::string::npos) << report;
}
