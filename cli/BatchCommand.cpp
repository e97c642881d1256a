#include "BatchCommand.h"

#include "CliMain.h"
#include "Functions.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

namespace {

// A file's turn ended with its save.
bool TurnSaved(const std::vector<std::string>& lines)
{
    return !lines.empty() && lines.back().starts_with(BatchLog::SavedAs(""));
}

// The shared state of RunParallelBatch. A file's turn goes Pending -> Prepared (worker) -> Named (calling
// thread, name reserved) -> Done (worker, after the write); turns that write nothing go from Prepared to Done
// on the calling thread.
class TParallelBatch
{
public:
    using TPrint = std::function<void(const std::string&, const std::vector<std::string>&)>;

    TParallelBatch(const std::vector<std::string>& files, std::size_t window,
                   const std::function<TPreparedFile(const std::string&)>& prepare, TUniqueNameChooser& names)
        : FFiles(files), FWindow(window), FPrepare(prepare), FNames(names), FTurns(files.size())
    {
    }

    // Worker loop: prepares the next file inside the window and writes it once its name is reserved.
    void Work()
    {
        while (const auto index = Claim()) {
            TTurn& turn = FTurns[*index];
            std::optional<TPreparedFile> prepared;
            std::exception_ptr failure;
            try {
                prepared = FPrepare(FFiles[*index]);
            } catch (...) {
                failure = std::current_exception();
            }
            std::unique_lock lock(FMutex);
            turn.Prepared = std::move(prepared);
            turn.Failure = failure;
            turn.State = TState::Prepared;
            FChanged.notify_all();
            FChanged.wait(lock, [&] { return FStopped || turn.State != TState::Prepared; });
            if (FStopped)
                return;
            if (turn.State != TState::Named)
                continue;
            lock.unlock();
            Write(turn);
            lock.lock();
            turn.State = TState::Done;
            FChanged.notify_all();
        }
    }

    // The calling thread's loop: reserves names and prints finished turns, both in list order; rethrows a
    // preparation's exception once the turns before it are printed.
    void Run(const TPrint& print)
    {
        while (FPrinted < FTurns.size()) {
            std::vector<std::pair<std::string, std::vector<std::string>>> ready;
            {
                std::unique_lock lock(FMutex);
                FChanged.wait(lock, [&] { return CanName() || FTurns[FPrinted].State == TState::Done; });
                while (CanName())
                    Name(FTurns[FNamed++]);
                for (auto index = FPrinted; index < FTurns.size() && FTurns[index].State == TState::Done; ++index) {
                    if (FTurns[index].Failure) {
                        if (ready.empty())
                            std::rethrow_exception(FTurns[index].Failure);
                        break; // the turns before it are printed first
                    }
                    ready.emplace_back(FFiles[index], Finish(FTurns[index]));
                }
            }
            for (const auto& [source, lines] : ready)
                print(source, lines);
            {
                const std::lock_guard lock(FMutex);
                FPrinted += ready.size();
            }
            FChanged.notify_all();
        }
    }

    void Stop()
    {
        {
            const std::lock_guard lock(FMutex);
            FStopped = true;
        }
        FChanged.notify_all();
    }

private:
    enum class TState
    {
        Pending,
        Prepared,
        Named,
        Done
    };

    struct TTurn
    {
        TState State = TState::Pending;
        std::optional<TPreparedFile> Prepared;
        std::exception_ptr Failure;
        std::string Path;               // the reserved output name
        bool NameTaken = false;         // someone else took the name between the choice and the write
        std::vector<std::string> Lines; // the turn's log lines after ">> scanning file:"
    };

    std::optional<std::size_t> Claim()
    {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [&] { return FStopped || FNext >= FFiles.size() || FNext < FPrinted + FWindow; });
        if (FStopped || FNext >= FFiles.size())
            return std::nullopt;
        return FNext++;
    }

    bool CanName() const { return FNamed < FTurns.size() && FTurns[FNamed].State == TState::Prepared; }

    // Under the lock: reserves the turn's output name, or finishes a turn that writes nothing (or writes onto a
    // folder of the chosen name, which fails) as a sequential run would.
    void Name(TTurn& turn)
    {
        if (turn.Failure) {
            turn.State = TState::Done; // rethrown when its turn comes to be printed
            return;
        }
        if (auto path = ReserveOutputName(*turn.Prepared, FNames)) {
            turn.Path = std::move(*path);
            turn.State = TState::Named;
            return;
        }
        turn.Lines = CommitBatchFile(*turn.Prepared, FNames);
        turn.State = TState::Done;
    }

    // Off the lock: writes the prepared bytes under the reserved name, never over anything.
    static void Write(TTurn& turn)
    {
        if (auto lines = WriteReserved(*turn.Prepared, turn.Path))
            turn.Lines = std::move(*lines);
        else
            turn.NameTaken = true;
    }

    // Under the lock: the turn's lines, once a name taken meanwhile has been replaced by the next free one.
    std::vector<std::string> Finish(TTurn& turn)
    {
        if (turn.NameTaken)
            turn.Lines = CommitBatchFile(*turn.Prepared, FNames);
        std::vector<std::string> lines = std::move(turn.Lines);
        turn.Prepared.reset();
        return lines;
    }

    const std::vector<std::string>& FFiles;
    const std::size_t FWindow;
    const std::function<TPreparedFile(const std::string&)>& FPrepare;
    TUniqueNameChooser& FNames;
    std::vector<TTurn> FTurns;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::size_t FNext = 0;    // next file a worker claims
    std::size_t FNamed = 0;   // next turn to name
    std::size_t FPrinted = 0; // turns handed to print
    bool FStopped = false;
};

// Stops the batch when it goes out of scope, before the workers are joined.
struct TStopOnExit
{
    TParallelBatch& Batch;
    ~TStopOnExit() { Batch.Stop(); }
};

void PrintLine(std::ostream& out, const std::string& line)
{
    out << CrToLf(line) << '\n';
}

} // namespace

void RunParallelBatch(const std::vector<std::string>& files, int jobs, std::size_t window,
                      const std::function<TPreparedFile(const std::string&)>& prepare, TUniqueNameChooser& names,
                      const std::function<void(const std::string&, const std::vector<std::string>&)>& print)
{
    TParallelBatch batch(files, std::max<std::size_t>(window, 1), prepare, names);
    std::vector<std::jthread> workers;
    const TStopOnExit stopOnExit{batch}; // destroyed first: waiting workers wake up and leave
    const auto workerCount = std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), files.size());
    for (std::size_t i = 0; i < workerCount; ++i)
        workers.emplace_back([&batch] { batch.Work(); });
    batch.Run(print);
}

int RunBatch(const TSelectionArgs& args, const std::string& folder, int jobs, const std::vector<std::string>& files,
             TCliStreams& io)
{
    const TBatchParams params{.NodeXPath = args.NodeXPath,
                              .NodeKeyXPath = args.NodeKeyXPath,
                              .Options = {.CaseSensitive = args.CaseSensitive, .IgnoreSpace = args.IgnoreSpace},
                              .Bindings = args.Bindings,
                              .Reformat = args.Reformat};
    TUniqueNameChooser names(folder);
    bool allSaved = true;
    const auto printTurn = [&](const std::vector<std::string>& lines) {
        for (const auto& line : lines)
            PrintLine(io.Out, line);
        io.Out.flush();
        allSaved = allSaved && TurnSaved(lines);
    };

    if (jobs <= 1) {
        TDuplicateEngine engine;
        args.Configure(engine);
        for (const auto& file : files)
            printTurn(ProcessBatchFile(engine, file, params, names));
    } else {
        const std::function<TPreparedFile(const std::string&)> prepare = [&](const std::string& file) {
            return PrepareBatchFile(file, params);
        };
        RunParallelBatch(files, jobs, 2 * static_cast<std::size_t>(jobs), prepare, names,
                         [&](const std::string& source, const std::vector<std::string>& lines) {
                             PrintLine(io.Out, BatchLog::Scanning(source));
                             printTurn(lines);
                         });
    }
    for (const auto& line : BatchLog::Done())
        PrintLine(io.Out, line);
    return allSaved ? ExitSuccess : ExitFailure;
}
