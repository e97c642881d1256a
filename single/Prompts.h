// The one seam for everything modal or shell-bound: message boxes, file and folder dialogs, modal windows,
// running the event queue once, waiting on a worker while the windows repaint, and opening paths or links with the
// desktop. The program uses TQtPrompts; tests substitute a scripted double, so no test ever blocks on a dialog.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QDialog;
class QWidget;

enum class TMsgIcon
{
    None,
    Error,
    Warning,
    Information
};

enum class TMsgButtons
{
    Ok,
    OkCancel
};

enum class TMsgResult
{
    Ok,
    Cancel
};

// The filter of every dialog that opens XML documents: the common XML extensions first, then every file
// (XML often comes under names of its own: .svg, .xlf, .gpx, .policy, .conf, ...).
inline const QString XmlOpenFilter = QStringLiteral(
    "XML files (*.xml *.xsd *.xsl *.xslt *.svg *.xlf *.xliff *.gpx *.kml *.rss *.atom *.rdf *.xhtml *.xaml *.resx "
    "*.plist *.wsdl *.policy *.conf *.config *.manifest);;All files (*)");

// What Cancel does to background work still running: leaves it to run to its end unseen, or waits for its end.
enum class TCancel
{
    Abandon,
    WaitForWork
};

// What a TWorkMeter counts.
enum class TMeterUnit
{
    Bytes,
    Candidates,
    Files
};

// How far long work is: the worker writes it, the progress window reads it and says it ("12.0 of 1,024.0 MB,
// about 9 s left", "12 of 400 files"). Cancel sets Stop, which the work checks between pieces: the engine's progress
// hooks answer it through Tell, so the work ends with TStopped.
struct TWorkMeter
{
    std::atomic<long long> Done = 0;
    std::atomic<long long> Total = 0; // 0 while unknown
    std::atomic<bool> Stop = false;
    std::atomic<TMeterUnit> Unit = TMeterUnit::Bytes; // what Done and Total count
    // The engine's progress hook: notes how far the work is; false once Cancel was pressed.
    bool Tell(long long done, long long total)
    {
        Done = done;
        Total = total;
        return !Stop;
    }
};

struct TFileDialogOptions
{
    QString Title;         // empty: the toolkit's default
    QString Filter;        // Qt form, e.g. "XML File (*.xml)", several joined by ";;"; empty for none
    QString DefaultSuffix; // added when the typed name has none, e.g. "xml"
    QString StartPath;     // folder or file offered first
    bool ConfirmOverwrite = true;
};

class IPrompts
{
public:
    virtual ~IPrompts() = default;

    // text may hold CR (code 13) line breaks; the implementation shows them as line breaks.
    virtual TMsgResult MessageBox(QWidget* parent, const QString& text, const QString& caption, TMsgIcon icon,
                                  TMsgButtons buttons) = 0;
    // An OK/Cancel question with a check box below it ("Don't ask again ..."): checked comes in as the box starts
    // and goes out as the user left it, whichever button ends the box.
    virtual TMsgResult AskWithCheckBox(QWidget* parent, const QString& text, const QString& caption,
                                       const QString& checkBoxText, bool& checked) = 0;
    // Each returns the chosen path(s), or empty when cancelled.
    virtual QString GetOpenFileName(QWidget* parent, const TFileDialogOptions& options) = 0;
    virtual QStringList GetOpenFileNames(QWidget* parent, const TFileDialogOptions& options) = 0;
    virtual QString GetSaveFileName(QWidget* parent, const TFileDialogOptions& options) = 0;
    // Offers only existing folders.
    virtual QString GetExistingDirectory(QWidget* parent, const QString& title, const QString& startFolder) = 0;
    // Runs a window modally and returns its result code (QDialog::exec()).
    virtual int ExecModal(QDialog* dialog) = 0;
    // Lets the event queue run once (every waiting event is handled).
    virtual void ProcessEvents() = 0;
    // Hands a local file or a link to the desktop; true when the desktop accepted it.
    virtual bool OpenUrl(const QUrl& url) = 0;
    // Runs work on a worker thread while the windows keep repainting (user input waits); after about 300 ms a
    // progress indication with text and Cancel appears over parent. Returns true when the work has finished
    // (an exception it threw is thrown here), false when the user cancelled; what the cancelled work did or
    // threw is dropped. With TCancel::Abandon the call returns at once and the work runs to its end unseen, so it
    // must own everything it touches (capture shared state by value, never the caller's objects). With
    // TCancel::WaitForWork the call returns only once the work has ended (the windows still repaint), so work
    // may use the caller's objects.
    virtual bool RunInBackground(QWidget* parent, const QString& text, std::function<void()> work, TCancel cancel) = 0;
    // RunInBackground for work that says how far it is through meter, which the progress window shows; Cancel
    // sets meter->Stop before the call returns (with Abandon at once: the work stops at its next check).
    virtual bool RunMetered(QWidget* parent, const QString& text, std::function<void()> work, TCancel cancel,
                            std::shared_ptr<TWorkMeter> meter) = 0;
    // Runs work on a worker thread and returns once it has ended (an exception it threw is thrown here); meanwhile
    // the windows repaint and user input waits. No progress and no Cancel, so work may use the caller's objects:
    // for steps that take a moment (a batch file's turn, filling a large view). RunApart is the typed form.
    virtual void WaitApart(std::function<void()> work) = 0;
};

// The program's implementation on Qt's own dialogs and QDesktopServices.
class TQtPrompts final : public IPrompts
{
public:
    TMsgResult MessageBox(QWidget* parent, const QString& text, const QString& caption, TMsgIcon icon,
                          TMsgButtons buttons) override;
    TMsgResult AskWithCheckBox(QWidget* parent, const QString& text, const QString& caption,
                               const QString& checkBoxText, bool& checked) override;
    QString GetOpenFileName(QWidget* parent, const TFileDialogOptions& options) override;
    QStringList GetOpenFileNames(QWidget* parent, const TFileDialogOptions& options) override;
    QString GetSaveFileName(QWidget* parent, const TFileDialogOptions& options) override;
    QString GetExistingDirectory(QWidget* parent, const QString& title, const QString& startFolder) override;
    int ExecModal(QDialog* dialog) override;
    void ProcessEvents() override;
    bool OpenUrl(const QUrl& url) override;
    bool RunInBackground(QWidget* parent, const QString& text, std::function<void()> work, TCancel cancel) override;
    bool RunMetered(QWidget* parent, const QString& text, std::function<void()> work, TCancel cancel,
                    std::shared_ptr<TWorkMeter> meter) override;
    void WaitApart(std::function<void()> work) override;
};

// The typed form of IPrompts::WaitApart: returns what work returned (a value or nothing), or throws what it threw.
template <class TWork> auto RunApart(IPrompts& prompts, TWork work) -> decltype(work())
{
    using TResult = decltype(work());
    if constexpr (std::is_void_v<TResult>)
        prompts.WaitApart([&work] { work(); });
    else {
        std::optional<TResult> result;
        prompts.WaitApart([&work, &result] { result.emplace(work()); });
        return std::move(*result);
    }
}
