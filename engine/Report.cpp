// The duplicate report: the listed nodes under copies of the first one's ancestors.
#include "Report.h"

#include "EngineDocument.h"
#include "NodeFacts.h"
#include "RemoverUnit.h"
#include "XmlSave.h"

#include <algorithm>

namespace {

const xmlChar* X(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

} // namespace

bool HoldsEntityReference(xmlNodePtr node)
{
    if (node->type == XML_ENTITY_REF_NODE)
        return true;
    if (node->type != XML_ELEMENT_NODE)
        return false;
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next)
        if (HoldsEntityReference(child))
            return true;
    return false;
}

TReportChain BuildReportChain(xmlNodePtr first, bool keepDoctype)
{
    TReportChain chain{TXmlDocPtr(xmlNewDoc(X("1.0"))), nullptr};
    xmlDocPtr report = chain.Doc.get();
    // References to entities the load did not read (an external subset's, or external ones) stay references in the
    // report: it carries the document's DOCTYPE then, so that it parses as the document does. Without them the
    // report stays as it always was, with no DOCTYPE.
    if (const xmlDocPtr source = first->doc; keepDoctype && source != nullptr && source->intSubset != nullptr) {
        xmlDtdPtr doctype = xmlCopyDtd(source->intSubset);
        if (doctype == nullptr)
            throw TGeneralError("Out of memory while building the duplicate report");
        doctype->doc = report;
        report->intSubset = doctype;
        xmlAddChild(reinterpret_cast<xmlNodePtr>(report), reinterpret_cast<xmlNodePtr>(doctype));
    }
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

TReportChain BuildReportChain(const std::vector<xmlNodePtr>& listed)
{
    return BuildReportChain(listed.front(), std::any_of(listed.begin(), listed.end(), HoldsEntityReference));
}

xmlNodePtr AddReportCopy(const TReportChain& chain, xmlNodePtr node)
{
    xmlNodePtr copy = xmlDocCopyNode(node, chain.Doc.get(), 1);
    if (copy == nullptr)
        throw TGeneralError("Out of memory while building the duplicate report");
    // A text copy next to text is merged into it and freed by xmlAddChild: only its result may be used.
    xmlNodePtr added = xmlAddChild(chain.Attach, copy);
    if (added != nullptr && added->type == XML_ELEMENT_NODE && added->nsDef != nullptr)
        xmlDOMWrapReconcileNamespaces(nullptr, added, 1); // drop declarations the chain already makes
    return added;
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

TXmlDocPtr TDuplicateEngine::BuildDuplicateDocument(const std::vector<xmlNodePtr>& reportList)
{
    if (reportList.empty())
        return {};
    CheckReportable(reportList);
    TReportChain chain = BuildReportChain(reportList);
    for (xmlNodePtr node : reportList)
        AddReportCopy(chain, node);
    return std::move(chain.Doc);
}
