#include "BatchCommand.h"

#include "BatchLog.h"
#include "CliMain.h"
#include "EchoText.h"
#include "FileIo.h"
#include "Functions.h"
#include "RunKeys.h"
#include "StreamRemover.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

namespace {

// Thrown through a turn waiting for its names when the run stops; no std::exception, so no turn mistakes it for
// a failed save.
struct TRunStopped
{
};

// The shared state of RunParallelBatch. Workers claim files in list order, run their turns, and pass a naming
// gate in list order: a turn's first output name is chosen only after every earlier turn has chosen its own or
// finished without one. Finished turns are printed in list order by whichever worker finishes the next one due,
// so no third thread wakes for every file.
class TParallelBatch
{
public:
    TParallelBatch(const std::vector<std::string>& files, std::size_t window, const TTurnRunner& run,
                   const TTurnPrinter& print, TUniqueNameChooser& names)
        : FFiles(files), FWindow(window), FRun(run), FPrint(print), FNames(names), FTurns(files.size())
    {
    }

    void Work()
    {
        while (const auto index = Claim()) {
            TTurnNames names(*this, *index);
            std::optional<TBatchTurn> result;
            std::exception_ptr failure;
            try {
                result = FRun(*index, FFiles[*index], names);
            } catch (...) {
                failure = std::current_exception();
            }
            names.PassGate();
            Finish(*index, std::move(result), failure);
        }
    }

    // The first failure in list order, after the turns before it were printed.
    std::exception_ptr Failure() const { return FFailure; }

    void Stop()
    {
        {
            const std::lock_guard lock(FMutex);
            FStopped = true;
        }
        FChanged.notify_all();
    }

private:
    struct TTurn
    {
        bool Done = false;
        std::optional<TBatchTurn> Result;
        std::exception_ptr Failure;
    };

    // The names of one turn: its first choice waits at the gate; every choice is reserved at once (the write comes
    // later, off the lock), except a folder's name, which a sequential run would choose again for the next file.
    class TTurnNames : public TOutputNames
    {
    public:
        TTurnNames(TParallelBatch& batch, std::size_t index) : FBatch(batch), FIndex(index) {}

        std::string Choose(const std::string& sourcePath) override
        {
            std::unique_lock lock(FBatch.FMutex);
            if (!FPassed && !WaitAtGate(lock))
                throw TRunStopped();
            TChooserNames chooser(FBatch.FNames);
            std::string path = chooser.Choose(sourcePath);
            if (!IsFolder(path))
                chooser.MarkTaken(path);
            if (!FPassed)
                Pass();
            return path;
        }

        void MarkTaken(const std::string& path) override
        {
            const std::lock_guard lock(FBatch.FMutex);
            FBatch.FNames.MarkTaken(path);
        }

        // A turn that chose no name still takes its place in the order.
        void PassGate()
        {
            std::unique_lock lock(FBatch.FMutex);
            if (!FPassed && WaitAtGate(lock))
                Pass();
        }

    private:
        // False when the run stopped meanwhile.
        bool WaitAtGate(std::unique_lock<std::mutex>& lock)
        {
            FBatch.FChanged.wait(lock, [&] { return FBatch.FStopped || FBatch.FNamed == FIndex; });
            return !FBatch.FStopped;
        }

        void Pass()
        {
            FPassed = true;
            ++FBatch.FNamed;
            FBatch.FChanged.notify_all();
        }

        TParallelBatch& FBatch;
        const std::size_t FIndex;
        bool FPassed = false;
    };

    // Stores a finished turn; the worker that finishes the next turn due prints every turn ready in order.
    void Finish(std::size_t index, std::optional<TBatchTurn> result, std::exception_ptr failure)
    {
        std::unique_lock lock(FMutex);
        FTurns[index] = {true, std::move(result), std::move(failure)};
        if (FPrinting)
            return; // the printing worker finds it
        FPrinting = true;
        while (!FStopped && FPrinted < FTurns.size() && FTurns[FPrinted].Done) {
            TTurn& turn = FTurns[FPrinted];
            if (turn.Failure) {
                StopWith(turn.Failure);
                break;
            }
            const std::optional<TBatchTurn> ready = std::move(turn.Result);
            turn.Result.reset();
            lock.unlock();
            try {
                FPrint(FFiles[FPrinted], *ready);
            } catch (...) {
                lock.lock();
                StopWith(std::current_exception());
                break;
            }
            lock.lock();
            ++FPrinted;
            FChanged.notify_all(); // a worker may wait for the window to move
        }
        FPrinting = false;
    }

    void StopWith(std::exception_ptr failure)
    {
        FFailure = std::move(failure);
        FStopped = true;
        FChanged.notify_all();
    }

    std::optional<std::size_t> Claim()
    {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [&] { return FStopped || FNext >= FFiles.size() || FNext < FPrinted + FWindow; });
        if (FStopped || FNext >= FFiles.size())
            return std::nullopt;
        return FNext++;
    }

    const std::vector<std::string>& FFiles;
    const std::size_t FWindow;
    const TTurnRunner& FRun;
    const TTurnPrinter& FPrint;
    TUniqueNameChooser& FNames;
    std::vector<TTurn> FTurns;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::size_t FNext = 0;    // next file a worker claims
    std::size_t FNamed = 0;   // turns past the naming gate
    std::size_t FPrinted = 0; // turns printed
    bool FPrinting = false;   // a worker is printing
    bool FStopped = false;
    std::exception_ptr FFailure;
};

void PrintLine(std::ostream& out, const std::string& line)
{
    out << CrToLf(line) << '\n';
}

} // namespace

void RunParallelBatch(const std::vector<std::string>& files, int jobs, std::size_t window, const TTurnRunner& run,
                      TUniqueNameChooser& names, const TTurnPrinter& print)
{
    TParallelBatch batch(files, std::max<std::size_t>(window, 1), run, print, names);
    {
        std::vector<std::jthread> workers; // joined at the end of this block
        const auto workerCount = std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), files.size());
        try {
            for (std::size_t i = 0; i < workerCount; ++i)
                workers.emplace_back([&batch] { batch.Work(); });
        } catch (...) {
            batch.Stop(); // the workers already started leave after their turns
            throw;
        }
    }
    if (batch.Failure())
        std::rethrow_exception(batch.Failure());
}

TBatchParams BatchParams(const TSelectionArgs& args, TCliStreams& io, TRunKeys* across)
{
    return {
        .NodeXPath = args.NodeXPath,
        .NodeKeyXPath = args.NodeKeyXPath,
        .Options = {.CaseSensitive = args.CaseSensitive, .IgnoreSpace = args.IgnoreSpace, .KeepLast = args.KeepLast},
        .Bindings = args.Bindings,
        .Reformat = args.Reformat,
        .MayStream = args.Stream != TSelectionArgs::TStream::Never,
        .ReadProgress = [&io](long long, long long) { return !io.Stopped(); },
        .Across = across};
}

int RunBatch(const TSelectionArgs& args, const std::string& folder, int jobs, const std::vector<std::string>& files,
             TCliStreams& io, bool across)
{
    if (across && args.KeepLast) {
        io.Err << "vandrel-cli: --across keeps the first candidate of each key: it cannot go with --keep last\n";
        return ExitUsage;
    }
    if (args.Stream == TSelectionArgs::TStream::Always)
        if (const std::string why = StreamBlocker(args.NodeXPath, args.NodeKeyXPath); !why.empty()) {
            io.Err << "vandrel-cli: --stream: " << why << "\n";
            return ExitUsage;
        }
    TRunKeys runKeys(files.size());
    const TBatchParams params = BatchParams(args, io, across ? &runKeys : nullptr);
    // A stop ends the run at the next file, piece or candidate: the turns printed so far stand, the one stopped
    // writes nothing.
    const auto watch = [&io](TDuplicateEngine& engine) {
        io.StopIfAsked();
        engine.WalkProgress = [&io](int, int) { return !io.Stopped(); };
    };
    TUniqueNameChooser names(folder);
    // Named after the last turn; an error that stops the run leaves it to the destructor, which names them too.
    TRunOutputs outputs(folder);
    bool allSaved = true;
    const auto printTurn = [&](const std::string& file, const TBatchTurn& turn) {
        for (const auto& line : turn.Lines)
            PrintLine(io.Out, line);
        io.Out.flush();
        if (!turn.Outcome.Note.empty())
            io.Err << "vandrel-cli: note: " << EchoName(file) << ": " << turn.Outcome.Note << '\n';
        if (const std::string warning = TDuplicateEngine::EmptyKeyWarning(turn.Outcome.Walk); !warning.empty())
            io.Err << "vandrel-cli: warning: " << EchoName(file) << ": " << warning << '\n';
        allSaved = allSaved && turn.Outcome.Result == TTurnResult::Saved;
    };

    if (jobs <= 1) {
        TDuplicateEngine engine;
        TChooserNames chooser(names);
        for (std::size_t i = 0; i < files.size(); ++i) {
            watch(engine);
            printTurn(files[i], RunBatchTurn(engine, files[i], params, chooser, outputs, i));
        }
    } else {
        RunParallelBatch(
            files, jobs, 2 * static_cast<std::size_t>(jobs),
            [&](std::size_t index, const std::string& file, TOutputNames& turnNames) {
                TDuplicateEngine engine; // one per turn: turns run on several threads
                watch(engine);
                return RunBatchTurn(engine, file, params, turnNames, outputs, index);
            },
            names, printTurn);
    }
    // The run's new files reach the disk together, then their names, before the run says it is done.
    for (const TNamingChange& change : NameOutputs(outputs, names)) {
        PrintLine(io.Out, change.Line);
        allSaved = allSaved && change.Outcome.Result == TTurnResult::Saved;
    }
    for (const auto& line : BatchLog::Done())
        PrintLine(io.Out, line);
    return allSaved ? ExitSuccess : ExitFailure;
}
