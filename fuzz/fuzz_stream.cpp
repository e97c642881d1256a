// Options byte, candidate XPath NUL key XPath NUL document -> the streamed removal and the tree's removal of the
// same file: when the stream reads the document, both remove as many nodes and write the same bytes; a document
// the tree refuses is refused by the stream too, and a key that fails in the tree fails in the stream.
#include "FuzzSupport.h"
#include "RemoverUnit.h"
#include "StreamRemover.h"

#include <fstream>
#include <optional>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    const auto parts = SplitAtNul(AsView(data + 1, size - 1), 3);
    const std::string &nodeXPath = parts[0], &keyXPath = parts[1], &document = parts[2];
    if (!StreamBlocker(nodeXPath, keyXPath).empty())
        return 0;
    static const std::string path = "/dev/shm/vandrel-fuzz-stream-" + std::to_string(::getpid()) + ".xml";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << document;
    TStreamParams params{nodeXPath, keyXPath, (options & 1) != 0, (options & 2) != 0, {}};
    if ((options & 8) != 0)
        params.KeyThreadFrom = 0; // keys compared on a second thread, as in large files

    TDuplicateEngine engine;
    engine.SetOptions({params.CaseSensitive, params.IgnoreSpace});
    const bool loaded = engine.LoadFile(path);
    std::optional<int> removed;
    if (loaded) {
        try {
            removed = engine.RemoveDuplicates(nodeXPath, keyXPath);
        } catch (const TGeneralError&) {
        }
    }
    TStreamPlan plan;
    try {
        plan = PlanStreamRemoval(path, params);
    } catch (const TGeneralError& error) {
        if (loaded && removed)
            FuzzFail("the stream failed where the tree did not", error.what());
        return 0;
    }
    if (!loaded) {
        FUZZ_CHECK(!plan.Streamed, "the stream read a document the tree refuses: " + engine.LastError);
        return 0;
    }
    if (!plan.Streamed) {
        // The stream may leave a document to the tree (a decoder, markup in entities), never refuse what it loads.
        FUZZ_CHECK(plan.LoadError.empty(), "the stream refused a document the tree loads: " + plan.LoadError);
        return 0;
    }
    FUZZ_CHECK(removed.has_value(), "the tree failed a key where the stream did not");
    FUZZ_CHECK(plan.Removed == *removed,
               "removed " + std::to_string(plan.Removed) + " streamed, " + std::to_string(*removed) + " in the tree");
    if (!engine.ReformatReason().empty())
        return 0;
    std::string out;
    WriteStreamCut(plan, [&out](std::string_view part) { out.append(part); });
    const std::string tree = engine.SaveToString();
    if (out != tree)
        FuzzFail("the stream wrote other bytes than the tree", "--- stream:\n" + out + "\n--- tree:\n" + tree);
    return 0;
}
