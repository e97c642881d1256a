// Safe loading: the only way a document comes in.
#pragma once

#include "XmlService.h"

#include <string>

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

// Gives every entity reference that only the unread external DTD could declare its meaning for keys and XPath
// string values, while the reference stays as written in the document (and in a save): the character of an
// XHTML named entity under an XHTML DOCTYPE, otherwise its own reference text ("&name;"), so different references
// never make equal keys. The declarations go into a stand-in external subset that no save writes.
void DeclareUnreadEntities(xmlDocPtr doc);
