#include "ReviewFileForm.h"

#include "EchoText.h"
#include "EditorFrameUnit.h"
#include "ErrorGuard.h"
#include "FreedMemory.h"
#include "Functions.h"
#include "Prompts.h"
#include "RemoverUnit.h"
#include "ReviewPanel.h"
#include "RunKeys.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <Qsci/qscilexerxml.h>
#include <Qsci/qsciscintilla.h>

#include <algorithm>

namespace {

// What the reading apart from the window gives the window.
struct TReviewing
{
    std::unique_ptr<TDuplicateEngine> Engine = std::make_unique<TDuplicateEngine>();
    bool Loaded = false;
    TViewText Text;
    std::vector<TDuplicateGroup> Groups;
    int Candidates = 0;
};

// The groups of the last file of the request; across files, after the files before it were judged as the run
// judges them (each one's turn, without its save), so that a key one of them holds says where its twin stays.
void ReadGroups(TReviewing& reviewing, const TFileReviewRequest& request, const std::vector<std::string>& paths)
{
    TDuplicateEngine& engine = *reviewing.Engine;
    std::optional<TRunKeys> keys;
    if (request.Across) {
        keys.emplace(paths.size(), true);
        TBatchParams params{request.NodeXPath, request.NodeKeyXPath, request.Options, {}};
        params.Across = &*keys;
        for (size_t i = 0; i + 1 < paths.size(); ++i) {
            TDuplicateEngine earlier;
            CountTurn(earlier, paths[i], params, i); // a file that fails holds no keys, as in the run
        }
    }
    engine.SetOptions(request.Options);
    reviewing.Loaded = engine.LoadFile(paths.back());
    if (!reviewing.Loaded)
        return;
    const std::optional<std::string_view> asRead = engine.TextAsRead();
    reviewing.Text = asRead ? TViewText(std::string(*asRead)) : TViewText(engine.GetXmlText());
    if (keys) {
        TAcrossTurn turn(*keys, paths.size() - 1); // only looked at: the turn ends without its keys
        reviewing.Groups = engine.DuplicateGroups(request.NodeXPath, request.NodeKeyXPath, turn);
    } else
        reviewing.Groups = engine.DuplicateGroups(request.NodeXPath, request.NodeKeyXPath);
    reviewing.Candidates = engine.LastWalk().Candidates;
}

// An earlier review's choices on the groups: the picked nodes go, the others stay.
void ApplyPicks(std::vector<TDuplicateGroup>& groups, std::vector<int> picked)
{
    std::sort(picked.begin(), picked.end());
    for (TDuplicateGroup& group : groups)
        for (TGroupMember& member : group.Members)
            member.Keep = !std::binary_search(picked.begin(), picked.end(), member.Index);
}

} // namespace

TFrmReviewFile::TFrmReviewFile(IPrompts& prompts, QWidget* parent) : QDialog(parent), FPrompts(prompts)
{
    setObjectName(QStringLiteral("FrmReviewFile"));
    setWindowTitle(QStringLiteral("Review File"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setMinimumSize(480, 320);
    resize(960, 560);

    lbFileName = new QLabel(this);
    lbFileName->setObjectName(QStringLiteral("lbFileName"));
    lbFileName->setTextInteractionFlags(Qt::TextSelectableByMouse);

    splReview = new QSplitter(Qt::Horizontal, this);
    splReview->setObjectName(QStringLiteral("splReview"));
    splReview->setChildrenCollapsible(false);
    edtSourceXML = NewSourceView(splReview);
    edtSourceXML->setReadOnly(true);
    FHighlighter = NewXmlHighlighter(this);
    SetViewHighlighter(*edtSourceXML, FHighlighter);
    pnlReview = new TReviewPanel(FPrompts, splReview);
    splReview->addWidget(edtSourceXML);
    splReview->addWidget(pnlReview);
    splReview->setStretchFactor(0, 1);
    splReview->setStretchFactor(1, 1);
    FLink = new TReviewViewLink(FPrompts, *pnlReview, *edtSourceXML, *this);
    // Room for "kept in FILE, line N" (the whole name is its tooltip) beside the lines removed.
    pnlReview->tvGroups->setColumnWidth(TReviewModel::ColKey, 120);
    pnlReview->tvGroups->setColumnWidth(TReviewModel::ColCount, 50);
    pnlReview->tvGroups->setColumnWidth(TReviewModel::ColKept, 200);
    pnlReview->SetRemovalCommand(QStringLiteral("Remove Duplicates and Save As"));
    pnlReview->btnCloseReview->setText(QStringLiteral("Forget review"));
    pnlReview->btnCloseReview->setToolTip(
        QStringLiteral("forget this file's review: the run removes every duplicate from it again"));

    auto* buttons = new QDialogButtonBox(this);
    btnUseReview = buttons->addButton(QStringLiteral("Use for the run"), QDialogButtonBox::AcceptRole);
    btnUseReview->setObjectName(QStringLiteral("btnUseReview"));
    btnUseReview->setToolTip(QStringLiteral("Remove Duplicates and Save As removes exactly the checked nodes"));
    btnCancelReview = buttons->addButton(QDialogButtonBox::Cancel);
    btnCancelReview->setObjectName(QStringLiteral("btnCancelReview"));
    btnCancelReview->setToolTip(QStringLiteral("close the window; the file's review stays as it was"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(lbFileName);
    layout->addWidget(splReview, 1);
    layout->addWidget(buttons);

    ConnectGuarded(FPrompts, btnUseReview, &QPushButton::clicked, this, &TFrmReviewFile::btnUseReviewClick);
    ConnectGuarded(FPrompts, btnCancelReview, &QPushButton::clicked, this, [this] { reject(); });
    ConnectGuarded(FPrompts, pnlReview->btnCloseReview, &QToolButton::clicked, this,
                   &TFrmReviewFile::btnCloseReviewClick);
}

TFrmReviewFile::~TFrmReviewFile() = default;

QString TFrmReviewFile::KeptInText(const QStringList& files, const TKeptTwin& twin)
{
    const std::string name = twin.File < static_cast<size_t>(files.size())
                                 ? EchoName(files[static_cast<qsizetype>(twin.File)].toStdString())
                                 : std::string("an earlier file");
    return twin.Line > 0 ? QStringLiteral("kept in %1, line %2").arg(QString::fromStdString(name)).arg(twin.Line)
                         : QStringLiteral("kept in %1").arg(QString::fromStdString(name));
}

bool TFrmReviewFile::FillReview(const TFileReviewRequest& request)
{
    Clear();
    if (request.Files.isEmpty())
        return false;
    std::vector<std::string> paths;
    for (const QString& file : request.Files)
        paths.push_back(file.toStdString());
    auto reviewing = std::make_shared<TReviewing>();
    try {
        if (!FPrompts.RunInBackground(
                parentWidget(), QStringLiteral("Reading %1 ...").arg(request.Files.back()),
                [reviewing, request, paths] { ReadGroups(*reviewing, request, paths); }, TCancel::Abandon))
            return false;
    } catch (const TGeneralError& error) {
        FPrompts.MessageBox(parentWidget(), QString::fromUtf8(error.what()), QStringLiteral("Error"), TMsgIcon::Error,
                            TMsgButtons::Ok);
        return false;
    }
    if (!reviewing->Loaded) {
        FPrompts.MessageBox(parentWidget(),
                            QString::fromStdString(FormatLoadError(reviewing->Engine->LastError, paths.back())),
                            QStringLiteral("Open XML file failed"), TMsgIcon::Error, TMsgButtons::Ok);
        return false;
    }
    SetViewText(FPrompts, *edtSourceXML, reviewing->Text);
    if (request.Picked)
        ApplyPicks(reviewing->Groups, *request.Picked);
    lbFileName->setText(request.Files.back());
    pnlReview->Model->SetKeptInText([files = request.Files](const TKeptTwin& twin) { return KeptInText(files, twin); });
    pnlReview->Model->SetGroups(std::move(reviewing->Groups), reviewing->Candidates, FLink->LineOf());
    FreeInBackground(std::move(reviewing->Engine));
    if (pnlReview->Model->rowCount() > 0) // the first group is marked at once
        pnlReview->tvGroups->setCurrentIndex(pnlReview->Model->index(0, 0));
    return true;
}

TFrmReviewFile::TAnswer TFrmReviewFile::ReviewFile(const TFileReviewRequest& request, TReviewedNodes& reviewed)
{
    if (!FillReview(request))
        return TAnswer::Cancel;
    FAnswer = TAnswer::Cancel;
    FPrompts.ExecModal(this);
    if (FAnswer == TAnswer::Keep)
        reviewed = Reviewed();
    Clear(); // a hidden window keeps no copy of the document
    ReturnFreedMemory();
    return FAnswer;
}

TReviewedNodes TFrmReviewFile::Reviewed() const
{
    return {pnlReview->Model->Checked(), pnlReview->Model->Candidates()};
}

void TFrmReviewFile::btnUseReviewClick()
{
    FAnswer = TAnswer::Keep;
    accept();
}

void TFrmReviewFile::btnCloseReviewClick()
{
    FAnswer = TAnswer::Forget;
    accept();
}

void TFrmReviewFile::Clear()
{
    pnlReview->Model->Clear();
    FLink->MarkGroup(nullptr);
    SetViewText(FPrompts, *edtSourceXML, {});
    lbFileName->clear();
}
