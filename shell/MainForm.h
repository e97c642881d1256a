// TFrmMain: the main window. A thin host: one tab per workspace, a File menu whose commands go to the frames,
// and a status bar that shows the hint of the control under the mouse. It keeps no document state of its own.
#pragma once

#include <QMainWindow>

class IPrompts;
class QAction;
class QMenu;
class QStatusBar;
class QTabWidget;
class TFrameOneRemover;
class TFrmDupRemovedResult;
class TFrmResult;

class TFrmMain : public QMainWindow
{
    Q_OBJECT
public:
    // The creation handler: builds the window and initialises the frames; the result windows come later.
    explicit TFrmMain(IPrompts& prompts, QWidget* parent = nullptr);

    // Hands the windows created after this one to the frames that use them.
    void SetResultWindows(TFrmResult& frmResult, TFrmDupRemovedResult& frmDupRemovedResult);

    QStatusBar* StatusBar1 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* tsOne = nullptr;
    TFrameOneRemover* FrameOneRemover1 = nullptr;
    QMenu* File1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Exit1 = nullptr;

    void Open1Click();
    void Exit1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    IPrompts& FPrompts;

    void CreateMenu();
    void FormShow();
};
