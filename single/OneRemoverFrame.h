// TFrameOneRemover: the single-file workspace. One file is opened and shown; its XPaths are suggested from the
// document; its duplicates are shown in the report window or removed into the result window. The open document
// is never changed: a removal reads the file again into a second, short-lived engine (in one reading without the
// whole tree where the expressions allow it).
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class IPrompts;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QToolBar;
class QToolButton;
class QsciLexerXML;
class QsciScintilla;
class TDuplicateEngine;
class TFrmDupRemovedResult;
class TFrmResult;
class TLiveCount;
class TReviewPanel;
class TReviewViewLink;
class QSplitter;
struct TDuplicateGroup;
struct TGroupMember;
class TLargeView;
struct TLargeWork;
struct TOptions;
struct TStreamSuggestions;

class TFrameOneRemover : public QWidget
{
    Q_OBJECT
public:
    explicit TFrameOneRemover(IPrompts& prompts, QWidget* parent = nullptr);
    ~TFrameOneRemover() override;

    // The result windows are created after the main window that hosts this frame, so they come in later.
    void SetResultWindows(TFrmResult& frmResult, TFrmDupRemovedResult& frmDupRemovedResult);

    void InitFrame();
    // Asks for a file and opens it; cancelling leaves everything as it was.
    void OpenXmlDialog();
    // Closes what is open, then opens fileName; a failed load is reported here and leaves no file open.
    void OpenXmlFile(const QString& fileName);
    void CloseXml();

    // The open file's path; empty when none is open.
    QString FileName() const { return FFileName; }
    bool HasEngine() const { return FEngine != nullptr; }
    // A file of at least this size is shown in the large view and worked on in one reading where it can be
    // (LargeDocumentThreshold() unless set).
    void SetLargeThreshold(int64_t bytes) { FLargeThreshold = bytes; }
    // The open file is shown in the large view (no engine holds it).
    bool IsLarge() const { return FLarge != nullptr; }

    // Components, named as the layout names them (their objectName is the same).
    QWidget* CoolBar1 = nullptr;
    QToolBar* ToolBar2 = nullptr;
    QToolButton* btnOpenXML = nullptr;
    QToolButton* btnCloseXML = nullptr;
    QToolButton* btnShowDup = nullptr;
    QToolButton* btnRemoveDup = nullptr;
    QToolButton* btnReview = nullptr; // opens the review beside the view
    QFrame* TabControl1 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* cbNodeXPath = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* cbNodeKeyXPath = nullptr;
    QCheckBox* cbCaseSensitive = nullptr;
    QCheckBox* cbIgnoreSpace = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* lbCount = nullptr; // below the boxes: what Remove duplicates would do, counted while typing
    QFrame* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* lbFileName = nullptr;
    QCheckBox* cbHighlight = nullptr;
    QsciScintilla* edtSourceXML = nullptr;
    QsciLexerXML* highlighterXML = nullptr;
    QSplitter* splSource = nullptr; // the view and, when asked for, the review beside it
    TReviewPanel* pnlReview = nullptr;
    TLargeView* LargeView1 = nullptr; // in the text view's place while a large file is open

    void btnOpenXMLClick();
    void btnCloseXMLClick();
    void btnShowDupClick();
    void btnRemoveDupClick();
    void btnReviewClick();
    void cbNodeXPathChange();
    void cbHighlightClick();
    // A result window saved fileName: when that is the open file, it is opened again, so that the view and
    // both commands work on what is now on disk. The two XPath texts stay as they were.
    void ResultFileSaved(const QString& fileName);

private:
    TReviewViewLink* FReviewLink = nullptr; // the review's marks and moves in edtSourceXML
    IPrompts& FPrompts;
    TFrmResult* FFrmResult = nullptr;
    TFrmDupRemovedResult* FFrmDupRemovedResult = nullptr;
    QString FFileName;
    std::unique_ptr<TDuplicateEngine> FEngine;
    bool FFillingBoxes = false; // the program itself is changing the boxes: not a change of the user's
    bool FReviewSized = false;  // the splitter gave the review its first width
    TLiveCount* FLiveCount = nullptr;
    std::set<QString> FNoLargeRemovalQuestion; // files whose user said "Don't ask again" (canonical paths)
    int64_t FLargeThreshold = 0;
    std::unique_ptr<TStreamSuggestions> FLarge; // the open large file's suggestions

    // The large file's side of the workspace (OneRemoverLarge.cpp).
    bool IsLargeFile(const QString& fileName) const;
    void OpenLargeFile(const QString& fileName);
    void CloseLargeFile();
    void FillLargeKeyList();
    void ShowLargeDuplicates();
    void RemoveLargeDuplicates();
    std::shared_ptr<TLargeWork> RunLargeJob(bool report, const QString& what, const QString& busy);

    void CreateToolBar();
    void CreateXPathArea();
    void CreateCountLine();
    void CreateReviewPanel();
    // Every change of the boxes or options: the count follows, an open review no longer fits and closes.
    void BoxesChanged();
    void ReviewDuplicates();
    void CloseReview();
    // The places of the nodes the open review has checked to go; nothing when no review is open.
    std::optional<std::vector<int>> ReviewedNodes() const;
    // The count follows every change of the boxes and options; StopCount before the frame uses the engine itself.
    void ScheduleCount();
    void StopCount();
    void CreateFileLine();
    void CreateTextView();

    void EnableControls(bool value);
    TOptions ReadOptions() const;
    std::unique_ptr<TDuplicateEngine> CreateEngine() const;
    void FillNodeXPathList(const std::vector<std::string>& paths);
    // The list keeps its order; the box starts on the entry at index (the path whose nodes repeat most).
    void SelectNodeXPath(size_t index);
    void FillKeyXPathList();
    void ShowDuplicateNodes();
    void RemoveDuplicateNodes();
    void ShowLoadError(const QString& text);
    // Asks before a removal that takes more than half of the candidates; true when it may be shown.
    bool ConfirmLargeRemoval(int removed, int candidates);
    void ReloadKeepingXPaths();
    void cbNodeXPathTextChanged();
};
