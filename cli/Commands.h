// The commands of vandrel-cli, each on parsed arguments; they return an exit status.
#pragma once

#include "Errors.h"

#include <atomic>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

class TDuplicateEngine;

// The streams a command talks to, and whether the run was asked to stop.
struct TCliStreams
{
    std::istream& In;
    std::ostream& Out;
    std::ostream& Err;
    bool ErrIsTerminal = false;                   // progress lines are shown only then
    const std::atomic<int>* StopSignal = nullptr; // the signal that asked the run to stop; 0 while none has
    bool ProcessEndsAfter = false;                // the process ends with the command (EndProcessWithCommand)

    bool Stopped() const { return StopSignal != nullptr && StopSignal->load() != 0; }
    // Throws TStopped once the run was asked to stop: between the steps of a command, and between the pieces it
    // writes or copies.
    void StopIfAsked() const
    {
        if (Stopped())
            throw TStopped();
    }
};

// What the duplicate commands share: the two expressions, the options and extra prefix bindings.
struct TSelectionArgs
{
    std::string NodeXPath;
    std::string NodeKeyXPath;
    bool CaseSensitive = false;
    bool IgnoreSpace = false;
    bool Reformat = false; // write the indented serialisation rather than the source minus the removed nodes
    enum class TStream
    {
        Auto,   // read while removing when the expressions and the document allow it
        Always, // --stream
        Never   // --no-stream
    } Stream = TStream::Auto;
    bool KeepLast = false;
    std::vector<std::pair<std::string, std::string>> Bindings; // prefix, namespace URI

    // Gives the options and the bindings to an engine.
    void Configure(TDuplicateEngine& engine) const;
};

// Splits "PREFIX=URI" at its first "="; an empty text on success, otherwise why it is not a binding.
std::string ParseBinding(const std::string& text, std::pair<std::string, std::string>& binding);

// With check, nothing is written: ExitDuplicates when the file has duplicates.
int RunRemove(const TSelectionArgs& args, const std::string& file, const std::string& output, bool check,
              TCliStreams& io);
int RunReport(const TSelectionArgs& args, const std::string& file, TCliStreams& io);
// report --groups: a header, then one line per member of each duplicate group (group number, key, keep or remove,
// line, column, file) with tab-separated fields as EchoField escapes them; with json, one object a line instead.
int RunGroups(const TSelectionArgs& args, const std::string& file, bool json, TCliStreams& io);
// With json, one object a line: {"file":...,"duplicates":N} or {"file":...,"error":...}. With across, N is what
// batch --across removes from the file, "fromEarlier" how many of those only because an earlier file holds their
// keys, and "keptIn" which files those are, in list order: [{"file":...,"nodes":N},...].
// With groups, report --groups for each file in turn (one header first); with across, two more fields (JSON:
// "keptIn") give the file and line of the kept twin where an earlier file holds the key.
int RunScan(const TSelectionArgs& args, const std::vector<std::string>& files, bool json, TCliStreams& io,
            bool across = false, bool groups = false);

// Appends the names of a file list ("-": standard input): one a line (a CR before the line end dropped), or
// NUL-separated; empty names are skipped. False with the reason when the list cannot be read.
bool ReadFileList(const std::string& list, bool nulSeparated, TCliStreams& io, std::vector<std::string>& files,
                  std::string& error);

// A text as a JSON string, quotes included.
std::string JsonString(const std::string& text);
int RunPaths(const TSelectionArgs& args, const std::string& file, TCliStreams& io);
// With stats, each key is followed by a tab and its number of distinct values among the nodes scanned.
int RunKeys(const TSelectionArgs& args, const std::string& file, bool stats, bool best, TCliStreams& io);
