#include "XPathRunner.h"

#include "Errors.h"
#include "KeyReader.h"

#include <libxml/hash.h>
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
    bool UndefinedPrefix = false;
};

void OnXPathError(void* userData, xmlErrorPtr error)
{
    auto* errors = static_cast<TXPathErrors*>(userData);
    if (error != nullptr && errors->Message.empty()) {
        errors->Message = TrimMessage(error->message);
        // XPath errors name the expression being parsed and the offset where parsing stopped.
        if (error->domain == XML_FROM_XPATH && error->str1 != nullptr)
            errors->Position = error->int1;
        errors->UndefinedPrefix = error->domain == XML_FROM_XPATH && error->code == XML_XPATH_UNDEF_PREFIX_ERROR;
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

const xmlChar* X(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

// v:node(node-set?): the whole-node key of the set's first node in document order (of the context node without an
// argument); the empty string for an empty set. Nothing may leave it by an exception: it is called from libxml2.
void NodeFunction(xmlXPathParserContextPtr ctxt, int nargs)
{
    if (nargs > 1) {
        xmlXPathErr(ctxt, XPATH_INVALID_ARITY);
        return;
    }
    TXPathObjectPtr set;
    xmlNodePtr node = ctxt->context->node;
    if (nargs == 1) {
        CHECK_ARITY(1); // libxml2's own checks of the value stack, as its functions make them
        CHECK_TYPE(XPATH_NODESET);
        set.reset(valuePop(ctxt));
        xmlNodeSetPtr nodes = set->nodesetval;
        node = nullptr;
        if (nodes != nullptr && nodes->nodeNr > 0) {
            if (nodes->nodeNr > 1)
                xmlXPathNodeSetSort(nodes);
            node = nodes->nodeTab[0];
        }
    }
    const auto* settings = static_cast<const TXPathRunner::TFunctionSettings*>(ctxt->context->extra);
    try {
        const std::string key = node != nullptr ? WholeNodeKey(node, settings != nullptr && settings->Trim) : "";
        valuePush(ctxt, xmlXPathNewString(X(key.c_str())));
    } catch (const std::bad_alloc&) {
        xmlXPathErr(ctxt, XPATH_MEMORY_ERROR);
    }
}

} // namespace

std::string PrefixOfFunctions(const std::vector<std::pair<std::string, std::string>>& documentBindings,
                              const std::vector<std::pair<std::string, std::string>>& extraBindings)
{
    std::unordered_map<std::string, std::string> uriOf;
    for (const auto* bindings : {&documentBindings, &extraBindings})
        for (const auto& [prefix, uri] : *bindings)
            uriOf[prefix] = uri;
    if (!uriOf.contains(FunctionPrefix))
        return FunctionPrefix;
    for (const auto* bindings : {&extraBindings, &documentBindings})
        for (const auto& [prefix, uri] : *bindings)
            if (uri == FunctionNamespace && uriOf[prefix] == uri)
                return prefix;
    return {};
}

TXPathRunner::TXPathRunner(xmlDocPtr doc, const TDocumentScan& scan,
                           const std::vector<std::pair<std::string, std::string>>& extraBindings)
    : FContext(xmlXPathNewContext(doc)), FOpLimit(std::max<unsigned long>(100'000'000, 100 * scan.ElementCount)),
      FEntityContent(scan.EntityContent)
{
    PrepareThread();
    if (!FContext)
        throw TGeneralError("Out of memory");
    // libxml2 starts the prefix table at ten slots and never grows it: sized here, binding stays linear.
    FContext->nsHash = xmlHashCreate(static_cast<int>(scan.Bindings.size() + extraBindings.size()) + 16);
    for (const auto& bindings : {&scan.Bindings, &extraBindings})
        for (const auto& [prefix, uri] : *bindings)
            xmlXPathRegisterNs(FContext.get(), X(prefix.c_str()), X(uri.c_str()));
    for (const auto& binding : extraBindings)
        FExtraPrefixes.insert(binding.first);
    xmlXPathRegisterFuncNS(FContext.get(), X("node"), X(FunctionNamespace), NodeFunction);
    FContext->extra = &FSettings;
    if (PrefixOfFunctions(scan.Bindings, extraBindings) == FunctionPrefix) {
        xmlXPathRegisterNs(FContext.get(), X(FunctionPrefix), X(FunctionNamespace));
        FFunctionPrefixHeld = true;
    }
}

bool TXPathRunner::Bind(const std::string& prefix, const std::string& uri)
{
    if (FExtraPrefixes.contains(prefix))
        return false;
    xmlXPathRegisterNs(FContext.get(), X(prefix.c_str()), X(uri.c_str()));
    if (!FFunctionPrefixHeld || prefix != FunctionPrefix)
        return false;
    FFunctionPrefixHeld = false;
    return true;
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

TXPathObjectPtr TXPathRunner::Evaluate(xmlXPathCompExpr* expr, xmlNodePtr node, bool trim)
{
    FSettings.Trim = trim;
    TXPathErrors errors;
    TXPathErrorScope scope(errors);
    FContext->userData = &errors;
    FContext->node = node;
    FContext->opCount = 0; // libxml2 never resets it itself
    FContext->opLimit = FOpLimit;
    TXPathObjectPtr result(xmlXPathCompiledEval(expr, FContext.get()));
    FContext->userData = nullptr;
    if (!errors.Message.empty() || !result)
        throw TXPathError(errors.Message.empty() ? "Invalid expression" : errors.Message, errors.Position,
                          errors.UndefinedPrefix);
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

void TPrefixBinder::Bind(const std::string& prefix, const std::string& uri)
{
    if (FUriOf.emplace(prefix, uri).second) {
        FBindings.emplace_back(prefix, uri);
        FReached.insert(uri);
    }
}

void TPrefixBinder::Declare(xmlNsPtr declarations,
                            const std::function<void(const std::string&, const std::string&)>& bound)
{
    for (xmlNsPtr ns = declarations; ns != nullptr; ns = ns->next)
        Declare(ns->prefix, ns->href, bound);
}

void TPrefixBinder::Declare(const xmlChar* prefixText, const xmlChar* uriText,
                            const std::function<void(const std::string&, const std::string&)>& bound)
{
    if (uriText == nullptr || *uriText == 0)
        return;
    const std::string uri = reinterpret_cast<const char*>(uriText);
    const std::string prefix = prefixText == nullptr ? "_" : reinterpret_cast<const char*>(prefixText);
    if (prefix == "xml")
        return;
    const auto known = FUriOf.find(prefix);
    if (known != FUriOf.end()) {
        if (known->second != uri)
            FUnreached.push_back(uri);
        return;
    }
    Bind(prefix, uri);
    if (bound)
        bound(prefix, uri);
}

void TPrefixBinder::Finish()
{
    int counter = 0;
    for (const auto& uri : FUnreached)
        if (!FReached.contains(uri)) {
            std::string prefix;
            do {
                prefix.assign(1, '_').append(std::to_string(++counter));
            } while (FUriOf.contains(prefix));
            Bind(prefix, uri);
        }
    FUnreached.clear();
}

TDocumentScan ScanDocument(xmlDocPtr doc)
{
    TDocumentScan scan;
    TPrefixBinder binder;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    for (xmlNodePtr node = root; node != nullptr;) {
        if (node->type == XML_ELEMENT_NODE) {
            ++scan.ElementCount;
            binder.Declare(node->nsDef);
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
    binder.Finish();
    scan.Bindings = binder.TakeBindings();
    return scan;
}
