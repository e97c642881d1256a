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
                         [](const auto& info) { return std::string(info.param.Name); });
