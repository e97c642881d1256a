// Checks the source-preserving save on real files: for each file named on the command line (or one per line on
// standard input), a save without removals must give back the file byte for byte, and three removals (every
// element keyed by its text, every comment and PI, every text node) must give a file that loads again into the
// tree the removal left. Prints one line per file that fails and a summary.
//   build/bench/source_check FILE...        find /usr/share -name '*.xml' | build/bench/source_check
#include "../tests/engine/TreeForm.h"
#include "RemoverUnit.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct TTotals
{
    int Files = 0, Unloadable = 0, NoOpIdentical = 0, Removals = 0, Cut = 0, Fallback = 0, Failed = 0;
};

void Check(const std::string& path, TTotals& totals)
{
    const std::string bytes = ReadFile(path);
    TDuplicateEngine engine;
    if (!engine.LoadFromMemory(bytes, path)) {
        ++totals.Unloadable;
        return;
    }
    ++totals.Files;
    if (engine.SaveToString() == bytes)
        ++totals.NoOpIdentical;
    else
        std::cout << "NO-OP DIFFERS " << path << " (" << engine.ReformatReason() << ")\n";
    for (const char* nodes : {"//*", "//comment() | //processing-instruction()", "//text()"}) {
        TDuplicateEngine work;
        work.LoadFromMemory(bytes, path);
        int removed = 0;
        try {
            removed = work.RemoveDuplicates(nodes, ".");
        } catch (const std::exception&) {
            continue;
        }
        if (removed == 0)
            continue;
        ++totals.Removals;
        if (!work.ReformatReason().empty()) {
            ++totals.Fallback;
            std::cout << "FALLBACK " << path << " " << nodes << ": " << work.ReformatReason() << "\n";
            continue;
        }
        TDuplicateEngine again;
        if (!again.LoadFromMemory(work.SaveToString(), path) || TreeForm(again) != TreeForm(work)) {
            ++totals.Failed;
            std::cout << "MISMATCH " << path << " " << nodes << "\n";
        } else
            ++totals.Cut;
    }
}

} // namespace

int main(int argc, char** argv)
{
    TTotals totals;
    if (argc > 1)
        for (int i = 1; i < argc; ++i)
            Check(argv[i], totals);
    else
        for (std::string line; std::getline(std::cin, line);)
            Check(line, totals);
    std::cout << totals.Files << " files loaded (" << totals.Unloadable << " refused), " << totals.NoOpIdentical
              << " byte-identical without removals; " << totals.Removals << " removals: " << totals.Cut
              << " cut from the source and reloaded equal, " << totals.Fallback << " re-serialised, " << totals.Failed
              << " mismatched\n";
    return totals.Failed == 0 && totals.NoOpIdentical == totals.Files ? 0 : 1;
}
