// Times opening a document in the single-file workspace (load, suggestions, text shown) against the engine's
// load alone. Runs offscreen:  QT_QPA_PLATFORM=offscreen gui_open_bench FILE
#include "OneRemoverFrame.h"
#include "Prompts.h"
#include "RemoverUnit.h"

#include <QApplication>

#include <chrono>
#include <cstdio>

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
    const double load = Seconds([&] {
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
    std::printf("engine load %.2f s, open in the workspace %.2f s (%.2f x load)\n", load, open, open / load);
    return 0;
}
