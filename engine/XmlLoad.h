// Safe loading: the only way a document comes in.
#pragma once

#include "XmlService.h"

#include <cstddef>
#include <optional>
#include <string>

// A loaded document and what the source said about itself, which libxml2 does not keep.
struct TLoadedXml
{
    TXmlDocPtr Doc;
    bool HasDeclaration = false;
    std::string Error;   // the load-failure message when Doc is null
    std::string Source;  // the bytes as read, kept so that a save can cut from them
    std::string Decoder; // the decoder the parser read Source with; empty when it read the bytes as UTF-8
};

// Offsets into the decoded text, the source as the parser reads it (UTF-8): [Begin, End).
struct TSourceRange
{
    size_t Begin = 0;
    size_t End = 0;
};

// Where an element stands in the decoded text, from its '<' to the end of its closing tag, as recorded while
// parsing. Nothing for elements the parser built from entity text, or for other nodes.
std::optional<TSourceRange> RecordedRange(xmlNodePtr element);

// Parses a regular file read by us (never through libxml2's file API, which inflates compressed input).
TLoadedXml LoadXmlFile(const std::string& path);
// Parses bytes held in memory.
TLoadedXml LoadXmlBytes(const std::string& bytes, const std::string& url);
