// The program's own prompts: background work runs on another thread while the GUI thread keeps handling
// events, and an error of the work reaches the caller. (Cancel needs a user; the fake prompts script it.)
#include "Errors.h"
#include "Prompts.h"

#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

class TTestPrompts : public QObject
{
    Q_OBJECT

private slots:
    void backgroundWorkRunsApartFromTheGuiThread()
    {
        TQtPrompts prompts;
        const std::thread::id guiThread = std::this_thread::get_id();
        std::thread::id workThread = guiThread;
        std::atomic<bool> timerFired = false;
        QTimer::singleShot(0, [&] { timerFired = true; });
        // The work waits until the GUI thread has handled the timer: it can only finish if events keep running.
        const bool finished = prompts.RunInBackground(nullptr, QStringLiteral("Working ..."), [&] {
            workThread = std::this_thread::get_id();
            while (!timerFired)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        QVERIFY(finished);
        QVERIFY(workThread != guiThread);
    }

    void backgroundErrorReachesTheCaller()
    {
        TQtPrompts prompts;
        QVERIFY_THROWS_EXCEPTION(TGeneralError, prompts.RunInBackground(nullptr, QStringLiteral("Working ..."), [] {
            throw TGeneralError("Cannot evaluate");
        }));
    }
};

QTEST_MAIN(TTestPrompts)
#include "tst_Prompts.moc"
