// TFrmReviewFile: one listed file's duplicate groups beside its text, in the first tab's review panel, for the
// batch run: the nodes checked to go are what the run then removes from that file. Across files, the groups of keys
// an earlier listed file keeps say which file and line keep them.
#pragma once

#include "BatchTurn.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class IPrompts;
class QLabel;
class QPushButton;
class QsciLexerXML;
class QsciScintilla;
class QSplitter;
class TReviewPanel;
class TReviewViewLink;
struct TOptions;

// What the review is of: the file, its place in the run's list and the files before it (for a run across files),
// the boxes' expressions and options.
struct TFileReviewRequest
{
    QStringList Files; // the run's list up to and including the reviewed file, which is last
    bool Across = false;
    std::string NodeXPath;
    std::string NodeKeyXPath;
    TOptions Options;
    std::optional<std::vector<int>> Picked; // the choices of an earlier review of the file, shown again
};

class TFrmReviewFile : public QDialog
{
    Q_OBJECT
public:
    enum class TAnswer
    {
        Keep,   // the choices are the file's review
        Forget, // the file has no review: the run removes every duplicate again
        Cancel  // the review stays as it was
    };

    explicit TFrmReviewFile(IPrompts& prompts, QWidget* parent = nullptr);
    ~TFrmReviewFile() override;

    // Reads the file (and across files the files before it) apart from the window and fills the view and the
    // groups; false, after the error box, when the file does not load or an expression fails, or when the reading
    // was cancelled.
    bool FillReview(const TFileReviewRequest& request);
    // Fills and shows the window modally; Keep sets reviewed to the checked nodes.
    TAnswer ReviewFile(const TFileReviewRequest& request, TReviewedNodes& reviewed);

    // How a group kept in an earlier file says so: "kept in FILE, line N", the name as the batch log shows it.
    static QString KeptInText(const QStringList& files, const TKeptTwin& twin);

    QLabel* lbFileName = nullptr;
    QSplitter* splReview = nullptr;
    QsciScintilla* edtSourceXML = nullptr;
    TReviewPanel* pnlReview = nullptr;
    QPushButton* btnUseReview = nullptr;
    QPushButton* btnCancelReview = nullptr;

    void btnUseReviewClick();
    void btnCloseReviewClick();

    // The checked nodes and the candidates reviewed, once filled.
    TReviewedNodes Reviewed() const;

private:
    IPrompts& FPrompts;
    QsciLexerXML* FHighlighter = nullptr;
    TReviewViewLink* FLink = nullptr;
    TAnswer FAnswer = TAnswer::Cancel;
    void Clear();
};
