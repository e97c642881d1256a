// Suggestions for a document too large for the tree: candidate paths and keys from one reading of its first part,
// each element freed once it is complete.
#pragma once

#include "XmlLoad.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct TStreamSuggestions
{
    std::vector<std::string> Paths; // every element path below the root element, sorted, case-insensitively distinct
    std::vector<size_t> Counts;     // how many elements each path had in the part read, in the same order
    // Per path: the whole-node key, then "@attr" and child element names met, sorted and distinct.
    std::map<std::string, std::vector<std::string>> Keys;
    bool Partial = false; // the reading stopped at its cap, before the document's end
};

// Reads up to cap bytes of the file with the safe-loading policy (less where the document ends or fails first;
// names are written with their prefixes as in the document, the default namespace as _). progress(bytesRead,
// total) after each piece: false stops the reading and throws TStopped.
TStreamSuggestions SuggestWhileReading(const std::string& path, long long cap, const TReadProgress& progress = {});
