#include "RemoverUnit.h"

#include "Collation.h"
#include "Encoding.h"
#include "FileIo.h"
#include "SourceCut.h"
#include "StreamRemover.h"
#include "XPathRunner.h"
#include "XmlSave.h"

#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

// ---- The loaded document ------------------------------------------------------------------------------------

class TXmlDocument
{
public:
    explicit TXmlDocument(TLoadedXml loaded) : FLoaded(std::move(loaded)) {}
    xmlDocPtr Doc() const { return FLoaded.Doc.get(); }
    bool HasDeclaration() const { return FLoaded.HasDeclaration; }
    // Namespace bindings and size, worked out once per document.
    const TDocumentScan& Scan() const
    {
        if (!FScan)
            FScan = ScanDocument(Doc());
        return *FScan;
    }

    // The source as the parser read it; nothing when its recorded positions cannot be trusted or it was let go.
    const TSourceText* Source()
    {
        if (FSourceGone)
            return nullptr;
        if (!FSource)
            FSource.emplace(FLoaded, xmlDocGetRootElement(Doc()));
        return FSource->Valid() ? &*FSource : nullptr;
    }

    // Notes where a removed node stood, so that a save can cut it from the source.
    void NoteRemoved(TNodeRanges* ranges, xmlNodePtr node)
    {
        if (!FReformatReason.empty())
            return;
        const std::optional<TSourceRange> range = ranges ? ranges->Find(node) : std::nullopt;
        if (range)
            FCuts.push_back(*range);
        else
            FReformatReason = ranges ? "a removed node has no place of its own in the source (it came from an "
                                       "entity's replacement text)"
                                     : "the source could not be matched with the document";
    }

    void ForgetSource()
    {
        FSource.reset();
        std::string().swap(FLoaded.Source);
        FSourceGone = true;
        NoteUnwritable("the source was let go");
    }

    void NoteUnwritable(const std::string& why)
    {
        if (FReformatReason.empty())
            FReformatReason = why;
    }

    // Why a save writes the tree rather than the source; empty when it can cut.
    const std::string& ReformatReason() const { return FReformatReason; }
    const std::vector<TSourceRange>& Cuts() const { return FCuts; }

private:
    TLoadedXml FLoaded;
    mutable std::optional<TDocumentScan> FScan;
    std::optional<TSourceText> FSource;
    bool FSourceGone = false;
    std::vector<TSourceRange> FCuts;
    std::string FReformatReason;
};

namespace {

const xmlChar* X(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}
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

// ---- Node facts -----------------------------------------------------------------------------------------

bool IsAttributeLike(xmlNodePtr node)
{
    return node->type == XML_ATTRIBUTE_NODE || node->type == XML_NAMESPACE_DECL;
}

bool IsDocumentNode(xmlNodePtr node)
{
    return node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE;
}

// The node's name as a DOM reports it: qualified names, "#text" and the like for the others.
std::string NodeName(xmlNodePtr node)
{
    switch (node->type) {
    case XML_NAMESPACE_DECL: {
        const auto* ns = reinterpret_cast<xmlNsPtr>(node);
        return ns->prefix ? "xmlns:" + std::string(C(ns->prefix)) : "xmlns";
    }
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
        return node->ns && node->ns->prefix ? std::string(C(node->ns->prefix)) + ":" + C(node->name)
                                            : std::string(C(node->name));
    case XML_TEXT_NODE:
        return "#text";
    case XML_CDATA_SECTION_NODE:
        return "#cdata-section";
    case XML_COMMENT_NODE:
        return "#comment";
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return "#document";
    case XML_PI_NODE:
    case XML_DTD_NODE:
        return node->name ? C(node->name) : "";
    default:
        return node->name ? C(node->name) : "";
    }
}

int ErrorPosition(const TGeneralError& error)
{
    const auto* xpath = dynamic_cast<const TXPathError*>(&error);
    return xpath ? xpath->Position : -1;
}

} // namespace

TSelectionError CandidateSelectionError(const TGeneralError& error, const std::string& nodeXPath)
{
    const std::string message = error.what();
    return {"Error occur while select nodes:        \r\rMessage:" + message + "\rXPath:" + nodeXPath, false, nodeXPath,
            message, ErrorPosition(error)};
}

TSelectionError KeySelectionError(const TGeneralError& error, xmlNodePtr candidate, const std::string& keyXPath)
{
    const std::string message = error.what();
    return {"Error occur while select node key:        \r\rMessage:" + message +
                "\rCurrent node name:" + NodeName(candidate) + "\rKey XPath:" + keyXPath,
            true, keyXPath, message, ErrorPosition(error)};
}

namespace {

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
        const std::string local = C(node->name);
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

// A plain child path such as /a/b/c (what the path suggestions look like): every node it selects is an element at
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

void TrimControls(std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    text = text.substr(begin, end - begin);
}

std::string NodeContent(xmlNodePtr node)
{
    TXmlCharPtr content(xmlNodeGetContent(node));
    return content ? C(content.get()) : std::string();
}

// A count with a comma between groups of three digits: 7,910.
std::string GroupedNumber(int value)
{
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > (digits[0] == '-' ? 1 : 0); at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return digits;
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

// The common key expressions, ".", "@name" and "name", answered without an XPath evaluation per candidate where
// the answer is certainly the first node XPath would select: for "." on any candidate but a namespace node, for
// "@name" and "name" on element candidates. Un-prefixed names match as libxml2's name test does (an element
// without a namespace; an attribute without a namespace or its prefix). Anything else (prefixes, predicates, white
// space, non-ASCII names, other candidate types) goes through XPath.
class TSimpleKey
{
public:
    explicit TSimpleKey(const std::string& expression)
    {
        if (expression == ".")
            FKind = TKind::Self;
        else if (expression.size() > 1 && expression[0] == '@' && IsSimpleName(expression.substr(1))) {
            FKind = TKind::Attribute;
            FName = expression.substr(1);
        } else if (IsSimpleName(expression)) {
            FKind = TKind::Child;
            FName = expression;
        }
    }

    // The key node the expression selects from candidate (null when it selects nothing), or nothing when only
    // XPath can tell.
    std::optional<xmlNodePtr> Select(xmlNodePtr candidate) const
    {
        switch (FKind) {
        case TKind::Self:
            if (candidate->type == XML_NAMESPACE_DECL) // XPath hands out a copy of it
                return std::nullopt;
            return candidate;
        case TKind::Attribute:
            if (candidate->type != XML_ELEMENT_NODE)
                return std::nullopt;
            return reinterpret_cast<xmlNodePtr>(FirstAttribute(candidate));
        case TKind::Child:
            if (candidate->type != XML_ELEMENT_NODE)
                return std::nullopt;
            return FirstChild(candidate);
        case TKind::None:
            break;
        }
        return std::nullopt;
    }

    bool IsAttribute() const { return FKind == TKind::Attribute; }

private:
    enum class TKind
    {
        None,
        Self,
        Attribute,
        Child
    };

    static bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    static bool IsSimpleName(const std::string& name)
    {
        if (name.empty() || !(IsAsciiLetter(name[0]) || name[0] == '_'))
            return false;
        return std::all_of(name.begin(), name.end(), [](char c) {
            return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        });
    }

    xmlAttrPtr FirstAttribute(xmlNodePtr element) const
    {
        for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next)
            if ((attribute->ns == nullptr || attribute->ns->prefix == nullptr) &&
                std::strcmp(C(attribute->name), FName.c_str()) == 0)
                return attribute;
        return nullptr;
    }

    xmlNodePtr FirstChild(xmlNodePtr parent) const
    {
        for (xmlNodePtr child = parent->children; child; child = child->next)
            if (child->type == XML_ELEMENT_NODE && child->ns == nullptr &&
                std::strcmp(C(child->name), FName.c_str()) == 0)
                return child;
        return nullptr;
    }

    TKind FKind = TKind::None;
    std::string FName;
};

// ---- The candidate walk shared by removal and the report --------------------------------------------------

// Selects the candidates and keys each one in order, calling back with the candidate and its key's record.
class TDuplicateEngine::TKeyWalk
{
public:
    TKeyWalk(TDuplicateEngine& engine, const std::string& nodeXPath)
        : FEngine(engine), FRunner(engine.Document(), engine.FDocument->Scan(), engine.FExtraBindings),
          FRoot(xmlDocGetRootElement(engine.Document()))
    {
        FEngine.FLastWalk = {};
        try {
            const TXPathCompPtr compiled = FRunner.Compile(nodeXPath);
            FCandidates = FRunner.SelectNodes(compiled.get(), FRoot);
        } catch (const TGeneralError& error) {
            throw CandidateSelectionError(error, nodeXPath);
        }
        FEngine.FLastWalk.Candidates = Count();
    }

    int Count() const { return FCandidates->nodesetval ? FCandidates->nodesetval->nodeNr : 0; }
    xmlNodePtr Candidate(int i) const { return FCandidates->nodesetval->nodeTab[i]; }
    xmlNodePtr Root() const { return FRoot; }

    // onCandidate(candidate, record, isFirstOfKey), in document order or, with lastFirst, in reverse. Throws the
    // key-selection error after the callbacks made before the failing candidate.
    template <class TOnCandidate>
    void Run(const std::string& nodeKeyXPath, TOnCandidate onCandidate, bool lastFirst = false)
    {
        const int count = Count();
        xmlNodePtr* candidates = FCandidates->nodesetval->nodeTab;
        std::optional<TKeyReader> reader;
        try {
            reader.emplace(FRunner, nodeKeyXPath, FEngine.IgnoreSpace);
        } catch (const TGeneralError& error) {
            throw KeySelectionError(error, candidates[0], nodeKeyXPath.empty() ? "." : nodeKeyXPath);
        }
        TKeyCollator collator(FEngine.CaseSensitive);
        std::unordered_map<std::string, TNodeObject> seen;
        seen.reserve(static_cast<size_t>(count));
        for (int step = 0; step < count; ++step) {
            xmlNodePtr candidate = candidates[lastFirst ? count - 1 - step : step];
            const std::string key = reader->Key(candidate);
            if (key.empty())
                ++FEngine.FLastWalk.EmptyKeys;
            auto [it, inserted] = seen.try_emplace(collator.SortKey(key), TNodeObject{candidate, 1});
            onCandidate(candidate, it->second, inserted);
        }
    }

private:
    TDuplicateEngine& FEngine;
    TXPathRunner FRunner;
    xmlNodePtr FRoot;
    TXPathObjectPtr FCandidates;
};

// ---- Engine ---------------------------------------------------------------------------------------------

TDuplicateEngine::TDuplicateEngine()
{
    InitXmlService();
}

TDuplicateEngine::~TDuplicateEngine() = default;

void TDuplicateEngine::AddNamespaceBinding(const std::string& prefix, const std::string& uri)
{
    FExtraBindings.emplace_back(prefix, uri);
}

bool TDuplicateEngine::LoadFile(const std::string& fileName)
{
    return Load([&] { return LoadXmlFile(fileName); }, fileName);
}

bool TDuplicateEngine::LoadFromMemory(const std::string& bytes, const std::string& displayName)
{
    return Load([&] { return LoadXmlBytes(bytes, displayName); }, displayName);
}

// The source bytes of a file and the ranges a streamed removal cut from them.
struct TDuplicateEngine::TStreamed
{
    std::string Source;
    TStreamPlan Plan;
};

bool TDuplicateEngine::RemoveWhileReading(const std::string& fileName, const std::string& nodeXPath,
                                          const std::string& nodeKeyXPath, int& removed)
{
    Reset();
    if (!MayStreamRemoval(nodeXPath, nodeKeyXPath, Reformat, KeepLast))
        return false;
    auto streamed = std::make_unique<TStreamed>();
    streamed->Plan = PlanStreamRemoval(fileName, {nodeXPath, nodeKeyXPath, CaseSensitive, IgnoreSpace, FExtraBindings},
                                       {}, &streamed->Source);
    if (!streamed->Plan.Streamed)
        return false;
    FLastWalk = {streamed->Plan.Candidates, streamed->Plan.EmptyKeys};
    removed = streamed->Plan.Removed;
    FStreamed = std::move(streamed);
    FileName = fileName;
    return true;
}

bool TDuplicateEngine::Load(const std::function<TLoadedXml()>& parse, const std::string& fileName)
{
    LastError.clear();
    FileName.clear();
    FStreamed.reset();
    FDocument.reset(); // a failed load leaves no document, not the previous one
    TLoadedXml loaded = parse();
    if (!loaded.Doc) {
        LastError = loaded.Error;
        LastErrorColumn = loaded.ErrorColumn;
        return false;
    }
    try {
        DeclareUnreadEntities(loaded.Doc.get());
    } catch (const TGeneralError& error) {
        LastError = error.what();
        return false;
    }
    FDocument = std::make_unique<TXmlDocument>(std::move(loaded));
    FileName = fileName;
    return true;
}

void TDuplicateEngine::ForgetSource()
{
    if (FDocument)
        FDocument->ForgetSource();
}

bool TDuplicateEngine::IsLoaded() const
{
    return FDocument && xmlDocGetRootElement(FDocument->Doc()) != nullptr;
}

void TDuplicateEngine::Reset()
{
    FileName.clear();
    FStreamed.reset();
    FDocument.reset();
}

xmlDocPtr TDuplicateEngine::Document() const
{
    return FDocument ? FDocument->Doc() : nullptr;
}

std::optional<std::vector<TSourceRange>> TDuplicateEngine::SourcePlan() const
{
    const TSourceText* source = FDocument->Source();
    if (Reformat || !FDocument->ReformatReason().empty() || source == nullptr)
        return std::nullopt;
    try {
        return PlanCut(*source, FDocument->Cuts());
    } catch (const TGeneralError& error) {
        FDocument->NoteUnwritable(error.what());
        return std::nullopt;
    }
}

std::string TDuplicateEngine::ReformatReason() const
{
    if (!IsLoaded() || Reformat) // a streamed document is always cut from its source
        return {};
    if (!SourcePlan() && FDocument->ReformatReason().empty())
        return "the source could not be matched with the document";
    return FDocument->ReformatReason();
}

void TDuplicateEngine::WriteTo(const std::function<void(std::string_view)>& write) const
{
    if (FStreamed)
        WriteKeptStreamCut(FStreamed->Source, FStreamed->Plan, write);
    else if (const auto plan = SourcePlan())
        WriteWithout(FDocument->Source()->Source(), *plan, write);
    else
        write(SerializeDocument(FDocument->Doc(), FDocument->HasDeclaration()));
}

std::string TDuplicateEngine::SaveToString() const
{
    if (!HasText())
        return {};
    std::string bytes;
    if (FStreamed)
        bytes.reserve(FStreamed->Source.size()); // what is kept of it: one buffer, never regrown
    WriteTo([&bytes](std::string_view part) { bytes.append(part); });
    return bytes;
}

std::optional<std::string_view> TDuplicateEngine::TextAsRead() const
{
    if (FStreamed || !IsLoaded() || !FDocument->Cuts().empty() || !SourcePlan())
        return std::nullopt;
    std::string_view text = FDocument->Source()->Text();
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return text;
}

std::string TDuplicateEngine::GetXmlText() const
{
    if (FStreamed) { // UTF-8 already: only a byte order mark goes
        std::string text = SaveToString();
        if (text.starts_with("\xEF\xBB\xBF"))
            text.erase(0, 3);
        return text;
    }
    if (!IsLoaded())
        return {};
    if (const auto asRead = TextAsRead())
        return std::string(*asRead);
    if (SourcePlan())
        return CutText(*FDocument->Source(), FDocument->Cuts());
    return DecodeToUtf8(SaveToString(), C(FDocument->Doc()->encoding));
}

void TDuplicateEngine::SaveToFile(const std::string& fileName) const
{
    Save(fileName, true);
}

void TDuplicateEngine::SaveToNewFile(const std::string& fileName) const
{
    Save(fileName, false);
}

void TDuplicateEngine::Save(const std::string& fileName, bool replace) const
{
    if (!HasText())
        throw TGeneralError("No document is loaded");
    if (FStreamed) {
        WriteAtomically(fileName, replace, [&](TOutputFile& output) {
            WriteTo([&output](std::string_view part) { output.Write(part.data(), part.size()); });
        });
        return;
    }
    const auto plan = SourcePlan();
    if (!plan) {
        WriteDocumentAtomically(fileName, FDocument->Doc(), FDocument->HasDeclaration(), replace);
        return;
    }
    WriteAtomically(fileName, replace, [&](TOutputFile& output) {
        WriteWithout(FDocument->Source()->Source(), *plan,
                     [&output](std::string_view part) { output.Write(part.data(), part.size()); });
    });
}

// ---- Keys ---------------------------------------------------------------------------------------------

TKeyReader::TKeyReader(TXPathRunner& runner, const std::string& keyXPath, bool trim)
    : FRunner(runner), FExpression(keyXPath.empty() ? "." : keyXPath), FTrim(trim),
      FCompiled(runner.Compile(FExpression)), FSimple(std::make_unique<const TSimpleKey>(FExpression))
{
}

TKeyReader::~TKeyReader() = default;

bool TKeyReader::ReadsOnlyAttributes() const
{
    return FSimple->IsAttribute();
}

std::string TKeyReader::Key(xmlNodePtr candidate) const
{
    if (const std::optional<xmlNodePtr> keyNode = FSimple->Select(candidate))
        return *keyNode ? TDuplicateEngine::GetNodeKey(*keyNode, FTrim) : std::string();
    try {
        const TXPathObjectPtr value = FRunner.Evaluate(FCompiled.get(), candidate);
        switch (value->type) {
        case XPATH_NODESET:
            if (value->nodesetval && value->nodesetval->nodeNr > 0)
                return TDuplicateEngine::GetNodeKey(value->nodesetval->nodeTab[0], FTrim);
            return {};
        case XPATH_STRING:
        case XPATH_NUMBER:
        case XPATH_BOOLEAN: {
            const TXmlCharPtr text(xmlXPathCastToString(value.get()));
            std::string key = text ? C(text.get()) : "";
            if (FTrim)
                TrimControls(key);
            return key;
        }
        default:
            throw TGeneralError("Expression does not evaluate to a node-set, string, number or boolean");
        }
    } catch (const TGeneralError& error) {
        throw KeySelectionError(error, candidate, FExpression);
    }
}

std::string TDuplicateEngine::GetNodeKey(xmlNodePtr keyNode, bool trim)
{
    std::string key;
    if (keyNode->type == XML_NAMESPACE_DECL) {
        // XPath hands out namespace nodes as xmlNs copies: they have no children to read.
        const auto* ns = reinterpret_cast<xmlNsPtr>(keyNode);
        key = ns->href ? C(ns->href) : "";
    } else if (keyNode->type == XML_ATTRIBUTE_NODE) {
        xmlNodePtr child = keyNode->children;
        key = child && !child->next && child->type == XML_TEXT_NODE && child->content ? C(child->content)
                                                                                      : NodeContent(keyNode);
    } else {
        xmlNodePtr child = keyNode->children;
        if (child && !child->next && child->type == XML_TEXT_NODE && child->content)
            key = C(child->content);
        if (key.empty() && keyNode->type != XML_DTD_NODE)
            key = NodeContent(keyNode);
    }
    if (trim)
        TrimControls(key);
    return key;
}

int TDuplicateEngine::RemoveDuplicates(const std::string& nodeXPath, const std::string& nodeKeyXPath)
{
    if (!IsLoaded())
        return 0;
    // Removed nodes are freed only after every XPath object that lists them: declared first, freed last.
    std::vector<TXmlNodePtr> removed;
    TKeyWalk walk(*this, nodeXPath);
    if (walk.Count() < 2)
        return 0;
    const xmlNodePtr root = walk.Root();
    // Where each removable candidate stands is read before the tree changes: text, comments and the like are
    // found between their neighbours.
    const TSourceText* source = Reformat ? nullptr : FDocument->Source();
    std::optional<TNodeRanges> ranges;
    if (source != nullptr) {
        ranges.emplace(*source);
        for (int i = 0; i < walk.Count(); ++i)
            if (walk.Candidate(i)->type != XML_ELEMENT_NODE)
                ranges->Find(walk.Candidate(i));
    }
    const auto unlink = [&](xmlNodePtr candidate) {
        FDocument->NoteRemoved(ranges ? &*ranges : nullptr, candidate);
        xmlUnlinkNode(candidate);
        removed.emplace_back(candidate);
    };
    // Attributes and namespaces have no parent in the DOM sense; the root element and the document stay, since
    // removing them would leave no document to save.
    const auto removable = [root](xmlNodePtr candidate) {
        return !IsAttributeLike(candidate) && !IsDocumentNode(candidate) && candidate != root &&
               candidate->parent != nullptr;
    };
    if (!KeepLast) {
        walk.Run(nodeKeyXPath, [&](xmlNodePtr candidate, TNodeObject&, bool firstOfKey) {
            if (!firstOfKey && removable(candidate))
                unlink(candidate);
        });
        return static_cast<int>(removed.size());
    }
    // The last of each key is the first of the reversed order. Every key is taken from the untouched document
    // before anything is unlinked, so a failing key changes nothing.
    std::vector<xmlNodePtr> doomed;
    walk.Run(
        nodeKeyXPath,
        [&](xmlNodePtr candidate, TNodeObject&, bool lastOfKey) {
            if (!lastOfKey && removable(candidate))
                doomed.push_back(candidate);
        },
        true);
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
        unlink(*it);
    return static_cast<int>(removed.size());
}

void TDuplicateEngine::CollectDuplicates(const std::string& nodeXPath, const std::string& nodeKeyXPath,
                                         std::string& reportText, int& count)
{
    count = 0;
    if (!IsLoaded())
        return;
    TKeyWalk walk(*this, nodeXPath);
    if (walk.Count() < 2)
        return;
    std::vector<xmlNodePtr> reportList;
    walk.Run(nodeKeyXPath, [&](xmlNodePtr candidate, TNodeObject& record, bool firstOfKey) {
        if (firstOfKey)
            return;
        if (record.Count <= 1)
            reportList.push_back(record.Node);
        reportList.push_back(candidate);
        ++record.Count;
    });
    if (reportList.empty())
        return;
    CheckReportable(reportList);
    if (ListedNodesWriteInPlace(reportList)) {
        const TReportChain chain = BuildReportChain(reportList.front());
        reportText = SerializeReport(chain.Doc.get(), chain.Attach, reportList, FDocument->Doc());
    } else {
        const TXmlDocPtr report = BuildDuplicateDocument(reportList);
        reportText = SerializeReport(report.get(), nullptr, {}, nullptr);
    }
    count = static_cast<int>(reportList.size());
}

bool TDuplicateEngine::ListedNodesWriteInPlace(const std::vector<xmlNodePtr>& reportList) const
{
    // Without namespaces in play, the listed nodes serialise the same from the document itself as from copies:
    // writing them straight from it spares a copy of up to the whole document. Adjacent text nodes would merge
    // as copies, so they are copied.
    return FDocument->Scan().Bindings.empty() && FExtraBindings.empty() &&
           std::none_of(reportList.begin(), reportList.end(), [](xmlNodePtr node) {
               return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
           });
}

void TDuplicateEngine::CheckReportable(const std::vector<xmlNodePtr>& reportList)
{
    for (xmlNodePtr node : reportList)
        if (IsAttributeLike(node) || IsDocumentNode(node))
            throw TGeneralError("The duplicate nodes cannot be shown in a report: " + NodeName(node) +
                                " is an attribute, namespace or document node and cannot be placed as a child");
}

TDuplicateEngine::TReportChain TDuplicateEngine::BuildReportChain(xmlNodePtr first)
{
    TReportChain chain{TXmlDocPtr(xmlNewDoc(X("1.0"))), nullptr};
    xmlDocPtr report = chain.Doc.get();
    xmlNodePtr parent = first->parent;
    if (parent == nullptr || IsDocumentNode(parent))
        chain.Attach = xmlNewDocNode(report, nullptr, X("root"), nullptr);
    else
        chain.Attach = xmlDocCopyNode(parent, report, 2); // the element with its attributes, no children
    xmlNodePtr top = chain.Attach;
    for (xmlNodePtr ancestor = parent ? parent->parent : nullptr; ancestor && !IsDocumentNode(ancestor);
         ancestor = ancestor->parent) {
        xmlNodePtr copy = xmlDocCopyNode(ancestor, report, 2);
        xmlAddChild(copy, top);
        top = copy;
    }
    xmlDocSetRootElement(report, top);
    return chain;
}

TXmlDocPtr TDuplicateEngine::BuildDuplicateDocument(const std::vector<xmlNodePtr>& reportList)
{
    if (reportList.empty())
        return {};
    CheckReportable(reportList);
    TReportChain chain = BuildReportChain(reportList.front());
    for (xmlNodePtr node : reportList) {
        xmlNodePtr copy = xmlDocCopyNode(node, chain.Doc.get(), 1);
        if (copy == nullptr)
            throw TGeneralError("Out of memory while building the duplicate report");
        // A text copy next to text is merged into it and freed by xmlAddChild: only its result may be used.
        xmlNodePtr added = xmlAddChild(chain.Attach, copy);
        if (added != nullptr && added->type == XML_ELEMENT_NODE && added->nsDef != nullptr)
            xmlDOMWrapReconcileNamespaces(nullptr, added, 1); // drop declarations the chain already makes
    }
    return std::move(chain.Doc);
}

std::vector<std::string> TDuplicateEngine::BoundPrefixes() const
{
    std::vector<std::string> prefixes;
    const auto add = [&](const std::string& prefix) {
        if (std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end())
            prefixes.push_back(prefix);
    };
    if (IsLoaded())
        for (const auto& binding : FDocument->Scan().Bindings)
            add(binding.first);
    for (const auto& binding : FExtraBindings)
        add(binding.first);
    return prefixes;
}

std::string TDuplicateEngine::EmptyKeyWarning(const TWalkStats& stats)
{
    if (stats.EmptyKeys < 2)
        return {};
    return GroupedNumber(stats.EmptyKeys) + " of " + GroupedNumber(stats.Candidates) +
           " candidates have an empty key; they count as one key";
}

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
        std::vector<xmlNodePtr> nodes;
        for (int i = 0; selected->nodesetval && i < selected->nodesetval->nodeNr && i < MaxCandidates; ++i)
            nodes.push_back(selected->nodesetval->nodeTab[i]);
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
    result.AppendTo(keys);
    // A suggestion's distinct keys, as a removal with it would count them.
    const auto distinctKeys = [&](const std::string& key) {
        try {
            const TXPathCompPtr compiled = runner.Compile(key);
            TKeyCollator collator(CaseSensitive);
            std::unordered_set<std::string> seen;
            for (const xmlNodePtr node : scanned) {
                const TXPathObjectPtr keyNodes = runner.SelectNodes(compiled.get(), node);
                const bool found = keyNodes->nodesetval && keyNodes->nodesetval->nodeNr > 0;
                seen.insert(collator.SortKey(found ? GetNodeKey(keyNodes->nodesetval->nodeTab[0], IgnoreSpace) : ""));
            }
            return static_cast<int>(seen.size());
        } catch (const TGeneralError&) {
            return -1;
        }
    };
    std::vector<TKeySuggestion> suggestions;
    for (auto& key : keys) {
        const int distinct = countValues ? distinctKeys(key) : -1;
        suggestions.push_back({std::move(key), distinct});
    }
    return suggestions;
}
