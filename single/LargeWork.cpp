#include "LargeWork.h"

#include "Errors.h"
#include "FileIo.h"
#include "RemovalRules.h"
#include "RemoverUnit.h"

#include <optional>
#include <string_view>

namespace {

TStreamParams Params(const std::string& nodeXPath, const std::string& keyXPath, const TOptions& options, bool report)
{
    TStreamParams params{nodeXPath, keyXPath, options.CaseSensitive, options.IgnoreSpace, {}};
    params.Report = report;
    return params;
}

// Which candidate a removal keeps changes nothing in a report.
TRemovalSettings Settings(const TOptions& options, bool report)
{
    return {false, options.KeepLast && !report};
}

} // namespace

std::string LargeStreamRefusal(const std::string& nodeXPath, const std::string& keyXPath, const TOptions& options,
                               bool report)
{
    return StreamRefusal(nodeXPath, keyXPath, Settings(options, report));
}

TFirstPartCount CountFirstPart(const std::string& path, const std::string& nodeXPath, const std::string& keyXPath,
                               const TOptions& options, const std::function<bool()>& stop)
{
    TFirstPartCount counted;
    TStreamParams params = Params(nodeXPath, keyXPath, options, false);
    params.ReadLimit = FirstPartBytes;
    // The one stream-else-tree rule, insisting: a failing key is the count's to say, as no selection is.
    const std::optional<TStreamPlan> found =
        TryStreamRemoval(path, params, Settings(options, false), true, counted.Refusal,
                         [&stop](long long, long long) { return !stop(); });
    if (!found)
        return counted;
    const TStreamPlan& plan = *found;
    if (!plan.LoadError.empty()) {
        counted.LoadError = plan.LoadError;
        return counted;
    }
    counted.Partial = plan.Partial;
    counted.Count = {plan.Candidates, plan.Candidates, plan.Reported - plan.Removed, plan.Removed};
    counted.Walk = {plan.Candidates, plan.EmptyKeys};
    return counted;
}

TLargeOutcome StreamWorkToFile(const std::string& path, const std::string& nodeXPath, const std::string& keyXPath,
                               const TOptions& options, bool report, const std::string& resultPath,
                               const TLargeProgress& progress)
{
    TLargeOutcome outcome;
    const TStreamParams params = Params(nodeXPath, keyXPath, options, report);
    const std::optional<TStreamPlan> plan =
        TryStreamRemoval(path, params, Settings(options, report), true, outcome.TreeReason,
                         [&progress](long long done, long long total) { return progress(done, total, true); });
    if (!plan)
        return outcome;
    if (!plan->LoadError.empty()) {
        outcome.LoadError = plan->LoadError;
        return outcome;
    }
    outcome.Count = report ? plan->Reported : plan->Removed;
    outcome.Candidates = plan->Candidates;
    outcome.EmptyKeys = plan->EmptyKeys;
    if (report) {
        // The report's progress: the source bytes read again so far.
        WriteAtomically(resultPath, false, [&](TOutputFile& output) {
            WriteStreamReport(
                path, *plan, params, [&output](std::string_view bytes) { output.Write(bytes.data(), bytes.size()); },
                [&progress](long long done, long long total) { return progress(done, total, true); });
        });
        return outcome;
    }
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
