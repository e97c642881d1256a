#include "BatchLog.h"

#include "FileIo.h"
#include "Functions.h"

namespace BatchLog {
std::string Scanning(const std::string& sourcePath)
{
    return ">> scanning file: " + sourcePath;
}
std::string OpenFailed(const std::string& lastError)
{
    return "  open file failed: " + lastError;
}
std::string ErrorOccur(const std::string& message)
{
    return "  error occur: " + message;
}
std::string SaveFailed(const std::string& message)
{
    return "  save file failed: " + message;
}
std::string Removed(int count)
{
    return "  " + std::to_string(count) + " duplicate node(s) removed";
}
std::string SavedAs(const std::string& outputPath)
{
    return "  save file as " + outputPath;
}
std::vector<std::string> Done()
{
    return {"", " DONE! ", "", ""};
}
std::string Totals(int saved, int failed, int removed)
{
    return ">> total: " + std::to_string(saved) + " file(s) saved, " + std::to_string(failed) + " file(s) failed, " +
           std::to_string(removed) + " duplicate node(s) removed";
}
std::vector<std::string> Stopped()
{
    return {"", " STOPPED! ", "", ""};
}
std::string HeaderXPath(const std::string& nodeXPath)
{
    return "NodeXPath: " + nodeXPath;
}
std::string HeaderKeyXPath(const std::string& nodeKeyXPath)
{
    return "NodeKeyXPath: " + nodeKeyXPath;
}
} // namespace BatchLog

namespace {

std::string BareName(const std::string& path)
{
    const size_t slash = path.find_last_of(PathDelim);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

enum class TAttempt
{
    Saved,
    NameTaken, // by another process since the name was chosen
    Failed
};

struct TWriteResult
{
    TAttempt Attempt;
    std::vector<std::string> Lines; // the turn's lines, empty when the name was taken
};

// One write under path. A folder of that name (which never counts as a file for the chooser) fails the save, as
// any write into it would.
template <class TWrite> TWriteResult TryWrite(const std::string& path, int removed, TWrite write)
{
    try {
        write(path);
        return {TAttempt::Saved, {BatchLog::Removed(removed), BatchLog::SavedAs(path)}};
    } catch (const TFileExistsError& error) {
        if (IsFolder(path))
            return {TAttempt::Failed, {BatchLog::SaveFailed(std::string(error.what()) + " by a folder")}};
        return {TAttempt::NameTaken, {}};
    } catch (const std::exception& error) {
        return {TAttempt::Failed, {BatchLog::SaveFailed(error.what())}};
    }
}

// Writes under the first free name; a name another process took meanwhile is skipped.
template <class TWrite>
std::vector<std::string> SaveUnique(const std::string& sourcePath, int removed, TUniqueNameChooser& names, TWrite write)
{
    for (;;) {
        const std::string outputPath = names.Choose(BareName(sourcePath));
        TWriteResult result = TryWrite(outputPath, removed, write);
        if (result.Attempt != TAttempt::Failed)
            names.MarkTaken(outputPath);
        if (result.Attempt != TAttempt::NameTaken)
            return std::move(result.Lines);
    }
}

bool WritesOutput(const TPreparedFile& prepared)
{
    return prepared.Loaded && !prepared.Failed;
}

} // namespace

TPreparedFile PrepareBatchFile(const std::string& sourcePath, const TBatchParams& params)
{
    TPreparedFile prepared;
    prepared.SourcePath = sourcePath;
    TDuplicateEngine engine;
    engine.SetOptions(params.Options);
    engine.SetNamespaceBindings(params.Bindings);
    prepared.Loaded = engine.LoadFile(sourcePath);
    if (!prepared.Loaded) {
        prepared.Error = engine.LastError;
        return prepared;
    }
    try {
        prepared.Removed = engine.RemoveDuplicates(params.NodeXPath, params.NodeKeyXPath);
        prepared.Bytes = engine.SaveToString();
    } catch (const std::exception& error) {
        prepared.Failed = true;
        prepared.Error = error.what();
    }
    return prepared;
}

std::vector<std::string> CommitBatchFile(const TPreparedFile& prepared, TUniqueNameChooser& names)
{
    if (!prepared.Loaded)
        return {BatchLog::OpenFailed(prepared.Error)};
    if (prepared.Failed)
        return {BatchLog::ErrorOccur(prepared.Error)};
    return SaveUnique(prepared.SourcePath, prepared.Removed, names,
                      [&](const std::string& path) { WriteFileAtomically(path, prepared.Bytes, false); });
}

std::optional<std::string> ReserveOutputName(const TPreparedFile& prepared, TUniqueNameChooser& names)
{
    if (!WritesOutput(prepared))
        return std::nullopt;
    std::string path = names.Choose(BareName(prepared.SourcePath));
    if (IsFolder(path))
        return std::nullopt;
    names.MarkTaken(path);
    return path;
}

std::optional<std::vector<std::string>> WriteReserved(const TPreparedFile& prepared, const std::string& path)
{
    TWriteResult result = TryWrite(path, prepared.Removed,
                                   [&](const std::string& name) { WriteFileAtomically(name, prepared.Bytes, false); });
    if (result.Attempt == TAttempt::NameTaken)
        return std::nullopt;
    return std::move(result.Lines);
}

std::vector<std::string> ProcessBatchFile(TDuplicateEngine& engine, const std::string& sourcePath,
                                          const TBatchParams& params, TUniqueNameChooser& names)
{
    std::vector<std::string> lines{BatchLog::Scanning(sourcePath)};
    engine.SetOptions(params.Options);
    if (!params.Bindings.empty())
        engine.SetNamespaceBindings(params.Bindings);
    if (!engine.LoadFile(sourcePath)) {
        lines.push_back(BatchLog::OpenFailed(engine.LastError));
        return lines;
    }
    int removed = 0;
    try {
        removed = engine.RemoveDuplicates(params.NodeXPath, params.NodeKeyXPath);
    } catch (const std::exception& error) {
        lines.push_back(BatchLog::ErrorOccur(error.what()));
        return lines;
    }
    for (auto& line :
         SaveUnique(sourcePath, removed, names, [&](const std::string& path) { engine.SaveToNewFile(path); }))
        lines.push_back(std::move(line));
    return lines;
}
