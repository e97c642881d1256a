// Removing duplicates while reading: files of any size in memory for the keys seen and one candidate at a time.
#pragma once

#include "FileIo.h"
#include "PackedStore.h"
#include "XmlLoad.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a streamed removal needs: the two expressions, the comparison options and extra prefix bindings.
struct TStreamParams
{
    std::string NodeXPath;
    std::string NodeKeyXPath;
    bool CaseSensitive = false;
    bool IgnoreSpace = false;
    std::vector<std::pair<std::string, std::string>> Bindings;
};

// Why these expressions need the whole tree; empty when a stream can remove their duplicates. A stream takes
// candidate paths of child and descendant steps with names, * and prefixes, and keys that look only inside the
// candidate.
std::string StreamBlocker(const std::string& nodeXPath, const std::string& keyXPath);

// What one reading of a file found.
struct TStreamPlan
{
    bool Streamed = false; // false: the document needs the tree after all (Reason says why)
    std::string Reason;
    std::string LoadError;   // the load message when the file does not load
    int LoadErrorColumn = 0; // where on its line, 1-based; 0 when unknown
    int LoadErrorMark = -1;  // byte offset of that place in the message's source line; -1 when not shown
    bool Failed = false;     // the load or a key failed (for callers that say so themselves)
    int Candidates = 0;
    int EmptyKeys = 0; // candidates whose key selected nothing or empty text
    int Removed = 0;
    int Reported = 0; // candidates in a duplicate group, the first of each included (the report's count)
    TCutList Cuts;    // the removed candidates' source bytes
    std::shared_ptr<TInputFile> File; // the file read, open for the second reading
    std::vector<uint64_t> PieceSums;  // of the pieces read, for that reading to check
};

// Reads the file once with the safe-loading policy, keying each candidate as soon as it is complete and freeing
// it. progress(bytesRead, total) is called after each piece; keep, when given, receives every byte read. Throws
// TGeneralError with the key-selection message when a key fails.
TStreamPlan PlanStreamRemoval(const std::string& path, const TStreamParams& params,
                              const std::function<void(long long, long long)>& progress = {},
                              std::string* keep = nullptr);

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

// Writes the file without the planned cuts, reading it again through the plan's open file. Throws TGeneralError
// when the file changed since the plan was made, before anything of a changed piece is written.
void WriteStreamCut(const TStreamPlan& plan, const std::function<void(std::string_view)>& write);
// Writes the source bytes kept while planning without the planned cuts.
void WriteKeptStreamCut(std::string_view source, const TStreamPlan& plan,
                        const std::function<void(std::string_view)>& write);
