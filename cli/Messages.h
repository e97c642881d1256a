// Messages for a terminal: one line per problem, "vandrel-cli: FILE:LINE: reason", then the offending source line
// and a caret where there is one. The desktop and the batch log keep their own texts.
#pragma once

#include "Errors.h"

#include <string>
#include <vector>

// A load failure from the engine's LastError ("reason", "Line: N", the source line as the engine echoes it), with
// a caret at byte offset mark of that line (-1: none).
std::string TerminalLoadError(const std::string& file, const std::string& lastError, int column, int mark);

// A failed candidate or key XPath: the expression, the column, and for an unknown prefix or function its name
// (and the bound prefixes).
std::string TerminalSelectionError(const std::string& file, const TSelectionError& error,
                                   const std::vector<std::string>& boundPrefixes);

// An unknown command: the commands there are and the nearest one.
std::string UnknownCommandError(const std::string& given, const std::vector<std::string>& commands);
