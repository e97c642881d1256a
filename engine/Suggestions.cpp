// What the boxes suggest: element paths, keys, and why a path selects nothing.
#include "Collation.h"
#include "EngineDocument.h"
#include "KeyReader.h"
#include "NodeFacts.h"
#include "RemoverUnit.h"
#include "XPathRunner.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace {

const char* C(const xmlChar* text)
{
    return reinterpret_cast<const char*>(text);
}

// A sorted set of distinct texts, case ignored; the form met first stays.
class TSuggestionSet
{
public:
    TSuggestionSet() : FCollator(false) {}
    void Add(const std::string& text)
    {
        if (FExact.insert(text).second)
            FSorted.try_emplace(FCollator.SortKey(text), text);
    }
    void AppendTo(std::vector<std::string>& list) const
    {
        for (const auto& entry : FSorted)
            list.push_back(entry.second);
    }

private:
    TKeyCollator FCollator;
    std::unordered_set<std::string> FExact; // cheap first filter: most paths repeat exactly
    std::map<std::string, std::string> FSorted;
};

// Writes names so that an expression made of them selects what they show, with the document's bindings.
class TNameWriter
{
public:
    TNameWriter(const TDocumentScan& scan, const std::vector<std::pair<std::string, std::string>>& extra)
    {
        for (const auto& bindings : {&scan.Bindings, &extra})
            for (const auto& [prefix, uri] : *bindings)
                FUriOf[prefix] = uri;
        for (const auto& bindings : {&extra, &scan.Bindings})
            for (const auto& [prefix, uri] : *bindings)
                if (FUriOf[prefix] == uri)
                    FPrefixOf.try_emplace(uri, prefix);
    }

    const std::string& Name(xmlNodePtr node)
    {
        auto [it, inserted] = FCache.try_emplace({node->ns, node->name});
        if (inserted)
            it->second = Compose(node);
        return it->second;
    }

private:
    std::string Compose(xmlNodePtr node) const
    {
        std::string local = C(node->name);
        if (node->ns == nullptr || node->ns->href == nullptr || *node->ns->href == 0)
            return local;
        const std::string uri = C(node->ns->href);
        std::string prefix = node->ns->prefix ? C(node->ns->prefix) : "_";
        if (const auto own = FUriOf.find(prefix); own == FUriOf.end() || own->second != uri) {
            const auto other = FPrefixOf.find(uri);
            if (other == FPrefixOf.end())
                return NodeName(node); // nothing binds it: show it as the document writes it
            prefix = other->second;
        }
        return prefix + ":" + local;
    }

    std::unordered_map<std::string, std::string> FUriOf;
    std::unordered_map<std::string, std::string> FPrefixOf;
    struct TPairHash
    {
        size_t operator()(const std::pair<const void*, const void*>& p) const
        {
            return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
        }
    };
    std::unordered_map<std::pair<const void*, const void*>, std::string, TPairHash> FCache;
};

// one depth, so after its first match the next ones in document order are that match's siblings of the same name.
bool IsPlainChildPath(const std::string& expression)
{
    bool plainPath = !expression.empty() && expression[0] == '/';
    bool atNameStart = false;
    for (const char c : expression) {
        const bool nameChar =
            std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
        if (c == '/') {
            plainPath = plainPath && !atNameStart;
            atNameStart = true;
        } else if (!nameChar ||
                   (atNameStart && (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == ':')))
            plainPath = false;
        else
            atNameStart = false;
    }
    return plainPath && !atNameStart && expression.find("::") == std::string::npos; // axes stay as written
}

bool SameName(xmlNodePtr a, xmlNodePtr b)
{
    const xmlChar* uriA = a->ns ? a->ns->href : nullptr;
    const xmlChar* uriB = b->ns ? b->ns->href : nullptr;
    return xmlStrEqual(a->name, b->name) && xmlStrEqual(uriA, uriB);
}

bool IsNameByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) || c == '_' || c == '-' || c == '.' || byte >= 0x80;
}

bool IsNameStartByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return std::isalpha(byte) || c == '_' || byte >= 0x80;
}

// The expression with every un-prefixed element name test given the prefix: names of functions, axes, node
// types, attributes, variables and operators, and text in literals, stay as they are.
std::string PrefixElementNames(const std::string& expression, const std::string& prefix)
{
    std::string result;
    char lastSignificant = 0; // the last character before the current token that is not a space
    std::string lastWord;     // the last name token, for "attribute::" and operator words
    size_t at = 0;
    const auto nextSignificant = [&](size_t from) {
        while (from < expression.size() && std::isspace(static_cast<unsigned char>(expression[from])))
            ++from;
        return from;
    };
    while (at < expression.size()) {
        const char c = expression[at];
        if (c == '\'' || c == '"') {
            const size_t end = expression.find(c, at + 1);
            const size_t stop = end == std::string::npos ? expression.size() : end + 1;
            result += expression.substr(at, stop - at);
            at = stop;
            lastSignificant = c;
            continue;
        }
        if (!IsNameStartByte(c) || (at > 0 && IsNameByte(expression[at - 1]))) {
            result += c;
            if (!std::isspace(static_cast<unsigned char>(c)))
                lastSignificant = c;
            ++at;
            continue;
        }
        size_t end = at;
        while (end < expression.size() && IsNameByte(expression[end]))
            ++end;
        std::string word = expression.substr(at, end - at);
        const size_t after = nextSignificant(end);
        const bool qualified = end < expression.size() && expression[end] == ':' &&
                               (end + 1 >= expression.size() || expression[end + 1] != ':');
        const bool function = after < expression.size() && expression[after] == '(';
        const bool axis = after + 1 < expression.size() && expression[after] == ':' && expression[after + 1] == ':';
        const bool afterOperand =
            lastSignificant != 0 && (IsNameByte(lastSignificant) || lastSignificant == ')' || lastSignificant == ']' ||
                                     lastSignificant == '\'' || lastSignificant == '"' || lastSignificant == '*');
        const bool operatorWord = afterOperand && (word == "and" || word == "or" || word == "div" || word == "mod");
        const bool notElement = lastSignificant == '@' || lastSignificant == '$' ||
                                (lastSignificant == ':' && (lastWord == "attribute" || lastWord == "namespace"));
        if (qualified) { // a prefixed name: copy prefix, colon and local name
            end += 1;
            while (end < expression.size() && IsNameByte(expression[end]))
                ++end;
            word = expression.substr(at, end - at);
        } else if (!function && !axis && !operatorWord && !notElement)
            result += prefix + ":";
        result += word;
        lastWord = word;
        lastSignificant = word.back();
        at = end;
    }
    return result;
}

} // namespace

std::string TDuplicateEngine::NothingSelectedNote(const std::string& nodeXPath) const
{
    if (!IsLoaded())
        return {};
    TXPathRunner runner(FDocument->Doc(), FDocument->Scan(), FExtraBindings);
    const auto selects = [&](const std::string& expression) {
        const TXPathCompPtr compiled = runner.Compile(expression);
        const TXPathObjectPtr selected = runner.SelectNodes(compiled.get(), xmlDocGetRootElement(FDocument->Doc()));
        return selected->nodesetval != nullptr && selected->nodesetval->nodeNr > 0;
    };
    try {
        if (selects(nodeXPath))
            return {};
    } catch (const TGeneralError&) {
        return {};
    }
    std::string note = nodeXPath + " selects nothing";
    const auto& bindings = FDocument->Scan().Bindings;
    if (std::none_of(bindings.begin(), bindings.end(), [](const auto& binding) { return binding.first == "_"; }))
        return note;
    note += "; the default namespace is bound to _";
    const std::string rewritten = PrefixElementNames(nodeXPath, "_");
    try {
        if (rewritten != nodeXPath && selects(rewritten))
            note += ": try " + rewritten;
    } catch (const TGeneralError&) {
    }
    return note;
}

void TDuplicateEngine::ListElementPaths(std::vector<std::string>& list, std::vector<size_t>* counts) const
{
    if (!IsLoaded())
        return;
    TNameWriter names(FDocument->Scan(), FExtraBindings);
    TSuggestionSet result;
    // Paths repeat for every record of a file: each distinct path is built once and entries refer to it.
    std::deque<std::string> paths;
    struct TStep
    {
        const std::string* Parent;
        const void* Ns;
        const void* Name;
        bool operator==(const TStep&) const = default;
    };
    struct TStepHash
    {
        size_t operator()(const TStep& step) const
        {
            return (std::hash<const void*>()(step.Parent) * 31 + std::hash<const void*>()(step.Ns)) * 31 +
                   std::hash<const void*>()(step.Name);
        }
    };
    std::unordered_map<TStep, const std::string*, TStepHash> known;
    // Each entry's steps as namespace URI and local name: what it selects, whatever prefixes its text shows.
    std::unordered_map<const std::string*, std::string> meaning;
    const auto expandedName = [](xmlNodePtr element) {
        return "/{" + std::string(element->ns && element->ns->href ? C(element->ns->href) : "") + "}" +
               C(element->name);
    };
    const auto childPath = [&](const std::string& parent, xmlNodePtr child) -> const std::string& {
        auto [it, inserted] = known.try_emplace(TStep{&parent, child->ns, child->name}, nullptr);
        if (inserted) {
            it->second = &paths.emplace_back(parent + "/" + names.Name(child));
            meaning[it->second] = meaning[&parent] + expandedName(child);
        }
        return *it->second;
    };
    xmlNodePtr root = xmlDocGetRootElement(FDocument->Doc());
    const std::string& rootPath = paths.emplace_back("/" + names.Name(root));
    meaning[&rootPath] = expandedName(root);
    std::unordered_map<const std::string*, size_t> met; // elements per distinct path entry
    std::vector<TStackElement> stack;
    const auto pushChildren = [&](xmlNodePtr node, const std::string& path) {
        for (xmlNodePtr child = node->children; child; child = child->next)
            if (child->type == XML_ELEMENT_NODE)
                stack.push_back({child, &childPath(path, child)});
    };
    pushChildren(root, rootPath);
    while (!stack.empty()) {
        const TStackElement entry = stack.back();
        stack.pop_back();
        if (met[entry.Path]++ == 0)
            result.Add(*entry.Path);
        pushChildren(entry.Node, *entry.Path);
    }
    const size_t first = list.size();
    result.AppendTo(list);
    if (!counts)
        return;
    // A text selects every element of its meaning, also those met under another prefix. (A text whose prefix is
    // bound to two namespaces in turn counts the elements of one of them.)
    std::unordered_map<std::string_view, size_t> selected;
    std::unordered_map<std::string_view, std::string_view> meaningOfText;
    for (const auto& [path, count] : met) {
        selected[meaning[path]] += count;
        meaningOfText.try_emplace(*path, meaning[path]);
    }
    for (size_t i = first; i < list.size(); ++i)
        counts->push_back(selected[meaningOfText[list[i]]]);
}

void TDuplicateEngine::ListKeyCandidates(const std::string& nodeXPath, std::vector<std::string>& list) const
{
    for (auto& suggestion : SuggestKeys(nodeXPath, false))
        list.push_back(std::move(suggestion.Key));
}

std::vector<TKeySuggestion> TDuplicateEngine::SuggestKeys(const std::string& nodeXPath, bool countValues) const
{
    // This runs on every keystroke: the scan stops after this many candidates or this long.
    constexpr int MaxCandidates = 1000;
    constexpr auto MaxScanTime = std::chrono::milliseconds(50);
    if (!IsLoaded())
        return {};
    TXPathRunner runner(FDocument->Doc(), FDocument->Scan(), FExtraBindings);
    const auto select = [&](const std::string& expression) {
        const TXPathCompPtr compiled = runner.Compile(expression);
        TXPathObjectPtr selected = runner.SelectNodes(compiled.get(), xmlDocGetRootElement(FDocument->Doc()));
        // Only elements and documents have attributes or children to suggest; they outlive the node set, where
        // namespace nodes are copies that go with it.
        std::vector<xmlNodePtr> nodes;
        for (int i = 0; selected->nodesetval && i < selected->nodesetval->nodeNr && i < MaxCandidates; ++i)
            if (const xmlNodePtr node = selected->nodesetval->nodeTab[i];
                node->type == XML_ELEMENT_NODE || IsDocumentNode(node))
                nodes.push_back(node);
        return nodes;
    };
    std::vector<xmlNodePtr> candidates;
    try {
        runner.Compile(nodeXPath); // the expression as typed must be valid on its own
        // A long flat list needs no evaluation of the whole expression: the first match and its siblings.
        if (IsPlainChildPath(nodeXPath))
            if (const auto first = select(nodeXPath + "[1]"); !first.empty())
                for (xmlNodePtr node = first[0]; node != nullptr && candidates.size() < MaxCandidates;
                     node = node->next)
                    if (node->type == XML_ELEMENT_NODE && SameName(node, first[0]))
                        candidates.push_back(node);
        if (candidates.size() < static_cast<size_t>(MaxCandidates))
            candidates = select(nodeXPath);
    } catch (const TGeneralError&) {
        return {}; // an expression still being typed gives no suggestions
    }
    const int count = static_cast<int>(candidates.size());
    TNameWriter names(FDocument->Scan(), FExtraBindings);
    TSuggestionSet result;
    std::vector<xmlNodePtr> scanned;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count && (i == 0 || std::chrono::steady_clock::now() - start < MaxScanTime); ++i) {
        const xmlNodePtr node = candidates[static_cast<size_t>(i)];
        // Only element and document nodes have attributes or child elements; nothing else is read.
        if (node->type != XML_ELEMENT_NODE && !IsDocumentNode(node))
            continue;
        scanned.push_back(node);
        if (node->type == XML_ELEMENT_NODE)
            for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next)
                result.Add("@" + names.Name(reinterpret_cast<xmlNodePtr>(attribute)));
        for (xmlNodePtr child = node->children; child; child = child->next)
            if (child->type == XML_ELEMENT_NODE)
                result.Add(names.Name(child));
    }
    std::vector<std::string> keys;
    // "The same elements" is the common request: the whole-node key comes first, where the functions are reached.
    if (const std::string prefix = PrefixOfFunctions(FDocument->Scan().Bindings, FExtraBindings);
        !scanned.empty() && !prefix.empty())
        keys.push_back(prefix + ":node(.)");
    result.AppendTo(keys);
    // A suggestion's distinct keys, as a removal with it would count them, and how many candidates have one.
    const auto countKeys = [&](TKeySuggestion& suggestion) {
        try {
            const TKeyReader reader(runner, suggestion.Key, IgnoreSpace);
            TKeyCollator collator(CaseSensitive);
            std::unordered_set<std::string> seen;
            int present = 0;
            for (const xmlNodePtr node : scanned) {
                const std::string key = reader.Key(node);
                present += key.empty() ? 0 : 1;
                seen.insert(collator.SortKey(key));
            }
            suggestion.DistinctValues = static_cast<int>(seen.size());
            suggestion.Present = present;
        } catch (const TGeneralError&) {
            suggestion.DistinctValues = -1;
        }
        suggestion.Scanned = static_cast<int>(scanned.size());
    };
    std::vector<TKeySuggestion> suggestions;
    for (auto& key : keys) {
        suggestions.push_back({std::move(key), -1, -1, 0});
        if (countValues)
            countKeys(suggestions.back());
    }
    return suggestions;
}

int TDuplicateEngine::IdentifyingKey(const std::vector<TKeySuggestion>& suggestions)
{
    // The whole node is the finest key there is: it always has the most distinct values, and with it only exact
    // copies go. So it is the choice only when no named key identifies, that is, tells apart more than half of
    // the candidates that have it (a removal with it takes less than half).
    const auto rank = [](const TKeySuggestion& s) {
        const bool wholeNode = s.Key.ends_with(":node(.)");
        const int valuesPresent = s.DistinctValues - (s.Present < s.Scanned ? 1 : 0); // without the empty key
        const bool identifies = !wholeNode && valuesPresent * 2 > s.Present;
        return std::make_tuple(identifies, s.DistinctValues, s.Present, !wholeNode);
    };
    int best = -1;
    for (int i = 0; i < static_cast<int>(suggestions.size()); ++i) {
        const TKeySuggestion& candidate = suggestions[static_cast<size_t>(i)];
        if (candidate.DistinctValues < 0 || candidate.Present * 2 <= candidate.Scanned)
            continue;
        if (best < 0 || rank(candidate) > rank(suggestions[static_cast<size_t>(best)]))
            best = i;
    }
    return best;
}
