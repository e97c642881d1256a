#include "Commands.h"

#include "CliMain.h"
#include "Functions.h"
#include "RemoverUnit.h"

#include <array>
#include <istream>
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

void PrintError(TCliStreams& io, const std::string& message)
{
    io.Err << CrToLf(message) << '\n';
}

// Loads a file, or all of standard input for "-"; prints the load failure when it does not load.
bool LoadInput(TDuplicateEngine& engine, const std::string& file, TCliStreams& io)
{
    const bool loaded =
        file == StdinName ? engine.LoadFromMemory(ReadAll(io.In), StdinDisplayName) : engine.LoadFile(file);
    if (!loaded)
        PrintError(io, FormatLoadError(engine.LastError, file == StdinName ? StdinDisplayName : file));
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

// The scan's cell for one file: the decimal count, or "Error" with the reason on standard error.
std::string ScanOne(TDuplicateEngine& engine, const TSelectionArgs& args, const std::string& file, TCliStreams& io)
{
    if (!LoadInput(engine, file, io))
        return "Error";
    try {
        std::string report;
        int count = 0;
        engine.CollectDuplicates(args.NodeXPath, args.NodeKeyXPath, report, count);
        return std::to_string(count);
    } catch (const TGeneralError& e) {
        PrintError(io, "File: " + file + "\n" + e.what());
        return "Error";
    }
}

} // namespace

void TSelectionArgs::Configure(TDuplicateEngine& engine) const
{
    engine.SetOptions({.CaseSensitive = CaseSensitive, .IgnoreSpace = IgnoreSpace});
    engine.Reformat = Reformat;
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

int RunRemove(const TSelectionArgs& args, const std::string& file, const std::string& output, TCliStreams& io)
{
    TDuplicateEngine engine;
    args.Configure(engine);
    if (!LoadInput(engine, file, io))
        return ExitFailure;
    int removed = 0;
    try {
        removed = engine.RemoveDuplicates(args.NodeXPath, args.NodeKeyXPath);
        if (output.empty() || output == StdinName)
            WriteOut(io, engine.SaveToString());
        else
            engine.SaveToFile(output); // atomic: the input, if named, was read in full by the load
    } catch (const TGeneralError& e) {
        PrintError(io, e.what());
        return ExitFailure;
    }
    if (const std::string reason = engine.ReformatReason(); !args.Reformat && !reason.empty())
        io.Err << "vandrel-cli: note: the output is re-serialised, not cut from the source: " << reason << "\n";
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
        if (count > 0)
            WriteOut(io, report.ends_with('\n') ? report : report + '\n');
    } catch (const TGeneralError& e) {
        PrintError(io, e.what());
        return ExitFailure;
    }
    io.Err << count << " duplicate nodes found.\n";
    return ExitSuccess;
}

int RunScan(const TSelectionArgs& args, const std::vector<std::string>& files, TCliStreams& io)
{
    TDuplicateEngine engine;
    args.Configure(engine);
    int status = ExitSuccess;
    for (const auto& file : files) {
        const std::string cell = ScanOne(engine, args, file, io);
        if (cell == "Error")
            status = ExitFailure;
        io.Out << cell << '\t' << file << '\n' << std::flush;
    }
    return status;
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

int RunKeys(const TSelectionArgs& args, const std::string& file, TCliStreams& io)
{
    TDuplicateEngine engine;
    args.Configure(engine);
    if (!LoadInput(engine, file, io))
        return ExitFailure;
    std::vector<std::string> keys;
    engine.ListKeyCandidates(args.NodeXPath, keys);
    PrintLines(io, keys);
    return ExitSuccess;
}
