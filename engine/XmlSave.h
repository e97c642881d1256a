// Writing documents: serialisation and the atomic document write.
#pragma once

#include "XmlService.h"

#include <string>
#include <vector>

class TOutputFile;

// The document as a save writes it: indented, in the declared encoding (UTF-8 when none), declaration as the
// source had it, never with XHTML rules.
std::string SerializeDocument(xmlDocPtr doc, bool withDeclaration);
// The duplicate report as text: UTF-8, indented, no declaration. The listed nodes of `source`, when given, are
// written as the children of `attach` (which has none) straight from the source, in their order: the report
// then needs no copies of them.
std::string SerializeReport(xmlDocPtr report, xmlNodePtr attach, const std::vector<xmlNodePtr>& listed,
                            xmlDocPtr source);
// The report's frame as text around its listed nodes: what comes before them, the indentation of each one's line,
// and what comes after. SerializeReport is Head, each node as AppendListedNode writes it, and Tail.
struct TReportFrame
{
    std::string Head;
    std::string Indent;
    std::string Tail;
};
TReportFrame SerializeReportFrame(xmlDocPtr report, xmlNodePtr attach);
// One listed node of `doc` as the report writes it: on a line of its own, indented to the frame's level.
void AppendListedNode(std::string& out, const TReportFrame& frame, xmlDocPtr doc, xmlNodePtr node);

// Writes a document into a file being written (WriteAtomically, TRunOutputs in FileIo.h), serialised as
// SerializeDocument does, streamed. Throws TGeneralError.
void WriteDocument(TOutputFile& output, xmlDocPtr doc, bool withDeclaration);
