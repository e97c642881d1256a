// The program's entry: every window is created once, hidden, in a fixed order; the main window is shown and the
// message loop runs until it closes.
#include "FreedMemory.h"
#include "ProgramIcon.h"
#include "ProgramWindows.h"
#include "Prompts.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    ShareOneHeap();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vandrel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("vandrel"));
    QApplication::setWindowIcon(ProgramIcon());

    TQtPrompts prompts;
    TProgramWindows windows(prompts);
    // vandrel FILE opens FILE in the single-file workspace; several files go to the batch list.
    windows.Start(QApplication::arguments().mid(1));
    return QApplication::exec();
}
