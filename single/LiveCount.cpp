#include "LiveCount.h"

#include "EchoText.h"
#include "LargeView.h"
#include "LargeWork.h"
#include "Prompts.h"
#include "RemovalCheck.h"
#include "ScopeGuard.h"

#include <QLabel>
#include <QLocale>
#include <QMetaObject>

#include <chrono>

TLiveCount::TLiveCount(IPrompts& prompts, QLabel& label, QObject* parent)
    : QObject(parent), FPrompts(prompts), FLabel(label)
{
    FPause.setSingleShot(true);
    connect(&FPause, &QTimer::timeout, this, &TLiveCount::Start);
}

TLiveCount::~TLiveCount()
{
    // The frame stops the count before its engine goes; this only covers a count still ending at exit.
    if (FStop)
        *FStop = true;
    if (FWorker.valid())
        FWorker.wait();
}

void TLiveCount::Schedule(TDuplicateEngine* engine, const std::string& nodeXPath, const std::string& nodeKeyXPath,
                          TOptions options)
{
    ++FGeneration;
    if (FStop)
        *FStop = true;
    FRequest = {engine, {}, nodeXPath, nodeKeyXPath, options};
    FBudgetMs = BudgetMs;
    if (engine == nullptr) {
        FPause.stop();
        FLabel.clear();
        return;
    }
    FPause.start(PauseMs);
}

void TLiveCount::ScheduleFirstPart(const std::string& path, const std::string& nodeXPath,
                                   const std::string& nodeKeyXPath, TOptions options)
{
    Schedule(nullptr, nodeXPath, nodeKeyXPath, options);
    FRequest.Path = path;
    FBudgetMs = FullBudgetMs; // one reading, of a bounded part
    FPause.start(PauseMs);
}

void TLiveCount::Stop()
{
    ++FGeneration;
    FPause.stop();
    FPending = false;
    if (FStop)
        *FStop = true;
    if (FWorker.valid()) {
        FPrompts.WaitApart([this] { FWorker.wait(); });
        FWorker = {};
    }
}

// Deliberately a thread of its own, not IPrompts: the window never waits for it; its result comes back as an event.
void TLiveCount::Start()
{
    if (FWorker.valid()) {
        FPending = true; // the stopped count ends soon; this one starts then
        return;
    }
    if (FRequest.Engine == nullptr && FRequest.Path.empty())
        return;
    FStop = std::make_shared<std::atomic<bool>>(false);
    const unsigned worker = ++FWorkerId;
    FWorker = std::async(std::launch::async, [this, request = FRequest, stop = FStop, generation = FGeneration, worker,
                                              budget = std::chrono::milliseconds(FBudgetMs)] {
        bool partial = false;
        const QString text = CountText(request, *stop, std::chrono::steady_clock::now() + budget, partial);
        const bool shown = !*stop;
        QMetaObject::invokeMethod(
            this,
            [this, worker, generation, shown, text, partial] {
                Finished(worker, shown ? generation : 0, text, partial);
            },
            Qt::QueuedConnection);
    });
}

QString TLiveCount::CountText(const TRequest& request, const std::atomic<bool>& stop,
                              std::chrono::steady_clock::time_point until, bool& partial)
{
    try {
        if (request.Engine == nullptr) {
            const TFirstPartCount counted = CountFirstPart(request.Path, request.NodeXPath, request.NodeKeyXPath,
                                                           request.Options, [&stop] { return stop.load(); });
            if (!counted.LoadError.empty())
                return QStringLiteral("Not counted: the document does not load (Show duplicates says why).");
            if (!counted.Refusal.empty())
                return QStringLiteral("Not counted while typing: these XPaths need the whole document (%1).")
                    .arg(QString::fromStdString(EchoText(counted.Refusal).Text));
            const QString text = LiveCountText(counted.Count, counted.Walk, request.NodeKeyXPath.empty(), "");
            return counted.Partial
                       ? QStringLiteral("In the first %1 of the file: %2").arg(Megabytes(FirstPartBytes), text)
                       : text;
        }
        TDuplicateEngine& engine = *request.Engine;
        engine.SetOptions(request.Options);
        engine.WalkProgress = [&stop, until](int, int) { return !stop && std::chrono::steady_clock::now() < until; };
        const TScopeGuard unhook([&engine] { engine.WalkProgress = nullptr; });
        const TDuplicateCount count = engine.CountDuplicates(request.NodeXPath, request.NodeKeyXPath);
        partial = count.Keyed < count.Candidates;
        return LiveCountText(count, engine.LastWalk(), request.NodeKeyXPath.empty(),
                             count.Candidates == 0 ? engine.NothingSelectedNote(request.NodeXPath) : "");
    } catch (const TGeneralError&) {
        return QStringLiteral("The XPath cannot be evaluated: Show duplicates says why.");
    } catch (const TStopped&) {
        return {}; // a newer count replaces it
    }
}

void TLiveCount::Finished(unsigned worker, unsigned generation, const QString& text, bool partial)
{
    if (worker != FWorkerId || !FWorker.valid())
        return; // Stop waited for it already
    FWorker.get();
    if (generation == FGeneration) {
        FLabel.setText(text);
        if (partial && FBudgetMs < FullBudgetMs && !FPending) {
            FBudgetMs = FullBudgetMs; // the whole count follows the first part's
            Start();
            return;
        }
    }
    if (FPending) {
        FPending = false;
        Start();
    }
}
