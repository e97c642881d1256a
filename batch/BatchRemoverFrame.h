// TFrameBatchRemover: the batch workspace. The user collects XML files in a list, picks the two XPaths and the
// options, then scans the files, removes the duplicates from all of them into a folder, or views one of them.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IPrompts;
class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QMenu;
class QToolBar;
class QToolButton;
class QTreeWidget;
class TDuplicateEngine;
class TFrmBatchProgress;
class TFrmReviewFile;
class TFrmViewFile;
struct TBatchFileStep;
struct TFileReviews;
struct TOptions;

class TFrameBatchRemover : public QWidget
{
    Q_OBJECT
public:
    explicit TFrameBatchRemover(IPrompts& prompts, QWidget* parent = nullptr);
    ~TFrameBatchRemover() override;

    // The windows the frame drives; they are created after the frame, so they are handed over later.
    // mainWindow is disabled during a run; null means the frame's own top-level window.
    void SetWindows(QWidget* mainWindow, TFrmBatchProgress* progress, TFrmViewFile* viewFile);

    // Creates the two engines. Called once, before anything else uses the frame.
    void InitFrame();

    // Runs the "Add Files" dialog and adds what the user chose. A Cancel in an error box ends it silently.
    void AddFilesDialog();
    // Adds each name in order, as one piece of work with a file counter and Cancel; the rows appear as their files
    // are read. Throws TSilentAbort when the user cancels; names added before it stay.
    void AddFiles(const QStringList& fileNames);
    // Adds one file, its name in the system's own separators, when it exists and parses; asks OK/Cancel when it
    // does not parse (Cancel: TSilentAbort).
    void AddFile(const QString& fileName);
    // The row's full path, or empty when the index is out of range.
    QString GetRowFileName(int row) const;
    int RowCount() const;
    TOptions ReadOptions() const;
    // Reloads both suggestion lists from the first listed file when that file has changed.
    void RefreshSuggestions();
    // Refills the key box with the key candidates of the candidate box's text.
    void FillKeyXPathList();
    void RemoveSelectedFiles();
    void ClearFileList();
    void ViewSelectedFile();
    // Views and reviews hold the file's whole tree and text: from the large-document size on, they ask first.
    void ViewFile(const QString& fileName);
    void SetLargeThreshold(int64_t bytes) { FLargeThreshold = bytes; }
    // Opens the first selected row's review: its groups beside its text, across files with the twins earlier rows
    // keep; the nodes left checked there are what the run removes from that file (through the engine's
    // RemoveNodes). A change of the boxes, the options or the list forgets every review.
    void ReviewSelectedFile();
    void ReviewFile(int row);
    // The rows with a review the run follows.
    int ReviewedCount() const;
    // Writes each file's duplicate count, or "Error", into its "Duplicates" cell; across files, what the run would
    // remove from it.
    void ScanDuplicates();
    // Removes the duplicates from every listed file and saves the results into a chosen folder, never over a file.
    void RemoveAndSaveAll();
    // Hands the folder the last run saved into to the desktop; nothing before a run.
    void OpenOutputFolder();
    // Asks a running remove-and-save run to stop before its next file; nothing when none runs.
    void StopRun();

    // Components, named as in the layout (objectName identical).
    QToolBar* ToolBar1 = nullptr;
    QToolButton* btnAddFile = nullptr;
    QToolButton* ToolButton4 = nullptr;   // Scan Duplicates
    QToolButton* ToolButton5 = nullptr;   // Remove Duplicates and Save As
    QToolButton* btnOpenOutput = nullptr; // the last run's output folder, on the desktop
    QFrame* Panel1 = nullptr;
    QComboBox* cbNodeXPath = nullptr;
    QComboBox* cbNodeKeyXPath = nullptr;
    QCheckBox* cbCaseSensitive = nullptr;
    QCheckBox* cbIgnoreSpace = nullptr;
    QCheckBox* cbAcrossFiles = nullptr; // one key set for every listed file: the scan and the run judge them together
    QTreeWidget* lvSourceFile = nullptr;
    QToolBar* ToolBar2 = nullptr;
    QToolButton* btnListRemove = nullptr;
    QToolButton* btnListClear = nullptr;
    QToolButton* btnViewFile = nullptr;
    QToolButton* btnReviewFile = nullptr; // the selected file's duplicate groups, to choose which nodes go
    QMenu* PopupMenu1 = nullptr;
    QAction* Addfiles1 = nullptr;
    QAction* Remove1 = nullptr;
    QAction* Clearfilelist1 = nullptr;
    QAction* Scanduplicates1 = nullptr;
    QAction* Removeduplicatesandsaveas1 = nullptr;
    QAction* Viewselectedfile1 = nullptr;

    // Handlers of the components.
    void btnAddFileClick() { AddFilesDialog(); }
    void Addfiles1Click() { AddFilesDialog(); }
    void ToolButton4Click() { ScanDuplicates(); }
    void Scanduplicates1Click() { ScanDuplicates(); }
    void ToolButton5Click() { RemoveAndSaveAll(); }
    void Removeduplicatesandsaveas1Click() { RemoveAndSaveAll(); }
    void btnListRemoveClick() { RemoveSelectedFiles(); }
    void Remove1Click() { RemoveSelectedFiles(); }
    void btnListClearClick() { ClearFileList(); }
    void Clearfilelist1Click() { ClearFileList(); }
    void btnViewFileClick() { ViewSelectedFile(); }
    void Viewselectedfile1Click() { ViewSelectedFile(); }
    void lvSourceFileDblClick() { ViewSelectedFile(); }
    void btnReviewFileClick() { ReviewSelectedFile(); }
    void cbNodeXPathChange() { FillKeyXPathList(); }
    void cbNodeXPathTextChanged();

    // The review window (the frame's own).
    TFrmReviewFile* ReviewWindow() const { return FReviewFile; }
    // For tests and the shell: the engines (null before InitFrame).
    const TDuplicateEngine* WorkEngine() const { return FWorkEngine.get(); }
    const TDuplicateEngine* SuggestionEngine() const { return FSuggestionEngine.get(); }

private:
    IPrompts& FPrompts;
    int64_t FLargeThreshold = 0;
    // Whether the file is small enough for a window that holds its tree, or the person agreed to it.
    bool AgreedToHold(const QString& what, const QString& fileName);
    QWidget* FMainWindow = nullptr;
    TFrmBatchProgress* FProgress = nullptr;
    TFrmViewFile* FViewFile = nullptr;
    TFrmReviewFile* FReviewFile = nullptr;
    std::unique_ptr<TFileReviews> FReviews; // per row, the review the run follows
    std::unique_ptr<TDuplicateEngine> FWorkEngine;
    std::unique_ptr<TDuplicateEngine> FSuggestionEngine;
    QString FLastFolder;        // where the last run saved: the folder dialog opens there, Open Output Folder shows it
    bool FFillingBoxes = false; // the program itself is changing the boxes: not a change of the user's

    void CreateToolBar();
    void CreateParameterArea();
    void CreateFileList();
    void CreatePopupMenu();
    QWidget* MainWindow() const;
    bool WarnIfListEmpty();
    void AppendRow(const QString& fileName);
    // Every review no longer fits what the run would do: gone, the rows unmarked.
    void ForgetReviews();
    // Fills both suggestion lists from paths listed by the suggestion engine.
    void FillSuggestions(const std::vector<std::string>& paths, size_t likeliest);
    // Runs step for the files first to count - 1 on a worker, as one piece of work with a file counter and Cancel;
    // each file's step reaches done on this thread once it is finished, in order. A step that asks a question ends
    // the piece after it. False when the user cancelled (steps not yet handed to done are dropped).
    bool RunFileSteps(const QString& text, int first, int count, std::function<TBatchFileStep(int)> step,
                      const std::function<void(int, TBatchFileStep&)>& done);
    // The file turns of a run; true when every file was done, false when Stop ended it.
    bool RunFiles(int fileCount, const QString& folder);
};
