// Opens a document in the real single-file window and runs Remove duplicates there, offscreen, with a 10 ms
// heartbeat timer on the GUI thread: the longest gap between two beats (the longest time the window could not
// repaint), when the first progress window showed, and the total time against the same steps done by the
// engine directly in this run. Usage:
//   QT_QPA_PLATFORM=offscreen gui_remove_bench FILE [NODE_XPATH] [KEY_XPATH]   (default /catalog/item, @id)
// With VANDREL_WINDOW_ONLY=1 the engine's steps are left out, so that the process's peak memory is the window's;
// with VANDREL_ENGINE_AFTER=1 they run after the window's instead of before (memory the first freed and kept
// makes the second faster here, so alternate the two).
// With VANDREL_SHOW=1 Show duplicates runs after the removal (timed apart; on a large file it streams where the
// XPaths allow it, as the removal does); with VANDREL_SHOW_ONLY=1 it runs instead of the removal (VANDREL_CANCEL_MS
// then cancels it), and the last line also gives the resident memory once its window has closed. VANDREL_SAVE_TO
// then saves the report.
// With VANDREL_CANCEL_MS=N the removal's Cancel is pressed N ms after it starts: the last line then says how long
// the work ran on after Cancel (until this process has its threads of before again) and how long until the resident
// memory was back within 1.2 times its size before the removal.
// With VANDREL_SAVE_TO=PATH the result window's Save writes PATH (timed apart). The last line gives the process's
// peak resident memory. A file at least as large as the large-document threshold (32 MB) opens in the large view
// and streams: run it with VANDREL_WINDOW_ONLY=1, as the engine's reference builds the whole tree, and compare the
// removal with vandrel-cli's (bench/large_compare.sh alternates the two).
// A FILE can be made with: python3 bench/gen_doc.py big /tmp/vandrel-100m.xml
#include "BenchFigures.h"
#include "DupRemovedForm.h"
#include "FreedMemory.h"
#include "OneRemoverFrame.h"
#include "Prompts.h"
#include "RemoverUnit.h"
#include "ResultForm.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

// The program's prompts, except that a modal window is closed at once and a message box is answered OK.
class TBenchPrompts final : public IPrompts
{
public:
    TMsgResult MessageBox(QWidget*, const QString& text, const QString&, TMsgIcon, TMsgButtons) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return TMsgResult::Ok;
    }
    TMsgResult AskWithCheckBox(QWidget*, const QString& text, const QString&, const QString&, bool&) override
    {
        std::fprintf(stderr, "question: %s\n", qPrintable(text));
        return TMsgResult::Ok;
    }
    QString GetOpenFileName(QWidget*, const TFileDialogOptions&) override { return {}; }
    QStringList GetOpenFileNames(QWidget*, const TFileDialogOptions&) override { return {}; }
    QString GetSaveFileName(QWidget*, const TFileDialogOptions&) override { return SaveTo; }
    QString GetExistingDirectory(QWidget*, const QString&, const QString&) override { return {}; }
    // Notes when the first result window came up; with SaveTo, presses its Save first.
    int ExecModal(QDialog* dialog) override
    {
        if (++Shown == 1)
            ShownAt = TClock::now();
        if (!SaveTo.isEmpty())
            if (auto* save = dialog->findChild<QToolButton*>(QStringLiteral("btnSave"))) {
                const auto saveStart = TClock::now();
                save->click();
                SaveSeconds += SecondsSince(saveStart);
            }
        return QDialog::Rejected;
    }
    void ProcessEvents() override { FPrompts.ProcessEvents(); }
    bool OpenUrl(const QUrl&) override { return false; }
    bool RunInBackground(QWidget* parent, const QString& text, std::function<void()> work, TCancel cancel) override
    {
        return FPrompts.RunInBackground(parent, text, std::move(work), cancel);
    }
    bool RunMetered(QWidget* parent, const QString& text, std::function<void()> work, TCancel cancel,
                    std::shared_ptr<TWorkMeter> meter) override
    {
        return FPrompts.RunMetered(parent, text, std::move(work), cancel, std::move(meter));
    }
    void WaitApart(std::function<void()> work) override { FPrompts.WaitApart(std::move(work)); }

    QString SaveTo;
    int Shown = 0;
    TClock::time_point ShownAt;
    double SaveSeconds = 0;

private:
    TQtPrompts FPrompts;
};

// The reference: the same steps by the engine alone (load and list for the view; load and remove, in one
// reading where the expressions allow it, as the CLI does; the cleaned text for the result window).
double EngineSeconds(const std::string& path, const std::string& nodeXPath, const std::string& keyXPath)
{
    const auto start = TClock::now();
    TDuplicateEngine opened;
    opened.LoadFile(path);
    std::vector<std::string> paths;
    opened.ListElementPaths(paths);
    const std::string text = opened.GetXmlText();
    TDuplicateEngine cleaned;
    int removedCount = 0;
    if (!cleaned.RemoveWhileReading(path, nodeXPath, keyXPath, removedCount) && cleaned.LoadFile(path))
        cleaned.RemoveDuplicates(nodeXPath, keyXPath);
    const std::string result = cleaned.GetXmlText();
    return SecondsSince(start);
}

} // namespace

int main(int argc, char** argv)
{
    ShareOneHeap(); // as the program does
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: gui_remove_bench FILE [NODE_XPATH] [KEY_XPATH]\n");
        return 2;
    }
    const std::string path = argv[1];
    const std::string nodeXPath = argc > 2 ? argv[2] : "/catalog/item";
    const std::string keyXPath = argc > 3 ? argv[3] : "@id";

    const bool windowOnly = qEnvironmentVariableIntValue("VANDREL_WINDOW_ONLY") != 0;
    const bool engineAfter = qEnvironmentVariableIntValue("VANDREL_ENGINE_AFTER") != 0;
    double engineSeconds = 0;
    if (!windowOnly && !engineAfter)
        engineSeconds = EngineSeconds(path, nodeXPath, keyXPath);

    TBenchPrompts prompts;
    prompts.SaveTo = qEnvironmentVariable("VANDREL_SAVE_TO");
    TFrameOneRemover frame(prompts);
    TFrmResult result(prompts, &frame);
    TFrmDupRemovedResult removed(prompts, &frame);
    frame.SetResultWindows(result, removed);
    frame.InitFrame();
    frame.resize(800, 600);
    frame.show();

    double longestGap = 0;
    double firstProgress = -1;
    auto lastBeat = TClock::now();
    const auto start = TClock::now();
    QTimer heartbeat;
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const auto now = TClock::now();
        longestGap = std::max(longestGap, std::chrono::duration<double>(now - lastBeat).count());
        lastBeat = now;
        if (firstProgress < 0)
            for (const QWidget* window : QApplication::topLevelWidgets())
                if (window->objectName() == QStringLiteral("FrmProgress") && window->isVisible())
                    firstProgress = SecondsSince(start);
    });
    heartbeat.start();
    double openSeconds = 0;
    double showSeconds = 0;
    double beforeShow = 0;
    double afterShow = 0;
    double rssBefore = 0;
    TClock::time_point cancelledAt;
    TClock::time_point removeStart;
    QTimer::singleShot(0, [&] {
        lastBeat = TClock::now();
        frame.OpenXmlFile(QString::fromStdString(path));
        QApplication::processEvents(); // the first paint of the text
        openSeconds = SecondsSince(start);
        removeStart = TClock::now();
        frame.cbNodeXPath->setEditText(QString::fromStdString(nodeXPath));
        frame.cbNodeKeyXPath->setEditText(QString::fromStdString(keyXPath));
        const int cancelMs = qEnvironmentVariableIntValue("VANDREL_CANCEL_MS");
        if (cancelMs > 0) {
            rssBefore = StatusFigure("VmRSS:");
            QTimer::singleShot(cancelMs, [&] {
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (auto* progress = qobject_cast<QProgressDialog*>(window); progress && progress->isVisible())
                        if (auto* button = progress->findChild<QPushButton*>()) {
                            cancelledAt = TClock::now();
                            button->click();
                        }
            });
        }
        // Show duplicates alone is timed and cancelled as the removal is.
        const bool showOnly = qEnvironmentVariableIntValue("VANDREL_SHOW_ONLY") != 0;
        const auto firstStart = TClock::now();
        beforeShow = StatusFigure("VmRSS:") / 1024;
        (showOnly ? frame.btnShowDup : frame.btnRemoveDup)->click();
        if (showOnly) {
            showSeconds = SecondsSince(firstStart);
            ReturnFreedMemory();
            afterShow = StatusFigure("VmRSS:") / 1024;
        }
        if (cancelledAt != TClock::time_point()) {
            // Until the work's thread has ended and the memory it took is back.
            double ended = -1;
            double memoryBack = -1;
            std::clock_t cpu = std::clock();
            auto sampled = TClock::now();
            while (SecondsSince(cancelledAt) < 5 && (ended < 0 || memoryBack < 0)) {
                if (ended < 0 && SecondsSince(sampled) >= 0.05) {
                    // The work has ended once the process stops using a core's worth of time.
                    const std::clock_t now = std::clock();
                    if (static_cast<double>(now - cpu) / CLOCKS_PER_SEC < 0.01)
                        ended = SecondsSince(cancelledAt) - 0.05;
                    cpu = now;
                    sampled = TClock::now();
                }
                if (memoryBack < 0 && StatusFigure("VmRSS:") <= 1.2 * rssBefore)
                    memoryBack = SecondsSince(cancelledAt);
                QThread::msleep(5);
            }
            if (qEnvironmentVariableIntValue("VANDREL_CANCEL_TRACE") != 0)
                std::printf("after: %.0f MB\n", StatusFigure("VmRSS:") / 1024);
            std::printf(
                "cancel: the work ended within %.0f ms after Cancel, memory back (%.0f MB before) after %.0f ms\n",
                ended * 1000, rssBefore / 1024, memoryBack * 1000);
        }
        if (!showOnly && qEnvironmentVariableIntValue("VANDREL_SHOW") != 0) {
            beforeShow = StatusFigure("VmRSS:") / 1024;
            const auto showStart = TClock::now();
            frame.btnShowDup->click();
            showSeconds = SecondsSince(showStart);
            ReturnFreedMemory();
            afterShow = StatusFigure("VmRSS:") / 1024;
        }
        QApplication::quit();
    });
    QApplication::exec();
    const double windowSeconds = SecondsSince(start);
    if (!windowOnly && engineAfter)
        engineSeconds = EngineSeconds(path, nodeXPath, keyXPath);

    std::printf("window: open + remove %.2f s (%.2f x the engine's %.2f s); longest heartbeat gap %.0f ms; first "
                "progress %s\n",
                windowSeconds, windowSeconds / engineSeconds, engineSeconds, longestGap * 1000,
                firstProgress < 0 ? "never" : qPrintable(QString::number(firstProgress, 'f', 2) + " s"));
    std::printf("open to first paint %.2f s (%s view); remove to result window %.2f s; save %.2f s; show %.2f s; "
                "peak %.0f MB\n",
                openSeconds, frame.IsLarge() ? "large" : "editor",
                std::chrono::duration<double>(prompts.ShownAt - removeStart).count(), prompts.SaveSeconds, showSeconds,
                PeakMegabytes());
    if (afterShow > 0)
        std::printf("resident before Show duplicates %.0f MB, after its window closed %.0f MB\n", beforeShow,
                    afterShow);
    return 0;
}
