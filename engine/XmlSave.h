// Writing documents: serialisation and the atomic document write.
#pragma once

#include "XmlService.h"

#include <string>

// The document as a save writes it: indented, in the declared encoding (UTF-8 when none), declaration as the
// source had it, never with XHTML rules.
std::string SerializeDocument(xmlDocPtr doc, bool withDeclaration);
// The report form: UTF-8, indented, no declaration.
std::string SerializeWithoutDeclaration(xmlDocPtr doc);
// Appends one node of doc as the report writes it (UTF-8, indented as if at nesting level `level`).
void AppendNodeText(std::string& out, xmlDocPtr doc, xmlNodePtr node, int level);

// Writes a document atomically (see WriteAtomically in FileIo.h), serialised as SerializeDocument does, streamed into
// the temporary file.
void WriteDocumentAtomically(const std::string& path, xmlDocPtr doc, bool withDeclaration, bool replace);
