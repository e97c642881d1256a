// TFrameEditor: a read-only or editable XML text view under a small tool bar (clipboard commands, Save and the
// Syntax highlight toggle). It owns no document; hosts put text in, hide buttons and may replace Save.
#pragma once

#include <QString>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class ILoader; // Scintilla's
class IPrompts;
class QAction;
class QFont;
class QToolBar;
class QToolButton;
class QsciScintilla;
class QsciLexerXML;
class TLargeView;

// The text view and highlighter settings shared by every XML view of the program (this frame and the
// single-file workspace's own view).
void ConfigureXmlView(QsciScintilla& view);
// Numbers the lines in the view's first margin, wide enough for 99,999,999 lines.
void ShowLineNumbers(QsciScintilla& view);
void ConfigureXmlHighlighter(QsciLexerXML& highlighter, const QFont& font);
// Gives the view the highlighter, or plain text in the view's font colour when highlighter is null.
void SetViewHighlighter(QsciScintilla& view, QsciLexerXML* highlighter);
// A source view (objectName "edtSourceXML", a TXmlView) made and configured, and the highlighter (objectName
// "highlighterXML", owned by owner) made for it: the parts every window that shows a source file starts from.
QsciScintilla* NewSourceView(QWidget* parent);
QsciLexerXML* NewXmlHighlighter(QObject* owner);
// The view's monospace font: "Courier New" when installed, else the platform's fixed font.
QFont XmlViewFont();
// A text made ready for a view, on any thread: UTF-8 whose CR LF, lone CR and lone LF all end a line and whose
// first NUL ends it.
class TViewText
{
public:
    TViewText() = default;
    explicit TViewText(std::string utf8); // made ready in place
    // Text that outlives this one: borrowed as it stands when it needs no change, else copied.
    static TViewText Borrowed(std::string_view utf8);
    std::string_view Lines() const { return FBorrowed ? *FBorrowed : std::string_view(FLines); }

private:
    std::string FLines; // LF-separated, no break after the last line
    std::optional<std::string_view> FBorrowed;
};

// A new Scintilla document: made for a view on the GUI thread, filled once on any thread, then taken whole by the
// view (SetViewDocument). Released unless a view took it.
class TViewDocument
{
public:
    TViewDocument() = default;
    // largest: how long the text may grow (a text over 2 GiB needs a document made for it).
    TViewDocument(const QsciScintilla& view, std::size_t largest);
    TViewDocument(TViewDocument&& other) noexcept;
    TViewDocument& operator=(TViewDocument&& other) noexcept;
    ~TViewDocument();

    // Throws std::bad_alloc when the document cannot take the text.
    void Fill(const TViewText& text);

private:
    friend void SetViewDocument(QsciScintilla& view, TViewDocument document);
    ILoader* FLoader = nullptr;
    bool FLarge = false;
};

// The view takes the document in place of its own, with the view's settings; clears the undo history and the
// modified mark, also in a read-only view.
void SetViewDocument(QsciScintilla& view, TViewDocument document);
// Replaces all text as a new document; a large text fills it on a worker (IPrompts::WaitApart), the windows
// repainting meanwhile (user input waits).
void SetViewText(IPrompts& prompts, QsciScintilla& view, const TViewText& text);
// The view's lines joined by CR LF, no line end after the last.
QString ViewText(const QsciScintilla& view);
// Runs an atomic save apart from the window; Cancel waits for it. True when the file was written: a Cancel that
// comes once the write is under way cannot take it back (the file is then either written whole or untouched).
bool SaveApart(IPrompts& prompts, QWidget* parent, const QString& fileName, std::function<void()> save);

class TFrameEditor : public QWidget
{
    Q_OBJECT
public:
    explicit TFrameEditor(IPrompts& prompts, QWidget* parent = nullptr);

    // Toggle down and highlighter on (true), or toggle up and plain text (false). The text does not change.
    void SetHighlighting(bool value);
    bool Highlighting() const;

    // Puts text in, replacing all lines (line ends CR LF, lone CR or lone LF; a NUL ends the text).
    void SetText(const QString& text);
    // As SetText, for text prepared from the engine's UTF-8 (no detour through a QString copy).
    void SetViewText(const TViewText& text);
    // The view's lines joined by CR LF, no line end after the last.
    QString Text() const;
    // Clears the text, the undo history and the modified mark (and lets go of a large file).
    void ClearText();
    // Shows a file too large for the editor in the large view instead (read-only, from the file; reason heads its
    // status line). False when it cannot be read. ClearText returns to the editor.
    bool ShowLargeFile(const QString& path, const QString& reason);
    bool ShowsLargeFile() const;
    void SetReadOnly(bool readOnly);

    // Runs SaveDialog1 (filter "XML File (*.xml)", suffix "xml", overwrite prompt), offering the last name chosen
    // in this frame. Returns the chosen path, or empty when cancelled.
    QString RunSaveDialog();
    // Replaces what Save does (a host's own save). An empty function restores the default Save.
    void SetSaveHandler(std::function<void()> handler);

    // Components, named as the layout names them (their objectName is the same).
    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolButton2 = nullptr; // Select All
    QToolButton* ToolButton1 = nullptr; // Cut
    QToolButton* ToolButton3 = nullptr; // Copy
    QToolButton* ToolButton4 = nullptr; // Paste
    QAction* ToolButton8 = nullptr;     // separator
    QToolButton* btnSave = nullptr;
    QAction* ToolButton6 = nullptr; // divider
    QToolButton* btnHighlight = nullptr;
    QsciScintilla* edtSourceXML = nullptr;
    QsciLexerXML* highlighterXML = nullptr;
    TLargeView* LargeView1 = nullptr; // made when first needed
    QAction* EditCut1 = nullptr;
    QAction* EditCopy1 = nullptr;
    QAction* EditPaste1 = nullptr;
    QAction* EditSelectAll1 = nullptr;
    QAction* EditUndo1 = nullptr;
    QAction* EditDelete1 = nullptr;

    // Hosts show or hide tool-bar buttons through this (works for the separator and divider too).
    void SetButtonVisible(QWidget* button, bool visible);
    void SetSeparatorsVisible(bool separator, bool divider);

    void btnSaveClick();
    void btnHighlightClick();

signals:
    // The default Save has written fileName.
    void FileSaved(const QString& fileName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IPrompts& FPrompts;
    std::function<void()> FSaveHandler;
    QString FLastSaveName;
    void CreateActions();
    void CreateToolBar();
    QToolButton* AddCommandButton(QAction* command, const QString& name);
    void DefaultSave();
    void UpdateActions();
    void CloseLargeFile();
};
