// Times the engine against libxml2 alone on a generated document of 500,000 candidates (about 100 MB, keys in
// an attribute, a third of them duplicates). Every measurement runs in a child process so that its peak
// memory (ru_maxrss) is its own.
//
//   engine_bench [FILE]                generates FILE (default /tmp/vandrel-bench.xml) when missing, then measures
//   engine_bench FILE CANDIDATES       scale run: a document of that many candidates, engine load + remove + save
//                                      only (4,000,000 candidates make about 1 GB)
//   engine_bench FILE --key-forms      removal keyed by "@id" (answered without XPath) against "(@id)" (XPath per
//                                      candidate), alternated three times each
//   engine_bench --hostile             the hostile inputs only (entity bombs, 100,000 namespace declarations)
#include "RemoverUnit.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int Candidates = 500'000;

void Generate(const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog>\n";
    const int distinct = Candidates * 2 / 3;
    for (int i = 0; i < Candidates; ++i) {
        const long long key = i < distinct ? i : (i * 7919LL) % distinct; // the last third repeats earlier keys
        out << "  <item id=\"K" << key << "\" group=\"g" << key % 97 << "\">\n"
            << "    <name>Product number " << key << " of the catalogue</name>\n"
            << "    <price currency=\"EUR\">" << (key % 1000) << ".99</price>\n"
            << "    <description>A plain description that makes the record about as long as real ones are, " << key
            << "</description>\n"
            << "  </item>\n";
    }
    out << "</catalog>\n";
}

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs work in a child; prints its own lines, then wall time and peak memory.
void Measure(const std::string& name, const std::function<void()>& work)
{
    std::cout.flush();
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        work();
        std::cout.flush();
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-34s %8.2f s   peak %7.0f MB\n", name.c_str(), wall, usage.ru_maxrss / 1024.0);
}

void MeasureLoadRemoveSave(const std::string& path, const std::string& out, const std::string& key = "@id")
{
    Measure("engine load + remove + save " + key, [&] {
        TDuplicateEngine engine;
        double load = Seconds([&] { engine.LoadFile(path); });
        int removed = 0;
        const std::clock_t cpuStart = std::clock(); // CPU time too: wall time suffers from a shared machine's load
        double remove = Seconds([&] { removed = engine.RemoveDuplicates("/catalog/item", key); });
        const double removeCpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        double save = Seconds([&] { engine.SaveToFile(out); });
        std::printf("  load %.2f s, remove %.2f s (cpu %.2f s, %d removed), save %.2f s\n", load, remove, removeCpu,
                    removed, save);
    });
}

std::string Repeat(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// Entity bombs and parameter-entity spins, each to end in a load error well within a second, and a root element
// with 100,000 namespace declarations.
void MeasureHostileInputs()
{
    std::string laughs = "<!DOCTYPE l [<!ENTITY l0 'ha'>";
    for (int i = 1; i < 12; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " '" + Repeat("&l" + std::to_string(i - 1) + ";", 10) + "'>";
    laughs += "]><l>&l11;</l>";
    const std::string quadratic =
        "<!DOCTYPE r [<!ENTITY a '" + std::string(50000, 'a') + "'>]><r>" + Repeat("&a;", 50000) + "</r>";
    std::string spin = "<!DOCTYPE r [<!ENTITY % a '<!---->'><!ENTITY % b '" + Repeat("&#37;a;", 10) + "'>" +
                       "<!ENTITY % c '" + Repeat("&#37;b;", 10) + "'><!ENTITY % d '" + Repeat("&#37;c;", 10) + "'>" +
                       Repeat("%d;", 12) + "\n<!-- junk -->&x;]><r/>";
    for (const auto& [name, bytes] : {std::pair{"billion laughs", laughs}, std::pair{"quadratic blow-up", quadratic},
                                      std::pair{"parameter entities", spin}}) {
        TDuplicateEngine engine;
        bool loaded = false;
        const double seconds = Seconds([&] { loaded = engine.LoadFromMemory(bytes, "hostile.xml"); });
        std::printf("%-34s %8.3f s   %s\n", name, seconds, loaded ? "LOADED" : "refused");
    }
    // Declarations on one element: libxml2 checks each against those before it, and every XPath evaluation binds
    // them all. Loads (it is well-formed); the removal must complete.
    std::string declarations = "<r";
    for (int i = 0; i < 100'000; ++i)
        declarations += " xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'";
    declarations += "><a/><a/></r>";
    TDuplicateEngine engine;
    bool loaded = false;
    int removed = 0;
    const double load = Seconds([&] { loaded = engine.LoadFromMemory(declarations, "hostile.xml"); });
    const double remove = Seconds([&] { removed = loaded ? engine.RemoveDuplicates("/r/a", ".") : 0; });
    std::printf("%-34s %8.3f s   %s, remove %.3f s (%d removed)\n", "100,000 namespace declarations", load,
                loaded ? "loaded" : "REFUSED", remove, removed);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : "/tmp/vandrel-bench.xml";
    const std::string out = path + ".out";
    if (argc > 1 && std::string(argv[1]) == "--hostile") {
        MeasureHostileInputs();
        return 0;
    }
    const bool keyForms = argc > 2 && std::string(argv[2]) == "--key-forms";
    const bool scaleRun = argc > 2 && !keyForms;
    if (scaleRun)
        Candidates = std::stoi(argv[2]);
    struct stat info
    {
    };
    if (stat(path.c_str(), &info) != 0) {
        std::cout << "generating " << path << "\n";
        Generate(path);
        stat(path.c_str(), &info);
    }
    std::printf("document: %s, %.1f MB, %d candidates\n\n", path.c_str(), info.st_size / 1e6, Candidates);

    if (scaleRun || keyForms) {
        for (int round = 0; round < (keyForms ? 3 : 1); ++round) {
            MeasureLoadRemoveSave(path, out);
            if (keyForms)
                MeasureLoadRemoveSave(path, out, "(@id)");
        }
        std::remove(out.c_str());
        return 0;
    }
    Measure("libxml2 parse", [&] {
        xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NOBLANKS);
        xmlFreeDoc(doc);
    });
    Measure("libxml2 parse + save", [&] {
        xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NOBLANKS);
        xmlSaveFormatFileEnc(out.c_str(), doc, "UTF-8", 1);
        xmlFreeDoc(doc);
    });
    Measure("engine load", [&] {
        TDuplicateEngine engine;
        engine.LoadFile(path);
    });
    MeasureLoadRemoveSave(path, out);
    Measure("engine load + collect (report)", [&] {
        TDuplicateEngine engine;
        engine.LoadFile(path);
        std::string report;
        int count = 0;
        double collect = Seconds([&] { engine.CollectDuplicates("/catalog/item", "@id", report, count); });
        std::printf("  collect %.2f s (%d listed, report %.1f MB)\n", collect, count, report.size() / 1e6);
    });
    Measure("engine load + suggestions", [&] {
        TDuplicateEngine engine;
        double load = Seconds([&] { engine.LoadFile(path); });
        std::vector<std::string> paths, keys;
        double list = Seconds([&] { engine.ListElementPaths(paths); });
        double first = Seconds([&] { engine.ListKeyCandidates("/catalog/item", keys); });
        double again = Seconds([&] {
            keys.clear();
            engine.ListKeyCandidates("/catalog/item", keys);
        });
        std::printf("  load %.2f s, ListElementPaths %.3f s (%.2f x load, %zu paths), ListKeyCandidates first "
                    "%.1f ms, next %.1f ms (%zu keys)\n",
                    load, list, list / load, paths.size(), first * 1000, again * 1000, keys.size());
    });
    std::remove(out.c_str());
    std::printf("\nhostile inputs\n");
    MeasureHostileInputs();
    return 0;
}
