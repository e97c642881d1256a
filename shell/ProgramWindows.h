// TProgramWindows: every window of the program, created once and hidden, in a fixed order: the main window first
// (its creation handler runs before any other window exists), then the windows it hands to its frames. The main
// window owns the others, so closing and destroying it ends them all.
#pragma once

#include <QStringList>

#include <memory>

class IPrompts;
class TAboutBox;
class TFrmBatchProgress;
class TFrmDupRemovedResult;
class TFrmMain;
class TFrmResult;
class TFrmViewFile;

class TProgramWindows
{
public:
    explicit TProgramWindows(IPrompts& prompts);
    ~TProgramWindows();
    TProgramWindows(const TProgramWindows&) = delete;
    TProgramWindows& operator=(const TProgramWindows&) = delete;

    // Shows the main window, then opens the files named on the command line (errors reported as usual).
    void Start(const QStringList& fileNames);

    TFrmMain& FrmMain() const { return *FFrmMain; }
    TFrmResult* FrmResult = nullptr;
    TFrmDupRemovedResult* FrmDupRemovedResult = nullptr;
    TFrmBatchProgress* FrmBatchProgress = nullptr;
    TFrmViewFile* FrmViewFile = nullptr;
    TAboutBox* AboutBox = nullptr;

private:
    IPrompts& FPrompts;
    std::unique_ptr<TFrmMain> FFrmMain;
};
