// The commands of vandrel-cli, each on parsed arguments; they return an exit status.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

class TDuplicateEngine;

// The streams a command talks to.
struct TCliStreams
{
    std::istream& In;
    std::ostream& Out;
    std::ostream& Err;
    bool ErrIsTerminal = false; // progress lines are shown only then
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
    std::vector<std::pair<std::string, std::string>> Bindings; // prefix, namespace URI

    // Gives the options and the bindings to an engine.
    void Configure(TDuplicateEngine& engine) const;
};

// Splits "PREFIX=URI" at its first "="; an empty text on success, otherwise why it is not a binding.
std::string ParseBinding(const std::string& text, std::pair<std::string, std::string>& binding);

int RunRemove(const TSelectionArgs& args, const std::string& file, const std::string& output, TCliStreams& io);
int RunReport(const TSelectionArgs& args, const std::string& file, TCliStreams& io);
int RunScan(const TSelectionArgs& args, const std::vector<std::string>& files, TCliStreams& io);
int RunPaths(const TSelectionArgs& args, const std::string& file, TCliStreams& io);
int RunKeys(const TSelectionArgs& args, const std::string& file, TCliStreams& io);
