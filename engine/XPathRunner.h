// XPath over a loaded document: what the document binds and evaluation with a bounded cost.
#pragma once

#include "Errors.h"
#include "XmlService.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// What the engine needs to know of a whole document before evaluating XPath in it.
struct TDocumentScan
{
    // Each declared prefix (first declaration in document order wins), the default namespace as "_", and
    // "_1", "_2", ... for namespaces that no prefix reaches.
    std::vector<std::pair<std::string, std::string>> Bindings;
    size_t ElementCount = 0;
    // libxml2 keeps the parsed text of each used entity under its declaration in the DTD, off the document's
    // tree, yet the preceding:: and following:: axes walk into it. These are its nodes (attributes included).
    std::unordered_set<const void*> EntityContent;
};
TDocumentScan ScanDocument(xmlDocPtr doc);

// The bindings rule, for the whole tree (ScanDocument) and for a document read in pieces alike: declarations are
// taken in document order and the first declaration of a prefix wins; the default namespace is "_"; Finish adds
// "_1", "_2", ... for namespaces that no binding reaches, which only the whole document can tell.
class TPrefixBinder
{
public:
    // Takes an element's own declarations; calls bound(prefix, uri) for each binding they add.
    void Declare(xmlNsPtr declarations, const std::function<void(const std::string&, const std::string&)>& bound = {});
    // One declaration (prefix null for the default namespace), as a start tag read but not built holds it.
    void Declare(const xmlChar* prefix, const xmlChar* uri,
                 const std::function<void(const std::string&, const std::string&)>& bound = {});
    void Finish();
    const std::vector<std::pair<std::string, std::string>>& Bindings() const { return FBindings; }
    std::vector<std::pair<std::string, std::string>> TakeBindings() { return std::move(FBindings); }

private:
    void Bind(const std::string& prefix, const std::string& uri);
    std::vector<std::pair<std::string, std::string>> FBindings;
    std::unordered_map<std::string, std::string> FUriOf;
    std::unordered_set<std::string> FReached; // namespace URIs some binding reaches
    std::vector<std::string> FUnreached;
};

// An XPath failure with where libxml2 stopped in the expression (-1 when it did not say: evaluation errors).
class TXPathError : public TGeneralError
{
public:
    TXPathError(const std::string& message, int position, bool undefinedPrefix = false)
        : TGeneralError(message), Position(position), UndefinedPrefix(undefinedPrefix)
    {
    }
    int Position;
    bool UndefinedPrefix; // the expression uses a prefix that nothing binds
};

// The engine's own XPath functions (v:node, the whole-node key: WholeNodeKey in KeyReader.h) are in this namespace.
// Every evaluation binds FunctionPrefix to it unless the document or an extra binding binds that prefix itself: a
// document's v keeps its meaning, and any prefix bound to FunctionNamespace reaches the functions too.
inline constexpr const char* FunctionNamespace = "urn:vandrel:key";
inline constexpr const char* FunctionPrefix = "v";

// The prefix through which expressions reach the engine's functions with these bindings (extra ones winning over
// the document's): FunctionPrefix unless one of them binds it, else a prefix bound to FunctionNamespace, else empty.
std::string PrefixOfFunctions(const std::vector<std::pair<std::string, std::string>>& documentBindings,
                              const std::vector<std::pair<std::string, std::string>>& extraBindings);

// XPath evaluation with a bounded cost that reports every libxml2 error, the node-set limit included.
class TXPathRunner
{
public:
    // Binds the document's prefixes, then the extra ones, then FunctionPrefix when neither binds it.
    TXPathRunner(xmlDocPtr doc, const TDocumentScan& scan,
                 const std::vector<std::pair<std::string, std::string>>& extraBindings);
    TXPathRunner(const TXPathRunner&) = delete; // the context points at the runner's settings
    TXPathRunner& operator=(const TXPathRunner&) = delete;
    // Compiles an expression; throws TGeneralError with libxml2's message.
    TXPathCompPtr Compile(const std::string& expression);
    // Evaluates with node as the context; throws TGeneralError with libxml2's message, or when the result is
    // not a node set.
    TXPathObjectPtr SelectNodes(xmlXPathCompExpr* expr, xmlNodePtr node);
    // As SelectNodes, but any result type is returned: a node set, a string, a number or a boolean. trim is the
    // key's trim option, for the engine's functions.
    TXPathObjectPtr Evaluate(xmlXPathCompExpr* expr, xmlNodePtr node, bool trim = false);
    // Binds one more prefix (a declaration met while reading), unless an extra binding holds it. Returns true when
    // that takes FunctionPrefix from the engine's functions: keys read before took it otherwise than the tree,
    // which binds the document's from the start.
    bool Bind(const std::string& prefix, const std::string& uri);
    // Whether FunctionPrefix reaches the engine's functions (neither the document nor an extra binding took it).
    bool HoldsFunctionPrefix() const { return FFunctionPrefixHeld; }

    // What the engine's functions read of the evaluation that calls them (the context's extra pointer).
    struct TFunctionSettings
    {
        bool Trim = false;
    };

private:
    // Drops the nodes of entity text kept in the DTD: they are not part of the document.
    void DropEntityContent(xmlNodeSetPtr nodes) const;

    TXPathContextPtr FContext;
    TFunctionSettings FSettings;
    bool FFunctionPrefixHeld = false;
    std::unordered_set<std::string> FExtraPrefixes;
    unsigned long FOpLimit;
    const std::unordered_set<const void*>& FEntityContent;
};
