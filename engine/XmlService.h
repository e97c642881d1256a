// The XML service under the engine: libxml2 handles with RAII, safe loading, serialisation and XPath evaluation.
#pragma once

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

struct TXmlFree
{
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
    void operator()(xmlNode* node) const { xmlFreeNode(node); }
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
    void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
    void operator()(xmlXPathCompExpr* expr) const { xmlXPathFreeCompExpr(expr); }
    void operator()(xmlChar* text) const { xmlFree(text); }
};

using TXmlDocPtr = std::unique_ptr<xmlDoc, TXmlFree>;
using TXmlNodePtr = std::unique_ptr<xmlNode, TXmlFree>;
using TXPathContextPtr = std::unique_ptr<xmlXPathContext, TXmlFree>;
using TXPathObjectPtr = std::unique_ptr<xmlXPathObject, TXmlFree>;
using TXPathCompPtr = std::unique_ptr<xmlXPathCompExpr, TXmlFree>;
using TXmlCharPtr = std::unique_ptr<xmlChar, TXmlFree>;

// Once per process: parser set-up and a deny-all external entity loader. Safe to call from any thread.
void InitXmlService();

// A loaded document and what the source said about itself, which libxml2 does not keep.
struct TLoadedXml
{
    TXmlDocPtr Doc;
    bool HasDeclaration = false;
    std::string Error; // the load-failure message when Doc is null
};

// Parses a regular file read by us (never through libxml2's file API, which inflates compressed input).
TLoadedXml LoadXmlFile(const std::string& path);
// Parses bytes held in memory.
TLoadedXml LoadXmlBytes(const std::string& bytes, const std::string& url);

// The document as a save writes it: indented, in the declared encoding (UTF-8 when none), declaration as the
// source had it, never with XHTML rules.
std::string SerializeDocument(xmlDocPtr doc, bool withDeclaration);
// The report form: UTF-8, indented, no declaration.
std::string SerializeWithoutDeclaration(xmlDocPtr doc);
// Appends one node of doc as the report writes it (UTF-8, indented as if at nesting level `level`).
void AppendNodeText(std::string& out, xmlDocPtr doc, xmlNodePtr node, int level);
// Decodes serialised bytes in the named encoding to UTF-8 (a leading BOM dropped).
std::string DecodeToUtf8(const std::string& bytes, const char* encoding);

// Writes bytes to path through a temporary file in the same folder, flushed and synced, then renamed.
// replace=false never replaces an existing name (TFileExistsError). Throws TGeneralError on any failure and
// leaves no temporary file behind.
void WriteFileAtomically(const std::string& path, const std::string& bytes, bool replace);
// The same for a document, serialised as SerializeDocument does, streamed into the temporary file.
void WriteDocumentAtomically(const std::string& path, xmlDocPtr doc, bool withDeclaration, bool replace);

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

// XPath evaluation with a bounded cost that reports every libxml2 error, the node-set limit included.
class TXPathRunner
{
public:
    TXPathRunner(xmlDocPtr doc, const TDocumentScan& scan,
                 const std::vector<std::pair<std::string, std::string>>& extraBindings);
    // Compiles an expression; throws TGeneralError with libxml2's message.
    TXPathCompPtr Compile(const std::string& expression);
    // Evaluates with node as the context; throws TGeneralError with libxml2's message, or when the result is
    // not a node set.
    TXPathObjectPtr SelectNodes(xmlXPathCompExpr* expr, xmlNodePtr node);

private:
    // Drops the nodes of entity text kept in the DTD: they are not part of the document.
    void DropEntityContent(xmlNodeSetPtr nodes) const;

    TXPathContextPtr FContext;
    unsigned long FOpLimit;
    const std::unordered_set<const void*>& FEntityContent;
};
