#include "OneRemoverFrame.h"

#include "DupRemovedForm.h"
#include "EditorFrameUnit.h"
#include "ErrorGuard.h"
#include "FileIo.h"
#include "FreedMemory.h"
#include "Functions.h"
#include "Icons.h"
#include "LargeView.h"
#include "LiveCount.h"
#include "PathChoice.h"
#include "Prompts.h"
#include "RemovalCheck.h"
#include "RemoverUnit.h"
#include "ResultForm.h"
#include "ReviewPanel.h"
#include "ScopeGuard.h"
#include "StreamSuggestions.h"
#include "SuggestionBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <Qsci/qscilexerxml.h>
#include <Qsci/qsciscintilla.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string ToUtf8(const QString& text)
{
    return text.toStdString();
}

QStringList ToStringList(const std::vector<std::string>& list)
{
    QStringList result;
    result.reserve(static_cast<qsizetype>(list.size()));
    for (const std::string& entry : list)
        result.append(QString::fromStdString(entry));
    return result;
}

void SetHint(QWidget* widget, const QString& hint)
{
    widget->setToolTip(hint);
    widget->setStatusTip(hint);
}

QLabel* GreyLabel(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::gray);
    label->setPalette(palette);
    return label;
}

// What opening a file produces apart from the window.
struct TOpening
{
    std::unique_ptr<TDuplicateEngine> Engine;
    bool Loaded = false;
    std::vector<std::string> Paths;
    size_t Likeliest = 0;   // the path whose nodes repeat most
    TViewDocument Guessed;  // filled from the file's bytes beside the parse
    TViewDocument Document; // filled from the engine's text when the guess was wrong
    bool GuessedRight = false;
};

// The view's text on the guess that the file is UTF-8, as most are: its bytes without a byte order mark. Nothing
// when it is no regular file or cannot be read whole.
std::optional<TViewText> Utf8Guess(const std::string& path)
{
    TInputFile file;
    std::string error;
    if (!file.Open(path, error))
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(file.Size()), '\0');
    for (std::size_t at = 0; at < bytes.size();) {
        const long count = file.Read(bytes.data() + at, bytes.size() - at);
        if (count <= 0)
            return std::nullopt; // a read error, or the file shrank: the engine's text will do
        at += static_cast<std::size_t>(count);
    }
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.erase(0, 3);
    return TViewText(std::move(bytes));
}

// Loads the file, lists its paths and fills the view's document. The view's text is guessed from the file and
// filled on a second core while the engine parses; when the engine's text turns out otherwise (another encoding),
// it is filled from that text while the paths are listed, before the engine lets its source go (the open
// document is shown and reported, never saved).
void OpenApart(TOpening& opening, const std::string& path)
{
    // Threads of its own, deliberately not through IPrompts: this already runs on the open's worker (the windows
    // repaint in RunInBackground meanwhile); the guess and its fill only put a second core to work beside the parse.
    auto guessing = std::async(std::launch::async, [&opening, &path]() -> std::optional<TViewText> {
        try {
            std::optional<TViewText> text = Utf8Guess(path);
            if (text)
                opening.Guessed.Fill(*text);
            return text;
        } catch (const std::bad_alloc&) {
            return std::nullopt; // the engine's text will do
        }
    });
    TDuplicateEngine& engine = *opening.Engine;
    opening.Loaded = engine.LoadFile(path);
    std::optional<TViewText> guess = guessing.get();
    if (!opening.Loaded)
        return;
    const std::optional<std::string_view> asRead = engine.TextAsRead();
    const TViewText text = asRead ? TViewText::Borrowed(*asRead) : TViewText(engine.GetXmlText());
    opening.GuessedRight = guess && guess->Lines() == text.Lines();
    guess.reset();
    std::future<void> filled; // only when the guess was wrong
    if (!opening.GuessedRight) {
        opening.Guessed = TViewDocument();
        filled = std::async(std::launch::async, [&opening, &text] { opening.Document.Fill(text); });
    }
    std::vector<size_t> counts;
    engine.ListElementPaths(opening.Paths, &counts);
    opening.Likeliest = MostRepeatedPath(counts);
    if (filled.valid())
        filled.get();
    engine.ForgetSource();
}

// The engine's progress hooks report to the meter, so that the progress window says how far and Cancel stops
// the reading and the candidate walk.
void HookMeter(TDuplicateEngine& engine, const std::shared_ptr<TWorkMeter>& meter)
{
    engine.ReadProgress = [meter](long long done, long long total) {
        meter->Unit = TMeterUnit::Bytes;
        return meter->Tell(done, total);
    };
    engine.WalkProgress = [meter](int done, int total) {
        meter->Unit = TMeterUnit::Candidates;
        return meter->Tell(done, total);
    };
}

// What a removal produces apart from the window.
struct TRemoving
{
    std::unique_ptr<TDuplicateEngine> Engine;
    bool Loaded = false;
    int Removed = 0;
    TViewText Text;
};

// Removes exactly the nodes a review checked, by their places in the selection of the file as it was reviewed.
void RemoveReviewed(TRemoving& removing, const std::string& path, const std::string& nodeXPath,
                    const std::vector<int>& picked, int candidates)
{
    TDuplicateEngine& engine = *removing.Engine;
    removing.Loaded = engine.LoadFile(path);
    if (!removing.Loaded)
        return;
    try {
        removing.Removed = engine.RemoveNodes(nodeXPath, picked, candidates);
    } catch (const TReviewOutdated& outdated) {
        throw TGeneralError(std::string(outdated.what()) + " Press Review again.");
    }
    removing.Text = TViewText(engine.GetXmlText());
}

} // namespace

TFrameOneRemover::TFrameOneRemover(IPrompts& prompts, QWidget* parent) : QWidget(parent), FPrompts(prompts)
{
    setObjectName(QStringLiteral("FrameOneRemover1"));
    CreateToolBar();
    CreateXPathArea();
    CreateCountLine();
    CreateFileLine();
    CreateTextView();
    CreateReviewPanel();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(CoolBar1);
    layout->addWidget(TabControl1);
    layout->addWidget(Panel1);
    layout->addWidget(splSource, 1);
    LargeView1 = new TLargeView(this);
    LargeView1->hide();
    splSource->insertWidget(1, LargeView1); // in the text view's place while a large file is open
    splSource->setStretchFactor(1, 3);
    FLargeThreshold = LargeDocumentThreshold();
}

TFrameOneRemover::~TFrameOneRemover()
{
    // Closing the widgets below may still report a change of the candidate box; the engine is gone by then.
    disconnect(cbNodeXPath->lineEdit(), nullptr, this, nullptr);
    disconnect(cbNodeXPath, nullptr, this, nullptr);
    disconnect(cbNodeKeyXPath->lineEdit(), nullptr, this, nullptr);
    delete FLiveCount; // waits for a count still running on the engine, which goes before the frame's children
}

void TFrameOneRemover::CreateToolBar()
{
    CoolBar1 = new QWidget(this);
    CoolBar1->setObjectName(QStringLiteral("CoolBar1"));
    ToolBar2 = new QToolBar(CoolBar1);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    ToolBar2->setIconSize(QSize(22, 22));
    ToolBar2->setMovable(false);
    ToolBar2->setFloatable(false);
    auto* layout = new QHBoxLayout(CoolBar1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ToolBar2);

    const auto addButton = [this](const QString& name, const QString& caption, const QString& hint, const QIcon& icon,
                                  void (TFrameOneRemover::*click)()) {
        auto* button = new QToolButton(ToolBar2);
        button->setObjectName(name);
        button->setText(caption);
        button->setIcon(icon);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        SetHint(button, hint);
        ToolBar2->addWidget(button);
        ConnectGuarded(FPrompts, button, &QToolButton::clicked, this, click);
        return button;
    };
    btnOpenXML = addButton(QStringLiteral("btnOpenXML"), QStringLiteral("Open"), QStringLiteral("Open XML file"),
                           ThemeIcon(QStringLiteral("document-open"), QStyle::SP_DialogOpenButton),
                           &TFrameOneRemover::btnOpenXMLClick);
    btnCloseXML = addButton(QStringLiteral("btnCloseXML"), QStringLiteral("Close"), QStringLiteral("Close XML file"),
                            ThemeIcon(QStringLiteral("document-close"), QStyle::SP_DialogCloseButton),
                            &TFrameOneRemover::btnCloseXMLClick);
    btnCloseXML->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W)); // Open is the main menu's
    ToolBar2->addSeparator()->setObjectName(QStringLiteral("ToolButton9"));
    btnShowDup = addButton(
        QStringLiteral("btnShowDup"), QStringLiteral("Show duplicates"), QStringLiteral("show duplicate nodes"),
        ThemeIcon(QStringLiteral("edit-find"), QStyle::SP_FileDialogContentsView), &TFrameOneRemover::btnShowDupClick);
    btnRemoveDup =
        addButton(QStringLiteral("btnRemoveDup"), QStringLiteral("Remove duplicates"),
                  QStringLiteral("remove duplicate nodes (first node remained)"),
                  ThemeIcon(QStringLiteral("edit-delete"), QStyle::SP_TrashIcon), &TFrameOneRemover::btnRemoveDupClick);
}

void TFrameOneRemover::CreateXPathArea()
{
    TabControl1 = new QFrame(this);
    TabControl1->setObjectName(QStringLiteral("TabControl1"));
    TabControl1->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);

    cbNodeXPath = MakeSuggestionBox(QStringLiteral("cbNodeXPath"), QStringLiteral("XPath to select candidate nodes"),
                                    TabControl1);
    cbNodeKeyXPath = MakeSuggestionBox(QStringLiteral("cbNodeKeyXPath"),
                                       QStringLiteral("relative XPath to identify node"), TabControl1);
    // Every change the user makes refills the key list: typing, inline completion (which sets the text without
    // textEdited) and a choice from the list, also of the entry already shown. The program's own changes do not.
    ConnectGuarded(FPrompts, cbNodeXPath->lineEdit(), &QLineEdit::textChanged, this,
                   &TFrameOneRemover::cbNodeXPathTextChanged);
    ConnectGuarded(FPrompts, cbNodeXPath, &QComboBox::activated, this, &TFrameOneRemover::cbNodeXPathChange);
    // The completed part is selected only after the text has changed.
    ConnectGuarded(FPrompts, cbNodeXPath->lineEdit(), &QLineEdit::selectionChanged, this, [this] {
        if (!FFillingBoxes && AdoptCompletedEntry(cbNodeXPath))
            cbNodeXPathChange();
    });
    cbNodeKeyXPath->lineEdit()->setPlaceholderText(EmptyKeyMeaning());
    connect(cbNodeKeyXPath->lineEdit(), &QLineEdit::selectionChanged, this,
            [this] { AdoptCompletedEntry(cbNodeKeyXPath); });

    Label1 = new QLabel(QStringLiteral("&Candidate Node:"), TabControl1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setBuddy(cbNodeXPath);
    Label2 = new QLabel(QStringLiteral("&Key:"), TabControl1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setBuddy(cbNodeKeyXPath);
    Label3 = GreyLabel(QStringLiteral("Using XPath to specify nodes"), QStringLiteral("Label3"), TabControl1);
    Label4 = GreyLabel(QStringLiteral("Using relative XPath to specify attribute or child node of candidate node"),
                       QStringLiteral("Label4"), TabControl1);

    cbCaseSensitive = new QCheckBox(QStringLiteral("Case sensitive"), TabControl1);
    cbCaseSensitive->setObjectName(QStringLiteral("cbCaseSensitive"));
    SetHint(cbCaseSensitive, QStringLiteral("KEY is case sensitive"));
    cbIgnoreSpace = new QCheckBox(QStringLiteral("Trim white space"), TabControl1);
    cbIgnoreSpace->setObjectName(QStringLiteral("cbIgnoreSpace"));
    SetHint(cbIgnoreSpace, QStringLiteral("ignore leading and trailing spaces while compare KEYs"));

    auto* grid = new QGridLayout(TabControl1);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setVerticalSpacing(2);
    grid->addWidget(Label1, 0, 0, Qt::AlignRight);
    grid->addWidget(cbNodeXPath, 0, 1, 1, 3);
    grid->addWidget(Label3, 1, 1, 1, 3);
    grid->addWidget(Label2, 2, 0, Qt::AlignRight);
    grid->addWidget(cbNodeKeyXPath, 2, 1);
    grid->addWidget(cbCaseSensitive, 2, 2);
    grid->addWidget(cbIgnoreSpace, 2, 3);
    grid->addWidget(Label4, 3, 1, 1, 3);
    grid->setColumnStretch(1, 1);
}

void TFrameOneRemover::CreateCountLine()
{
    lbCount = GreyLabel({}, QStringLiteral("lbCount"), TabControl1);
    lbCount->setWordWrap(true);
    lbCount->setTextInteractionFlags(Qt::TextSelectableByMouse);
    static_cast<QGridLayout*>(TabControl1->layout())->addWidget(lbCount, 4, 1, 1, 3);
    FLiveCount = new TLiveCount(FPrompts, *lbCount, this);
    ConnectGuarded(FPrompts, cbNodeKeyXPath->lineEdit(), &QLineEdit::textChanged, this,
                   &TFrameOneRemover::BoxesChanged);
    ConnectGuarded(FPrompts, cbNodeXPath->lineEdit(), &QLineEdit::textChanged, this, &TFrameOneRemover::BoxesChanged);
    ConnectGuarded(FPrompts, cbCaseSensitive, &QCheckBox::toggled, this, &TFrameOneRemover::BoxesChanged);
    ConnectGuarded(FPrompts, cbIgnoreSpace, &QCheckBox::toggled, this, &TFrameOneRemover::BoxesChanged);
}

void TFrameOneRemover::ScheduleCount()
{
    const std::string nodeXPath = ToUtf8(cbNodeXPath->currentText());
    const std::string keyXPath = ToUtf8(cbNodeKeyXPath->currentText());
    // Nothing holds a large document to count in: its first part is read for the count.
    if (FLarge)
        FLiveCount->ScheduleFirstPart(ToUtf8(FFileName), nodeXPath, keyXPath, ReadOptions());
    else
        FLiveCount->Schedule(FEngine.get(), nodeXPath, keyXPath, ReadOptions());
}

void TFrameOneRemover::BoxesChanged()
{
    CloseReview();
    ScheduleCount();
}

void TFrameOneRemover::StopCount()
{
    FLiveCount->Stop();
}

void TFrameOneRemover::CreateFileLine()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(ThemeIcon(QStringLiteral("text-xml"), QStyle::SP_FileIcon).pixmap(16, 16));
    lbFileName = new QLabel(Panel1);
    lbFileName->setObjectName(QStringLiteral("lbFileName"));
    lbFileName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cbHighlight = new QCheckBox(QStringLiteral("Syntax Highlight"), Panel1);
    cbHighlight->setObjectName(QStringLiteral("cbHighlight"));
    cbHighlight->setChecked(true);
    ConnectGuarded(FPrompts, cbHighlight, &QCheckBox::clicked, this, &TFrameOneRemover::cbHighlightClick);

    auto* layout = new QHBoxLayout(Panel1);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(Image1);
    layout->addWidget(lbFileName, 1);
    layout->addWidget(cbHighlight);
}

void TFrameOneRemover::CreateTextView()
{
    edtSourceXML = NewSourceView(this);
    edtSourceXML->setReadOnly(true);
    highlighterXML = NewXmlHighlighter(this);
    SetViewHighlighter(*edtSourceXML, highlighterXML);
}

void TFrameOneRemover::SetResultWindows(TFrmResult& frmResult, TFrmDupRemovedResult& frmDupRemovedResult)
{
    FFrmResult = &frmResult;
    FFrmDupRemovedResult = &frmDupRemovedResult;
    FFrmDupRemovedResult->SetSourceView(edtSourceXML);
    ConnectGuarded(FPrompts, FFrmResult, &TFrmResult::FileSaved, this, &TFrameOneRemover::ResultFileSaved);
    ConnectGuarded(FPrompts, FFrmDupRemovedResult, &TFrmDupRemovedResult::FileSaved, this,
                   &TFrameOneRemover::ResultFileSaved);
}

void TFrameOneRemover::InitFrame()
{
    CloseXml();
}

void TFrameOneRemover::OpenXmlDialog()
{
    TFileDialogOptions options;
    options.Filter = XmlOpenFilter;
    options.DefaultSuffix = QStringLiteral("xml");
    const QString fileName = FPrompts.GetOpenFileName(window(), options);
    if (!fileName.isEmpty())
        OpenXmlFile(fileName);
}

// The slow part of opening runs apart from the window, on an engine of its own that the window takes over
// once it is done; a Cancel leaves the file that was open as it was.
void TFrameOneRemover::OpenXmlFile(const QString& givenName)
{
    // Shown and kept in the system's own separators, whatever the name's source gave (on Windows, dialogs and drops
    // give forward slashes, the command line backslashes).
    const QString fileName = QDir::toNativeSeparators(givenName);
    if (IsLargeFile(fileName)) {
        OpenLargeFile(fileName);
        return;
    }
    auto opening = std::make_shared<TOpening>();
    opening->Engine = CreateEngine();
    // A UTF-8 guess is at most the file; decoding a legacy encoding to UTF-8 can triple its text.
    const auto fileSize = static_cast<std::size_t>(QFileInfo(fileName).size());
    opening->Guessed = TViewDocument(*edtSourceXML, fileSize);
    opening->Document = TViewDocument(*edtSourceXML, 4 * fileSize);
    const std::string path = ToUtf8(fileName);
    // The reading says how far it is, and a Cancel stops the parse at its next piece: the abandoned work ends at
    // once and its memory goes back.
    auto meter = std::make_shared<TWorkMeter>();
    opening->Engine->ReadProgress = [meter](long long done, long long total) { return meter->Tell(done, total); };
    const bool finished = FPrompts.RunMetered(
        window(), QStringLiteral("Opening %1 ...").arg(fileName), [opening, path] { OpenApart(*opening, path); },
        TCancel::Abandon, meter);
    if (!finished)
        return;
    opening->Engine->ReadProgress = {};
    CloseXml(); // also when the new file then fails to load
    if (!opening->Loaded) {
        ShowLoadError(QString::fromStdString(FormatLoadError(opening->Engine->LastError, path)));
        return;
    }
    FEngine = std::move(opening->Engine);
    FillNodeXPathList(opening->Paths);
    SelectNodeXPath(opening->Likeliest);
    FFileName = fileName;
    lbFileName->setText(fileName);
    SetViewDocument(*edtSourceXML, std::move(opening->GuessedRight ? opening->Guessed : opening->Document));
    EnableControls(true);
}

// The options and the Syntax Highlight state survive a close.
void TFrameOneRemover::CloseXml()
{
    const QScopedValueRollback<bool> filling(FFillingBoxes, true);
    FFileName.clear();
    StopCount();
    CloseReview();
    FreeInBackground(std::move(FEngine));
    CloseLargeFile();
    ScheduleCount(); // no engine: the count line goes blank
    EnableControls(false);
    SetViewText(FPrompts, *edtSourceXML, {});
    ClearSuggestionBox(cbNodeXPath);
    ClearSuggestionBox(cbNodeKeyXPath);
    lbFileName->clear();
    ReturnFreedMemory();
}

void TFrameOneRemover::EnableControls(bool value)
{
    for (QWidget* control : std::initializer_list<QWidget*>{btnCloseXML, btnShowDup, btnRemoveDup, cbNodeXPath,
                                                            cbNodeKeyXPath, cbCaseSensitive, cbIgnoreSpace})
        control->setEnabled(value);
    btnReview->setEnabled(value && !FLarge); // the review holds every group of the document in memory
}

TOptions TFrameOneRemover::ReadOptions() const
{
    return TOptions{cbCaseSensitive->isChecked(), cbIgnoreSpace->isChecked()};
}

std::unique_ptr<TDuplicateEngine> TFrameOneRemover::CreateEngine() const
{
    auto engine = std::make_unique<TDuplicateEngine>();
    engine->SetOptions(ReadOptions());
    return engine;
}

void TFrameOneRemover::FillNodeXPathList(const std::vector<std::string>& paths)
{
    const QScopedValueRollback<bool> filling(FFillingBoxes, true);
    ClearSuggestionBox(cbNodeXPath);
    cbNodeXPath->addItems(ToStringList(paths));
}

void TFrameOneRemover::SelectNodeXPath(size_t index)
{
    const QScopedValueRollback<bool> filling(FFillingBoxes, true);
    if (cbNodeXPath->count() == 0) {
        cbNodeXPath->clearEditText();
        return;
    }
    cbNodeXPath->setCurrentIndex(static_cast<int>(index));
    FillKeyXPathList();
}

// Whatever the user typed into the key box is replaced.
void TFrameOneRemover::FillKeyXPathList()
{
    StopCount();
    ClearSuggestionBox(cbNodeKeyXPath);
    if (FLarge) {
        FillLargeKeyList();
        return;
    }
    if (!FEngine)
        return;
    const std::vector<TKeySuggestion> suggestions = FEngine->SuggestKeys(ToUtf8(cbNodeXPath->currentText()), true);
    for (const TKeySuggestion& suggestion : suggestions)
        cbNodeKeyXPath->addItem(QString::fromStdString(suggestion.Key));
    // The box starts on the key that identifies best; none when no key is present on most candidates.
    if (const int chosen = TDuplicateEngine::IdentifyingKey(suggestions); chosen >= 0)
        cbNodeKeyXPath->setCurrentIndex(chosen);
    else
        cbNodeKeyXPath->clearEditText();
}

void TFrameOneRemover::ShowLoadError(const QString& text)
{
    FPrompts.MessageBox(window(), text, QStringLiteral("Loading XML document failed"), TMsgIcon::Error,
                        TMsgButtons::Ok);
}

// Runs on the open engine apart from the window; a Cancel waits for the engine, which the report leaves as it was.
void TFrameOneRemover::ShowDuplicateNodes()
{
    if (FLarge) {
        ShowLargeDuplicates();
        return;
    }
    if (!FEngine || !FFrmResult)
        return;
    StopCount();
    const TScopeGuard countAgain([this] { ScheduleCount(); });
    FEngine->SetOptions(ReadOptions());
    const std::string nodeXPath = ToUtf8(cbNodeXPath->currentText());
    const std::string nodeKeyXPath = ToUtf8(cbNodeKeyXPath->currentText());
    TDuplicateEngine& engine = *FEngine;
    auto meter = std::make_shared<TWorkMeter>();
    HookMeter(engine, meter);
    TViewText text;
    int count = 0;
    try {
        // Unhooked before the report is shown: a save from it may open the file again, on another engine.
        const TScopeGuard unhook([&engine] {
            engine.ReadProgress = {};
            engine.WalkProgress = {};
        });
        const bool finished = FPrompts.RunMetered(
            window(), QStringLiteral("Finding duplicate nodes ..."),
            [&] {
                std::string reportText;
                engine.CollectDuplicates(nodeXPath, nodeKeyXPath, reportText, count);
                text = TViewText(reportText);
            },
            TCancel::WaitForWork, meter);
        if (!finished)
            return;
    } catch (const TGeneralError& error) {
        FPrompts.MessageBox(window(), QString::fromUtf8(error.what()), QStringLiteral("Error"), TMsgIcon::Error,
                            TMsgButtons::Ok);
        return;
    }
    FFrmResult->ShowReport(QStringLiteral("Show duplicate nodes"),
                           QString::number(count) + QStringLiteral(" duplicate nodes found."), cbHighlight->isChecked(),
                           std::move(text), EmptyKeyNote(*FEngine));
}

// Works on a fresh reading of the file, so the open document stays as it was opened.
void TFrameOneRemover::RemoveDuplicateNodes()
{
    if (FLarge) {
        RemoveLargeDuplicates();
        return;
    }
    if (!FEngine || !FFrmDupRemovedResult)
        return;
    const std::string nodeXPath = ToUtf8(cbNodeXPath->currentText());
    const std::string nodeKeyXPath = ToUtf8(cbNodeKeyXPath->currentText());
    // Reading and removing run apart from the window, on the engine of this removal alone.
    auto removing = std::make_shared<TRemoving>();
    removing->Engine = CreateEngine();
    auto meter = std::make_shared<TWorkMeter>();
    HookMeter(*removing->Engine, meter);
    const std::string path = ToUtf8(FFileName);
    try {
        const bool finished = FPrompts.RunMetered(
            window(), QStringLiteral("Removing duplicate nodes ..."),
            [removing, path, nodeXPath, nodeKeyXPath, reviewed = ReviewedNodes(),
             candidates = pnlReview->Model->Candidates()] {
                TDuplicateEngine& engine = *removing->Engine;
                if (reviewed) {
                    RemoveReviewed(*removing, path, nodeXPath, *reviewed, candidates);
                    return;
                }
                // In one reading without the whole tree where the expressions allow it, else on the tree.
                removing->Loaded = engine.RemoveWhileReading(path, nodeXPath, nodeKeyXPath, removing->Removed);
                if (!removing->Loaded) {
                    removing->Loaded = engine.LoadFile(path);
                    if (!removing->Loaded)
                        return;
                    removing->Removed = engine.RemoveDuplicates(nodeXPath, nodeKeyXPath);
                }
                removing->Text = TViewText(engine.GetXmlText());
            },
            TCancel::Abandon, meter);
        if (!finished)
            return;
    } catch (const TGeneralError& error) {
        FPrompts.MessageBox(window(), QString::fromUtf8(error.what()), QStringLiteral("Error"), TMsgIcon::Error,
                            TMsgButtons::Ok);
        return;
    }
    if (!removing->Loaded) {
        ShowLoadError(QString::fromStdString(removing->Engine->LastError));
        return;
    }
    if (!ConfirmLargeRemoval(removing->Removed, removing->Engine->LastWalk().Candidates)) {
        FreeInBackground(std::move(removing->Engine));
        return;
    }
    FFrmDupRemovedResult->ShowResult(QStringLiteral("Remove duplicate nodes"),
                                     QString::number(removing->Removed) + QStringLiteral(" duplicate nodes removed."),
                                     cbHighlight->isChecked(), *removing->Engine, std::move(removing->Text));
    FreeInBackground(std::move(removing->Engine));
}

void TFrameOneRemover::CreateReviewPanel()
{
    splSource = new QSplitter(Qt::Horizontal, this);
    splSource->setObjectName(QStringLiteral("splSource"));
    splSource->setChildrenCollapsible(false);
    splSource->addWidget(edtSourceXML);
    pnlReview = new TReviewPanel(FPrompts, splSource);
    splSource->addWidget(pnlReview);
    splSource->setStretchFactor(0, 3);
    splSource->setStretchFactor(1, 2);
    pnlReview->hide();

    btnReview = new QToolButton(ToolBar2);
    btnReview->setObjectName(QStringLiteral("btnReview"));
    btnReview->setText(QStringLiteral("Review"));
    btnReview->setIcon(ThemeIcon(QStringLiteral("view-list-details"), QStyle::SP_FileDialogDetailedView));
    btnReview->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnReview->setAutoRaise(true);
    SetHint(btnReview, QStringLiteral("review the duplicate groups and choose which nodes go"));
    ToolBar2->addWidget(btnReview);
    ConnectGuarded(FPrompts, btnReview, &QToolButton::clicked, this, &TFrameOneRemover::btnReviewClick);

    FReviewLink = new TReviewViewLink(FPrompts, *pnlReview, *edtSourceXML, *this);
    ConnectGuarded(FPrompts, pnlReview->btnCloseReview, &QToolButton::clicked, this, &TFrameOneRemover::CloseReview);
}

// Runs on the open engine apart from the window, as Show duplicates does.
void TFrameOneRemover::ReviewDuplicates()
{
    if (!FEngine)
        return;
    StopCount();
    const TScopeGuard countAgain([this] { ScheduleCount(); });
    FEngine->SetOptions(ReadOptions());
    const std::string nodeXPath = ToUtf8(cbNodeXPath->currentText());
    const std::string nodeKeyXPath = ToUtf8(cbNodeKeyXPath->currentText());
    TDuplicateEngine& engine = *FEngine;
    std::vector<TDuplicateGroup> groups;
    try {
        if (!FPrompts.RunInBackground(
                window(), QStringLiteral("Finding duplicate nodes ..."),
                [&] { groups = engine.DuplicateGroups(nodeXPath, nodeKeyXPath); }, TCancel::WaitForWork))
            return;
    } catch (const TGeneralError& error) {
        FPrompts.MessageBox(window(), QString::fromUtf8(error.what()), QStringLiteral("Error"), TMsgIcon::Error,
                            TMsgButtons::Ok);
        return;
    }
    pnlReview->Model->SetGroups(std::move(groups), engine.LastWalk().Candidates, FReviewLink->LineOf());
    pnlReview->show();
    if (!FReviewSized) { // the first review; later ones keep the widths the person chose
        FReviewSized = true;
        const int total = splSource->width() - splSource->handleWidth();
        const int panel = std::min(pnlReview->PreferredWidth(), total * 2 / 3);
        QList<int> sizes(splSource->count(), 0);
        sizes[splSource->indexOf(edtSourceXML)] = total - panel;
        sizes[splSource->indexOf(pnlReview)] = panel;
        splSource->setSizes(sizes);
    }
    pnlReview->tvGroups->setFocus();
    // The table shows first; the first group's marks and the memory given back each take a turn of their own,
    // so the window repaints between them (on a large document each takes some tens of milliseconds).
    QTimer::singleShot(0, this, [this] {
        Guarded(FPrompts, window(), [this] {
            if (pnlReview->isVisible() && pnlReview->Model->rowCount() > 0 &&
                !pnlReview->tvGroups->currentIndex().isValid())
                pnlReview->tvGroups->setCurrentIndex(pnlReview->Model->index(0, 0));
            QTimer::singleShot(0, this, [] { ReturnFreedMemory(); }); // the walk's key table is gone
        });
    });
}

void TFrameOneRemover::CloseReview()
{
    if (!pnlReview->Model->HasGroups() && pnlReview->isHidden())
        return;
    pnlReview->Model->Clear();
    pnlReview->hide();
    FReviewLink->MarkGroup(nullptr);
}

std::optional<std::vector<int>> TFrameOneRemover::ReviewedNodes() const
{
    if (pnlReview->isHidden() || !pnlReview->Model->HasGroups())
        return std::nullopt;
    return pnlReview->Model->Checked();
}

bool TFrameOneRemover::ConfirmLargeRemoval(int removed, int candidates)
{
    const QString question = LargeRemovalQuestion(removed, candidates);
    const QString file = QFileInfo(FFileName).absoluteFilePath();
    if (question.isEmpty() || FNoLargeRemovalQuestion.contains(file))
        return true;
    bool dontAsk = false;
    const TMsgResult answer = FPrompts.AskWithCheckBox(window(), question, QStringLiteral("Remove duplicates"),
                                                       QStringLiteral("Don't ask again for this file"), dontAsk);
    if (dontAsk && answer == TMsgResult::Ok)
        FNoLargeRemovalQuestion.insert(file);
    return answer == TMsgResult::Ok;
}

void TFrameOneRemover::ReloadKeepingXPaths()
{
    const QString fileName = FFileName;
    const QString nodeXPath = cbNodeXPath->currentText();
    const QString nodeKeyXPath = cbNodeKeyXPath->currentText();
    OpenXmlFile(fileName);
    if (!FEngine && !FLarge)
        return; // the failed load has been reported
    const QScopedValueRollback<bool> filling(FFillingBoxes, true);
    cbNodeXPath->setEditText(nodeXPath);
    FillKeyXPathList();
    cbNodeKeyXPath->setEditText(nodeKeyXPath);
}

void TFrameOneRemover::ResultFileSaved(const QString& fileName)
{
    const QString saved = QFileInfo(fileName).canonicalFilePath();
    if (!FFileName.isEmpty() && !saved.isEmpty() && saved == QFileInfo(FFileName).canonicalFilePath())
        ReloadKeepingXPaths();
}

void TFrameOneRemover::btnOpenXMLClick()
{
    OpenXmlDialog();
}

void TFrameOneRemover::btnCloseXMLClick()
{
    CloseXml();
}

void TFrameOneRemover::btnShowDupClick()
{
    ShowDuplicateNodes();
}

void TFrameOneRemover::btnRemoveDupClick()
{
    RemoveDuplicateNodes();
}

void TFrameOneRemover::btnReviewClick()
{
    ReviewDuplicates();
}

void TFrameOneRemover::cbNodeXPathChange()
{
    FillKeyXPathList();
}

void TFrameOneRemover::cbNodeXPathTextChanged()
{
    if (!FFillingBoxes)
        cbNodeXPathChange();
}

void TFrameOneRemover::cbHighlightClick()
{
    SetViewHighlighter(*edtSourceXML, cbHighlight->isChecked() ? highlighterXML : nullptr);
    LargeView1->SetHighlighting(cbHighlight->isChecked());
}
