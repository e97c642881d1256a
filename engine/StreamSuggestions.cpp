#include "StreamSuggestions.h"

#include "Errors.h"
#include "FileIo.h"
#include "XmlLoad.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>
#include <unordered_map>

namespace {

constexpr size_t PieceSize = 1 << 20;

std::string C(const xmlChar* text)
{
    return text ? reinterpret_cast<const char*>(text) : "";
}

// A name as an XPath step writes it: with the document's prefix, the default namespace as _.
std::string StepName(const xmlNode* node)
{
    if (node->ns == nullptr || node->ns->href == nullptr || *node->ns->href == 0)
        return C(node->name);
    return (node->ns->prefix ? C(node->ns->prefix) : "_") + ":" + C(node->name);
}

bool LessIgnoringCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

// What the reading collects: elements per path, attribute and child names per path.
class TSuggestionWalk
{
public:
    void Started(xmlNodePtr element)
    {
        const std::string path = (FStack.empty() ? "" : FStack.back()) + "/" + StepName(element);
        if (!FStack.empty()) {
            ++FCounts[path];
            FNames[FStack.back()].insert(StepName(element));
        }
        for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next)
            FNames[path].insert("@" + StepName(reinterpret_cast<const xmlNode*>(attribute)));
        FStack.push_back(path);
        if (FRoot == nullptr)
            FRoot = element;
    }

    void Ended(xmlNodePtr element)
    {
        FStack.pop_back();
        if (element == FRoot)
            return;
        FreeEnded(element);
    }

    void Fill(TStreamSuggestions& result) const
    {
        std::vector<std::pair<std::string, size_t>> paths(FCounts.begin(), FCounts.end());
        std::sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) {
            return LessIgnoringCase(a.first, b.first) || (!LessIgnoringCase(b.first, a.first) && a.first < b.first);
        });
        for (const auto& [path, count] : paths) {
            if (!result.Paths.empty() && !LessIgnoringCase(result.Paths.back(), path)) {
                result.Counts.back() += count; // the same path in other letter case: one entry
                continue;
            }
            result.Paths.push_back(path);
            result.Counts.push_back(count);
            std::vector<std::string>& keys = result.Keys[path];
            keys.emplace_back("v:node(.)");
            if (const auto names = FNames.find(path); names != FNames.end()) {
                std::vector<std::string> sorted(names->second.begin(), names->second.end());
                std::stable_sort(sorted.begin(), sorted.end(), LessIgnoringCase);
                keys.insert(keys.end(), sorted.begin(), sorted.end());
            }
        }
    }

private:
    std::vector<std::string> FStack;
    xmlNodePtr FRoot = nullptr;
    std::unordered_map<std::string, size_t> FCounts;
    std::unordered_map<std::string, std::set<std::string>> FNames;
};

} // namespace

TStreamSuggestions SuggestWhileReading(const std::string& path, long long cap, const TReadProgress& progress)
{
    TStreamSuggestions result;
    TInputFile file;
    std::string why;
    if (!file.Open(path, why))
        return result;
    TSuggestionWalk walk;
    TPushLoad load(
        path, {[&](xmlNodePtr element) { walk.Started(element); }, [&](xmlNodePtr element) { walk.Ended(element); }});
    std::string piece(PieceSize, '\0');
    long long done = 0;
    for (;;) {
        const long count = file.Read(piece.data(), piece.size());
        if (count < 0)
            break;
        done += count;
        const bool last = count == 0;
        const bool fine = load.Feed(std::string_view(piece.data(), static_cast<size_t>(count)), last);
        if (progress && !progress(done, static_cast<long long>(file.Size())))
            throw TStopped();
        if (!fine || last)
            break;
        if (done >= cap) {
            result.Partial = true;
            break;
        }
    }
    walk.Fill(result);
    return result;
}
