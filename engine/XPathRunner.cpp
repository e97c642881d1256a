/*
 * Compiles and evaluates XPath over one libxml2 document, and walks that document beforehand to
 * learn which prefixes and limits the evaluation needs. ScanDocument runs first: its bindings are
 * registered in the runner's context, its element count sets the operation limit, and its set of
 * entity nodes filters results. Expressions then go through Compile, and the compiled form through
 * Evaluate, directly or by way of SelectNodes. Both steps collect libxml2's errors in a local
 * record through a scoped handler and turn them into exceptions.
 */
#include "XPathRunner.h"

#include "Errors.h"

#include <libxml/xmlerror.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <string>
#include <unordered_map>

namespace {

struct TXPathErrors
{
    std::string Message;
    int Position = -1;
};

// Only the first error is kept, so later reports can't replace its message or position.
void OnXPathError(void* userData, xmlErrorPtr error)
{
    auto* errors = static_cast<TXPathErrors*>(userData);
    if (error != nullptr && errors->Message.empty()) {
        errors->Message = TrimMessage(error->message);
        // XPath errors name the expression being parsed and the offset where parsing stopped.
        if (error->domain == XML_FROM_XPATH && error->str1 != nullptr)
            errors->Position = error->int1;
    }
}

// Routes libxml2's per-thread structured errors to us for one evaluation and restores the previous handler.
class TXPathErrorScope
{
public:
    // The initialisers save the current handler before the body replaces it. Scopes must end in
    // reverse order of creation, and a copy would restore the handler twice, hence the deleted
    // copying.
    explicit TXPathErrorScope(TXPathErrors& errors)
        : FPrevious(xmlStructuredError), FPreviousContext(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(&errors, OnXPathError);
    }
    ~TXPathErrorScope() { xmlSetStructuredErrorFunc(FPreviousContext, FPrevious); }
    TXPathErrorScope(const TXPathErrorScope&) = delete;
    TXPathErrorScope& operator=(const TXPathErrorScope&) = delete;

private:
    xmlStructuredErrorFunc FPrevious;
    void* FPreviousContext;
};

} // namespace

// The limit grows with the document: up to 1,000,000 elements it stays at 100,000,000 operations,
// while 2,000,000 elements give 200,000,000. The runner keeps a reference to scan.EntityContent,
// so the scan must outlive it.
TXPathRunner::TXPathRunner(xmlDocPtr doc, const TDocumentScan& scan,
                           const std::vector<std::pair<std::string, std::string>>& extraBindings)
    : FContext(xmlXPathNewContext(doc)), FOpLimit(std::max<unsigned long>(100'000'000, 100 * scan.ElementCount)),
      FEntityContent(scan.EntityContent)
{
    PrepareThread();
    if (!FContext)
        throw TGeneralError("Out of memory");
    // The extra bindings come second because registering a prefix again replaces its URI: they
    // override the document's own.
    for (const auto& bindings : {&scan.Bindings, &extraBindings})
        for (const auto& [prefix, uri] : *bindings)
            xmlXPathRegisterNs(FContext.get(), reinterpret_cast<const xmlChar*>(prefix.c_str()),
                               reinterpret_cast<const xmlChar*>(uri.c_str()));
}

TXPathCompPtr TXPathRunner::Compile(const std::string& expression)
{
    TXPathErrors errors;
    TXPathErrorScope scope(errors);
    FContext->userData = &errors;
    TXPathCompPtr compiled(xmlXPathCtxtCompile(FContext.get(), reinterpret_cast<const xmlChar*>(expression.c_str())));
    // The context outlives this call but errors doesn't, so the pointer is cleared before anything
    // can throw.
    FContext->userData = nullptr;
    // A reported error counts as failure even if libxml2 returned a compiled expression, which its
    // owning pointer then frees.
    if (!compiled || !errors.Message.empty())
        throw TXPathError(errors.Message.empty() ? "Invalid expression" : errors.Message, errors.Position);
    return compiled;
}

TXPathObjectPtr TXPathRunner::SelectNodes(xmlXPathCompExpr* expr, xmlNodePtr node)
{
    TXPathObjectPtr result = Evaluate(expr, node);
    // An empty node set passes this check; only strings, numbers and booleans are rejected.
    if (result->type != XPATH_NODESET)
        throw TGeneralError("Expression does not evaluate to a node-set");
    return result;
}

TXPathObjectPtr TXPathRunner::Evaluate(xmlXPathCompExpr* expr, xmlNodePtr node)
{
    TXPathErrors errors;
    TXPathErrorScope scope(errors);
    FContext->userData = &errors;
    FContext->node = node;
    // Without the reset the limit would cover all evaluations together: 1,000 cheap ones of
    // 200,000 operations would exceed 100,000,000.
    FContext->opCount = 0; // libxml2 never resets it itself
    FContext->opLimit = FOpLimit;
    TXPathObjectPtr result(xmlXPathCompiledEval(expr, FContext.get()));
    FContext->userData = nullptr;
    if (!errors.Message.empty() || !result)
        throw TXPathError(errors.Message.empty() ? "Invalid expression" : errors.Message, errors.Position);
    if (result->type == XPATH_NODESET && !FEntityContent.empty() && result->nodesetval != nullptr)
        DropEntityContent(result->nodesetval);
    return result;
}

// Compacts the array in place and keeps its order: with [a, e, b] and e from an entity, b moves to
// index 1 and the count becomes 2. Dropped tree nodes still belong to the document and aren't
// freed, but namespace copies belong to the set, which would lose track of them once the count
// shrinks.
void TXPathRunner::DropEntityContent(xmlNodeSetPtr nodes) const
{
    int kept = 0;
    for (int i = 0; i < nodes->nodeNr; ++i) {
        // Reading type is valid for namespaces too, since xmlNs and xmlNode hold it at the same
        // offset.
        xmlNodePtr node = nodes->nodeTab[i];
        // A namespace node of a node set is a copy whose next field holds its element.
        const bool isNamespace = node->type == XML_NAMESPACE_DECL;
        const void* owner = isNamespace ? static_cast<const void*>(reinterpret_cast<xmlNsPtr>(node)->next) : node;
        if (!FEntityContent.contains(owner))
            nodes->nodeTab[kept++] = node;
        else if (isNamespace)
            xmlXPathNodeSetFreeNs(reinterpret_cast<xmlNsPtr>(node));
    }
    nodes->nodeNr = kept;
}

namespace {

void CollectEntityContent(xmlDocPtr doc, std::unordered_set<const void*>& content)
{
    if (doc->intSubset == nullptr)
        return;
    for (xmlNodePtr decl = doc->intSubset->children; decl != nullptr; decl = decl->next) {
        if (decl->type != XML_ENTITY_DECL || decl->children == nullptr)
            continue;
        // Depth-first without recursion; each entity's text is parsed once, so this is bounded by the DTD.
        for (xmlNodePtr node = decl->children; node != nullptr;) {
            content.insert(node);
            // Attributes hang off properties, not children, so the walk wouldn't meet them.
            if (node->type == XML_ELEMENT_NODE)
                for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next)
                    content.insert(attr);
            if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
                node = node->children;
                continue;
            }
            // Climbing stops at the declaration; going on to its next sibling would enter another
            // declaration. For "<a><b/></a>t" the order is a, b, up to a, then t, then the end.
            while (node != nullptr && node != decl && node->next == nullptr)
                node = node->parent;
            node = node == nullptr || node == decl ? nullptr : node->next;
        }
    }
}

} // namespace

TDocumentScan ScanDocument(xmlDocPtr doc)
{
    TDocumentScan scan;
    auto& bindings = scan.Bindings;
    std::unordered_map<std::string, std::string> byPrefix;
    std::unordered_map<std::string, bool> reached; // namespace URIs some binding reaches
    std::vector<std::string> unreached;
    const auto bind = [&](const std::string& prefix, const std::string& uri) {
        // Only a prefix's first declaration is stored, so a URI counts as reached only if its
        // binding was accepted.
        if (byPrefix.emplace(prefix, uri).second) {
            bindings.emplace_back(prefix, uri);
            reached[uri] = true;
        }
    };
    xmlNodePtr root = xmlDocGetRootElement(doc);
    for (xmlNodePtr node = root; node != nullptr;) {
        if (node->type == XML_ELEMENT_NODE) {
            ++scan.ElementCount;
            for (xmlNsPtr ns = node->nsDef; ns != nullptr; ns = ns->next) {
                // xmlns="" cancels the default namespace and has no URI to bind.
                if (ns->href == nullptr || *ns->href == 0)
                    continue;
                const std::string uri = reinterpret_cast<const char*>(ns->href);
                if (ns->prefix == nullptr) {
                    if (!byPrefix.count("_"))
                        bind("_", uri);
                    else if (byPrefix["_"] != uri)
                        unreached.push_back(uri);
                } else if (std::string prefix = reinterpret_cast<const char*>(ns->prefix); prefix != "xml") {
                    // If p means A and is later redeclared as B, B is queued here and the bind
                    // below changes nothing.
                    if (byPrefix.count(prefix) && byPrefix[prefix] != uri)
                        unreached.push_back(uri);
                    bind(prefix, uri);
                }
            }
        }
        // Depth-first, document order, without recursion.
        if (node->type == XML_ELEMENT_NODE && node->children != nullptr)
            node = node->children;
        else {
            while (node != nullptr && node != root && node->next == nullptr)
                node = node->parent;
            node = node == nullptr || node == root ? nullptr : node->next;
        }
    }
    CollectEntityContent(doc, scan.EntityContent);
    int counter = 0;
    // This waits for the end of the walk because a later declaration may still reach a queued URI
    // through another prefix. Binding marks the URI as reached, so one queued twice gets a single
    // generated prefix.
    for (const auto& uri : unreached)
        if (!reached[uri]) {
            std::string prefix;
            // The document may itself declare a prefix such as "_1"; the counter then moves on to
            // "_2".
            do {
                prefix.assign(1, '_').append(std::to_string(++counter));
            } while (byPrefix.count(prefix));
            bind(prefix, uri);
        }
    return scan;
}
