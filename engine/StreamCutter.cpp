#include "StreamCutter.h"

#include "RemovalRules.h"

#include <algorithm>

namespace {

constexpr size_t FlushSize = 1 << 18; // written in pieces of about this size

} // namespace

TStreamCutter::TStreamCutter(const TCutList& cuts, std::function<void(std::string_view)> write)
    : FCuts(cuts), FWrite(std::move(write))
{
}

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

// The last two bytes of what was handled and the bytes after it.
void KeepLastTwo(std::string& last, std::string_view more)
{
    if (more.size() >= 2)
        last.assign(more.substr(more.size() - 2));
    else {
        last.append(more);
        if (last.size() > 2)
            last.erase(0, last.size() - 2);
    }
}

// Where the blanks and the line break that end a stretch begin (its size when it ends in anything else).
size_t HeldTail(std::string_view stretch)
{
    size_t tail = stretch.size();
    while (tail > 0 && IsBlank(stretch[tail - 1]))
        --tail;
    if (tail > 0 && IsLineBreak(stretch[tail - 1])) {
        --tail;
        if (stretch[tail] == '\n' && tail > 0 && stretch[tail - 1] == '\r')
            --tail;
    }
    return tail;
}

} // namespace

void TStreamCutter::Feed(std::string_view bytes)
{
    for (size_t at = 0; at < bytes.size();)
        Step(bytes, at);
    if (FOut.size() > FlushSize)
        Flush();
}

void TStreamCutter::Step(std::string_view bytes, size_t& at)
{
    const bool cutHere = !FCuts.AtEnd() && FOffset == FCuts.Current().Begin;
    switch (FMode) {
    case TMode::InCut: {
        const size_t skip = std::min(bytes.size() - at, FCuts.Current().End - FOffset);
        Consumed(bytes.substr(at, skip));
        at += skip;
        if (FOffset == FCuts.Current().End) {
            FCuts.Next();
            FMode = TMode::AfterCut;
        }
        return;
    }
    case TMode::AfterCut:
    case TMode::AfterCr: {
        if (FMode == TMode::AfterCut && cutHere) { // only blanks since the last cut: the group goes on
            FBetween += FAfter;
            KeepLastTwo(FLast, FAfter);
            FAfter.clear();
            FMode = TMode::InCut;
            return;
        }
        const char c = bytes[at++];
        FAfter += c;
        ++FOffset;
        if (FMode == TMode::AfterCut && IsBlank(c))
            return;
        if (FMode == TMode::AfterCut && c == '\r')
            FMode = TMode::AfterCr;
        else
            Decide(false);
        return;
    }
    case TMode::Copy:
        break;
    }
    if (cutHere) {
        if (FHeld.empty()) {
            FPrior = FLast;
            FHeldAtStart = FOffset == 0;
        }
        FMode = TMode::InCut;
        return;
    }
    // Copied in bulk up to the next cut, holding back only what ends the stretch.
    const size_t stop = FCuts.AtEnd() ? bytes.size() : std::min(bytes.size(), at + (FCuts.Current().Begin - FOffset));
    const std::string_view stretch = bytes.substr(at, stop - at);
    const size_t tail = stretch.size() > 64 ? HeldTail(stretch) : 0;
    if (tail == 0) {
        CopyByte(bytes[at++]);
        return;
    }
    FOut += FHeld;
    FOut.append(stretch.substr(0, tail));
    KeepLastTwo(FLast, stretch.substr(0, tail));
    FPrior = FLast;
    FHeldAtStart = false;
    FHeld.assign(stretch.substr(tail));
    KeepLastTwo(FLast, stretch.substr(tail));
    FOffset += stretch.size();
    at = stop;
}

void TStreamCutter::CopyByte(char c)
{
    if (IsLineBreak(c) || IsBlank(c)) {
        if (IsLineBreak(c) && !(c == '\n' && FHeld == "\r")) {
            FOut += FHeld; // a line break begins what is held
            FHeld.clear();
        }
        if (FHeld.empty()) {
            FPrior = FLast;
            FHeldAtStart = FOffset == 0;
        }
        FHeld += c;
    } else {
        FOut += FHeld;
        FHeld.clear();
        FOut += c;
    }
    Consumed(std::string_view(&c, 1));
}

void TStreamCutter::Consumed(std::string_view bytes)
{
    KeepLastTwo(FLast, bytes);
    FOffset += bytes.size();
}

void TStreamCutter::Decide(bool atEnd)
{
    const std::string before = FPrior + FHeld;
    const TCutWidening widening = WidenToLine({before, FAfter, FHeldAtStart, atEnd});
    std::string after = std::move(FAfter);
    FAfter.clear();
    FOffset -= after.size();
    if (widening == TCutWidening{}) {
        FOut += FHeld;
        FOut += FBetween;
    } else {
        // Bytes before FHeld that the rule takes were never written: a cut or an earlier widening took them.
        FOut.append(FHeld, 0, FHeld.size() - std::min(widening.Before, FHeld.size()));
        Consumed(std::string_view(after).substr(0, widening.After));
        after.erase(0, widening.After);
    }
    FHeld.clear();
    FBetween.clear();
    FMode = TMode::Copy;
    for (size_t at = 0; at < after.size();)
        Step(after, at);
}

void TStreamCutter::Finish()
{
    if (FMode == TMode::AfterCut || FMode == TMode::AfterCr)
        Decide(true);
    FOut += FHeld;
    FHeld.clear();
    Flush();
}

void TStreamCutter::Flush()
{
    if (!FOut.empty())
        FWrite(FOut);
    FOut.clear();
}
