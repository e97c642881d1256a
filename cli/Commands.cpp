#include "Commands.h"

#include "CliMain.h"
#include "FileIo.h"
#include "Functions.h"
#include "RemoverUnit.h"
#include "StreamRemover.h"

#include <array>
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

// Files smaller than this are read too quickly for a progress line.
constexpr long long ProgressThreshold = 64LL << 20;

// "NN%" of a long reading on standard error when it is a terminal; nothing otherwise.
class TProgressLine
{
public:
    TProgressLine(TCliStreams& io, std::string file) : FIo(io), FFile(std::move(file)) {}
    ~TProgressLine() { Clear(); }
    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;

    void Show(long long done, long long total)
    {
        if (!FIo.ErrIsTerminal || total < ProgressThreshold)
            return;
        const int percent = static_cast<int>(done * 100 / total);
        if (percent == FShown)
            return;
        FShown = percent;
        FIo.Err << "\rvandrel-cli: reading " << FFile << ": " << percent << "%" << std::flush;
    }
    void Clear()
    {
        if (FShown >= 0)
            FIo.Err << "\r\033[K" << std::flush;
        FShown = -1;
    }

private:
    TCliStreams& FIo;
    std::string FFile;
    int FShown = -1;
};

TStreamParams StreamParams(const TSelectionArgs& args)
{
    return {args.NodeXPath, args.NodeKeyXPath, args.CaseSensitive, args.IgnoreSpace, args.Bindings};
}

// Whether the command line may stream at all; prints why not and gives the exit status when --stream insists.
std::optional<int> StreamUsage(const TSelectionArgs& args, const std::string& file, TCliStreams& io)
{
    if (args.Stream != TSelectionArgs::TStream::Always)
        return std::nullopt;
    std::string why = StreamBlocker(args.NodeXPath, args.NodeKeyXPath);
    if (why.empty() && file == StdinName)
        why = "standard input is read whole";
    if (why.empty() && args.Reformat)
        why = "--reformat writes the whole tree";
    if (why.empty())
        return std::nullopt;
    io.Err << "vandrel-cli: --stream: " << why << "\n";
    return ExitUsage;
}

bool MayStream(const TSelectionArgs& args, const std::string& file)
{
    return args.Stream != TSelectionArgs::TStream::Never && file != StdinName && !args.Reformat &&
           StreamBlocker(args.NodeXPath, args.NodeKeyXPath).empty();
}

// Reads the file once while keying; nothing when the document needs the tree (a note when --stream insisted).
std::optional<TStreamPlan> StreamFile(const TSelectionArgs& args, const std::string& file, TCliStreams& io)
{
    TProgressLine progress(io, file);
    TStreamPlan plan = PlanStreamRemoval(file, StreamParams(args),
                                         [&](long long done, long long total) { progress.Show(done, total); });
    progress.Clear();
    if (!plan.Streamed && plan.LoadError.empty()) {
        if (args.Stream == TSelectionArgs::TStream::Always)
            throw TGeneralError("--stream: " + plan.Reason);
        return std::nullopt;
    }
    return plan;
}

// The scan's cell for one file: the decimal count, or "Error" with the reason on standard error.
std::string ScanOne(TDuplicateEngine& engine, const TSelectionArgs& args, const std::string& file, TCliStreams& io)
{
    if (MayStream(args, file)) {
        try {
            if (const auto plan = StreamFile(args, file, io)) {
                if (!plan->LoadError.empty()) {
                    PrintError(io, FormatLoadError(plan->LoadError, file));
                    return "Error";
                }
                return std::to_string(plan->Reported);
            }
        } catch (const TGeneralError& e) {
            PrintError(io, "File: " + file + "\n" + e.what());
            return "Error";
        }
    }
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
    if (const auto usage = StreamUsage(args, file, io))
        return *usage;
    if (MayStream(args, file)) {
        try {
            if (const auto plan = StreamFile(args, file, io)) {
                if (!plan->LoadError.empty()) {
                    PrintError(io, FormatLoadError(plan->LoadError, file));
                    return ExitFailure;
                }
                if (output.empty() || output == StdinName)
                    WriteStreamCut(file, *plan, [&io](std::string_view part) { WriteOut(io, std::string(part)); });
                else
                    WriteAtomically(output, true, [&](TOutputFile& out) {
                        WriteStreamCut(file, *plan,
                                       [&out](std::string_view part) { out.Write(part.data(), part.size()); });
                    });
                io.Err << plan->Removed << " duplicate nodes removed.\n";
                return ExitSuccess;
            }
        } catch (const TGeneralError& e) {
            PrintError(io, e.what());
            return ExitFailure;
        }
    }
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
    if (const auto usage = StreamUsage(args, "", io))
        return *usage;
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
