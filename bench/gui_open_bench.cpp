// Times opening a document in the single-file workspace (load, suggestions, text shown) against the engine's
// load alone. Runs offscreen:  QT_QPA_PLATFORM=offscreen gui_open_bench FILE
// A file over the large-document threshold opens in the large view: the engine's load (the whole tree) is then
// left out, and the time is to the first lines painted. The last figure is the process's peak resident memory.
#include "BenchFigures.h"
#include "LargeView.h"
#include "OneRemoverFrame.h"
#include "Prompts.h"
#include "RemoverUnit.h"

#include <QApplication>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

template <class TWork> double Seconds(TWork work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: gui_open_bench FILE\n");
        return 2;
    }
    const std::string path = argv[1];
    const bool large = QFileInfo(QString::fromStdString(path)).size() >= LargeDocumentThreshold();
    const double load = large ? 0 : Seconds([&] {
        TDuplicateEngine engine;
        engine.LoadFile(path);
    });
    TQtPrompts prompts;
    TFrameOneRemover frame(prompts);
    frame.InitFrame();
    frame.resize(800, 600);
    frame.show();
    const double open = Seconds([&] {
        frame.OpenXmlFile(QString::fromStdString(path));
        QApplication::processEvents(); // the first paint of the text
    });
    if (large)
        std::printf("open in the large view to the first paint %.2f s; peak %.0f MB\n", open, PeakMegabytes());
    else
        std::printf("engine load %.2f s, open in the workspace %.2f s (%.2f x load); peak %.0f MB\n", load, open,
                    open / load, PeakMegabytes());
    return 0;
}
