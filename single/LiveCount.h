// TLiveCount: the count line below the first tab's boxes. A short pause after the last change of the boxes, it
// counts on a worker what Remove duplicates would do (candidates, duplicate groups, nodes that would go); a change
// meanwhile stops that count and starts the pause again, so typing never waits for it.
#pragma once

#include "RemoverUnit.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

class IPrompts;
class QLabel;

class TLiveCount : public QObject
{
    Q_OBJECT
public:
    TLiveCount(IPrompts& prompts, QLabel& label, QObject* parent = nullptr);
    ~TLiveCount() override;

    // Counts on engine after the pause (no engine: the line goes blank). The engine is the worker's until the count
    // ends: the caller calls Stop before it uses or frees the engine itself.
    void Schedule(TDuplicateEngine* engine, const std::string& nodeXPath, const std::string& nodeKeyXPath,
                  TOptions options);
    // The same for a document too large to hold: counted in a reading of the file's first part, marked as such.
    void ScheduleFirstPart(const std::string& path, const std::string& nodeXPath, const std::string& nodeKeyXPath,
                           TOptions options);
    // Stops a pending or running count and waits for its end (through the prompts); the line stays as it was.
    void Stop();
    bool Running() const { return FWorker.valid(); }

    // The pause after the last change; the keying of a count stops after BudgetMs and shows what it saw, then a
    // second count of the same boxes runs for up to FullBudgetMs and replaces it.
    int PauseMs = 150;
    int BudgetMs = 120;
    int FullBudgetMs = 60000;

private:
    struct TRequest
    {
        TDuplicateEngine* Engine = nullptr;
        std::string Path; // without an engine: the large document counted in its first part
        std::string NodeXPath;
        std::string NodeKeyXPath;
        TOptions Options;
    };
    void Start();
    static QString CountText(const TRequest& request, const std::atomic<bool>& stop,
                             std::chrono::steady_clock::time_point until, bool& partial);
    void Finished(unsigned worker, unsigned generation, const QString& text, bool partial);

    IPrompts& FPrompts;
    QLabel& FLabel;
    QTimer FPause;
    TRequest FRequest;
    unsigned FGeneration = 0; // bumped by every change: a count of an older generation is not shown
    std::shared_ptr<std::atomic<bool>> FStop;
    std::future<void> FWorker;
    unsigned FWorkerId = 0; // the worker FWorker runs
    bool FPending = false;  // the pause ended while a stopped count was still ending
    int FBudgetMs = 0;      // of the count Start starts
};
