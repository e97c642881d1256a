// The pieces of the duplicate report that the tree's report and the streamed one build alike.
#pragma once

#include "XmlService.h"

#include <libxml/tree.h>

#include <vector>

// The report document's frame: copies of the first listed node's ancestors, and the copy of its parent (Attach),
// where the listed nodes go (a "root" element when the node is the root element).
struct TReportChain
{
    TXmlDocPtr Doc;
    xmlNodePtr Attach = nullptr;
};

// The frame for a first listed node. keepDoctype: a listed node holds a reference to an entity the load did not
// read, so the report carries the document's DOCTYPE and parses as the document does.
TReportChain BuildReportChain(xmlNodePtr first, bool keepDoctype);
// The frame for a list of nodes (its first one's), with the DOCTYPE when any of them holds an entity reference.
TReportChain BuildReportChain(const std::vector<xmlNodePtr>& listed);

// The node holds an entity reference (itself, or in its content).
bool HoldsEntityReference(xmlNodePtr node);

// Adds a copy of the node as Attach's last child, with the namespace declarations the chain already makes dropped;
// returns what was added (a text copy next to text is merged into it), null when nothing could be copied.
xmlNodePtr AddReportCopy(const TReportChain& chain, xmlNodePtr node);
