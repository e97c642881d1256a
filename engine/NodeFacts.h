// Facts about libxml2 nodes that several engine units need.
#pragma once

#include <libxml/tree.h>

#include <string>

namespace NodeFacts {

inline const char* Text(const xmlChar* text)
{
    return reinterpret_cast<const char*>(text);
}

} // namespace NodeFacts

inline bool IsAttributeLike(xmlNodePtr node)
{
    return node->type == XML_ATTRIBUTE_NODE || node->type == XML_NAMESPACE_DECL;
}

inline bool IsDocumentNode(xmlNodePtr node)
{
    return node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE;
}

// The node's name as a DOM reports it: qualified names, "#text" and the like for the others.
inline std::string NodeName(xmlNodePtr node)
{
    switch (node->type) {
    case XML_NAMESPACE_DECL: {
        const auto* ns = reinterpret_cast<xmlNsPtr>(node);
        return ns->prefix ? "xmlns:" + std::string(NodeFacts::Text(ns->prefix)) : "xmlns";
    }
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
        return node->ns && node->ns->prefix
                   ? std::string(NodeFacts::Text(node->ns->prefix)) + ":" + NodeFacts::Text(node->name)
                   : std::string(NodeFacts::Text(node->name));
    case XML_TEXT_NODE:
        return "#text";
    case XML_CDATA_SECTION_NODE:
        return "#cdata-section";
    case XML_COMMENT_NODE:
        return "#comment";
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return "#document";
    default: // processing instructions, the DTD and the rest: their own name

        return node->name ? NodeFacts::Text(node->name) : "";
    }
}
