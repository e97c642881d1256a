// The XML service under the engine: libxml2 handles with RAII and the per-process and per-thread set-up.
// Loading is XmlLoad, writing XmlSave, XPath XPathRunner; nothing else in the engine calls libxml2 for them.
#pragma once

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <memory>
#include <string>
#include <string_view>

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

// Before libxml2 is used on a thread: a silent generic error sink (libxml2 keeps handlers per thread).
void PrepareThread();

// libxml2's message without its trailing line break and blanks.
std::string TrimMessage(const char* message);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix);
