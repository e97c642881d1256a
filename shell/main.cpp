// The program's entry: every window is created once, hidden, in a fixed order, then the message loop runs.
#include "DupRemovedForm.h"
#include "ErrorGuard.h"
#include "MainForm.h"
#include "OneRemoverFrame.h"
#include "Prompts.h"
#include "ResultForm.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vandrel"));

    TQtPrompts prompts;
    TFrmMain frmMain(prompts);
    TFrmResult frmResult(prompts, &frmMain);
    TFrmDupRemovedResult frmDupRemovedResult(prompts, &frmMain);
    frmMain.SetResultWindows(frmResult, frmDupRemovedResult);

    frmMain.show();
    // vandrel FILE opens FILE in the single-file workspace.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1)
        Guarded(prompts, &frmMain, [&] { frmMain.FrameOneRemover1->OpenXmlFile(arguments.at(1)); });
    return QApplication::exec();
}
