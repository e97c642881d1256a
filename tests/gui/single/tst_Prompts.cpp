// The program's own prompts: background work runs on another thread while the GUI thread keeps handling
// events, an error of the work reaches the caller, and Cancel either leaves the work running or waits for it;
// a wait apart (RunApart) hands back the work's value or its error.
#include "Errors.h"
#include "Prompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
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
        const bool finished = prompts.RunInBackground(
            nullptr, QStringLiteral("Working ..."),
            [&] {
                workThread = std::this_thread::get_id();
                while (!timerFired)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            TCancel::Abandon);
        QVERIFY(finished);
        QVERIFY(workThread != guiThread);
    }

    void backgroundErrorReachesTheCaller()
    {
        TQtPrompts prompts;
        QVERIFY_THROWS_EXCEPTION(TGeneralError, prompts.RunInBackground(
                                                    nullptr, QStringLiteral("Working ..."),
                                                    [] { throw TGeneralError("Cannot evaluate"); }, TCancel::Abandon));
    }

    // The work can only end once the GUI thread has handled the timer; its value comes back through RunApart.
    void waitApartRunsOnAWorkerWhileEventsRun()
    {
        TQtPrompts prompts;
        const std::thread::id guiThread = std::this_thread::get_id();
        std::atomic<bool> timerFired = false;
        QTimer::singleShot(0, [&] { timerFired = true; });
        const std::thread::id workThread = RunApart(prompts, [&] {
            while (!timerFired)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return std::this_thread::get_id();
        });
        QVERIFY(workThread != guiThread);
        std::unique_ptr<int> moveOnly = RunApart(prompts, [] { return std::make_unique<int>(7); });
        QCOMPARE(*moveOnly, 7);
    }

    void waitApartErrorReachesTheCaller()
    {
        TQtPrompts prompts;
        bool ended = false;
        QVERIFY_THROWS_EXCEPTION(TGeneralError, RunApart(prompts, [&]() -> int {
                                     ended = true;
                                     throw TGeneralError("Cannot write");
                                 }));
        QVERIFY(ended);
        QVERIFY_THROWS_EXCEPTION(TGeneralError, RunApart(prompts, [] { throw TGeneralError("Cannot write"); }));
    }

    // Cancel is pressed in the progress window while the work still runs; the work ends a little later.
    void cancelAbandonsOrWaitsForTheWork()
    {
        for (const TCancel mode : {TCancel::Abandon, TCancel::WaitForWork}) {
            TQtPrompts prompts;
            auto release = std::make_shared<std::atomic<bool>>(false);
            auto ended = std::make_shared<std::atomic<bool>>(false);
            QTimer::singleShot(500, [] {
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (auto* progress = qobject_cast<QProgressDialog*>(window); progress && progress->isVisible())
                        progress->findChild<QPushButton*>()->click();
            });
            QTimer::singleShot(700, [release] { *release = true; });
            const bool finished = prompts.RunInBackground(
                nullptr, QStringLiteral("Working ..."),
                [release, ended] {
                    while (!*release)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    *ended = true;
                },
                mode);
            QVERIFY(!finished);
            QCOMPARE(ended->load(), mode == TCancel::WaitForWork);
            QTRY_VERIFY(ended->load()); // the abandoned work still runs to its end
        }
    }

    // Metered work: the progress window says how far, and Cancel reaches the work through the meter's Stop, so
    // that it ends at its next check (also when abandoned).
    void meteredWorkShowsHowFarAndCancelStopsIt()
    {
        TQtPrompts prompts;
        auto meter = std::make_shared<TWorkMeter>();
        auto ended = std::make_shared<std::atomic<bool>>(false);
        QString label;
        QTimer::singleShot(900, [&label] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* progress = qobject_cast<QProgressDialog*>(window); progress && progress->isVisible()) {
                    label = progress->labelText();
                    progress->findChild<QPushButton*>()->click();
                }
        });
        const bool finished = prompts.RunMetered(
            nullptr, QStringLiteral("Working ..."),
            [meter, ended] {
                for (long long done = 0; meter->Tell(done, 1 << 30); done += 1 << 20)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                *ended = true;
            },
            TCancel::Abandon, meter);
        QVERIFY(!finished);
        QVERIFY(meter->Stop);
        QVERIFY2(label.startsWith(QStringLiteral("Working ...\n")) && label.contains(QStringLiteral(" of ")) &&
                     label.contains(QStringLiteral(" MB")),
                 qPrintable(label));
        QTRY_VERIFY_WITH_TIMEOUT(ended->load(), 200);
    }

    // While the progress window is up the main window takes no clicks, and closing it asks; Ok cancels the work
    // (the window itself stays until the program quits).
    void closingTheMainWindowDuringWorkAsksThenCancels()
    {
        TQtPrompts prompts;
        QWidget main;
        auto* button = new QPushButton(QStringLiteral("Open"), &main);
        int clicks = 0;
        connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
        main.show();
        auto meter = std::make_shared<TWorkMeter>();
        QString asked;
        QTimer::singleShot(500, [button] { QTest::mouseClick(button, Qt::LeftButton); });
        QTimer::singleShot(600, [&main] { main.close(); });
        QTimer::singleShot(800, [&asked] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked = box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        const bool finished = prompts.RunMetered(
            &main, QStringLiteral("Working ..."),
            [meter] {
                while (meter->Tell(1, 2))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            TCancel::WaitForWork, meter);
        QVERIFY(!finished);
        QVERIFY(meter->Stop);
        QCOMPARE(clicks, 0);
        QCOMPARE(asked, QStringLiteral("The work under way is cancelled.\nQuit Vandrel?"));
        QVERIFY(main.isVisible());
    }
};

QTEST_MAIN(TTestPrompts)
#include "tst_Prompts.moc"
