#include "EditorFrameUnit.h"

#include "ErrorGuard.h"
#include "FileIo.h"
#include "Icons.h"
#include "LargeView.h"
#include "Prompts.h"
#include "ViewFinder.h"
#include "XmlView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeData>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <Qsci/qscilexerxml.h>
#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

namespace {

struct TTokenLook
{
    int Style;
    QColor Colour;
    bool Bold;
    bool Italic;
};

// The XML lexer's token kinds with the look of the nearest kind of the design: element and attribute names
// maroon, values navy, comments grey italic, CDATA olive italic, DOCTYPE blue italic, entities blue bold,
// processing instructions and symbols blue.
const TTokenLook TokenLooks[] = {
    {QsciLexerHTML::Default, Qt::black, false, false},
    {QsciLexerHTML::Tag, QColor(0x80, 0, 0), false, false},
    {QsciLexerHTML::UnknownTag, QColor(0x80, 0, 0), false, false},
    {QsciLexerHTML::Attribute, QColor(0x80, 0, 0), false, false},
    {QsciLexerHTML::UnknownAttribute, QColor(0x80, 0, 0), false, false},
    {QsciLexerHTML::HTMLDoubleQuotedString, QColor(0, 0, 0x80), false, false},
    {QsciLexerHTML::HTMLSingleQuotedString, QColor(0, 0, 0x80), false, false},
    {QsciLexerHTML::HTMLValue, QColor(0, 0, 0x80), false, false},
    {QsciLexerHTML::HTMLNumber, QColor(0, 0, 0x80), false, false},
    {QsciLexerHTML::OtherInTag, Qt::blue, false, false},
    {QsciLexerHTML::XMLTagEnd, Qt::blue, false, false},
    {QsciLexerHTML::HTMLComment, Qt::gray, false, true},
    {QsciLexerHTML::SGMLComment, Qt::gray, false, true},
    {QsciLexerHTML::CDATA, QColor(0x80, 0x80, 0), false, true},
    {QsciLexerHTML::SGMLDefault, Qt::blue, false, true},
    {QsciLexerHTML::SGMLCommand, Qt::blue, false, true},
    {QsciLexerHTML::SGMLParameter, Qt::blue, false, true},
    {QsciLexerHTML::SGMLDoubleQuotedString, Qt::blue, false, true},
    {QsciLexerHTML::SGMLSingleQuotedString, Qt::blue, false, true},
    {QsciLexerHTML::SGMLSpecial, Qt::blue, false, true},
    {QsciLexerHTML::SGMLBlockDefault, Qt::blue, false, true},
    {QsciLexerHTML::SGMLParameterComment, Qt::gray, false, true},
    {QsciLexerHTML::Entity, Qt::blue, true, false},
    {QsciLexerHTML::SGMLEntity, Qt::blue, true, false},
    {QsciLexerHTML::XMLStart, Qt::blue, false, false},
    {QsciLexerHTML::XMLEnd, Qt::blue, false, false},
};

// The view's lines, in place: line ends become LF (the view's own end of line) and a NUL ends the text.
void NormalizeLines(std::string& text)
{
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0')
            break;
        if (c == '\r') {
            text[out++] = '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else
            text[out++] = c;
    }
    text.resize(out);
    if (!text.empty() && text.back() == '\n')
        text.pop_back(); // a break after the last line ends that line; it starts no new one
}

} // namespace

QFont XmlViewFont()
{
    QFont font = QFontDatabase::hasFamily(QStringLiteral("Courier New"))
                     ? QFont(QStringLiteral("Courier New"))
                     : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    // A 13-pixel character height at 96 dpi. Scintilla takes point sizes: a pixel-sized font reaches it as -1.
    font.setPointSize(10);
    return font;
}

namespace {

// The settings a view keeps in its document.
void ConfigureXmlDocument(QsciScintilla& view)
{
    view.setUtf8(true);
    view.setEolMode(QsciScintilla::EolUnix);
    view.setTabWidth(4);
    view.setIndentationsUseTabs(false);
    view.setBackspaceUnindents(true);
    view.setTabIndents(true);
}

} // namespace

void ConfigureXmlView(QsciScintilla& view)
{
    ConfigureXmlDocument(view);
    for (int margin = 0; margin < view.margins(); ++margin) {
        view.setMarginLineNumbers(margin, false);
        view.setMarginWidth(margin, 0);
    }
    view.setEdgeMode(QsciScintilla::EdgeNone);
    view.setWrapMode(QsciScintilla::WrapNone);
    view.setAutoIndent(true);
    view.setScrollWidth(1);
    view.setScrollWidthTracking(true);
    view.setFont(XmlViewFont());
    ShowLineNumbers(view);
    InstallViewFinder(view);
}

QsciScintilla* NewSourceView(QWidget* parent)
{
    auto* view = new TXmlView(parent);
    view->setObjectName(QStringLiteral("edtSourceXML"));
    ConfigureXmlView(*view);
    return view;
}

QsciLexerXML* NewXmlHighlighter(QObject* owner)
{
    auto* highlighter = new QsciLexerXML(owner);
    highlighter->setObjectName(QStringLiteral("highlighterXML"));
    ConfigureXmlHighlighter(*highlighter, XmlViewFont());
    return highlighter;
}

void ShowLineNumbers(QsciScintilla& view)
{
    view.setMarginType(0, QsciScintilla::NumberMargin);
    view.setMarginLineNumbers(0, true);
    view.setMarginsFont(XmlViewFont());
    view.setMarginsForegroundColor(Qt::gray);
    view.setMarginWidth(0, QStringLiteral("00000000"));
}

void ConfigureXmlHighlighter(QsciLexerXML& highlighter, const QFont& font)
{
    highlighter.setScriptsStyled(false);
    highlighter.setDefaultFont(font);
    highlighter.setDefaultColor(Qt::black);
    highlighter.setDefaultPaper(Qt::white);
    highlighter.setFont(font, -1);
    highlighter.setColor(Qt::black, -1);
    highlighter.setPaper(Qt::white, -1); // no style keeps a background of its own
    for (const TTokenLook& look : TokenLooks) {
        QFont styleFont(font);
        styleFont.setBold(look.Bold);
        styleFont.setItalic(look.Italic);
        highlighter.setFont(styleFont, look.Style);
        highlighter.setColor(look.Colour, look.Style);
    }
}

TViewText::TViewText(std::string utf8) : FLines(std::move(utf8))
{
    NormalizeLines(FLines);
}

TViewText TViewText::Borrowed(std::string_view utf8)
{
    if (utf8.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
        return TViewText(std::string(utf8));
    if (utf8.ends_with('\n'))
        utf8.remove_suffix(1); // as NormalizeLines: a break after the last line starts no new one
    TViewText text;
    text.FBorrowed = utf8;
    return text;
}

// Scintilla's interface for filling a document apart from any view, declared as its ILoader.h declares it (this
// QScintilla does not install that header): same name, same entries, so that it is the library's own type.
class ILoader
{
public:
    virtual int Release() = 0;
    virtual int AddData(const char* data, std::ptrdiff_t length) = 0;
    virtual void* ConvertToDocument() = 0;
};

namespace {

// Sends a message whose result is a pointer. SendScintilla returns a long, which is narrower than a pointer on 64-bit
// Windows, and SendScintillaPtrResult takes no parameters; Scintilla's direct entry point returns the full width
// and is the same on every platform.
std::intptr_t SendForPointer(const QsciScintilla& view, unsigned int message, std::uintptr_t wParam,
                             std::intptr_t lParam)
{
    using TDirectFunction = std::intptr_t (*)(void* instance, unsigned int, std::uintptr_t, std::intptr_t);
    const auto direct =
        reinterpret_cast<TDirectFunction>(view.SendScintillaPtrResult(QsciScintillaBase::SCI_GETDIRECTFUNCTION));
    return direct(view.SendScintillaPtrResult(QsciScintillaBase::SCI_GETDIRECTPOINTER), message, wParam, lParam);
}

} // namespace

TViewDocument::TViewDocument(const QsciScintilla& view, std::size_t largest) : FLarge(largest > INT32_MAX)
{
    const std::intptr_t options =
        FLarge ? QsciScintillaBase::SC_DOCUMENTOPTION_TEXT_LARGE : QsciScintillaBase::SC_DOCUMENTOPTION_DEFAULT;
    // Made empty: the one insertion of Fill sizes the buffers, on the thread that fills them (touching 100 MB of
    // new memory takes long enough to freeze a window).
    // NOLINTNEXTLINE(performance-no-int-to-ptr): Scintilla hands the loader back as its message result
    FLoader = reinterpret_cast<ILoader*>(SendForPointer(view, QsciScintillaBase::SCI_CREATELOADER, 0, options));
    if (!FLoader)
        throw std::bad_alloc();
}

TViewDocument::TViewDocument(TViewDocument&& other) noexcept
    : FLoader(std::exchange(other.FLoader, nullptr)), FLarge(other.FLarge)
{
}

TViewDocument& TViewDocument::operator=(TViewDocument&& other) noexcept
{
    if (this != &other) {
        TViewDocument gone(std::move(*this));
        FLoader = std::exchange(other.FLoader, nullptr);
        FLarge = other.FLarge;
    }
    return *this;
}

TViewDocument::~TViewDocument()
{
    if (FLoader)
        FLoader->Release();
}

void TViewDocument::Fill(const TViewText& text)
{
    const std::string_view lines = text.Lines();
    if (!FLoader || (!FLarge && lines.size() > INT32_MAX) ||
        FLoader->AddData(lines.data(), static_cast<std::ptrdiff_t>(lines.size())) != QsciScintillaBase::SC_STATUS_OK)
        throw std::bad_alloc();
}

namespace {

// Styles the view's document ahead of what it shows, a slice per pass of the event loop, so that a jump far into a
// large document (Ctrl+End) finds it styled instead of styling everything before it first: seconds for 100 MB.
// (Scintilla's own idle styling does this badly with its XML lexer.) False once there is nothing left to style.
bool StyleAheadSlice(QsciScintilla& view)
{
    constexpr long Piece = 64 << 10;
    constexpr qint64 SliceMs = 10;
    QElapsedTimer slice;
    slice.start();
    const long length = view.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    do {
        const long from = view.SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED);
        if (from >= length || !view.lexer())
            return false;
        view.SendScintilla(QsciScintillaBase::SCI_COLOURISE, from, std::min(length, from + Piece));
    } while (slice.elapsed() < SliceMs);
    return true;
}

void StyleAhead(QsciScintilla& view)
{
    const QString name = QStringLiteral("styleAhead");
    auto* timer = view.findChild<QTimer*>(name, Qt::FindDirectChildrenOnly);
    if (!timer) {
        timer = new QTimer(&view);
        timer->setObjectName(name);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, &view, [&view, timer] {
            if (!StyleAheadSlice(view))
                timer->stop();
        });
    }
    timer->start();
}

// Gives a new document the view's highlighter without styling it. (setLexer would also style the whole text at
// once, seconds for 100 MB; the view styles what it shows, and the rest ahead of it in idle time.)
void AttachHighlighter(QsciScintilla& view)
{
    const QsciLexer* highlighter = view.lexer();
    if (!highlighter)
        return; // plain text: a new document has no highlighter
    view.SendScintilla(QsciScintillaBase::SCI_SETLEXERLANGUAGE, highlighter->lexer());
    constexpr int KeywordSets = 9; // Scintilla's KEYWORDSET_MAX + 1
    for (int set = 0; set < KeywordSets; ++set) {
        const char* words = highlighter->keywords(set + 1);
        // The wParam type picks the overload that takes text (with unsigned long, Windows finds a QColor one as good).
        view.SendScintilla(QsciScintillaBase::SCI_SETKEYWORDS, static_cast<std::uintptr_t>(set), words ? words : "");
    }
    view.lexer()->refreshProperties(); // sent to the view's document
    StyleAhead(view);
}

} // namespace

void SetViewDocument(QsciScintilla& view, TViewDocument filled)
{
    void* document = std::exchange(filled.FLoader, nullptr)->ConvertToDocument();
    const bool readOnly = view.isReadOnly();
    // The view takes the document and frees its old one. QScintilla's own record of the view's document goes
    // stale by this; nothing here asks it (document(), setDocument()).
    view.SendScintilla(QsciScintillaBase::SCI_SETDOCPOINTER, 0UL, document);
    view.SendScintilla(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0UL, document); // the view's reference remains
    // Code page, line ends, tabs, read-only mark and highlighter belong to a document, not to its view.
    ConfigureXmlDocument(view);
    AttachHighlighter(view);
    view.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1UL); // a loaded document collects none
    view.setReadOnly(readOnly);
    view.setModified(false);
}

void SetViewText(IPrompts& prompts, QsciScintilla& view, const TViewText& text)
{
    constexpr std::size_t FillApart = 1 << 20;
    TViewDocument document(view, text.Lines().size());
    if (text.Lines().size() < FillApart)
        document.Fill(text);
    else
        RunApart(prompts, [&document, &text] { document.Fill(text); });
    SetViewDocument(view, std::move(document));
}

bool SaveApart(IPrompts& prompts, QWidget* parent, const QString& fileName, std::function<void()> save)
{
    bool saved = false;
    prompts.RunInBackground(
        parent, QStringLiteral("Saving %1 ...").arg(fileName),
        [&saved, &save] {
            save();
            saved = true;
        },
        TCancel::WaitForWork);
    return saved;
}

void SetViewHighlighter(QsciScintilla& view, QsciLexerXML* highlighter)
{
    if (highlighter) {
        view.setLexer(highlighter);
        return;
    }
    view.setLexer(nullptr);
    view.setFont(XmlViewFont());
    view.setColor(Qt::black);
    view.setPaper(Qt::white);
    view.SendScintilla(QsciScintillaBase::SCI_STYLECLEARALL);
    view.SendScintilla(QsciScintillaBase::SCI_CLEARDOCUMENTSTYLE);
}

QString ViewText(const QsciScintilla& view)
{
    QString text = view.text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

TFrameEditor::TFrameEditor(IPrompts& prompts, QWidget* parent) : QWidget(parent), FPrompts(prompts)
{
    setObjectName(QStringLiteral("TFrameEditor"));
    edtSourceXML = NewSourceView(this);
    highlighterXML = NewXmlHighlighter(this);

    CreateActions();
    CreateToolBar();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    layout->addWidget(edtSourceXML, 1);

    edtSourceXML->installEventFilter(this);
    connect(edtSourceXML, &QsciScintilla::selectionChanged, this, &TFrameEditor::UpdateActions);
    connect(edtSourceXML, &QsciScintilla::textChanged, this, &TFrameEditor::UpdateActions);
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TFrameEditor::UpdateActions);

    SetHighlighting(true);
    UpdateActions();
}

void TFrameEditor::CreateActions()
{
    struct TCommand
    {
        QAction** Field;
        const char* Name;
        const char* Caption;
        QKeySequence Shortcut;
        const char* ShortHint;
        const char* LongHint;
        void (QsciScintilla::*Run)();
    };
    const TCommand commands[] = {
        {&EditCut1, "EditCut1", "Cu&t", QKeySequence(Qt::CTRL | Qt::Key_X), "Cut",
         "Cuts the selection and puts it on the Clipboard", &QsciScintilla::cut},
        {&EditCopy1, "EditCopy1", "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C), "Copy",
         "Copies the selection and puts it on the Clipboard", &QsciScintilla::copy},
        {&EditPaste1, "EditPaste1", "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V), "Paste", "Inserts Clipboard contents",
         &QsciScintilla::paste},
        {&EditSelectAll1, "EditSelectAll1", "Select &All", QKeySequence(Qt::CTRL | Qt::Key_A), "Select All",
         "Selects the entire document", nullptr},
        {&EditUndo1, "EditUndo1", "&Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), "Undo", "Reverts the last action",
         &QsciScintilla::undo},
        {&EditDelete1, "EditDelete1", "&Delete", QKeySequence(Qt::Key_Delete), "Delete", "Erases the selection",
         &QsciScintilla::removeSelectedText},
    };
    for (const TCommand& command : commands) {
        auto* action = new QAction(QString::fromLatin1(command.Caption), this);
        action->setObjectName(QString::fromLatin1(command.Name));
        action->setShortcut(command.Shortcut);
        action->setShortcutContext(Qt::WidgetShortcut); // the commands act on the view while it has the focus
        action->setToolTip(QString::fromLatin1(command.ShortHint));
        action->setStatusTip(QString::fromLatin1(command.LongHint));
        edtSourceXML->addAction(action);
        const auto run = command.Run;
        if (run)
            connect(action, &QAction::triggered, edtSourceXML, [this, run] { (edtSourceXML->*run)(); });
        *command.Field = action;
    }
    connect(EditSelectAll1, &QAction::triggered, edtSourceXML, [this] { edtSourceXML->selectAll(true); });

    EditSelectAll1->setIcon(ThemeIcon(QStringLiteral("edit-select-all"), QStyle::SP_FileDialogListView));
    EditCut1->setIcon(ThemeIcon(QStringLiteral("edit-cut"), QStyle::SP_DialogDiscardButton));
    EditCopy1->setIcon(ThemeIcon(QStringLiteral("edit-copy"), QStyle::SP_FileDialogDetailedView));
    EditPaste1->setIcon(ThemeIcon(QStringLiteral("edit-paste"), QStyle::SP_DialogApplyButton));
}

QToolButton* TFrameEditor::AddCommandButton(QAction* command, const QString& name)
{
    auto* button = new QToolButton(ToolBar1);
    button->setObjectName(name);
    button->setDefaultAction(command);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar1->addWidget(button);
    return button;
}

void TFrameEditor::CreateToolBar()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);

    ToolButton2 = AddCommandButton(EditSelectAll1, QStringLiteral("ToolButton2"));
    ToolButton1 = AddCommandButton(EditCut1, QStringLiteral("ToolButton1"));
    ToolButton3 = AddCommandButton(EditCopy1, QStringLiteral("ToolButton3"));
    ToolButton4 = AddCommandButton(EditPaste1, QStringLiteral("ToolButton4"));
    ToolButton8 = ToolBar1->addSeparator();
    ToolButton8->setObjectName(QStringLiteral("ToolButton8"));

    btnSave = new QToolButton(ToolBar1);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setText(QStringLiteral("Save"));
    btnSave->setIcon(ThemeIcon(QStringLiteral("document-save"), QStyle::SP_DialogSaveButton));
    btnSave->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnSave->setShortcut(QKeySequence::Save);
    btnSave->setToolTip(QStringLiteral("Save (%1)").arg(btnSave->shortcut().toString(QKeySequence::NativeText)));
    ToolBar1->addWidget(btnSave);
    ConnectGuarded(FPrompts, btnSave, &QToolButton::clicked, this, &TFrameEditor::btnSaveClick);

    ToolButton6 = ToolBar1->addSeparator();
    ToolButton6->setObjectName(QStringLiteral("ToolButton6"));

    btnHighlight = new QToolButton(ToolBar1);
    btnHighlight->setObjectName(QStringLiteral("btnHighlight"));
    btnHighlight->setText(QStringLiteral("Syntax highlight"));
    btnHighlight->setIcon(ThemeIcon(QStringLiteral("format-text-bold"), QStyle::SP_FileDialogInfoView));
    btnHighlight->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnHighlight->setCheckable(true);
    ToolBar1->addWidget(btnHighlight);
    ConnectGuarded(FPrompts, btnHighlight, &QToolButton::clicked, this, &TFrameEditor::btnHighlightClick);
}

void TFrameEditor::SetHighlighting(bool value)
{
    btnHighlight->setChecked(value);
    SetViewHighlighter(*edtSourceXML, value ? highlighterXML : nullptr);
    if (LargeView1)
        LargeView1->SetHighlighting(value);
}

bool TFrameEditor::Highlighting() const
{
    return btnHighlight->isChecked();
}

void TFrameEditor::SetText(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    SetViewText(TViewText(std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()))));
}

void TFrameEditor::SetViewText(const TViewText& text)
{
    ::SetViewText(FPrompts, *edtSourceXML, text);
    UpdateActions();
}

QString TFrameEditor::Text() const
{
    return ViewText(*edtSourceXML);
}

void TFrameEditor::ClearText()
{
    CloseLargeFile();
    ::SetViewText(FPrompts, *edtSourceXML, {});
    UpdateActions();
}

bool TFrameEditor::ShowLargeFile(const QString& path, const QString& reason)
{
    ::SetViewText(FPrompts, *edtSourceXML, {});
    if (!LargeView1) {
        LargeView1 = new TLargeView(this);
        if (auto* column = qobject_cast<QVBoxLayout*>(layout()))
            column->addWidget(LargeView1, 1);
    }
    LargeView1->SetHighlighting(Highlighting());
    if (!LargeView1->OpenFile(path, reason))
        return false;
    edtSourceXML->hide();
    LargeView1->show();
    UpdateActions();
    return true;
}

bool TFrameEditor::ShowsLargeFile() const
{
    return LargeView1 && LargeView1->HasFile();
}

void TFrameEditor::CloseLargeFile()
{
    if (!LargeView1)
        return;
    LargeView1->Close();
    LargeView1->hide();
    edtSourceXML->show();
}

void TFrameEditor::SetReadOnly(bool readOnly)
{
    edtSourceXML->setReadOnly(readOnly);
    UpdateActions();
}

QString TFrameEditor::RunSaveDialog()
{
    TFileDialogOptions options;
    options.Filter = QStringLiteral("XML File (*.xml)");
    options.DefaultSuffix = QStringLiteral("xml");
    options.StartPath = FLastSaveName;
    options.ConfirmOverwrite = true;
    QString fileName = FPrompts.GetSaveFileName(window(), options);
    if (!fileName.isEmpty())
        FLastSaveName = fileName;
    return fileName;
}

void TFrameEditor::SetSaveHandler(std::function<void()> handler)
{
    FSaveHandler = std::move(handler);
}

void TFrameEditor::SetButtonVisible(QWidget* button, bool visible)
{
    for (QAction* action : ToolBar1->actions())
        if (ToolBar1->widgetForAction(action) == button) {
            action->setVisible(visible);
            button->setVisible(visible); // at once, not only when the tool bar lays itself out again
        }
}

void TFrameEditor::SetSeparatorsVisible(bool separator, bool divider)
{
    ToolButton8->setVisible(separator);
    ToolButton6->setVisible(divider);
}

void TFrameEditor::btnSaveClick()
{
    if (FSaveHandler)
        FSaveHandler();
    else
        DefaultSave();
}

void TFrameEditor::btnHighlightClick()
{
    SetHighlighting(btnHighlight->isChecked());
}

// Writes the view's text as it stands, atomically: a failed save leaves an existing file as it was.
void TFrameEditor::DefaultSave()
{
    const QString fileName = RunSaveDialog();
    if (fileName.isEmpty())
        return;
    if (SaveApart(FPrompts, window(), fileName, [text = Text().toStdString(), path = fileName.toStdString()] {
            WriteFileAtomically(path, text, true);
        }))
        emit FileSaved(fileName);
}

bool TFrameEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtSourceXML && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        UpdateActions();
    // The text view keeps every key it gets; Esc belongs to the window that hosts the frame and closes it.
    if (watched == edtSourceXML && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        if (auto* dialog = qobject_cast<QDialog*>(window())) {
            dialog->reject();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Each command is enabled only while it can act on the focused view.
void TFrameEditor::UpdateActions()
{
    const bool focused = edtSourceXML->hasFocus();
    const bool editable = !edtSourceXML->isReadOnly();
    const bool selected = edtSourceXML->hasSelectedText();
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    EditSelectAll1->setEnabled(focused);
    EditCopy1->setEnabled(focused && selected);
    EditCut1->setEnabled(focused && selected && editable);
    EditDelete1->setEnabled(focused && selected && editable);
    EditPaste1->setEnabled(focused && editable && clip && clip->hasText());
    EditUndo1->setEnabled(focused && editable && edtSourceXML->isUndoAvailable());
}
