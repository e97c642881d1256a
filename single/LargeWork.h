// The engine's side of a large file's Remove duplicates and Show duplicates, in a unit without Qt (the stream's
// headers name members as Qt's keyword macros do).
#pragma once

#include "RemoverUnit.h"

#include <functional>
#include <string>

// How much of a large file is read for the boxes' suggestions and for the count while typing.
constexpr long long FirstPartBytes = 16LL << 20;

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
// What Remove duplicates would do, counted in one reading of the file's first FirstPartBytes.
struct TFirstPartCount
{
    std::string Refusal; // why it was not counted (the expressions or the document need the tree); empty: counted
    std::string LoadError;
    bool Partial = false; // only the first part was read (else the whole file)
    TDuplicateCount Count;
    TWalkStats Walk;
};
// stop() is asked after each piece; true stops the count with TStopped. Throws TGeneralError for a failing key.
TFirstPartCount CountFirstPart(const std::string& path, const std::string& nodeXPath, const std::string& keyXPath,
                               const TOptions& options, const std::function<bool()>& stop);

// Why these expressions need the tree for a removal, or (report) for the report; empty when they may stream.
std::string LargeStreamRefusal(const std::string& nodeXPath, const std::string& keyXPath, const TOptions& options,
                               bool report);
