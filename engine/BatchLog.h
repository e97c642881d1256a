// The lines of the remove-and-save run's log and its per-file step, shared by the desktop run and the CLI.
#pragma once

#include "RemoverUnit.h"

#include <optional>
#include <string>
#include <vector>

class TUniqueNameChooser;

namespace BatchLog {
std::string Scanning(const std::string& sourcePath);  // ">> scanning file: " + path
std::string OpenFailed(const std::string& lastError); // "  open file failed: " + LastError
std::string ErrorOccur(const std::string& message);   // "  error occur: " + message
std::string SaveFailed(const std::string& message);   // "  save file failed: " + message
std::string Removed(int count);                       // "  N duplicate node(s) removed"
std::string SavedAs(const std::string& outputPath);   // "  save file as " + path
std::vector<std::string> Done();                      // "", " DONE! ", "", ""
// ">> total: S file(s) saved, F file(s) failed, N duplicate node(s) removed": the desktop run's line before Done().
std::string Totals(int saved, int failed, int removed);
std::vector<std::string> Stopped();                          // "", " STOPPED! ", "", ""
std::string HeaderXPath(const std::string& nodeXPath);       // "NodeXPath: " + XPath
std::string HeaderKeyXPath(const std::string& nodeKeyXPath); // "NodeKeyXPath: " + XPath
} // namespace BatchLog

// What one file of a run needs.
struct TBatchParams
{
    std::string NodeXPath;
    std::string NodeKeyXPath;
    TOptions Options;
    std::vector<std::pair<std::string, std::string>> Bindings; // extra namespace prefixes (prefix, URI)
};

// The outcome of the part of a file's turn that can run apart from the others: load and remove.
struct TPreparedFile
{
    std::string SourcePath;
    bool Loaded = false;
    std::string Error;   // LastError when !Loaded, the removal's message when Loaded and Failed
    bool Failed = false; // the removal raised an error
    int Removed = 0;
    std::string Bytes; // the cleaned document as a save writes it
};

// Loads and cleans one file with a fresh engine (thread-safe: one engine per call).
TPreparedFile PrepareBatchFile(const std::string& sourcePath, const TBatchParams& params);

// Writes a prepared file under a unique name in the chooser's folder, never over anything, and returns the
// log lines of the file's turn after its ">> scanning file:" line.
std::vector<std::string> CommitBatchFile(const TPreparedFile& prepared, TUniqueNameChooser& names);

// CommitBatchFile in two steps, for callers that write outside their lock on the chooser.
// ReserveOutputName marks the next free name taken and returns it; it returns nothing when the file writes
// nothing or the name is a folder's, and CommitBatchFile then gives the turn's lines.
// WriteReserved writes there and returns the turn's lines, or nothing when another process took the name
// meanwhile, and CommitBatchFile then writes under the next free name.
std::optional<std::string> ReserveOutputName(const TPreparedFile& prepared, TUniqueNameChooser& names);
std::optional<std::vector<std::string>> WriteReserved(const TPreparedFile& prepared, const std::string& path);

// One whole file's turn, sequentially, with the caller's engine: every log line of the file in order.
std::vector<std::string> ProcessBatchFile(TDuplicateEngine& engine, const std::string& sourcePath,
                                          const TBatchParams& params, TUniqueNameChooser& names);
