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

// The shared state of PrepareInOrder.
class TPreparePipeline
{
public:
    TPreparePipeline(const std::vector<std::string>& files, std::size_t window,
                     const std::function<TPreparedFile(const std::string&)>& prepare)
        : FFiles(files), FWindow(window), FPrepare(prepare), FSlots(files.size())
    {
    }

    // Worker loop: takes the next file while it is inside the window.
    void Work()
    {
        while (const auto index = Claim()) {
            TSlot slot;
            try {
                slot.Result = FPrepare(FFiles[*index]);
            } catch (...) {
                slot.Failure = std::current_exception();
            }
            {
                const std::lock_guard lock(FMutex);
                slot.Done = true;
                FSlots[*index] = std::move(slot);
            }
            FReady.notify_all();
        }
    }

    // Waits for a file's result and takes it out of the pipeline; rethrows its preparation's exception.
    TPreparedFile Take(std::size_t index)
    {
        std::unique_lock lock(FMutex);
        FReady.wait(lock, [&] { return FSlots[index].Done; });
        TSlot slot = std::move(FSlots[index]);
        FSlots[index] = {};
        if (slot.Failure)
            std::rethrow_exception(slot.Failure);
        return std::move(*slot.Result);
    }

    // Marks the files up to index as committed, which opens the window further.
    void Committed(std::size_t index)
    {
        {
            const std::lock_guard lock(FMutex);
            FCommitted = index + 1;
        }
        FRoom.notify_all();
    }

    void Stop()
    {
        {
            const std::lock_guard lock(FMutex);
            FStopped = true;
        }
        FRoom.notify_all();
    }

private:
    struct TSlot
    {
        bool Done = false;
        std::optional<TPreparedFile> Result;
        std::exception_ptr Failure;
    };

    std::optional<std::size_t> Claim()
    {
        std::unique_lock lock(FMutex);
        FRoom.wait(lock, [&] { return FStopped || FNext >= FFiles.size() || FNext < FCommitted + FWindow; });
        if (FStopped || FNext >= FFiles.size())
            return std::nullopt;
        return FNext++;
    }

    const std::vector<std::string>& FFiles;
    const std::size_t FWindow;
    const std::function<TPreparedFile(const std::string&)>& FPrepare;
    std::vector<TSlot> FSlots;
    std::mutex FMutex;
    std::condition_variable FReady;
    std::condition_variable FRoom;
    std::size_t FNext = 0;
    std::size_t FCommitted = 0;
    bool FStopped = false;
};

// Stops the pipeline when it goes out of scope, before the workers are joined.
struct TStopOnExit
{
    TPreparePipeline& Pipeline;
    ~TStopOnExit() { Pipeline.Stop(); }
};

void PrintLine(std::ostream& out, const std::string& line)
{
    out << CrToLf(line) << '\n';
}

} // namespace

void PrepareInOrder(const std::vector<std::string>& files, int jobs, std::size_t window,
                    const std::function<TPreparedFile(const std::string&)>& prepare,
                    const std::function<void(TPreparedFile&&)>& commit)
{
    TPreparePipeline pipeline(files, std::max<std::size_t>(window, 1), prepare);
    std::vector<std::jthread> workers;
    const TStopOnExit stopOnExit{pipeline}; // destroyed first: workers waiting for room wake up and leave
    const auto workerCount = std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), files.size());
    for (std::size_t i = 0; i < workerCount; ++i)
        workers.emplace_back([&pipeline] { pipeline.Work(); });
    for (std::size_t index = 0; index < files.size(); ++index) {
        commit(pipeline.Take(index));
        pipeline.Committed(index);
    }
}

TPreparedFile PrepareWithBindings(const std::string& sourcePath, const TBatchParams& params,
                                  const std::vector<std::pair<std::string, std::string>>& bindings)
{
    TPreparedFile prepared;
    prepared.SourcePath = sourcePath;
    TDuplicateEngine engine;
    engine.SetOptions(params.Options);
    for (const auto& [prefix, uri] : bindings)
        engine.AddNamespaceBinding(prefix, uri);
    prepared.Loaded = engine.LoadFile(sourcePath);
    if (!prepared.Loaded) {
        prepared.Error = engine.LastError;
        return prepared;
    }
    try {
        prepared.Removed = engine.RemoveDuplicates(params.NodeXPath, params.NodeKeyXPath);
        prepared.Bytes = engine.SaveToString();
    } catch (const std::exception& e) {
        prepared.Failed = true;
        prepared.Error = e.what();
    }
    return prepared;
}

int RunBatch(const TSelectionArgs& args, const std::string& folder, int jobs, const std::vector<std::string>& files,
             TCliStreams& io)
{
    const TBatchParams params{.NodeXPath = args.NodeXPath,
                              .NodeKeyXPath = args.NodeKeyXPath,
                              .Options = {.CaseSensitive = args.CaseSensitive, .IgnoreSpace = args.IgnoreSpace}};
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
            return args.Bindings.empty() ? PrepareBatchFile(file, params)
                                         : PrepareWithBindings(file, params, args.Bindings);
        };
        PrepareInOrder(files, jobs, 2 * static_cast<std::size_t>(jobs), prepare, [&](TPreparedFile&& prepared) {
            std::vector<std::string> lines{BatchLog::Scanning(prepared.SourcePath)};
            for (auto& line : CommitBatchFile(prepared, names))
                lines.push_back(std::move(line));
            printTurn(lines);
        });
    }
    for (const auto& line : BatchLog::Done())
        PrintLine(io.Out, line);
    return allSaved ? ExitSuccess : ExitFailure;
}
