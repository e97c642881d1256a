// Types a key into the real single-file window, offscreen, a character every 80 ms, with a 10 ms heartbeat timer
// on the GUI thread: how long after the last keystroke the count line shows a count (and the whole count, when the
// first was of the first part only), and the longest gap between
// two beats while typing and counting (the longest time the window could not repaint). Usage:
//   QT_QPA_PLATFORM=offscreen gui_count_bench FILE [NODE_XPATH] [KEY_XPATH]   (default /catalog/item, @id)
// A FILE can be made with: python3 bench/gen_doc.py big /tmp/vandrel-10m.xml 55000
#include "DupRemovedForm.h"
#include "FreedMemory.h"
#include "OneRemoverFrame.h"
#include "Prompts.h"
#include "ResultForm.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    ShareOneHeap(); // as the program does
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: gui_count_bench FILE [NODE_XPATH] [KEY_XPATH]\n");
        return 2;
    }
    const QString nodeXPath = QString::fromUtf8(argc > 2 ? argv[2] : "/catalog/item");
    const QString keyXPath = QString::fromUtf8(argc > 3 ? argv[3] : "@id");

    TQtPrompts prompts;
    TFrameOneRemover frame(prompts);
    TFrmResult result(prompts, &frame);
    TFrmDupRemovedResult removed(prompts, &frame);
    frame.SetResultWindows(result, removed);
    frame.InitFrame();
    frame.resize(800, 600);
    frame.show();
    frame.OpenXmlFile(QString::fromUtf8(argv[1]));
    frame.cbNodeXPath->setEditText(nodeXPath);

    double longestGap = 0;
    double answer = -1;
    double complete = -1;
    auto lastBeat = TClock::now();
    auto lastKey = TClock::now();
    QTimer heartbeat;
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const auto now = TClock::now();
        longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(now - lastBeat).count());
        lastBeat = now;
    });
    int typed = 0;
    QTimer typing;
    typing.setInterval(80);
    QObject::connect(&typing, &QTimer::timeout, [&] {
        frame.cbNodeKeyXPath->setEditText(keyXPath.left(++typed));
        lastKey = TClock::now();
        if (typed == keyXPath.size()) {
            typing.stop();
            frame.lbCount->clear();
        }
    });
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (typed != keyXPath.size() || frame.lbCount->text().isEmpty())
            return;
        if (answer < 0)
            answer = MsSince(lastKey);
        if (complete < 0 && !frame.lbCount->text().contains(QStringLiteral("so far"))) {
            complete = MsSince(lastKey);
            QTimer::singleShot(200, [] { QApplication::quit(); });
        }
    });
    QTimer::singleShot(0, [&] {
        frame.cbNodeKeyXPath->setEditText({});
        lastBeat = TClock::now();
        heartbeat.start();
        typing.start();
        watch.start();
    });
    QApplication::exec();
    std::printf("count shown %.0f ms after the last keystroke, the whole count %.0f ms after: %s\nlongest heartbeat "
                "gap %.0f ms\n",
                answer, complete, qPrintable(frame.lbCount->text()), longestGap);
    return 0;
}
