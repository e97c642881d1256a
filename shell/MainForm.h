// TFrmMain: the main window. A thin host: one tab per workspace, a menu whose commands go to the frames or to the
// help side, a status bar that shows the hint of the control under the mouse, and a file-drop target over each
// frame. It keeps no document state of its own.
#pragma once

#include <QMainWindow>
#include <QStringList>

#include <memory>

class IPrompts;
class QAction;
class QMenu;
class QMenuBar;
class QStatusBar;
class QTabWidget;
class TAboutBox;
class TDropTarget;
class TFrameBatchRemover;
class TFrameOneRemover;
class TFrmBatchProgress;
class TFrmDupRemovedResult;
class TFrmResult;
class TFrmViewFile;
class TResourceFactory;

// The help file's name, looked for in the executable's folder.
#ifdef _WIN32
inline constexpr const char* HelpFileName = "vandrel.chm";
#else
inline constexpr const char* HelpFileName = "vandrel.html"; // a compiled Windows help file has no viewer here
#endif

class TFrmMain : public QMainWindow
{
    Q_OBJECT
public:
    // The creation handler: builds the window, its text table, and initialises both frames. The windows that
    // the frames and the Help menu use are created after this one and come in through SetWindows.
    explicit TFrmMain(IPrompts& prompts, QWidget* parent = nullptr);
    ~TFrmMain() override;

    void SetWindows(TFrmResult& frmResult, TFrmDupRemovedResult& frmDupRemovedResult,
                    TFrmBatchProgress& frmBatchProgress, TFrmViewFile& frmViewFile, TAboutBox& aboutBox);

    // Files named on the command line: one opens on the first tab, several go to the batch list.
    void OpenFiles(const QStringList& fileNames);
    // The full path that "Online manual" opens.
    static QString HelpFilePath();

    // Components, named as in the layout (objectName identical).
    QStatusBar* StatusBar1 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* tsOne = nullptr;
    QWidget* tsBatch = nullptr;
    TFrameOneRemover* FrameOneRemover1 = nullptr;
    TFrameBatchRemover* FrameBatchRemover1 = nullptr;
    TDropTarget* DropTargetOne = nullptr;
    TDropTarget* DropTargetBatch = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* File1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* Addfiles1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* Onlinemanual1 = nullptr;
    QAction* N4 = nullptr;
    QAction* About1 = nullptr;

    void Open1Click();
    void Addfiles1Click();
    void Exit1Click();
    void Onlinemanual1Click();
    void About1Click();
    void DropTargetOneDragDrop(const QStringList& paths);
    void DropTargetBatchDragDrop(const QStringList& paths);

protected:
    void showEvent(QShowEvent* event) override;
    // Closing ends the program: a batch run stops before its next file, and the program exits once the run's
    // handler has returned (no file is written after the close; each write is atomic, so none is partial).
    void closeEvent(QCloseEvent* event) override;

private:
    IPrompts& FPrompts;
    std::unique_ptr<TResourceFactory> FResources;
    TAboutBox* FAboutBox = nullptr;

    QWidget* AddPage(QWidget* frame, const QString& name, const QString& caption);
    void CreateMenu();
    QAction* AddMenuItem(QMenu* menu, const QString& name, const QString& caption, void (TFrmMain::*handler)());
    void FormCreate();
    void FormShow();
};
