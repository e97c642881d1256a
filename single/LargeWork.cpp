#include "LargeWork.h"

#include "Errors.h"
#include "FileIo.h"
#include "RemovalRules.h"
#include "RemoverUnit.h"

#include <optional>
#include <string_view>

namespace {

TStreamParams Params(const std::string& nodeXPath, const std::string& keyXPath, const TOptions& options)
{
    return {nodeXPath, keyXPath, options.CaseSensitive, options.IgnoreSpace, {}};
}

} // namespace

std::string LargeStreamRefusal(const std::string& nodeXPath, const std::string& keyXPath, const TOptions& options)
{
    return StreamRefusal(nodeXPath, keyXPath, {false, options.KeepLast});
}

TFirstPartCount CountFirstPart(const std::string& path, const std::string& nodeXPath, const std::string& keyXPath,
                               const TOptions& options, const std::function<bool()>& stop)
{
    TFirstPartCount counted;
    counted.Refusal = LargeStreamRefusal(nodeXPath, keyXPath, options);
    if (!counted.Refusal.empty())
        return counted;
    TStreamParams params = Params(nodeXPath, keyXPath, options);
    params.ReadLimit = FirstPartBytes;
    const TStreamPlan plan = PlanStreamRemoval(path, params, [&stop](long long, long long) { return !stop(); });
    if (!plan.LoadError.empty()) {
        counted.LoadError = plan.LoadError;
        return counted;
    }
    if (!plan.Streamed) {
        counted.Refusal = plan.Reason;
        return counted;
    }
    counted.Partial = plan.Partial;
    counted.Count = {plan.Candidates, plan.Candidates, plan.Reported - plan.Removed, plan.Removed};
    counted.Walk = {plan.Candidates, plan.EmptyKeys};
    return counted;
}

TLargeOutcome StreamRemoveToFile(const std::string& path, const std::string& nodeXPath, const std::string& keyXPath,
                                 const TOptions& options, const std::string& resultPath, const TLargeProgress& progress)
{
    TLargeOutcome outcome;
    const std::optional<TStreamPlan> plan = TryStreamRemoval(
        path, Params(nodeXPath, keyXPath, options), {false, options.KeepLast}, true, outcome.TreeReason,
        [&progress](long long done, long long total) { return progress(done, total, true); });
    if (!plan)
        return outcome;
    if (!plan->LoadError.empty()) {
        outcome.LoadError = plan->LoadError;
        return outcome;
    }
    outcome.Count = plan->Removed;
    outcome.Candidates = plan->Candidates;
    outcome.EmptyKeys = plan->EmptyKeys;
    // The writing's progress: the source bytes written so far.
    long long written = 0;
    const long long total = plan->File ? plan->File->Size() : 0;
    WriteAtomically(resultPath, false, [&](TOutputFile& output) {
        WriteStreamCut(*plan, [&](std::string_view bytes) {
            if (!progress(written, total, true))
                throw TStopped();
            output.Write(bytes.data(), bytes.size());
            written += static_cast<long long>(bytes.size());
        });
    });
    return outcome;
}

TLargeOutcome TreeWorkToFile(const std::string& path, const std::string& nodeXPath, const std::string& keyXPath,
                             const TOptions& options, bool report, const std::string& resultPath,
                             const TLargeProgress& progress)
{
    TLargeOutcome outcome;
    TDuplicateEngine engine;
    engine.SetOptions(options);
    engine.ReadProgress = [&progress](long long done, long long total) { return progress(done, total, true); };
    if (!engine.LoadFile(path)) {
        outcome.LoadError = engine.LastError;
        return outcome;
    }
    engine.WalkProgress = [&progress](int done, int total) { return progress(done, total, false); };
    if (report) {
        std::string text;
        engine.CollectDuplicates(nodeXPath, keyXPath, text, outcome.Count);
        WriteAtomically(resultPath, false, [&text](TOutputFile& output) { output.Write(text.data(), text.size()); });
    } else {
        outcome.Count = engine.RemoveDuplicates(nodeXPath, keyXPath);
        outcome.ReformatReason = engine.ReformatReason();
        engine.SaveToNewFile(resultPath);
    }
    outcome.Candidates = engine.LastWalk().Candidates;
    outcome.EmptyKeys = engine.LastWalk().EmptyKeys;
    return outcome;
}
