#include "Commands.h"

#include "BatchCommand.h"
#include "BatchTurn.h"
#include "CliMain.h"
#include "EchoText.h"
#include "FileIo.h"
#include "Functions.h"
#include "Messages.h"
#include "RemovalRules.h"
#include "RemoverUnit.h"
#include "RunKeys.h"
#include "ScopeGuard.h"
#include "StreamRemover.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>

namespace {

// The engine whose document is left to the process's end. Still reachable from here, so leak checkers do not count
// it as lost.
TDuplicateEngine* LeftToExit = nullptr;

// A document of millions of nodes takes a tenth of a tree run's time to free node by node; when the process ends
// with the command, the operating system takes the memory back at once. Otherwise it is freed here.
void LeaveToExit(const TCliStreams& io, std::unique_ptr<TDuplicateEngine> engine)
{
    if (io.ProcessEndsAfter && LeftToExit == nullptr)
        LeftToExit = engine.release();
}

// Stands for standard input as a file or a list, and for standard output when given to -o.
const std::string StdinName = "-";
const std::string StdinDisplayName = "(standard input)";

std::string DisplayName(const std::string& file)
{
    return file == StdinName ? StdinDisplayName : EchoName(file);
}

// A failure of a command on a file, said for a terminal.
void PrintFailure(TCliStreams& io, const TDuplicateEngine& engine, const std::string& file, const TGeneralError& e)
{
    // A selection error is worded with the prefixes the document binds, so engine must be the one
    // that loaded this file.
    if (const auto* selection = dynamic_cast<const TSelectionError*>(&e))
        io.Err << TerminalSelectionError(DisplayName(file), *selection, engine.BoundPrefixes());
    else
        io.Err << "vandrel-cli: " << DisplayName(file) << ": " << CrToLf(e.what()) << '\n';
}

// An input as the engine reads it: a regular file by its name; standard input and pipes, which cannot be read
// twice, read once into a temporary file that goes with this.
class TInput
{
public:
    // False, with the failure printed, when the input cannot be read.
    bool Open(const std::string& file, TCliStreams& io)
    {
        FName = file;
        if (file != StdinName && (IsRegularFile(file) || IsFolder(file) || !FileExists(file)))
            return true; // the engine reads it, and says what is wrong with it
        try {
            FCopy.emplace();
            FCopy->Create();
            if (file == StdinName)
                Copy(io.In, io);
            else {
                std::ifstream in(std::filesystem::path(std::u8string(file.begin(), file.end())), std::ios::binary);
                if (!in)
                    throw TGeneralError("The file cannot be opened");
                Copy(in, io);
            }
            FCopy->Close();
        } catch (const TGeneralError& e) {
            io.Err << "vandrel-cli: " << DisplayName(file) << ": " << CrToLf(e.what()) << '\n';
            return false;
        }
        return true;
    }
    // What the engine reads.
    const std::string& Path() const { return FCopy ? FCopy->Path() : FName; }

private:
    void Copy(std::istream& in, const TCliStreams& io)
    {
        std::array<char, 1 << 16> buffer{};
        while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
            io.StopIfAsked();
            FCopy->Write(buffer.data(), static_cast<std::size_t>(in.gcount()));
        }
        if (in.bad())
            throw TGeneralError("The input cannot be read");
    }

    std::string FName;
    std::optional<TTemporaryFile> FCopy;
};

// Loads an input; prints the load failure when it does not load.
bool LoadInput(TDuplicateEngine& engine, const TInput& input, const std::string& file, TCliStreams& io)
{
    const bool loaded = engine.LoadFile(input.Path());
    if (!loaded)
        io.Err << TerminalLoadError(DisplayName(file), engine.LastError, engine.LastErrorColumn, engine.LastErrorMark);
    return loaded;
}

// A command's input read and loaded with the command's settings; false, with the failure printed, when it is not.
bool OpenAndLoad(const TSelectionArgs& args, const std::string& file, TInput& input, TDuplicateEngine& engine,
                 TCliStreams& io)
{
    if (!input.Open(file, io))
        return false;
    args.Configure(engine);
    return LoadInput(engine, input, file, io);
}

// Writes bytes to standard output at once (a failed write ends the run: RunCli).
void WriteOut(TCliStreams& io, const std::string& bytes)
{
    io.Out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    io.Out.flush();
}

void PrintLines(TCliStreams& io, const std::vector<std::string>& lines)
{
    for (const auto& line : lines)
        io.Out << line << '\n';
}

// Files smaller than this are read too quickly for a progress line.
constexpr long long ProgressThreshold = 64LL << 20;
// A candidate walk shows its line once it has keyed this long: short walks never print.
constexpr auto KeyingDelay = std::chrono::seconds(2);
// The walk's line is rewritten at most this often.
constexpr auto KeyingRefresh = std::chrono::milliseconds(100);

// A progress line on standard error when it is a terminal, nothing otherwise: "NN%" of a long reading, "N of M
// candidates" of a long candidate walk.
class TProgressLine
{
public:
    TProgressLine(TCliStreams& io, std::string file) : FIo(io), FFile(std::move(file)) {}
    // Wipes the line also when an exception leaves StreamFile, so the error message does not land
    // behind a leftover percentage.
    ~TProgressLine() { Clear(); }
    // Not copyable, as a copy would wipe the line a second time from its own destructor.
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
    // As the engine's WalkProgress tells it: done is 0 when the walk starts.
    void ShowKeyed(int done, int total)
    {
        if (!FIo.ErrIsTerminal)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (done == 0)
            FStarted = now;
        if (now - FStarted < KeyingDelay || (FShown >= 0 && now - FWritten < KeyingRefresh))
            return;
        FShown = done;
        FWritten = now;
        FIo.Err << "\rvandrel-cli: keying " << FFile << ": " << done << " of " << total << " candidates" << std::flush;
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
    int FShown = -1; // the percent or the candidates on the line; -1 while it is empty
    std::chrono::steady_clock::time_point FStarted;
    std::chrono::steady_clock::time_point FWritten;
};

// Runs walk, a candidate walk of engine, with its progress line and the run's stop check; the line goes with it.
template <class TWalk>
auto WatchedWalk(TDuplicateEngine& engine, const std::string& file, TCliStreams& io, const TWalk& walk)
{
    TProgressLine line(io, DisplayName(file));
    engine.WalkProgress = [&line, &io](int done, int total) {
        line.ShowKeyed(done, total);
        return !io.Stopped();
    };
    const TScopeGuard detach([&engine] { engine.WalkProgress = nullptr; });
    return walk();
}

TStreamParams StreamParams(const TSelectionArgs& args, bool report = false)
{
    TStreamParams params{args.NodeXPath, args.NodeKeyXPath, args.CaseSensitive, args.IgnoreSpace, args.Bindings};
    params.Report = report;
    return params;
}

TRemovalSettings RemovalSettings(const TSelectionArgs& args)
{
    return {args.Reformat, args.KeepLast};
}

// With --stream, whether the expressions and settings allow it at all; prints why not and gives the exit status.
std::optional<int> StreamUsage(const TSelectionArgs& args, TCliStreams& io)
{
    if (args.Stream != TSelectionArgs::TStream::Always)
        return std::nullopt;
    const std::string why = StreamRefusal(args.NodeXPath, args.NodeKeyXPath, RemovalSettings(args));
    if (why.empty())
        return std::nullopt;
    io.Err << "vandrel-cli: --stream: " << why << "\n";
    return ExitUsage;
}

// Reads the input once while keying, by the engine's one rule for streaming or the tree; nothing when the tree
// must do the work. Prints the load failure and the empty-key warning as the tree path does; with --stream,
// throws when the document needs the tree.
std::optional<TStreamPlan> StreamFile(const TSelectionArgs& args, const TInput& input, const std::string& file,
                                      const std::string& label, TCliStreams& io, bool report = false)
{
    if (args.Stream == TSelectionArgs::TStream::Never)
        return std::nullopt;
    TProgressLine progress(io, DisplayName(file));
    std::string treeReason;
    std::optional<TStreamPlan> plan = TryStreamRemoval(input.Path(), StreamParams(args, report), RemovalSettings(args),
                                                       args.Stream == TSelectionArgs::TStream::Always, treeReason,
                                                       [&](long long done, long long total) {
                                                           progress.Show(done, total);
                                                           return !io.Stopped();
                                                       });
    progress.Clear();
    if (!plan) {
        if (args.Stream == TSelectionArgs::TStream::Always)
            throw TGeneralError("--stream: " + treeReason);
        return std::nullopt;
    }
    if (!plan->LoadError.empty()) {
        io.Err << TerminalLoadError(DisplayName(file), plan->LoadError, plan->LoadErrorColumn, plan->LoadErrorMark);
        plan->Failed = true;
        return plan;
    }
    const std::string where = label.empty() ? "" : label + ": ";
    if (const std::string warning = TDuplicateEngine::EmptyKeyWarning({plan->Candidates, plan->EmptyKeys});
        !warning.empty())
        io.Err << "vandrel-cli: warning: " << where << warning << '\n';
    return plan;
}

// Says on standard error when the candidate XPath selected nothing, or when more than one candidate had an
// empty key; label names the file where several are handled.
void ReportWalk(const TDuplicateEngine& engine, const std::string& nodeXPath, const std::string& label, TCliStreams& io)
{
    const std::string where = label.empty() ? "" : label + ": ";
    if (engine.LastWalk().Candidates == 0) {
        if (const std::string note = engine.NothingSelectedNote(nodeXPath); !note.empty())
            io.Err << "vandrel-cli: note: " << where << note << '\n';
    }
    if (const std::string warning = TDuplicateEngine::EmptyKeyWarning(engine.LastWalk()); !warning.empty())
        io.Err << "vandrel-cli: warning: " << where << warning << '\n';
}

// A message up to its source line and caret, with line ends as the terminal takes them.
std::string FirstPart(const std::string& message)
{
    return CrToLf(message.substr(0, message.find("\r\nLine: ")));
}

// What the scan found in one file: the count, or why there is none.
struct TScanResult
{
    // Empty means the scan failed, which is not the same as 0, a file without duplicates.
    std::optional<int> Count;
    // Meaningful only when Count is empty; goes into the JSON line.
    std::string Error;
};

// The scan of one file: how many candidates belong to a duplicate group, or the reason (also on standard error).
TScanResult ScanOne(TDuplicateEngine& engine, const TSelectionArgs& args, const std::string& file, TCliStreams& io)
{
    io.StopIfAsked();
    TInput input;
    if (!input.Open(file, io))
        return {std::nullopt, "the input cannot be read"};
    try {
        if (const auto plan = StreamFile(args, input, file, file, io)) {
            if (plan->Failed)
                return {std::nullopt, FirstPart(plan->LoadError)};
            return {plan->Reported, {}};
        }
    } catch (const TGeneralError& e) {
        PrintFailure(io, engine, file, e);
        const auto* selection = dynamic_cast<const TSelectionError*>(&e);
        return {std::nullopt, selection ? selection->Reason : CrToLf(e.what())};
    }
    if (!LoadInput(engine, input, file, io))
        return {std::nullopt, FirstPart(engine.LastError)};
    try {
        std::string report;
        int count = 0;
        WatchedWalk(engine, file, io,
                    [&] { engine.CollectDuplicates(args.NodeXPath, args.NodeKeyXPath, report, count); });
        ReportWalk(engine, args.NodeXPath, file, io);
        return {count, {}};
    } catch (const TGeneralError& e) {
        PrintFailure(io, engine, file, e);
        const auto* selection = dynamic_cast<const TSelectionError*>(&e);
        return {std::nullopt, selection ? selection->Reason : CrToLf(e.what())};
    }
}

// scan --across: per file, what batch --across removes from it, by the batch run's own turn without its save.
int RunScanAcross(const TSelectionArgs& args, const std::vector<std::string>& files, bool json, TCliStreams& io)
{
    TRunKeys runKeys(files.size());
    TBatchParams params = BatchParams(args, io, &runKeys);
    params.Options.KeepLast = false; // a scan counts as batch --across removes: the first candidate stays
    params.Reformat = false;
    int status = ExitSuccess;
    TDuplicateEngine engine;
    engine.WalkProgress = [&io](int, int) { return !io.Stopped(); };
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        io.StopIfAsked();
        TInput input;
        std::optional<TTurnOutcome> outcome;
        if (input.Open(file, io)) {
            outcome = CountTurn(engine, input.Path(), params, i);
            if (outcome->Result != TTurnResult::Counted)
                io.Err << "vandrel-cli: " << DisplayName(file) << ": " << FirstPart(outcome->Message) << '\n';
            if (!outcome->Note.empty())
                io.Err << "vandrel-cli: note: " << DisplayName(file) << ": " << outcome->Note << '\n';
            if (const std::string warning = TDuplicateEngine::EmptyKeyWarning(outcome->Walk); !warning.empty())
                io.Err << "vandrel-cli: warning: " << DisplayName(file) << ": " << warning << '\n';
        } else
            runKeys.Skip(i); // nothing read: the file holds no keys
        const bool counted = outcome && outcome->Result == TTurnResult::Counted;
        if (!counted)
            status = ExitFailure;
        const std::string error = !outcome ? "the input cannot be read" : FirstPart(outcome->Message);
        if (json && counted) {
            io.Out << "{\"file\":" << JsonString(file) << ",\"duplicates\":" << outcome->Removed
                   << ",\"fromEarlier\":" << outcome->FromEarlier.value_or(0) << ",\"keptIn\":[";
            const char* comma = "";
            for (const auto& [owner, count] : outcome->FromEarlierFiles) {
                io.Out << comma << "{\"file\":" << JsonString(files[owner]) << ",\"nodes\":" << count << "}";
                comma = ",";
            }
            io.Out << "]}\n";
        } else if (json)
            io.Out << "{\"file\":" << JsonString(file) << ",\"error\":" << JsonString(error) << "}\n";
        else
            io.Out << (counted ? std::to_string(outcome->Removed) : "Error") << '\t' << EchoName(file) << '\n';
        io.Out.flush();
    }
    return status;
}

bool ReadListFrom(std::istream& in, bool nulSeparated, std::vector<std::string>& files)
{
    // A last name without a terminator still counts. In NUL mode a name may contain line ends, and
    // a trailing carriage return is kept as part of it.
    for (std::string name; std::getline(in, name, nulSeparated ? '\0' : '\n');) {
        if (!nulSeparated && name.ends_with('\r'))
            name.pop_back();
        // Blank lines are skipped, so they never turn into a file with an empty name.
        if (!name.empty())
            files.push_back(std::move(name));
    }
    // The loop ends on a read error as well as at the end of input; only the latter sets eof.
    return in.eof();
}

} // namespace

// Called once per engine, before its first load. RunScan relies on the settings lasting from file
// to file.
void TSelectionArgs::Configure(TDuplicateEngine& engine) const
{
    engine.SetOptions({.CaseSensitive = CaseSensitive, .IgnoreSpace = IgnoreSpace, .KeepLast = KeepLast});
    engine.Reformat = Reformat;
    for (const auto& [prefix, uri] : Bindings)
        engine.AddNamespaceBinding(prefix, uri);
}

std::string ParseBinding(const std::string& text, std::pair<std::string, std::string>& binding)
{
    // Splits at the first equals sign, so the URI may contain more of them: "x=urn:a=b" gives x
    // and urn:a=b. "x=" is accepted with an empty URI, "=urn:a" is refused, and binding is left
    // untouched on an error.
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        return "expected PREFIX=URI, got \"" + text + "\"";
    binding = {text.substr(0, equals), text.substr(equals + 1)};
    return {};
}

int RunRemove(const TSelectionArgs& args, const std::string& file, const std::string& output, bool check,
              TCliStreams& io)
{
    if (const auto usage = StreamUsage(args, io))
        return *usage;
    TInput input;
    if (!input.Open(file, io))
        return ExitFailure;
    auto owned = std::make_unique<TDuplicateEngine>();
    TDuplicateEngine& engine = *owned;
    args.Configure(engine);
    try {
        if (auto plan = StreamFile(args, input, file, "", io)) {
            if (plan->Failed)
                return ExitFailure;
            if (check) {
                io.Err << plan->Removed << " duplicate nodes would be removed.\n";
                return plan->Removed > 0 ? ExitDuplicates : ExitSuccess;
            }
            // A stop between the pieces leaves a file output as it was: the atomic write takes its temporary back.
            if (output.empty() || output == StdinName)
                WriteStreamCut(*plan, [&io](std::string_view part) {
                    io.StopIfAsked();
                    WriteOut(io, std::string(part));
                });
            else
                WriteAtomically(output, true, [&](TOutputFile& out) {
                    WriteStreamCut(*plan, [&](std::string_view part) {
                        io.StopIfAsked();
                        out.Write(part.data(), part.size());
                    });
                    plan->File.reset(); // read in full: the output may be the input, which Windows replaces only closed
                });
            io.Err << plan->Removed << " duplicate nodes removed.\n";
            return ExitSuccess;
        }
    } catch (const TGeneralError& e) {
        PrintFailure(io, engine, file, e);
        return ExitFailure;
    }
    if (!LoadInput(engine, input, file, io))
        return ExitFailure;
    const TScopeGuard leave([&] { LeaveToExit(io, std::move(owned)); });
    int removed = 0;
    try {
        removed =
            WatchedWalk(engine, file, io, [&] { return engine.RemoveDuplicates(args.NodeXPath, args.NodeKeyXPath); });
        ReportWalk(engine, args.NodeXPath, "", io);
        if (check) {
            io.Err << removed << " duplicate nodes would be removed.\n";
            return removed > 0 ? ExitDuplicates : ExitSuccess;
        }
        io.StopIfAsked(); // the save, once begun, runs to its end
        if (output.empty() || output == StdinName)
            WriteOut(io, engine.SaveToString());
        else
            engine.SaveToFile(output); // atomic: the input, if named, was read in full by the load
    } catch (const TGeneralError& e) {
        PrintFailure(io, engine, file, e);
        return ExitFailure;
    }
    if (const std::string reason = engine.ReformatReason(); !args.Reformat && !reason.empty())
        io.Err << "vandrel-cli: note: the output is re-serialised, not cut from the source: " << reason << "\n";
    io.Err << removed << " duplicate nodes removed.\n";
    return ExitSuccess;
}

int RunReport(const TSelectionArgs& args, const std::string& file, TCliStreams& io)
{
    // Which candidate a removal keeps changes nothing in the report.
    TSelectionArgs reading = args;
    reading.KeepLast = false;
    if (const auto usage = StreamUsage(reading, io))
        return *usage;
    TInput input;
    if (!input.Open(file, io))
        return ExitFailure;
    TDuplicateEngine engine;
    args.Configure(engine);
    int count = 0;
    try {
        if (const auto plan = StreamFile(reading, input, file, "", io, true)) {
            if (plan->Failed)
                return ExitFailure;
            count = plan->Reported;
            io.StopIfAsked();
            // Written as it is read again: what went out before a stop stays there, as a streamed removal's does.
            TProgressLine progress(io, DisplayName(file));
            char last = '\n';
            WriteStreamReport(
                input.Path(), *plan, StreamParams(reading, true),
                [&](std::string_view part) {
                    io.StopIfAsked();
                    if (!part.empty())
                        last = part.back();
                    WriteOut(io, std::string(part));
                },
                [&](long long done, long long total) {
                    progress.Show(done, total);
                    return !io.Stopped();
                });
            progress.Clear();
            if (last != '\n')
                WriteOut(io, "\n");
            io.Err << count << " duplicate nodes found.\n";
            return ExitSuccess;
        }
    } catch (const TGeneralError& e) {
        PrintFailure(io, engine, file, e);
        return ExitFailure;
    }
    if (!LoadInput(engine, input, file, io))
        return ExitFailure;
    try {
        std::string report;
        WatchedWalk(engine, file, io,
                    [&] { engine.CollectDuplicates(args.NodeXPath, args.NodeKeyXPath, report, count); });
        ReportWalk(engine, args.NodeXPath, "", io);
        io.StopIfAsked();
        if (count > 0)
            WriteOut(io, report.ends_with('\n') ? report : report + '\n');
    } catch (const TGeneralError& e) {
        PrintFailure(io, engine, file, e);
        return ExitFailure;
    }
    io.Err << count << " duplicate nodes found.\n";
    return ExitSuccess;
}

constexpr const char* GroupsHeader = "group\tkey\taction\tline\tcolumn\tfile";

// The lines of report --groups for one file; with across (the run's files, in list order), two more fields say where
// the kept twin is when an earlier file holds the key. Returns how many members it printed.
int PrintGroups(TCliStreams& io, const std::vector<TDuplicateGroup>& groups, const std::string& file, bool json,
                const std::vector<std::string>* across)
{
    const std::string fileField = json ? JsonString(file) : EchoField(file);
    int count = 0;
    for (size_t number = 1; number <= groups.size(); ++number) {
        io.StopIfAsked();
        const TDuplicateGroup& group = groups[number - 1];
        const std::string key = json ? JsonString(group.Key) : EchoField(group.Key);
        std::string keptIn;
        if (across != nullptr && group.KeptIn) {
            const std::string& twinFile = (*across)[group.KeptIn->File];
            keptIn = json ? ",\"keptIn\":{\"file\":" + JsonString(twinFile) +
                                ",\"line\":" + std::to_string(group.KeptIn->Line) + "}"
                          : "\t" + EchoField(twinFile) + "\t" + std::to_string(group.KeptIn->Line);
        } else if (across != nullptr)
            keptIn = json ? ",\"keptIn\":null" : "\t\t";
        for (const TGroupMember& member : group.Members) {
            const char* action = member.Keep ? "keep" : "remove";
            if (json)
                io.Out << "{\"group\":" << number << ",\"key\":" << key << ",\"action\":\"" << action
                       << "\",\"line\":" << member.Line << ",\"column\":" << member.Column << ",\"file\":" << fileField
                       << keptIn << "}\n";
            else
                io.Out << number << '\t' << key << '\t' << action << '\t' << member.Line << '\t' << member.Column
                       << '\t' << fileField << keptIn << '\n';
        }
        count += static_cast<int>(group.Members.size());
    }
    return count;
}

int RunGroups(const TSelectionArgs& args, const std::string& file, bool json, TCliStreams& io)
{
    TInput input;
    TDuplicateEngine engine;
    if (!OpenAndLoad(args, file, input, engine, io))
        return ExitFailure;
    std::vector<TDuplicateGroup> groups;
    try {
        groups =
            WatchedWalk(engine, file, io, [&] { return engine.DuplicateGroups(args.NodeXPath, args.NodeKeyXPath); });
        ReportWalk(engine, args.NodeXPath, "", io);
    } catch (const TGeneralError& e) {
        PrintFailure(io, engine, file, e);
        return ExitFailure;
    }
    if (!json)
        io.Out << GroupsHeader << '\n';
    const int count = PrintGroups(io, groups, file, json, nullptr);
    io.Out.flush();
    io.Err << count << " duplicate nodes found.\n";
    return ExitSuccess;
}

// scan --groups: report --groups for each file in turn; with across, judged as batch --across judges them, the
// groups of keys an earlier file holds saying where their kept twins are.
int RunScanGroups(const TSelectionArgs& args, const std::vector<std::string>& files, bool json, TCliStreams& io,
                  bool across)
{
    TRunKeys runKeys(files.size(), true);
    if (!json)
        io.Out << GroupsHeader << (across ? "\tkeptfile\tkeptline" : "") << '\n';
    int status = ExitSuccess;
    int count = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        io.StopIfAsked();
        TInput input;
        TDuplicateEngine engine;
        TAcrossTurn turn(runKeys, i); // a file that fails holds no keys
        if (!OpenAndLoad(args, files[i], input, engine, io)) {
            status = ExitFailure;
            continue;
        }
        std::vector<TDuplicateGroup> groups;
        try {
            groups = WatchedWalk(engine, files[i], io, [&] {
                return across ? engine.DuplicateGroups(args.NodeXPath, args.NodeKeyXPath, turn)
                              : engine.DuplicateGroups(args.NodeXPath, args.NodeKeyXPath);
            });
            ReportWalk(engine, args.NodeXPath, "", io);
        } catch (const TGeneralError& e) {
            PrintFailure(io, engine, files[i], e);
            status = ExitFailure;
            continue;
        }
        turn.Commit();
        count += PrintGroups(io, groups, files[i], json, across ? &files : nullptr);
        io.Out.flush();
    }
    io.Err << count << " duplicate nodes found.\n";
    return status;
}

int RunScan(const TSelectionArgs& args, const std::vector<std::string>& files, bool json, TCliStreams& io, bool across,
            bool groups)
{
    if (const auto usage = StreamUsage(args, io))
        return *usage;
    if (groups)
        return RunScanGroups(args, files, json, io, across);
    if (across)
        return RunScanAcross(args, files, json, io);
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
            io.Out << (result.Count ? std::to_string(*result.Count) : "Error") << '\t' << EchoName(file) << '\n';
        io.Out.flush();
    }
    return status;
}

bool ReadFileList(const std::string& list, bool nulSeparated, TCliStreams& io, std::vector<std::string>& files,
                  std::string& error)
{
    // The comma expression sets error and yields false, and it runs only when the reading failed.
    // Names read before the failure stay in files, so the caller has to drop them, as ListedFiles
    // does.
    if (list == StdinName)
        return ReadListFrom(io.In, nulSeparated, files) || (error = "cannot read standard input", false);
    // Binary mode passes the bytes on unchanged; ReadListFrom removes the carriage returns itself.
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
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        char32_t code = 0;
        const std::size_t length = byte < 0x80 ? 1 : Utf8SequenceAt(text, at, code);
        if (length == 0)
            json += "\\ufffd"; // JSON is UTF-8: a byte that is not (a file's name) shows as the replacement character
        else if (length > 1) {
            json.append(text, at, length);
            at += length - 1;
        } else if (c == '"' || c == '\\')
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
    TInput input;
    TDuplicateEngine engine;
    if (!OpenAndLoad(args, file, input, engine, io))
        return ExitFailure;
    std::vector<std::string> paths;
    engine.ListElementPaths(paths);
    PrintLines(io, paths);
    return ExitSuccess;
}

int RunKeys(const TSelectionArgs& args, const std::string& file, bool stats, bool best, TCliStreams& io)
{
    TInput input;
    TDuplicateEngine engine;
    if (!OpenAndLoad(args, file, input, engine, io))
        return ExitFailure;
    std::vector<TKeySuggestion> suggestions = engine.SuggestKeys(args.NodeXPath, stats || best);
    if (best) {
        const int chosen = TDuplicateEngine::IdentifyingKey(suggestions);
        suggestions = chosen < 0 ? std::vector<TKeySuggestion>{}
                                 : std::vector<TKeySuggestion>{suggestions[static_cast<size_t>(chosen)]};
    }
    for (const auto& suggestion : suggestions) {
        io.Out << suggestion.Key;
        if (stats)
            io.Out << '\t' << (suggestion.DistinctValues < 0 ? "?" : std::to_string(suggestion.DistinctValues));
        io.Out << '\n';
    }
    return ExitSuccess;
}
