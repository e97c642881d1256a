// The engine's side of a large file's Remove duplicates and Show duplicates, in a unit without Qt (the stream's
// headers name members as Qt's keyword macros do).
#pragma once

#include <functional>
#include <string>

struct TOptions;

// What the work produced; the result is in the file named by the caller.
struct TLargeOutcome
{
    std::string TreeReason; // the stream could not do it: why (the tree is needed)
    std::string LoadError;
    int Count = 0;      // removed, or found
    int Candidates = 0; // of the walk, for the empty-key warning
    int EmptyKeys = 0;
    std::string ReformatReason; // why a tree's result is re-serialised
};

// progress(done, total) after each piece (bytes) or candidate; false stops the work with TStopped.
using TLargeProgress = std::function<bool(long long done, long long total, bool bytes)>;

// Removes while reading, or (report) writes Show duplicates' report while reading, into resultPath, through the one
// rule (TryStreamRemoval); sets TreeReason when the tree is needed after all. Throws TGeneralError (a failing key, a
// failed write), TStopped.
TLargeOutcome StreamWorkToFile(const std::string& path, const std::string& nodeXPath, const std::string& keyXPath,
                               const TOptions& options, bool report, const std::string& resultPath,
                               const TLargeProgress& progress);
// The removal on the tree, or (report) Show duplicates' report, written to resultPath.
TLargeOutcome TreeWorkToFile(const std::string& path, const std::string& nodeXPath, const std::string& keyXPath,
                             const TOptions& options, bool report, const std::string& resultPath,
                             const TLargeProgress& progress);
// Why these expressions need the tree for a removal, or (report) for the report; empty when they may stream.
std::string LargeStreamRefusal(const std::string& nodeXPath, const std::string& keyXPath, const TOptions& options,
                               bool report);
