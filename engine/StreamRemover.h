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
    // Told of the first candidate of each key as it is compared (a run across files records them:
    // TFirstCandidates): its sort key, whether it may go, its place in the source and the line it starts on; a
    // reason it returns sends the document to the tree. Called in document order, on the thread that compares the
    // keys.
    std::function<std::string(std::string_view sortKey, bool mayGo, const std::optional<TSourceRange>& range, int line)>
        FirstOfKey = nullptr;
    // Whether FirstOfKey is told each candidate's line (0 otherwise): the text read is counted for it.
    bool CountLines = false;
    // From this file size on, the keys are compared with those seen on a second thread while the parser reads on.
    long long KeyThreadFrom = 4 << 20;
    // Reads no further than about this many bytes (0: the whole file). A reading that stops there counts the
    // candidates complete before it (TStreamPlan::Partial) and plans no cut: a count of a file's first part.
    long long ReadLimit = 0;
    // The reading lists the duplicate report's candidates (TStreamPlan::ReportOrder) instead of planning cuts.
    bool Report = false;
    // Bytes of the report's waiting texts (first candidates before their second) held in memory; the rest waits in
    // a temporary file.
    size_t ReportHeldInMemory = 32 << 20;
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
    int Reported = 0;     // candidates in a duplicate group, the first of each included (the report's count)
    bool Partial = false; // ReadLimit stopped the reading: the counts are those of the part read, nothing is cut
    TCutList Cuts;        // the removed candidates' source bytes
    // With TStreamParams::Report: the listed candidates (their places in the candidate selection) in the report's
    // order, as the tree lists them: each one after the first of its key, the first one just before its second.
    std::vector<int> ReportOrder;
    bool ReportHoldsReferences = false; // a listed candidate holds an entity reference (the report keeps the DOCTYPE)
    bool DeclaresNamespaces = false;    // some element declares a namespace (the report copies the listed nodes)
    std::shared_ptr<TInputFile> File;   // the file read, open for the second reading
    std::vector<uint64_t> PieceSums;    // of the pieces read, for that reading to check
};

// Reads the file once with the safe-loading policy, keying each candidate as soon as it is complete and freeing
// it. progress(bytesRead, total) is called after each piece: false stops the reading with TStopped. keep, when
// given, receives every byte read. Throws TGeneralError with the key-selection message when a key fails.
TStreamPlan PlanStreamRemoval(const std::string& path, const TStreamParams& params, const TReadProgress& progress = {},
                              std::string* keep = nullptr);

// Writes the file without the planned cuts, reading it again through the plan's open file. Throws TGeneralError
// when the file changed since the plan was made, before anything of a changed piece is written.
void WriteStreamCut(const TStreamPlan& plan, const std::function<void(std::string_view)>& write);
// Writes the duplicate report of a plan made with TStreamParams::Report (the same params), byte for byte as the
// tree's CollectDuplicates gives it, reading the file again through the plan's open file (twice when a listed
// candidate comes before the one whose ancestors frame the report). Holds one candidate's subtree at a time and the
// text of first candidates waiting for their second. Nothing is written for a plan without duplicates. Throws
// TGeneralError as WriteStreamCut does; progress(bytesRead, total) as PlanStreamRemoval's.
void WriteStreamReport(const std::string& path, const TStreamPlan& plan, const TStreamParams& params,
                       const std::function<void(std::string_view)>& write, const TReadProgress& progress = {});
// Writes the source bytes kept while planning without the planned cuts.
void WriteKeptStreamCut(std::string_view source, const TStreamPlan& plan,
                        const std::function<void(std::string_view)>& write);
