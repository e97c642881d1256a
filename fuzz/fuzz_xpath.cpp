// Expression NUL document -> key suggestions, and the expression as candidate and as key XPath.
#include "FuzzSupport.h"
#include "RemoverUnit.h"

// Drives one engine through suggestions, two reports and a removal, which comes last because it
// edits the tree. A TGeneralError from a report or the removal is an accepted outcome; one from
// the final save is a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto parts = SplitAtNul(AsView(data, size), 2);
    const std::string& expression = parts[0];
    TDuplicateEngine engine;
    if (!engine.LoadFromMemory(parts[1], "fuzz.xml"))
        return 0;

    std::vector<std::string> suggestions;
    engine.ListKeyCandidates(expression, suggestions); // swallows its own errors

    std::string report;
    int count = 0;
    for (const auto& [nodeXPath, keyXPath] :
         {std::pair<std::string, std::string>{expression, "."}, {"//*", expression}}) {
        try {
            engine.CollectDuplicates(nodeXPath, keyXPath, report, count);
        } catch (const TGeneralError&) {
        }
    }
    try {
        engine.RemoveDuplicates(expression, "@id");
    } catch (const TGeneralError&) {
    }
    try {
        (void)engine.SaveToString();
    } catch (const TGeneralError& error) {
        FuzzFail("the document must still save after a removal", error.what());
    }
    return 0;
}
