#include "CliMain.h"

#include "BatchCommand.h"
#include "Commands.h"
#include "FileIo.h"
#include "Functions.h"
#include "Messages.h"
#include "OutputBuffer.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <functional>
#include <ios>
#include <optional>
#include <ostream>

namespace {

// Set by main: the process ends with its one command (TCliStreams::ProcessEndsAfter).
bool ProcessEndsWithCommand = false;

// Everything the command line can say, filled by the parser.
struct TCliArgs
{
    TSelectionArgs Selection;
    std::vector<std::string> Namespaces;
    std::vector<std::string> Files;
    std::string File;
    std::string Output;
    std::string Folder;
    std::string Keep = "first";
    bool Check = false;
    bool Stats = false;
    bool Best = false;
    bool Json = false;
    bool Groups = false;
    std::string FilesFrom;
    bool NulSeparated = false;
    int Jobs = 1;
    bool Across = false;
};

// The upper end, itself allowed, of what JobsValidator accepts: 256 passes, 257 is a usage error.
constexpr int MaxJobs = 256;

// CLI11 takes an empty string from a validator as valid and anything else as the error text, the
// same convention as ParseBinding. The pair split here is thrown away; CollectBindings splits the
// text again to keep it.
const CLI::Validator BindingValidator(
    [](std::string& text) {
        std::pair<std::string, std::string> binding;
        return ParseBinding(text, binding);
    },
    "", "binding");

// Validators without a description, so the help shows only the option's type name.
const CLI::Validator FolderValidator(
    [](std::string& text) { return IsFolder(text) ? std::string() : "not an existing folder: " + text; }, "", "folder");

const CLI::Validator JobsValidator(
    [](std::string& text) {
        int jobs = 0;
        // The range is tested only when the conversion worked, so text that is no number is
        // refused just like 0 or 257.
        const bool valid = CLI::detail::lexical_cast(text, jobs) && jobs >= 1 && jobs <= MaxJobs;
        return valid ? std::string() : "expected a number from 1 to " + std::to_string(MaxJobs) + ", got " + text;
    },
    "", "jobs");

const CLI::Validator KeepValidator(
    [](std::string& text) {
        // The match is exact, so "Last" is refused. CollectBindings relies on this when it treats
        // whatever is not "last" as "first".
        return text == "first" || text == "last" ? std::string() : "expected first or last, got " + text;
    },
    "", "keep");

void AddNamespaceOption(CLI::App& command, TCliArgs& args)
{
    // Without allow_extra_args(false) a vector option would go on taking the words after it, and
    // in "-N x=urn:a in.xml" the file name would be checked as a binding. Each further binding
    // needs its own -N.
    command.add_option("-N,--ns", args.Namespaces, "Bind a namespace prefix for the XPaths (repeatable)")
        ->type_name("PREFIX=URI")
        ->allow_extra_args(false)
        ->check(BindingValidator);
}

// The options of the duplicate commands: -n, -k, -c, -t and -N. remove and batch need -k: the candidate's own
// text as key (".") wipes out elements that carry only attributes, so it must be asked for.
void AddSelectionOptions(CLI::App& command, TCliArgs& args, bool keyRequired)
{
    command.add_option("-n,--nodes", args.Selection.NodeXPath, "XPath of the candidate nodes, from the root element")
        ->type_name("XPATH")
        ->required();
    auto* key = command.add_option(
        "-k,--key", args.Selection.NodeKeyXPath,
        keyRequired ? "XPath of each candidate's key (\".\": its own text, \"v:node(.)\": the whole node)"
                    : "XPath of each candidate's key (default: \".\", its own text)");
    key->type_name("XPATH");
    if (keyRequired)
        key->required();
    command.add_flag("-c,--case-sensitive", args.Selection.CaseSensitive,
                     "Compare keys with case distinguished (default: case ignored)");
    command.add_flag("-t,--trim", args.Selection.IgnoreSpace, "Trim white space around keys (default: off)");
    AddNamespaceOption(command, args);
}

// --stream and --no-stream, for the commands that can read while removing; the last one given counts.
void AddStreamFlags(
    CLI::App& command, TCliArgs& args,
    const char* streamHelp = "Read the file once while removing (fails when the XPaths need the whole tree)")
{
    command.add_flag_callback(
        "--stream", [&args] { args.Selection.Stream = TSelectionArgs::TStream::Always; }, streamHelp);
    command.add_flag_callback(
        "--no-stream", [&args] { args.Selection.Stream = TSelectionArgs::TStream::Never; },
        "Build the whole tree (default: read once whenever the XPaths allow it)");
}

// --reformat, for the commands that write documents.
void AddReformatFlag(CLI::App& command, TCliArgs& args)
{
    command.add_flag("--reformat", args.Selection.Reformat,
                     "Write the document re-indented instead of cutting the nodes out of the source");
}

// --keep first|last, for the commands that remove.
void AddKeepOption(CLI::App& command, TCliArgs& args)
{
    // capture_default_str puts the current value of Keep into the help, so the initializer in
    // TCliArgs is the one place that sets the default.
    command.add_option("--keep", args.Keep, "Which candidate of each key stays")
        ->type_name("first|last")
        ->capture_default_str()
        ->check(KeepValidator);
}

// --across, for the commands that take many files: duplicates between the files count too.
void AddAcrossFlag(CLI::App& command, TCliArgs& args, const std::string& description)
{
    command.add_flag("--across", args.Across, description);
}

// FILE..., --files-from and -0, for the commands that take many files.
void AddFileListOptions(CLI::App& command, TCliArgs& args)
{
    command
        .add_option("--files-from", args.FilesFrom,
                    "Read more file names from LIST (\"-\": standard input), one a line")
        ->type_name("LIST");
    command.add_flag("-0,--null", args.NulSeparated, "The names in LIST end with NUL, not a line end (default: off)");
    // Not marked required, because the names may come from LIST alone; ListedFiles refuses an
    // empty result after parsing.
    command.add_option("FILE", args.Files, "XML files (at least one here or in LIST)")->type_name("");
}

// The files named on the command line, then those of --files-from; nothing (after saying why) when there are none
// or the list cannot be read.
std::optional<std::vector<std::string>> ListedFiles(const TCliArgs& args, TCliStreams& io)
{
    // A copy, because ReadFileList appends to the vector it is given and args is const.
    std::vector<std::string> files = args.Files;
    if (!args.FilesFrom.empty()) {
        std::string error;
        // A list that breaks off halfway gives no files at all, so a command never runs on part of
        // it.
        if (!ReadFileList(args.FilesFrom, args.NulSeparated, io, files, error)) {
            io.Err << "vandrel-cli: " << args.FilesFrom << ": " << error << '\n';
            return std::nullopt;
        }
    }
    // Also reached when LIST could be read but held nothing except blank lines.
    if (files.empty()) {
        io.Err << "vandrel-cli: no files: name them or give --files-from\n";
        return std::nullopt;
    }
    return files;
}

// One subcommand and what runs it once the line is parsed.
struct TCommand
{
    // Owned by the CLI::App given to AddCommands, so a TCommand must not be used after that object
    // is gone.
    CLI::App* App;
    std::function<int(TCliStreams&)> Run;
};

std::vector<TCommand> AddCommands(CLI::App& app, TCliArgs& args)
{
    auto& a = args;
    std::vector<TCommand> commands;

    auto* remove = app.add_subcommand("remove", "Remove every duplicate but the first and write the document");
    AddSelectionOptions(*remove, a, true);
    AddKeepOption(*remove, a);
    remove->add_option("-o,--output", a.Output, "Write here instead of standard output (may name FILE itself)")
        ->type_name("OUT");
    AddReformatFlag(*remove, a);
    AddStreamFlags(*remove, a);
    remove->add_flag("--check", a.Check, "Write nothing; exit 3 when the file has duplicates, 0 when not");
    remove->add_option("FILE", a.File, "XML file (\"-\": standard input)")->type_name("")->required();
    commands.push_back(
        {remove, [&a](TCliStreams& io) { return RunRemove(a.Selection, a.File, a.Output, a.Check, io); }});

    auto* report = app.add_subcommand("report", "Print the duplicate report document");
    AddSelectionOptions(*report, a, false);
    auto* groups = report->add_flag("--groups", a.Groups,
                                    "Print a line per member of each duplicate group instead (default: off)");
    report->add_flag("--json", a.Json, "With --groups, one JSON object a line (default: off)")->needs(groups);
    AddKeepOption(*report, a);
    AddStreamFlags(*report, a, "Read the file while reporting, not the tree (fails when the XPaths need the tree)");
    report->add_option("FILE", a.File, "XML file (\"-\": standard input)")->type_name("")->required();
    commands.push_back({report, [&a](TCliStreams& io) {
                            return a.Groups ? RunGroups(a.Selection, a.File, a.Json, io)
                                            : RunReport(a.Selection, a.File, io);
                        }});

    auto* scan = app.add_subcommand("scan", "Print, per file, how many nodes belong to a duplicate group");
    AddSelectionOptions(*scan, a, false);
    scan->add_flag("--json", a.Json, "Print one JSON object a line instead of count, tab, file (default: off)");
    AddAcrossFlag(*scan, a, "Count what batch --across would remove from each file (default: off)");
    scan->add_flag("--groups", a.Groups,
                   "Print report --groups' lines per file; with --across, where kept twins are (default: off)");
    AddStreamFlags(*scan, a);
    AddFileListOptions(*scan, a);
    commands.push_back({scan, [&a](TCliStreams& io) {
                            const auto files = ListedFiles(a, io);
                            return files ? RunScan(a.Selection, *files, a.Json, io, a.Across, a.Groups) : ExitUsage;
                        }});

    auto* batch = app.add_subcommand("batch", "Remove duplicates from every file and save the copies into a folder");
    AddSelectionOptions(*batch, a, true);
    AddKeepOption(*batch, a);
    batch->add_option("-d,--dir", a.Folder, "Output folder (must exist); nothing in it is overwritten")
        ->type_name("DIR")
        ->required()
        ->check(FolderValidator);
    batch->add_option("-j,--jobs", a.Jobs, "Files processed at once; the log and names stay those of -j 1")
        ->type_name("N")
        ->capture_default_str()
        ->check(JobsValidator);
    AddReformatFlag(*batch, a);
    AddAcrossFlag(*batch, a, "Remove duplicates between the files too; the first file keeps a key (default: off)");
    AddStreamFlags(*batch, a);
    AddFileListOptions(*batch, a);
    commands.push_back({batch, [&a](TCliStreams& io) {
                            const auto files = ListedFiles(a, io);
                            return files ? RunBatch(a.Selection, a.Folder, a.Jobs, *files, io, a.Across) : ExitUsage;
                        }});

    auto* paths = app.add_subcommand("paths", "List the element paths below the root element");
    AddNamespaceOption(*paths, a);
    paths->add_option("FILE", a.File, "XML file (\"-\": standard input)")->type_name("")->required();
    commands.push_back({paths, [&a](TCliStreams& io) { return RunPaths(a.Selection, a.File, io); }});

    auto* keys =
        app.add_subcommand("keys", "List key XPaths: the whole node, attributes and children of the nodes -n selects");
    keys->add_option("-n,--nodes", a.Selection.NodeXPath, "XPath of the candidate nodes, from the root element")
        ->type_name("XPATH")
        ->required();
    AddNamespaceOption(*keys, a);
    keys->add_flag("--stats", a.Stats, "Follow each key with a tab and its number of distinct values (default: off)");
    keys->add_flag("--best", a.Best,
                   "Print only the key that identifies best, the one the desktop preselects: present on most "
                   "nodes and telling most of them apart, else the whole node (none when no key is on most)");
    keys->add_flag("-c,--case-sensitive", a.Selection.CaseSensitive,
                   "Count values with case distinguished (default: case ignored)");
    keys->add_flag("-t,--trim", a.Selection.IgnoreSpace, "Trim white space around values (default: off)");
    keys->add_option("FILE", a.File, "XML file (\"-\": standard input)")->type_name("")->required();
    commands.push_back({keys, [&a](TCliStreams& io) { return RunKeys(a.Selection, a.File, a.Stats, a.Best, io); }});
    return commands;
}

// Must run after parsing and before a command's Run, which reads the results from Selection.
void CollectBindings(TCliArgs& args)
{
    for (const auto& text : args.Namespaces) {
        std::pair<std::string, std::string> binding;
        // The returned error text can be ignored: BindingValidator has already accepted each of
        // these texts. "x=urn:a" becomes the pair x and urn:a.
        ParseBinding(text, binding);
        args.Selection.Bindings.push_back(std::move(binding));
    }
    // Commands without --keep leave Keep at "first", which gives false here.
    args.Selection.KeepLast = args.Keep == "last";
}

int ParseAndRun(std::vector<std::string> args, TCliStreams& io)
{
    CLI::App app("Finds and removes duplicate nodes in XML files.", "vandrel-cli");
    app.set_version_flag("--version", ProgramVersion, "Print the program version and exit");
    app.require_subcommand(1);
    app.footer("Prefixes: those the document declares are bound (the first declaration of each), its default\n"
               "namespace as _ (-n /_:project/_:dependency), namespaces no prefix reaches as _1, _2, ...;\n"
               "-N adds bindings and wins over the document's. Where neither binds v, -k \"v:node(.)\" keys each\n"
               "candidate by its whole node.\n"
               "Exit status: 0 success; 1 a file did not load, an XPath failed or a write failed;\n"
               "2 wrong usage; 3 remove --check found duplicates; 130 stopped by Ctrl+C (143: SIGTERM).\n"
               "Run \"vandrel-cli COMMAND --help\" for a command's options.");
    TCliArgs cliArgs;
    const auto commands = AddCommands(app, cliArgs);
    if (!args.empty() && !args[0].starts_with('-')) {
        std::vector<std::string> names;
        names.reserve(commands.size());
        for (const auto& command : commands)
            names.push_back(command.App->get_name());
        if (std::find(names.begin(), names.end(), args[0]) == names.end()) {
            io.Err << UnknownCommandError(args[0], names);
            return ExitUsage;
        }
    }
    try {
        std::reverse(args.begin(), args.end());
        app.parse(args);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e, io.Out, io.Err);
        return code == static_cast<int>(CLI::ExitCodes::Success) ? ExitSuccess : ExitUsage;
    }
    CollectBindings(cliArgs);
    for (const auto& command : commands)
        if (command.App->parsed())
            return command.Run(io);
    return ExitUsage;
}

} // namespace

void EndProcessWithCommand()
{
    ProcessEndsWithCommand = true;
}

int RunCli(std::vector<std::string> args, std::istream& in, std::ostream& out, std::ostream& err,
           const std::atomic<int>* stopSignal)
{
    TCliStreams io{in, out, err, &err == &std::cerr && StandardErrorIsTerminal(), stopSignal, ProcessEndsWithCommand};
    // A failed write to standard output throws out of the command that writes (TOutputBuffer) and ends the run
    // here. What the commands wrote is flushed before the run ends, so that their last writes are checked too.
    try {
        int status = ExitFailure;
        bool stopped = false;
        try {
            out.exceptions(out.exceptions() | std::ios::badbit);
            status = ParseAndRun(std::move(args), io);
        } catch (const TStopped&) {
            stopped = true;
        } catch (const std::ios_base::failure&) {
            throw TOutputFailed{std::make_error_code(std::errc::io_error)}; // a stream without TOutputBuffer
        } catch (const std::exception& e) {
            err << CrToLf(e.what()) << '\n';
        }
        out.flush();
        // A stop after the command's last check (paths and keys have none): what it wrote is complete, and the
        // status still says that the run was stopped.
        if (!stopped && !io.Stopped())
            return status;
    } catch (const TOutputFailed& failure) {
        // A reader that went away ends the run quietly, as SIGPIPE does where it is not ignored.
        if (failure.Code != std::errc::broken_pipe)
            err << "vandrel-cli: write error: " << failure.Code.message() << '\n';
        return ExitFailure;
    }
    err << "vandrel-cli: stopped\n";
    return ExitStopped + (stopSignal != nullptr ? stopSignal->load() : 0);
}

int RunCli(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err,
           const std::atomic<int>* stopSignal)
{
    return RunCli(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), in, out, err, stopSignal);
}
