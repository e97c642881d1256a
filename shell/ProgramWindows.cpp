/*
 * Creates the main window, then the other windows as its children, and connects them through
 * SetWindows before anything is shown. The public pointers are valid only while FFrmMain lives and
 * must not be deleted separately.
 */
#include "ProgramWindows.h"

#include "AboutUnit.h"
#include "BatchProgressForm.h"
#include "DupRemovedForm.h"
#include "ErrorGuard.h"
#include "MainForm.h"
#include "ResultForm.h"
#include "ViewFileForm.h"

TProgramWindows::TProgramWindows(IPrompts& prompts) : FPrompts(prompts), FFrmMain(std::make_unique<TFrmMain>(prompts))
{
    TFrmMain* owner = FFrmMain.get();
    FrmResult = new TFrmResult(prompts, owner);
    FrmDupRemovedResult = new TFrmDupRemovedResult(prompts, owner);
    FrmBatchProgress = new TFrmBatchProgress(prompts, owner);
    FrmViewFile = new TFrmViewFile(prompts, owner);
    AboutBox = new TAboutBox(prompts, owner);
    FFrmMain->SetWindows(*FrmResult, *FrmDupRemovedResult, *FrmBatchProgress, *FrmViewFile, *AboutBox);
}

TProgramWindows::~TProgramWindows() = default;

void TProgramWindows::Start(const QStringList& fileNames)
{
    // Showing comes first because FormShow selects the first tab; run later, it would undo the
    // switch to the batch tab that OpenFiles makes for several files.
    FFrmMain->show();
    Guarded(FPrompts, FFrmMain.get(), [&] { FFrmMain->OpenFiles(fileNames); });
}
