// Opens a document in the real single-file window, offscreen, and presses Review, with a 10 ms heartbeat timer on
// the GUI thread: how long until the table shows its groups, the longest gap between two beats meanwhile, and the
// memory the review holds (resident size after it minus before). Usage:
//   QT_QPA_PLATFORM=offscreen gui_review_bench FILE [NODE_XPATH] [KEY_XPATH]   (default /catalog/item, @id)
// A FILE can be made with: python3 bench/gen_doc.py big /tmp/vandrel-100m.xml (166,666 groups)
#include "DupRemovedForm.h"
#include "FreedMemory.h"
#include "OneRemoverFrame.h"
#include "Prompts.h"
#include "ResultForm.h"
#include "ReviewPanel.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

double ResidentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    ShareOneHeap(); // as the program does
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: gui_review_bench FILE [NODE_XPATH] [KEY_XPATH]\n");
        return 2;
    }
    TQtPrompts prompts;
    TFrameOneRemover frame(prompts);
    TFrmResult result(prompts, &frame);
    TFrmDupRemovedResult removed(prompts, &frame);
    frame.SetResultWindows(result, removed);
    frame.InitFrame();
    frame.SetLargeThreshold(INT64_MAX); // the review needs the document in the editor's view, whatever its size
    frame.resize(1200, 700);
    frame.show();
    frame.OpenXmlFile(QString::fromUtf8(argv[1]));
    frame.cbNodeXPath->setEditText(QString::fromUtf8(argc > 2 ? argv[2] : "/catalog/item"));
    frame.cbNodeKeyXPath->setEditText(QString::fromUtf8(argc > 3 ? argv[3] : "@id"));

    double longestGap = 0;
    auto lastBeat = TClock::now();
    QTimer heartbeat;
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const auto now = TClock::now();
        longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(now - lastBeat).count());
        lastBeat = now;
    });
    double before = 0;
    double after = 0;
    double seconds = 0;
    QTimer::singleShot(500, [&] { // after the count line's pause and count
        ReturnFreedMemory();
        before = ResidentMb();
        lastBeat = TClock::now();
        heartbeat.start();
        const auto start = TClock::now();
        frame.btnReview->click();
        prompts.ProcessEvents(); // the table lays out its first rows
        seconds = std::chrono::duration<double>(TClock::now() - start).count();
        QTimer::singleShot(100, [&] { // the first group marked, the memory given back
            after = ResidentMb();
            // Scrolling to the end creates the rest of the rows.
            frame.pnlReview->tvGroups->scrollToBottom();
            QTimer::singleShot(200, [] { QApplication::quit(); });
        });
    });
    QApplication::exec();
    std::printf("review: %d groups (%d rows made) shown in %.2f s; longest heartbeat gap %.0f ms; resident %+.0f MB "
                "(%.0f -> %.0f MB)\n",
                frame.pnlReview->Model->GroupCount(), frame.pnlReview->Model->rowCount(), seconds, longestGap,
                after - before, before, after);
    return 0;
}
