// What a cut must leave of a document's tree, for the checks of the source-preserving save (tests, fuzzing and
// the real-file check share it).
#pragma once

#include "RemoverUnit.h"

#include <libxml/tree.h>

#include <string>

namespace TreeFormDetail {

// Text and CDATA next to each other read as one run, white space left out: a cut also takes the line a removed
// node stood on, adjacent sections reload as one, and the parser keeps or drops blank text by its neighbours, so
// blanks the tree dropped between a section and a comment join the text once the comment is cut.
inline void FlushText(std::string& out, std::string& text)
{
    std::string folded;
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            folded += c;
    if (!folded.empty())
        out += "T:" + folded + "\n";
    text.clear();
}

inline std::string Text(const xmlChar* text)
{
    return text ? reinterpret_cast<const char*>(text) : "";
}

inline void AppendChildren(std::string& out, xmlNodePtr parent)
{
    std::string text;
    for (xmlNodePtr node = parent->children; node != nullptr; node = node->next) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            text += Text(node->content);
            continue;
        }
        FlushText(out, text);
        switch (node->type) {
        case XML_ELEMENT_NODE:
            out += "E:" + (node->ns && node->ns->prefix ? Text(node->ns->prefix) + ":" : "") + Text(node->name);
            for (xmlAttrPtr attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
                xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attribute));
                out += " " + Text(attribute->name) + "=" + Text(value);
                xmlFree(value);
            }
            out += "{\n";
            AppendChildren(out, node);
            out += "}\n";
            break;
        case XML_COMMENT_NODE:
            out += "C:" + Text(node->content) + "\n";
            break;
        case XML_PI_NODE:
            out += "P:" + Text(node->name) + " " + Text(node->content) + "\n";
            break;
        case XML_ENTITY_REF_NODE:
            out += "R:" + Text(node->name) + "\n";
            break;
        default:
            break;
        }
    }
    FlushText(out, text);
}

} // namespace TreeFormDetail

// The document's tree as a list of its nodes, text runs folded (see FlushText). The DOCTYPE is left out.
inline std::string TreeForm(TDuplicateEngine& engine)
{
    std::string out;
    if (engine.Document() != nullptr)
        TreeFormDetail::AppendChildren(out, reinterpret_cast<xmlNodePtr>(engine.Document()));
    return out;
}
