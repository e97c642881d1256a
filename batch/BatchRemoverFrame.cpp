#include "BatchRemoverFrame.h"

#include "BatchLog.h"
#include "BatchProgressForm.h"
#include "BatchTurn.h"
#include "ErrorGuard.h"
#include "Errors.h"
#include "FileIo.h"
#include "Functions.h"
#include "LargeView.h"
#include "PathChoice.h"
#include "Prompts.h"
#include "RemoverUnit.h"
#include "ReviewFileForm.h"
#include "RunKeys.h"
#include "ScopeGuard.h"
#include "SuggestionBox.h"
#include "ViewFileForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopedValueRollback>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// What reading the first listed file for the suggestion lists produces apart from the window.
struct TSuggestionRead
{
    // Created by RefreshSuggestions before the worker starts, filled by the worker, then moved
    // into FSuggestionEngine.
    std::unique_ptr<TDuplicateEngine> Engine;
    std::vector<std::string> Paths;
    size_t Likeliest = 0; // the path whose nodes repeat most
};

// What one file of a piece of file work (adding or scanning) found out apart from the window.
struct TBatchFileStep
{
    bool Done = false;           // added: the file loaded; scanned: it loaded and was counted
    int Count = 0;               // scanned: the file's count
    std::string Question;        // an error the user answers OK (go on) or Cancel (stop) to; ends the piece
    std::string UndefinedPrefix; // scanned: the XPath's error, a prefix this file does not declare
    std::shared_ptr<TSuggestionRead> Suggestions; // added as the first row: its suggestion lists
};

namespace {

constexpr int ColFolder = 0;
constexpr int ColFileName = 1;
constexpr int ColDuplicates = 2;
constexpr int ColRemoved = 3;              // after a run: what it removed from the file, or "Error"
constexpr int ColOutput = 4;               // after a run: where the file's cleaned copy went
constexpr int FullPathRole = Qt::UserRole; // the hidden per-row value: the path exactly as it was added

constexpr int StepPollMs = 20; // how often the rows take the files finished meanwhile

const QString ListEmptyText = "File list is empty, please add files.";
const QString ListEmptyCaption = "File list is empty";

// Splits a path after its last separator; the folder part keeps the separator.
std::pair<QString, QString> SplitPath(const QString& path)
{
#ifdef _WIN32
    // The last of the three separators wins: "C:\data\a.xml" splits into "C:\data\" and "a.xml",
    // and "C:a.xml", which has only the colon, into "C:" and "a.xml".
    const qsizetype pos = std::max({path.lastIndexOf('\\'), path.lastIndexOf('/'), path.lastIndexOf(':')});
#else
    const qsizetype pos = path.lastIndexOf('/');
#endif
    // Without a separator pos is -1, so the folder is empty and the name is the whole path.
    return {path.left(pos + 1), path.mid(pos + 1)};
}

QString FromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

QToolButton* MakeToolButton(const QString& caption, const char* name, const QString& hint, const QIcon& icon,
                            QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setStatusTip(hint);
    button->setToolTip(hint);
    button->setIcon(icon);
    button->setAutoRaise(true);
    return button;
}

// The totals of a run, from each file's turn outcome: the nodes a turn removed count once its copy is saved.
struct TRunTotals
{
    int Saved = 0;
    int Failed = 0;
    int Removed = 0;
    std::map<std::string, int> RemovedBySaved; // per output a turn logged as saved, what it removed

    void Count(const TTurnOutcome& outcome)
    {
        if (outcome.Result != TTurnResult::Saved) {
            ++Failed;
            return;
        }
        ++Saved;
        Removed += outcome.Removed;
        RemovedBySaved[outcome.OutputPath] = outcome.Removed;
    }

    // An output that did not take its name after all counts as failed (another name counts as saved still).
    void Count(const TNamingChange& change)
    {
        if (change.Outcome.Result == TTurnResult::Saved)
            return;
        --Saved;
        ++Failed;
        Removed -= RemovedBySaved[change.LoggedPath];
    }
};

// Lists the paths of a loaded file for the suggestion boxes (on a worker).
void ListSuggestions(TSuggestionRead& reading)
{
    std::vector<size_t> counts;
    reading.Engine->ListElementPaths(reading.Paths, &counts);
    reading.Likeliest = MostRepeatedPath(counts);
}

// The finished steps of a piece of file work, from the worker to the window.
struct TFileStepQueue
{
    std::mutex Lock;
    std::vector<std::pair<int, TBatchFileStep>> Steps;

    void Put(int index, TBatchFileStep step)
    {
        const std::scoped_lock lock(Lock);
        Steps.emplace_back(index, std::move(step));
    }
    std::vector<std::pair<int, TBatchFileStep>> Take()
    {
        const std::scoped_lock lock(Lock);
        return std::exchange(Steps, {});
    }
};

} // namespace

struct TFileReviews
{
    std::map<int, TReviewedNodes> ByRow; // rows keep their places until the list changes, which forgets them
};

TFrameBatchRemover::TFrameBatchRemover(IPrompts& prompts, QWidget* parent)
    : QWidget(parent), FPrompts(prompts), FLargeThreshold(LargeDocumentThreshold()),
      FReviews(std::make_unique<TFileReviews>())
{
    setObjectName("FrameBatchRemover");
    CreateToolBar();
    CreateParameterArea();
    CreateFileList();
    CreatePopupMenu();
    FReviewFile = new TFrmReviewFile(FPrompts, this);
    // What a review chose fits the boxes and the list it was made with only.
    for (QComboBox* box : {cbNodeXPath, cbNodeKeyXPath})
        connect(box, &QComboBox::editTextChanged, this, [this] { ForgetReviews(); });
    for (QCheckBox* box : {cbCaseSensitive, cbIgnoreSpace, cbAcrossFiles})
        connect(box, &QCheckBox::toggled, this, [this] { ForgetReviews(); });

    auto* listArea = new QHBoxLayout;
    listArea->setSpacing(0);
    listArea->addWidget(lvSourceFile, 1);
    listArea->addWidget(ToolBar2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ToolBar1);
    layout->addWidget(Panel1);
    layout->addLayout(listArea, 1);
}

// Defaulted in this file, where TDuplicateEngine is a complete type, as a smart pointer needs to
// delete its engine.
TFrameBatchRemover::~TFrameBatchRemover() = default;

void TFrameBatchRemover::CreateToolBar()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setIconSize(QSize(22, 22));
    ToolBar1->setMovable(false);
    const QStyle* s = style();
    btnAddFile = MakeToolButton("Add Files", "btnAddFile", "add XML files",
                                s->standardIcon(QStyle::SP_DialogOpenButton), ToolBar1);
    ToolButton4 = MakeToolButton("Scan Duplicates", "ToolButton4",
                                 "scan all files in the file list one by one, count duplicate node",
                                 s->standardIcon(QStyle::SP_FileDialogContentsView), ToolBar1);
    ToolButton5 = MakeToolButton("Remove Duplicates and Save As", "ToolButton5",
                                 "remove duplicate nodes (first node remained) then save clean file to another place",
                                 s->standardIcon(QStyle::SP_DialogSaveButton), ToolBar1);
    btnOpenOutput = MakeToolButton("Open Output Folder", "btnOpenOutput", "open the folder the last run saved into",
                                   s->standardIcon(QStyle::SP_DirOpenIcon), ToolBar1);
    btnOpenOutput->setEnabled(false); // until a run has saved somewhere
    for (QToolButton* button : {btnAddFile, ToolButton4, ToolButton5, btnOpenOutput})
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar1->addWidget(btnAddFile);
    ToolBar1->addSeparator()->setObjectName("ToolButton3");
    ToolBar1->addWidget(ToolButton4);
    ToolBar1->addWidget(ToolButton5);
    ToolBar1->addWidget(btnOpenOutput);

    ConnectGuarded(FPrompts, btnAddFile, &QToolButton::clicked, this, &TFrameBatchRemover::btnAddFileClick);
    ConnectGuarded(FPrompts, ToolButton4, &QToolButton::clicked, this, &TFrameBatchRemover::ToolButton4Click);
    ConnectGuarded(FPrompts, ToolButton5, &QToolButton::clicked, this, &TFrameBatchRemover::ToolButton5Click);
    ConnectGuarded(FPrompts, btnOpenOutput, &QToolButton::clicked, this, &TFrameBatchRemover::OpenOutputFolder);
}

void TFrameBatchRemover::CreateParameterArea()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setFixedHeight(118);

    const auto makeLabel = [this](const QString& caption, const char* name, QWidget* buddy) {
        auto* label = new QLabel(caption, Panel1);
        label->setObjectName(name);
        label->setBuddy(buddy);
        return label;
    };
    const auto makeNote = [this](const QString& caption, const char* name) {
        auto* note = new QLabel(caption, Panel1);
        note->setObjectName(name);
        QPalette palette = note->palette();
        palette.setColor(QPalette::WindowText, Qt::gray);
        note->setPalette(palette);
        return note;
    };

    cbNodeXPath = MakeSuggestionBox("cbNodeXPath", "XPath to select candidate nodes", Panel1);
    cbNodeKeyXPath = MakeSuggestionBox("cbNodeKeyXPath", "relative XPath to identify node", Panel1);
    cbCaseSensitive = new QCheckBox("Case sensitive", Panel1);
    cbCaseSensitive->setObjectName("cbCaseSensitive");
    cbCaseSensitive->setStatusTip("KEY is case sensitive");
    cbCaseSensitive->setToolTip(cbCaseSensitive->statusTip());
    cbIgnoreSpace = new QCheckBox("Trim white space", Panel1);
    cbIgnoreSpace->setObjectName("cbIgnoreSpace");
    cbIgnoreSpace->setStatusTip("ignore leading and trailing spaces while compare KEYs");
    cbIgnoreSpace->setToolTip(cbIgnoreSpace->statusTip());
    cbAcrossFiles = new QCheckBox("Across files", Panel1);
    cbAcrossFiles->setObjectName("cbAcrossFiles");
    cbAcrossFiles->setStatusTip(
        "remove duplicates between the listed files too: the first file (in list order) holding "
        "a KEY keeps its first node");
    cbAcrossFiles->setToolTip(cbAcrossFiles->statusTip());

    auto* grid = new QGridLayout(Panel1);
    grid->addWidget(makeLabel("&Candidate Node:", "Label1", cbNodeXPath), 0, 0);
    grid->addWidget(cbNodeXPath, 0, 1, 1, 4);
    grid->addWidget(makeNote("Using XPath to specify nodes", "Label2"), 1, 1, 1, 4);
    grid->addWidget(makeLabel("&Key:", "Label3", cbNodeKeyXPath), 2, 0);
    grid->addWidget(cbNodeKeyXPath, 2, 1);
    grid->addWidget(cbCaseSensitive, 2, 2);
    grid->addWidget(cbIgnoreSpace, 2, 3);
    grid->addWidget(cbAcrossFiles, 2, 4);
    grid->addWidget(makeNote("Using relative XPath to specify attribute or child node of candidate node", "Label4"), 3,
                    1, 1, 4);
    grid->setColumnStretch(1, 1);

    // Every change the user makes refills the key list: typing, inline completion (which sets the text without
    // textEdited) and a choice from the list. The program's own changes do not.
    ConnectGuarded(FPrompts, cbNodeXPath->lineEdit(), &QLineEdit::textChanged, this,
                   &TFrameBatchRemover::cbNodeXPathTextChanged);
    ConnectGuarded(FPrompts, cbNodeXPath, &QComboBox::activated, this, &TFrameBatchRemover::cbNodeXPathChange);
    // Completion keeps the letter case typed; the listed entry is adopted once the completed part is selected.
    ConnectGuarded(FPrompts, cbNodeXPath->lineEdit(), &QLineEdit::selectionChanged, this, [this] {
        if (!FFillingBoxes && AdoptCompletedEntry(cbNodeXPath))
            cbNodeXPathChange();
    });
    connect(cbNodeKeyXPath->lineEdit(), &QLineEdit::selectionChanged, this,
            [this] { AdoptCompletedEntry(cbNodeKeyXPath); });
}

void TFrameBatchRemover::CreateFileList()
{
    lvSourceFile = new QTreeWidget(this);
    lvSourceFile->setObjectName("lvSourceFile");
    lvSourceFile->setColumnCount(5);
    lvSourceFile->setHeaderLabels({"Folder", "File Name", "Duplicates", "Removed", "Output"});
    lvSourceFile->setColumnHidden(ColRemoved, true); // until a run fills them
    lvSourceFile->setColumnHidden(ColOutput, true);
    lvSourceFile->setColumnWidth(ColFolder, 240);
    lvSourceFile->setColumnWidth(ColFileName, 100);
    lvSourceFile->setColumnWidth(ColDuplicates, 120);
    lvSourceFile->setColumnWidth(ColRemoved, 80);
    lvSourceFile->setColumnWidth(ColOutput, 240);
    // The folder column takes what the window's width adds; the others keep their widths.
    lvSourceFile->header()->setStretchLastSection(false);
    lvSourceFile->header()->setSectionResizeMode(ColFolder, QHeaderView::Stretch);
    lvSourceFile->setRootIsDecorated(false);
    lvSourceFile->setItemsExpandable(false);
    lvSourceFile->setUniformRowHeights(true);
    lvSourceFile->setSortingEnabled(false);
    lvSourceFile->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvSourceFile->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvSourceFile->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvSourceFile->setStatusTip("double click to view file");
    lvSourceFile->setToolTip("double click to view file, Delete removes the selected files");
    lvSourceFile->setContextMenuPolicy(Qt::CustomContextMenu);
    ConnectGuarded(FPrompts, lvSourceFile, &QTreeWidget::doubleClicked, this,
                   &TFrameBatchRemover::lvSourceFileDblClick);

    ToolBar2 = new QToolBar(this);
    ToolBar2->setObjectName("ToolBar2");
    ToolBar2->setOrientation(Qt::Vertical);
    ToolBar2->setMovable(false);
    ToolBar2->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar2->setIconSize(QSize(16, 16)); // all three fit beside the list at the window's minimum size
    const QStyle* s = style();
    btnListRemove = MakeToolButton("Remove", "btnListRemove", "remove selected files",
                                   s->standardIcon(QStyle::SP_DialogDiscardButton), ToolBar2);
    btnListClear = MakeToolButton("Clear", "btnListClear", "clear file list",
                                  s->standardIcon(QStyle::SP_DialogResetButton), ToolBar2);
    btnViewFile = MakeToolButton("View", "btnViewFile", "view selected file",
                                 s->standardIcon(QStyle::SP_FileDialogDetailedView), ToolBar2);
    btnReviewFile = MakeToolButton("Review", "btnReviewFile", "review the selected file's duplicate groups",
                                   s->standardIcon(QStyle::SP_FileDialogListView), ToolBar2);
    for (QToolButton* button : {btnListRemove, btnListClear, btnViewFile, btnReviewFile}) {
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        ToolBar2->addWidget(button);
    }
    ConnectGuarded(FPrompts, btnReviewFile, &QToolButton::clicked, this, &TFrameBatchRemover::btnReviewFileClick);
    ConnectGuarded(FPrompts, btnListRemove, &QToolButton::clicked, this, &TFrameBatchRemover::btnListRemoveClick);
    ConnectGuarded(FPrompts, btnListClear, &QToolButton::clicked, this, &TFrameBatchRemover::btnListClearClick);
    ConnectGuarded(FPrompts, btnViewFile, &QToolButton::clicked, this, &TFrameBatchRemover::btnViewFileClick);
}

void TFrameBatchRemover::CreatePopupMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    // Every menu item goes through this helper, which takes a handler without arguments and
    // connects it with the same guard as the tool buttons.
    const auto addItem = [this](const QString& caption, const char* name, void (TFrameBatchRemover::*handler)()) {
        QAction* action = PopupMenu1->addAction(caption);
        action->setObjectName(name);
        ConnectGuarded(FPrompts, action, &QAction::triggered, this, handler);
        return action;
    };
    Addfiles1 = addItem("&Add files", "Addfiles1", &TFrameBatchRemover::Addfiles1Click);
    Remove1 = addItem("&Remove selected files", "Remove1", &TFrameBatchRemover::Remove1Click);
    Remove1->setShortcut(QKeySequence::Delete);
    Remove1->setShortcutContext(Qt::WidgetShortcut); // Delete acts on the list while it has the focus
    // A widget shortcut works only on a widget that owns the action, so the list needs it in
    // addition to the menu.
    lvSourceFile->addAction(Remove1);
    Clearfilelist1 = addItem("&Clear file list", "Clearfilelist1", &TFrameBatchRemover::Clearfilelist1Click);
    PopupMenu1->addSeparator();
    Scanduplicates1 = addItem("&Scan duplicates", "Scanduplicates1", &TFrameBatchRemover::Scanduplicates1Click);
    // F5 anywhere in the batch tab, also when the tool bar has folded the Scan button away.
    Scanduplicates1->setShortcut(Qt::Key_F5);
    Scanduplicates1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Adding the action to the frame itself makes the shortcut reach the frame and all its child
    // widgets, not just the menu.
    addAction(Scanduplicates1);
    Removeduplicatesandsaveas1 = addItem("Remove &duplicates and save as", "Removeduplicatesandsaveas1",
                                         &TFrameBatchRemover::Removeduplicatesandsaveas1Click);
    PopupMenu1->addSeparator();
    Viewselectedfile1 =
        addItem("&View selected file", "Viewselectedfile1", &TFrameBatchRemover::Viewselectedfile1Click);

    // A scroll area reports this position relative to its viewport, which starts below the header,
    // so the viewport must do the mapping to screen coordinates.
    connect(lvSourceFile, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(lvSourceFile->viewport()->mapToGlobal(pos)); });
}

// Hands over the windows the frame works with. Without a main window MainWindow() falls back to
// the frame's own top-level window, but without the other two, RemoveAndSaveAll and ViewFile throw
// std::logic_error.
void TFrameBatchRemover::SetWindows(QWidget* mainWindow, TFrmBatchProgress* progress, TFrmViewFile* viewFile)
{
    FMainWindow = mainWindow;
    FProgress = progress;
    FViewFile = viewFile;
}

QWidget* TFrameBatchRemover::MainWindow() const
{
    return FMainWindow ? FMainWindow : window();
}

// Creates the two long-lived engines: one for the removal run, one holding the first listed file
// for the suggestions. RefreshSuggestions and RunFiles use them without a null check, so this must
// come first.
void TFrameBatchRemover::InitFrame()
{
    FWorkEngine = std::make_unique<TDuplicateEngine>();
    FSuggestionEngine = std::make_unique<TDuplicateEngine>();
}

void TFrameBatchRemover::AddFilesDialog()
{
    TFileDialogOptions options;
    options.Title = "Add Files";
    options.Filter = XmlOpenFilter;
    options.DefaultSuffix = "xml";
    options.ConfirmOverwrite = false;
    const QStringList fileNames = FPrompts.GetOpenFileNames(this, options);
    if (!fileNames.isEmpty())
        AddFiles(fileNames);
}

void TFrameBatchRemover::AddFiles(const QStringList& givenNames)
{
    // A name enters the list in the system's own form, whatever its source gave (on Windows, file dialogs and drops
    // give forward slashes, the command line backslashes): the list and the log show that one form.
    QStringList fileNames;
    for (const QString& name : givenNames)
        fileNames << QDir::toNativeSeparators(name);
    const int count = static_cast<int>(fileNames.size());
    int next = 0;
    while (next < count) {
        // Validation reads each file on an engine of its own that keeps nothing afterwards, except for the file
        // that becomes the first row: its engine becomes the suggestion engine, so that file is read once.
        const auto step = [fileNames, suggest = RowCount() == 0](int i) mutable {
            TBatchFileStep result;
            const QString& fileName = fileNames[i];
            if (!QFileInfo(fileName).isFile())
                return result; // a stale name, or a folder, is skipped silently
            const std::string path = fileName.toStdString();
            auto engine = std::make_unique<TDuplicateEngine>();
            if (!engine->LoadFile(path)) {
                result.Question = FormatLoadError(engine->LastError, path);
                return result;
            }
            result.Done = true;
            if (suggest) {
                suggest = false;
                result.Suggestions = std::make_shared<TSuggestionRead>();
                result.Suggestions->Engine = std::move(engine);
                ListSuggestions(*result.Suggestions);
            }
            return result;
        };
        std::string question;
        const bool finished = RunFileSteps("Adding files ...", next, count, step, [&](int i, TBatchFileStep& result) {
            next = i + 1;
            question = result.Question;
            if (!result.Done)
                return;
            AppendRow(fileNames[i]);
            if (result.Suggestions) {
                const QScopedValueRollback<bool> filling(FFillingBoxes, true);
                FSuggestionEngine = std::move(result.Suggestions->Engine);
                FillSuggestions(result.Suggestions->Paths, result.Suggestions->Likeliest);
            }
        });
        // A Cancel there ends the adding as a Cancel in the error box does.
        if (!finished)
            throw TSilentAbort();
        if (!question.empty() && FPrompts.MessageBox(this, FromStd(question), "Open XML document failed",
                                                     TMsgIcon::Error, TMsgButtons::OkCancel) == TMsgResult::Cancel)
            throw TSilentAbort();
    }
}

void TFrameBatchRemover::AddFile(const QString& givenName)
{
    AddFiles({givenName});
}

bool TFrameBatchRemover::RunFileSteps(const QString& text, int first, int count,
                                      std::function<TBatchFileStep(int)> step,
                                      const std::function<void(int, TBatchFileStep&)>& done)
{
    auto meter = std::make_shared<TWorkMeter>();
    meter->Unit = TMeterUnit::Files;
    auto queue = std::make_shared<TFileStepQueue>();
    const auto takeSteps = [&queue, &done] {
        for (auto& [index, result] : queue->Take())
            done(index, result);
    };
    // The rows change as the files finish, while the work goes on.
    QTimer poll;
    poll.setInterval(StepPollMs);
    connect(&poll, &QTimer::timeout, this, takeSteps);
    poll.start();
    const bool finished = FPrompts.RunMetered(
        window(), text,
        [step = std::move(step), meter, queue, first, count]() mutable {
            meter->Tell(first, count);
            for (int i = first; i < count && !meter->Stop; ++i) {
                TBatchFileStep result = step(i);
                const bool asks = !result.Question.empty();
                queue->Put(i, std::move(result));
                meter->Tell(i + 1, count);
                if (asks)
                    return;
            }
        },
        TCancel::Abandon, meter);
    poll.stop();
    if (finished)
        takeSteps();
    return finished;
}

void TFrameBatchRemover::AppendRow(const QString& fileName)
{
    const auto [folder, name] = SplitPath(fileName);
    auto* item = new QTreeWidgetItem(QStringList{folder, name});
    item->setData(ColFolder, FullPathRole, fileName);
    lvSourceFile->addTopLevelItem(item);
}

int TFrameBatchRemover::RowCount() const
{
    return lvSourceFile->topLevelItemCount();
}

// Returns an empty string for a row that does not exist; RefreshSuggestions relies on this to
// recognise an empty list.
QString TFrameBatchRemover::GetRowFileName(int row) const
{
    if (row < 0 || row >= RowCount())
        return {};
    return lvSourceFile->topLevelItem(row)->data(ColFolder, FullPathRole).toString();
}

TOptions TFrameBatchRemover::ReadOptions() const
{
    // The values are matched by position, so their order must follow the fields of TOptions: case
    // sensitivity first, then trimming.
    return {cbCaseSensitive->isChecked(), cbIgnoreSpace->isChecked()};
}

void TFrameBatchRemover::RefreshSuggestions()
{
    const QScopedValueRollback<bool> filling(FFillingBoxes, true);
    const QString fileName = GetRowFileName(0);
    if (fileName.isEmpty()) {
        ClearSuggestionBox(cbNodeXPath);
        ClearSuggestionBox(cbNodeKeyXPath);
        FSuggestionEngine->Reset();
        return;
    }
    if (fileName.toStdString() == FSuggestionEngine->FileName)
        return;
    // The file is read and its paths listed apart from the window, on a new engine that becomes the suggestion
    // engine once done (also when the load failed, as a failed load leaves an engine empty); a Cancel leaves
    // both lists as they were.
    auto reading = std::make_shared<TSuggestionRead>();
    reading->Engine = std::make_unique<TDuplicateEngine>();
    const std::string path = fileName.toStdString();
    const bool finished = FPrompts.RunInBackground(
        window(), QStringLiteral("Reading %1 ...").arg(fileName),
        [reading, path] {
            if (reading->Engine->LoadFile(path))
                ListSuggestions(*reading);
        },
        TCancel::Abandon);
    if (!finished)
        return;
    FSuggestionEngine = std::move(reading->Engine);
    if (!FSuggestionEngine->IsLoaded()) {
        FPrompts.MessageBox(this, FromStd(FormatLoadError(FSuggestionEngine->LastError, path)),
                            "Loading XML document failed", TMsgIcon::Error, TMsgButtons::Ok);
        return;
    }

    FillSuggestions(reading->Paths, reading->Likeliest);
}

void TFrameBatchRemover::FillSuggestions(const std::vector<std::string>& paths, size_t likeliest)
{
    const QString oldText = cbNodeXPath->currentText();
    QStringList entries;
    entries.reserve(static_cast<qsizetype>(paths.size()));
    for (const std::string& entry : paths)
        entries.append(FromStd(entry));
    cbNodeXPath->clear();
    cbNodeXPath->addItems(entries); // filling an empty box selects its first entry: the text is put back below
    if (entries.contains(oldText, Qt::CaseInsensitive) || entries.isEmpty())
        cbNodeXPath->setEditText(oldText);
    else {
        // The list keeps its order; the box starts on the path whose nodes repeat most.
        const int row = static_cast<int>(likeliest);
        cbNodeXPath->setCurrentIndex(row);
        cbNodeXPath->setEditText(entries[row]);
    }
    if (!entries.isEmpty())
        FillKeyXPathList();
}

void TFrameBatchRemover::FillKeyXPathList()
{
    // Clearing first means that a node path without key candidates leaves an empty key box, not
    // keys belonging to another path.
    ClearSuggestionBox(cbNodeKeyXPath);
    std::vector<std::string> keys;
    FSuggestionEngine->ListKeyCandidates(cbNodeXPath->currentText().toStdString(), keys);
    if (keys.empty())
        return;
    QStringList entries;
    for (const std::string& key : keys)
        entries.append(FromStd(key));
    cbNodeKeyXPath->addItems(entries);
    // The first candidate becomes the current key, replacing whatever key was in the box before.
    cbNodeKeyXPath->setCurrentIndex(0);
    cbNodeKeyXPath->setEditText(entries.first());
}

void TFrameBatchRemover::RemoveSelectedFiles()
{
    const QList<QTreeWidgetItem*> selected = lvSourceFile->selectedItems();
    if (!selected.isEmpty())
        ForgetReviews(); // across files, a row judged after a removed one would be judged otherwise
    qDeleteAll(selected);
    RefreshSuggestions();
}

void TFrameBatchRemover::ClearFileList()
{
    ForgetReviews();
    lvSourceFile->clear();
    RefreshSuggestions();
}

void TFrameBatchRemover::ForgetReviews()
{
    if (FReviews->ByRow.empty())
        return;
    FReviews->ByRow.clear();
    for (int row = 0; row < RowCount(); ++row) {
        QTreeWidgetItem* item = lvSourceFile->topLevelItem(row);
        item->setIcon(ColFileName, QIcon());
        item->setToolTip(ColFileName, QString());
    }
}

int TFrameBatchRemover::ReviewedCount() const
{
    return static_cast<int>(FReviews->ByRow.size());
}

void TFrameBatchRemover::ReviewSelectedFile()
{
    for (int row = 0; row < RowCount(); ++row)
        if (lvSourceFile->topLevelItem(row)->isSelected()) {
            ReviewFile(row);
            return;
        }
}

void TFrameBatchRemover::ReviewFile(int row)
{
    if (row < 0 || row >= RowCount() || !AgreedToHold(QStringLiteral("Review"), GetRowFileName(row)))
        return;
    TFileReviewRequest request;
    for (int earlier = 0; earlier <= row; ++earlier)
        request.Files << GetRowFileName(earlier);
    request.Across = cbAcrossFiles->isChecked();
    request.NodeXPath = cbNodeXPath->currentText().toStdString();
    request.NodeKeyXPath = cbNodeKeyXPath->currentText().toStdString();
    request.Options = ReadOptions();
    if (const auto earlier = FReviews->ByRow.find(row); earlier != FReviews->ByRow.end())
        request.Picked = earlier->second.Picked;
    TReviewedNodes reviewed;
    const TFrmReviewFile::TAnswer answer = FReviewFile->ReviewFile(request, reviewed);
    QTreeWidgetItem* item = lvSourceFile->topLevelItem(row);
    if (answer == TFrmReviewFile::TAnswer::Keep) {
        item->setIcon(ColFileName, style()->standardIcon(QStyle::SP_DialogApplyButton));
        item->setToolTip(ColFileName, QStringLiteral("reviewed: the run removes the %1 node(s) checked there")
                                          .arg(static_cast<qsizetype>(reviewed.Picked.size())));
        FReviews->ByRow[row] = std::move(reviewed);
    } else if (answer == TFrmReviewFile::TAnswer::Forget) {
        FReviews->ByRow.erase(row);
        item->setIcon(ColFileName, QIcon());
        item->setToolTip(ColFileName, QString());
    }
}

void TFrameBatchRemover::ViewSelectedFile()
{
    // Searches from the top, so with several rows selected the uppermost is shown, whichever was
    // clicked first. Without a selection nothing happens.
    for (int row = 0; row < RowCount(); ++row) {
        if (lvSourceFile->topLevelItem(row)->isSelected()) {
            ViewFile(GetRowFileName(row));
            return;
        }
    }
}

void TFrameBatchRemover::ViewFile(const QString& fileName)
{
    if (!FViewFile)
        throw std::logic_error("the view-file window has not been handed to the batch frame");
    if (!AgreedToHold(QStringLiteral("View File"), fileName))
        return;
    const QString nodeKeyXPath = cbNodeKeyXPath->currentText();
    const TOptions options = ReadOptions();
    const QString nodeXPath = cbNodeXPath->currentText();
    FViewFile->ShowFile(fileName, nodeXPath, options, nodeKeyXPath);
}

bool TFrameBatchRemover::AgreedToHold(const QString& what, const QString& fileName)
{
    const QFileInfo info(fileName);
    return !info.isFile() || info.size() < FLargeThreshold ||
           AgreeToTree(FPrompts, window(), what, "the window shows the whole text and its duplicates", fileName);
}

// Returns true when the list is empty and the user has been told, which is the caller's sign to
// stop.
bool TFrameBatchRemover::WarnIfListEmpty()
{
    if (RowCount() > 0)
        return false;
    FPrompts.MessageBox(this, ListEmptyText, ListEmptyCaption, TMsgIcon::Warning, TMsgButtons::Ok);
    return true;
}

void TFrameBatchRemover::cbNodeXPathTextChanged()
{
    // Text set while RefreshSuggestions fills the boxes is ignored here; typing by the user passes
    // through.
    if (!FFillingBoxes)
        cbNodeXPathChange();
}

void TFrameBatchRemover::ScanDuplicates()
{
    if (WarnIfListEmpty())
        return;
    const int rowCount = RowCount();
    QStringList previous;
    for (int row = 0; row < rowCount; ++row) {
        previous << lvSourceFile->topLevelItem(row)->text(ColDuplicates);
        lvSourceFile->topLevelItem(row)->setText(ColDuplicates, QString());
    }

    const std::string nodeXPath = cbNodeXPath->currentText().toStdString();
    const std::string nodeKeyXPath = cbNodeKeyXPath->currentText().toStdString();
    const TOptions options = ReadOptions();
    // Across files, each row counts what the run removes from it, by the run's own turn; cancelled work keeps the
    // keys alive until it ends.
    const auto runKeys = cbAcrossFiles->isChecked() ? std::make_shared<TRunKeys>(rowCount) : nullptr;
    std::vector<std::string> paths;
    paths.reserve(static_cast<size_t>(rowCount));
    for (int row = 0; row < rowCount; ++row)
        paths.push_back(GetRowFileName(row).toStdString());
    // Each file is read and counted apart from the window, on an engine of its own.
    const auto step = [paths, options, nodeXPath, nodeKeyXPath, runKeys](int row) {
        TBatchFileStep result;
        TDuplicateEngine engine;
        engine.SetOptions(options);
        const std::string& path = paths[static_cast<size_t>(row)];
        if (runKeys) {
            TBatchParams params{nodeXPath, nodeKeyXPath, options, {}};
            params.Across = runKeys.get();
            const TTurnOutcome outcome = CountTurn(engine, path, params, static_cast<size_t>(row));
            if (outcome.Result == TTurnResult::Error)
                (outcome.UndefinedPrefix ? result.UndefinedPrefix : result.Question) = outcome.Message;
            result.Done = outcome.Result == TTurnResult::Counted;
            result.Count = outcome.Removed;
            return result;
        }
        if (!engine.LoadFile(path))
            return result;
        try {
            std::string reportText;
            engine.CollectDuplicates(nodeXPath, nodeKeyXPath, reportText, result.Count);
            result.Done = true;
        } catch (const TSelectionError& error) {
            // Files of one list often declare their prefixes differently: those are told about once, at the end.
            (error.UndefinedPrefix ? result.UndefinedPrefix : result.Question) = error.what();
        } catch (const TGeneralError& error) {
            result.Question = error.what();
        }
        return result;
    };
    int next = 0;
    int prefixFailures = 0;
    std::string prefixError; // the first of them
    while (next < rowCount) {
        std::string question;
        const bool finished =
            RunFileSteps("Scanning files ...", next, rowCount, step, [&](int row, TBatchFileStep& result) {
                next = row + 1;
                question = result.Question;
                if (!result.UndefinedPrefix.empty() && prefixFailures++ == 0)
                    prefixError = result.UndefinedPrefix;
                if (question.empty()) // a question's cell waits for the answer
                    lvSourceFile->topLevelItem(row)->setText(ColDuplicates,
                                                             result.Done ? QString::number(result.Count) : "Error");
            });
        if (!finished) {
            for (int i = 0; i < rowCount; ++i) // Cancel: the column as it was before the scan
                lvSourceFile->topLevelItem(i)->setText(ColDuplicates, previous.value(i));
            return;
        }
        if (question.empty())
            continue;
        if (FPrompts.MessageBox(this, FromStd(question), "Error", TMsgIcon::Error, TMsgButtons::OkCancel) ==
            TMsgResult::Cancel)
            return;
        lvSourceFile->topLevelItem(next - 1)->setText(ColDuplicates, "Error");
    }
    if (prefixFailures > 0)
        FPrompts.MessageBox(
            this,
            QStringLiteral("%1 file(s) do not declare a prefix that the XPath uses; they show \"Error\" "
                           "in the list.\r\r%2")
                .arg(prefixFailures)
                .arg(FromStd(prefixError)),
            "Error", TMsgIcon::Error, TMsgButtons::Ok);
}

void TFrameBatchRemover::RemoveAndSaveAll()
{
    if (WarnIfListEmpty())
        return;
    if (!FProgress)
        throw std::logic_error("the progress window has not been handed to the batch frame");
    const int fileCount = RowCount();
    // In the system's own separators, as the list's names are: the log's output names join the two.
    const QString folder =
        QDir::toNativeSeparators(FPrompts.GetExistingDirectory(MainWindow(), "Save XML to ...", FLastFolder));
    if (folder.isEmpty())
        return;
    FLastFolder = folder;
    if (RunFiles(fileCount, folder))
        FWorkEngine->Reset();
}

void TFrameBatchRemover::OpenOutputFolder()
{
    if (FLastFolder.isEmpty())
        return;
    if (!FPrompts.OpenUrl(QUrl::fromLocalFile(FLastFolder)))
        FPrompts.MessageBox(this, QStringLiteral("The desktop could not open the folder %1.").arg(FLastFolder),
                            "Open output folder", TMsgIcon::Error, TMsgButtons::Ok);
}

// Takes the same path as the Stop button, so the run ends at its next look at the flag. Without a
// progress window or a run it does nothing.
void TFrameBatchRemover::StopRun()
{
    if (FProgress && FProgress->Running())
        FProgress->btnStopClick();
}

bool TFrameBatchRemover::RunFiles(int fileCount, const QString& folder)
{
    TBatchParams params;
    params.NodeXPath = cbNodeXPath->currentText().toStdString();
    params.NodeKeyXPath = cbNodeKeyXPath->currentText().toStdString();
    params.Options = ReadOptions();
    FWorkEngine->SetOptions(params.Options);
    TRunKeys runKeys(static_cast<size_t>(fileCount));
    if (cbAcrossFiles->isChecked())
        params.Across = &runKeys;

    FProgress->StartBatch(cbNodeXPath->currentText(), cbNodeKeyXPath->currentText());
    QWidget* mainWindow = MainWindow();
    mainWindow->setEnabled(false);
    // Disabling a window disables its child windows too; the progress window must keep taking input.
    FProgress->setEnabled(true);
    const TScopeGuard finish([this, mainWindow] {
        FProgress->FinishBatch();
        mainWindow->setEnabled(true);
    });
    FProgress->show();
    FProgress->raise();
    lvSourceFile->setColumnHidden(ColRemoved, false);
    lvSourceFile->setColumnHidden(ColOutput, false);
    for (int row = 0; row < fileCount; ++row) {
        lvSourceFile->topLevelItem(row)->setText(ColRemoved, QString());
        lvSourceFile->topLevelItem(row)->setText(ColOutput, QString());
    }
    btnOpenOutput->setEnabled(true);
    // Each row says what its turn removed and where the copy went, or "Error" for a file that was not saved.
    const auto markRow = [this](int row, const TTurnOutcome& outcome) {
        const bool saved = outcome.Result == TTurnResult::Saved;
        QTreeWidgetItem* item = lvSourceFile->topLevelItem(row);
        item->setText(ColRemoved, saved ? QString::number(outcome.Removed) : QStringLiteral("Error"));
        item->setText(ColOutput, saved ? FromStd(outcome.OutputPath) : QString());
    };
    std::map<std::string, int> rowByOutput; // the row of each output path its turn logged

    const auto addLines = [this](const std::vector<std::string>& lines) {
        for (const std::string& line : lines)
            FProgress->AddLogLine(FromStd(line));
    };
    TUniqueNameChooser names(folder.toStdString());
    TRunOutputs outputs(folder.toStdString()); // an error that ends the run leaves them to its destructor to name
    TRunTotals totals;
    // The run's new files reach the disk together, then their names, before the run says it is done or stopped.
    const auto nameOutputs = [&] {
        for (const TNamingChange& change : RunApart(FPrompts, [&] { return NameOutputs(outputs, names); })) {
            addLines({change.Line});
            totals.Count(change);
            if (const auto row = rowByOutput.find(change.LoggedPath); row != rowByOutput.end()) {
                QTreeWidgetItem* item = lvSourceFile->topLevelItem(row->second);
                const bool saved = change.Outcome.Result == TTurnResult::Saved;
                if (!saved) // the count the turn logged stays: the name is what changed
                    item->setText(ColRemoved, QStringLiteral("Error"));
                item->setText(ColOutput, saved ? FromStd(change.Outcome.OutputPath) : QString());
            }
        }
    };
    for (int i = 0; i < fileCount; ++i) {
        FPrompts.ProcessEvents(); // the one place where Stop and repaints are handled
        FProgress->SetProgress(static_cast<int>(static_cast<std::int64_t>(i) * 100 / fileCount));
        if (!FProgress->Running()) {
            nameOutputs();
            addLines({BatchLog::Totals(totals.Saved, totals.Failed, totals.Removed)});
            addLines(BatchLog::Stopped());
            return false;
        }
        const std::string file = GetRowFileName(i).toStdString();
        // On a worker, one turn at a time. Input waits for the run's own look between turns, so a Stop or a close
        // takes effect between files, never in the middle of a write.
        const auto review = FReviews->ByRow.find(i);
        const TReviewedNodes* reviewed = review != FReviews->ByRow.end() ? &review->second : nullptr;
        const TBatchTurn turn = RunApart(FPrompts, [&] {
            return RunBatchTurn(*FWorkEngine, file, params, names, outputs, static_cast<size_t>(i), reviewed);
        });
        addLines(turn.Lines);
        totals.Count(turn.Outcome);
        markRow(i, turn.Outcome);
        if (turn.Outcome.Result == TTurnResult::Saved)
            rowByOutput[turn.Outcome.OutputPath] = i;
    }
    FProgress->SetProgress(100);
    nameOutputs();
    addLines({BatchLog::Totals(totals.Saved, totals.Failed, totals.Removed)});
    addLines(BatchLog::Done());
    return true;
}
