// Bytes -> load -> display text, element paths and their counts, save; what a save writes must load again, with every
// element.
#include "FuzzSupport.h"
#include "RemoverUnit.h"

namespace {

size_t CountElements(xmlNodePtr node)
{
    size_t count = 0;
    // Siblings are taken by the loop and depth by recursion: <r><a/><b><c/></b></r> counts 4. Only
    // elements are entered, so entity references add nothing.
    for (; node != nullptr; node = node->next)
        if (node->type == XML_ELEMENT_NODE)
            count += 1 + CountElements(node->children);
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(AsView(data, size));
    TDuplicateEngine engine;
    if (!engine.LoadFromMemory(bytes, "fuzz.xml")) {
        // Rejecting the input is a valid outcome, provided the engine gives a reason and holds no
        // document.
        FUZZ_CHECK(!engine.LastError.empty(), "a failed load must say why");
        FUZZ_CHECK(!engine.IsLoaded(), "");
        return 0;
    }
    std::string text, saved;
    try {
        text = engine.GetXmlText();
        saved = engine.SaveToString();
    } catch (const TGeneralError& error) {
        FuzzFail("a loaded document must save", error.what());
    }
    FUZZ_CHECK(!saved.empty() && !text.empty(), "");
    // Starts at the document's children, so the root itself is counted, while comments and a
    // DOCTYPE beside it are not.
    const size_t elements = CountElements(engine.Document()->children);
    std::vector<std::string> paths;
    std::vector<size_t> counts;
    engine.ListElementPaths(paths, &counts);
    FUZZ_CHECK(counts.size() == paths.size(), "every listed path has its count");
    // The root is in elements but in no listed path, so with 4 elements a count lies between 1 and
    // 3.
    for (const size_t count : counts)
        FUZZ_CHECK(count >= 1 && count < elements, "a listed path selects elements below the root");

    // A separate engine, so nothing from the first load can hide a loss.
    TDuplicateEngine again;
    if (!again.LoadFromMemory(saved, "saved.xml"))
        FuzzFail("the saved document does not load", again.LastError + "\n--- saved:\n" + saved);
    FUZZ_CHECK(CountElements(again.Document()->children) == elements, "the saved document lost elements:\n" + saved);
    return 0;
}
