// Adds many small generated files to the real batch tab and scans them, offscreen, with a 10 ms heartbeat timer on
// the GUI thread: the longest gap between two beats (the longest time the window could not repaint) in the adding
// and in the scan, when the progress window first showed, and the times against the same steps done by the
// engine directly (each file loaded, then loaded and counted), the two alternated over the rounds. Usage:
//   QT_QPA_PLATFORM=offscreen gui_batch_bench [FILES] [KB] [ROUNDS]   (default 4000 files of 75 KB, 2 rounds)
// The files are written to a temporary folder that is removed at the end. With VANDREL_CANCEL_MS=N the adding's
// Cancel is pressed N ms after it starts: the line then says how long until the adding had returned, and how many
// rows it left.
#include "BatchProgressForm.h"
#include "BatchRemoverFrame.h"
#include "BenchFigures.h"
#include "ErrorGuard.h"
#include "FreedMemory.h"
#include "Prompts.h"
#include "RemoverUnit.h"
#include "ViewFileForm.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

// A catalogue of about kilobytes KB in which every tenth item repeats an earlier key.
QByteArray SmallCatalog(int kilobytes, int seed)
{
    QByteArray text = "<?xml version=\"1.0\"?>\n<catalog>\n";
    for (int i = 0; text.size() < qsizetype{kilobytes} * 1024; ++i) {
        const int key = i % 10 == 9 ? i - 5 : i;
        text += "  <item id=\"k" + QByteArray::number(seed) + "-" + QByteArray::number(key) + "\"><name>Item number " +
                QByteArray::number(i) + "</name><price>" + QByteArray::number(i % 97) + ".50</price></item>\n";
    }
    return text + "</catalog>\n";
}

// The reference: what adding and scanning do per file, by the engine alone.
double EngineSeconds(const QStringList& paths)
{
    const auto start = TClock::now();
    for (const QString& path : paths) {
        TDuplicateEngine checked;
        checked.LoadFile(path.toStdString());
    }
    for (const QString& path : paths) {
        TDuplicateEngine scanned;
        scanned.LoadFile(path.toStdString());
        std::string report;
        int count = 0;
        scanned.CollectDuplicates("/catalog/item", "@id", report, count);
    }
    return SecondsSince(start);
}

struct TWindowFigures
{
    double AddSeconds = 0;
    double ScanSeconds = 0;
    double AddGap = 0;
    double ScanGap = 0;
    double FirstProgress = -1;
    double CancelToReturn = -1; // with VANDREL_CANCEL_MS: from the click on Cancel until the adding returned
    int Rows = 0;
    int Counted = 0;
};

TWindowFigures WindowRound(const QStringList& paths)
{
    TQtPrompts prompts;
    QWidget main;
    TFrameBatchRemover frame(prompts, &main);
    TFrmBatchProgress progress(prompts, &main);
    TFrmViewFile viewFile(prompts, &main);
    frame.SetWindows(&main, &progress, &viewFile);
    frame.InitFrame();
    main.resize(800, 600);
    frame.resize(800, 600);
    main.show();

    TWindowFigures figures;
    double* gap = &figures.AddGap;
    auto lastBeat = TClock::now();
    const auto start = TClock::now();
    QTimer heartbeat;
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const auto now = TClock::now();
        *gap = std::max(*gap, std::chrono::duration<double>(now - lastBeat).count());
        lastBeat = now;
        if (figures.FirstProgress < 0)
            for (const QWidget* window : QApplication::topLevelWidgets())
                if (window->objectName() == QStringLiteral("FrmProgress") && window->isVisible())
                    figures.FirstProgress = SecondsSince(start);
    });
    heartbeat.start();
    QTimer::singleShot(0, [&] {
        lastBeat = TClock::now();
        TClock::time_point cancelledAt;
        if (const int cancelMs = qEnvironmentVariableIntValue("VANDREL_CANCEL_MS"); cancelMs > 0)
            QTimer::singleShot(cancelMs, [&] {
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (auto* dialog = qobject_cast<QProgressDialog*>(window); dialog && dialog->isVisible())
                        if (auto* button = dialog->findChild<QPushButton*>()) {
                            cancelledAt = TClock::now();
                            button->click();
                        }
            });
        try {
            frame.AddFiles(paths);
        } catch (const TSilentAbort&) { // the adding's Cancel
            figures.CancelToReturn = SecondsSince(cancelledAt);
            QApplication::quit();
            return;
        }
        QApplication::processEvents();
        figures.AddSeconds = SecondsSince(start);
        gap = &figures.ScanGap;
        frame.cbNodeXPath->setEditText(QStringLiteral("/catalog/item"));
        frame.cbNodeKeyXPath->setEditText(QStringLiteral("@id"));
        const auto scanStart = TClock::now();
        lastBeat = scanStart;
        frame.ScanDuplicates();
        QApplication::processEvents();
        figures.ScanSeconds = SecondsSince(scanStart);
        QApplication::quit();
    });
    QApplication::exec();
    figures.Rows = frame.RowCount();
    for (int row = 0; row < frame.RowCount(); ++row)
        if (!frame.lvSourceFile->topLevelItem(row)->text(2).isEmpty())
            ++figures.Counted;
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    ShareOneHeap(); // as the program does
    QApplication app(argc, argv);
    const int fileCount = argc > 1 ? std::atoi(argv[1]) : 4000;
    const int kilobytes = argc > 2 ? std::atoi(argv[2]) : 75;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 2;

    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < fileCount; ++i) {
        const QString path = dir.filePath(QStringLiteral("part%1.xml").arg(i, 5, 10, QLatin1Char('0')));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(SmallCatalog(kilobytes, i)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        paths << path;
    }
    std::printf("%d files of %d KB\n", fileCount, kilobytes);
    for (int round = 0; round < rounds; ++round) {
        const double engineSeconds = EngineSeconds(paths);
        const TWindowFigures window = WindowRound(paths);
        if (window.CancelToReturn >= 0) {
            std::printf("round %d: Cancel took effect after %.0f ms, %d rows added\n", round + 1,
                        window.CancelToReturn * 1000, window.Rows);
            continue;
        }
        std::printf("round %d: engine %.2f s; window add %.2f s (longest heartbeat gap %.0f ms), scan %.2f s (%.0f "
                    "ms), %.2f x the engine; first progress %s; %d rows, %d counted\n",
                    round + 1, engineSeconds, window.AddSeconds, window.AddGap * 1000, window.ScanSeconds,
                    window.ScanGap * 1000, (window.AddSeconds + window.ScanSeconds) / engineSeconds,
                    window.FirstProgress < 0 ? "never"
                                             : qPrintable(QString::number(window.FirstProgress, 'f', 2) + " s"),
                    window.Rows, window.Counted);
    }
    return 0;
}
