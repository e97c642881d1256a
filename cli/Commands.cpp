#include "Commands.h"

#include "CliMain.h"
#include "Functions.h"
#include "Messages.h"
#include "RemoverUnit.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <istream>
#include <optional>
#include <ostream>

namespace {

const std::string StdinName = "-";
const std::string StdinDisplayName = "(standard input)";

std::string ReadAll(std::istream& in)
{
    std::string bytes;
    std::array<char, 1 << 16> buffer{};
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0)
        bytes.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::string DisplayName(const std::string& file)
{
    return file == StdinName ? StdinDisplayName : file;
}

// A failure of a command on a file, said for a terminal.
void PrintFailure(TCliStreams& io, const TDuplicateEngine& engine, const std::string& file, const TGeneralError& e)
{
    if (const auto* selection = dynamic_cast<const TSelectionError*>(&e))
        io.Err << TerminalSelectionError(DisplayName(file), *selection, engine.BoundPrefixes());
    else
        io.Err << "vandrel-cli: " << DisplayName(file) << ": " << CrToLf(e.what()) << '\n';
}

// Loads a file, or all of standard input for "-"; prints the load failure when it does not load.
bool LoadInput(TDuplicateEngine& engine, const std::string& file, TCliStreams& io)
{
    const bool loaded =
        file == StdinName ? engine.LoadFromMemory(ReadAll(io.In), StdinDisplayName) : engine.LoadFile(file);
    if (!loaded)
        io.Err << TerminalLoadError(DisplayName(file), engine.LastError);
    return loaded;
}

// Writes bytes to standard output; throws TGeneralError when the stream refuses them.
void WriteOut(TCliStreams& io, const std::string& bytes)
{
    io.Out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    io.Out.flush();
    if (!io.Out)
        throw TGeneralError("Cannot write to standard output.");
}

void PrintLines(TCliStreams& io, const std::vector<std::string>& lines)
{
    for (const auto& line : lines)
        io.Out << line << '\n';
}

// Says on standard error when the candidate XPath selected nothing, or when more than one candidate had an
// empty key; label names the file where several are handled.
void ReportWalk(const TDuplicateEngine& engine, const std::string& nodeXPath, const std::string& label, TCliStreams& io)
{
    const std::string where = label.empty() ? "" : label + ": ";
    if (engine.LastWalk().Candidates == 0) {
        if (const std::string note = engine.NothingSelectedNote(nodeXPath); !note.empty())
            io.Err << "note: " << where << note << '\n';
    }
    if (const std::string warning = TDuplicateEngine::EmptyKeyWarning(engine.LastWalk()); !warning.empty())
        io.Err << "warning: " << where << warning << '\n';
}

// What the scan found in one file: the count, or why there is none.
struct TScanResult
{
    std::optional<int> Count;
    std::string Error;
};

// The scan of one file: how many candidates belong to a duplicate group, or the reason (also on standard error).
TScanResult ScanOne(TDuplicateEngine& engine, const TSelectionArgs& args, const std::string& file, TCliStreams& io)
{
    if (!LoadInput(engine, file, io))
        return {std::nullopt, CrToLf(engine.LastError.substr(0, engine.LastError.find("\r\nLine: ")))};
    try {
        std::string report;
        int count = 0;
        engine.CollectDuplicates(args.NodeXPath, args.NodeKeyXPath, report, count);
        ReportWalk(engine, args.NodeXPath, file, io);
        return {count, {}};
    } catch (const TGeneralError& e) {
        PrintFailure(io, engine, file, e);
        const auto* selection = dynamic_cast<const TSelectionError*>(&e);
        return {std::nullopt, selection ? selection->Reason : CrToLf(e.what())};
    }
}

bool ReadListFrom(std::istream& in, bool nulSeparated, std::vector<std::string>& files)
{
    for (std::string name; std::getline(in, name, nulSeparated ? '\0' : '\n');) {
        if (!nulSeparated && name.ends_with('\r'))
            name.pop_back();
        if (!name.empty())
            files.push_back(std::move(name));
    }
    return in.eof();
}

} // namespace

void TSelectionArgs::Configure(TDuplicateEngine& engine) const
{
    engine.SetOptions({.CaseSensitive = CaseSensitive, .IgnoreSpace = IgnoreSpace, .KeepLast = KeepLast});
    for (const auto& [prefix, uri] : Bindings)
        engine.AddNamespaceBinding(prefix, uri);
}

std::string ParseBinding(const std::string& text, std::pair<std::string, std::string>& binding)
{
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        return "expected PREFIX=URI, got \"" + text + "\"";
    binding = {text.substr(0, equals), text.substr(equals + 1)};
    return {};
}

int RunRemove(const TSelectionArgs& args, const std::string& file, const std::string& output, bool check,
              TCliStreams& io)
{
    TDuplicateEngine engine;
    args.Configure(engine);
    if (!LoadInput(engine, file, io))
        return ExitFailure;
    int removed = 0;
    try {
        removed = engine.RemoveDuplicates(args.NodeXPath, args.NodeKeyXPath);
        ReportWalk(engine, args.NodeXPath, "", io);
        if (check) {
            io.Err << removed << " duplicate nodes would be removed.\n";
            return removed > 0 ? ExitDuplicates : ExitSuccess;
        }
        if (output.empty() || output == StdinName)
            WriteOut(io, engine.SaveToString());
        else
            engine.SaveToFile(output); // atomic: the input, if named, was read in full by the load
    } catch (const TGeneralError& e) {
        PrintFailure(io, engine, file, e);
        return ExitFailure;
    }
    io.Err << removed << " duplicate nodes removed.\n";
    return ExitSuccess;
}

int RunReport(const TSelectionArgs& args, const std::string& file, TCliStreams& io)
{
    TDuplicateEngine engine;
    args.Configure(engine);
    if (!LoadInput(engine, file, io))
        return ExitFailure;
    int count = 0;
    try {
        std::string report;
        engine.CollectDuplicates(args.NodeXPath, args.NodeKeyXPath, report, count);
        ReportWalk(engine, args.NodeXPath, "", io);
        if (count > 0)
            WriteOut(io, report.ends_with('\n') ? report : report + '\n');
    } catch (const TGeneralError& e) {
        PrintFailure(io, engine, file, e);
        return ExitFailure;
    }
    io.Err << count << " duplicate nodes found.\n";
    return ExitSuccess;
}

int RunScan(const TSelectionArgs& args, const std::vector<std::string>& files, bool json, TCliStreams& io)
{
    TDuplicateEngine engine;
    args.Configure(engine);
    int status = ExitSuccess;
    for (const auto& file : files) {
        const TScanResult result = ScanOne(engine, args, file, io);
        if (!result.Count)
            status = ExitFailure;
        if (json)
            io.Out << "{\"file\":" << JsonString(file)
                   << (result.Count ? ",\"duplicates\":" + std::to_string(*result.Count)
                                    : ",\"error\":" + JsonString(result.Error))
                   << "}\n";
        else
            io.Out << (result.Count ? std::to_string(*result.Count) : "Error") << '\t' << file << '\n';
        io.Out.flush();
    }
    return status;
}

bool ReadFileList(const std::string& list, bool nulSeparated, TCliStreams& io, std::vector<std::string>& files,
                  std::string& error)
{
    if (list == StdinName)
        return ReadListFrom(io.In, nulSeparated, files) || (error = "cannot read standard input", false);
    std::ifstream in(list, std::ios::binary);
    if (!in) {
        error = "cannot open the file list";
        return false;
    }
    return ReadListFrom(in, nulSeparated, files) || (error = "cannot read the file list", false);
}

std::string JsonString(const std::string& text)
{
    std::string json = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            json += std::string("\\") + c;
        else if (c == '\n')
            json += "\\n";
        else if (c == '\t')
            json += "\\t";
        else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json += escaped;
        } else
            json += c;
    }
    return json + "\"";
}

int RunPaths(const TSelectionArgs& args, const std::string& file, TCliStreams& io)
{
    TDuplicateEngine engine;
    args.Configure(engine);
    if (!LoadInput(engine, file, io))
        return ExitFailure;
    std::vector<std::string> paths;
    engine.ListElementPaths(paths);
    PrintLines(io, paths);
    return ExitSuccess;
}

int RunKeys(const TSelectionArgs& args, const std::string& file, bool stats, TCliStreams& io)
{
    TDuplicateEngine engine;
    args.Configure(engine);
    if (!LoadInput(engine, file, io))
        return ExitFailure;
    for (const auto& suggestion : engine.SuggestKeys(args.NodeXPath, stats)) {
        io.Out << suggestion.Key;
        if (stats)
            io.Out << '\t' << (suggestion.DistinctValues < 0 ? "?" : std::to_string(suggestion.DistinctValues));
        io.Out << '\n';
    }
    return ExitSuccess;
}
