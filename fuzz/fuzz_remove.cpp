// Options byte, candidate XPath NUL key XPath NUL document -> report, then removal on the same document.
// The report leaves the document as it was and reloads; the count covers every removal; a save before any
// removal is the source byte for byte; the result reloads into the tree the removal left.
#include "../tests/engine/TreeForm.h"
#include "FuzzSupport.h"
#include "RemoverUnit.h"

#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    const auto parts = SplitAtNul(AsView(data + 1, size - 1), 3);
    const std::string &nodeXPath = parts[0], &keyXPath = parts[1], &document = parts[2];

    TDuplicateEngine engine;
    engine.SetOptions({(options & 1) != 0, (options & 2) != 0});
    if (options & 4)
        engine.AddNamespaceBinding("n", "urn:n");
    if (!engine.LoadFromMemory(document, "fuzz.xml"))
        return 0;

    const std::string before = engine.SaveToString();
    if (engine.ReformatReason().empty())
        FUZZ_CHECK(before == document, "a save without removals is not the source");
    std::string report;
    int count = 0;
    std::optional<std::string> reportError;
    try {
        engine.CollectDuplicates(nodeXPath, keyXPath, report, count);
    } catch (const TGeneralError& error) {
        reportError = error.what();
    }
    FUZZ_CHECK(engine.SaveToString() == before, "the report changed the document");
    if (!report.empty()) {
        TDuplicateEngine reportEngine;
        if (!reportEngine.LoadFromMemory(report, "report.xml"))
            FuzzFail("the report does not load", reportEngine.LastError + "\n--- report:\n" + report);
    }

    int removed = 0;
    try {
        removed = engine.RemoveDuplicates(nodeXPath, keyXPath);
    } catch (const TGeneralError& error) {
        // Both walk the same selection: only the report may fail where removal does not.
        if (!reportError)
            FuzzFail("removal failed where the report did not", error.what());
        return 0;
    }
    if (!reportError)
        FUZZ_CHECK(removed <= count, "removed " + std::to_string(removed) + ", reported " + std::to_string(count));
    if (removed > 0)
        FUZZ_CHECK(engine.SaveToString() != before, "nodes were removed but the output did not change");

    const std::string cleaned = engine.SaveToString();
    TDuplicateEngine again;
    if (!again.LoadFromMemory(cleaned, "cleaned.xml"))
        FuzzFail("the cleaned document does not load", again.LastError + "\n--- cleaned:\n" + cleaned);
    if (TreeForm(again) != TreeForm(engine))
        FuzzFail("the cleaned document is not the tree the removal left", "--- cleaned:\n" + cleaned + "\n--- tree:\n" +
                                                                              TreeForm(engine) + "\n--- reloaded:\n" +
                                                                              TreeForm(again));
    return 0;
}
