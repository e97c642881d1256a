#include "PathChoice.h"

#include "RemoverUnit.h"
#include "XPathRunner.h"

size_t MostRepeatedPath(const TDuplicateEngine& engine, const std::vector<std::string>& paths)
{
    xmlDocPtr doc = engine.Document();
    if (doc == nullptr)
        return 0;
    const TDocumentScan scan = ScanDocument(doc);
    TXPathRunner runner(doc, scan, {});
    size_t best = 0;
    int bestCount = -1;
    for (size_t i = 0; i < paths.size(); ++i) {
        int count = 0;
        try {
            const TXPathCompPtr compiled = runner.Compile(paths[i]);
            const TXPathObjectPtr selected = runner.SelectNodes(compiled.get(), xmlDocGetRootElement(doc));
            count = selected->nodesetval ? selected->nodesetval->nodeNr : 0;
        } catch (const TGeneralError&) {
            count = 0;
        }
        if (count > bestCount) {
            best = i;
            bestCount = count;
        }
    }
    return best;
}
