// What a cut must leave of a document's tree, for the checks of the source-preserving save (tests, fuzzing and
// the real-file check share it).
#pragma once

#include "RemoverUnit.h"

#include <regex>
#include <string>

// The tree as the serialiser writes it, white space next to markup dropped, other white space runs folded and
// empty elements in one form, adjacent CDATA sections joined: a cut also takes the line a removed node stood on, and the parser keeps or drops
// blank text by its neighbours.
inline std::string TreeForm(TDuplicateEngine& engine)
{
    const bool reformat = engine.Reformat;
    engine.Reformat = true;
    std::string text = std::regex_replace(engine.GetXmlText(), std::regex("\\s*(<[^>]*>)\\s*"), "$1");
    engine.Reformat = reformat;
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    text = std::regex_replace(text, std::regex("\\]\\]><!\\[CDATA\\["), ""); // adjacent sections reload as one
    return std::regex_replace(text, std::regex("<([^ />]+)((?:[^>]*[^/>])?)></\\1>"), "<$1$2/>");
}
