// The second reading of a streamed removal: the source without the removed candidates, in pieces.
#pragma once

#include "PackedStore.h"

#include <functional>
#include <string>
#include <string_view>

// Writes the source without the cuts, read in pieces, with the tree's line rule (WidenToLine), for encodings where
// blanks and line breaks are single ASCII bytes. It holds back only what the rule may still take: the blanks and
// line break before a cut, and those after it until the next byte decides.
class TStreamCutter
{
public:
    TStreamCutter(const TCutList& cuts, std::function<void(std::string_view)> write);
    // The next bytes of the source.
    void Feed(std::string_view bytes);
    // The end of the source.
    void Finish();

private:
    enum class TMode
    {
        Copy,     // outside cuts
        InCut,    // inside the current cut
        AfterCut, // reading the blanks after a group of cuts, and the byte after them
        AfterCr   // a carriage return after those blanks: one more byte tells the line break
    };
    void Step(std::string_view bytes, size_t& at);
    void CopyByte(char c);
    void Consumed(std::string_view bytes); // bytes that neither go out nor wait: cut, or taken by the line rule
    void Decide(bool atEnd);
    void Flush();

    TCutList::TReader FCuts; // at the next cut
    std::function<void(std::string_view)> FWrite;
    size_t FOffset = 0; // of the next source byte
    TMode FMode = TMode::Copy;
    std::string FHeld;        // a line break and the blanks after it, or blanks: not written yet
    std::string FPrior;       // the two source bytes before FHeld, for the rule
    std::string FLast;        // the last two source bytes handled
    bool FHeldAtStart = true; // FHeld begins the document
    std::string FBetween;     // the blanks between the cuts of the current group, written when it is cut exactly
    std::string FAfter;       // what follows the group so far
    std::string FOut;         // written in pieces
};
