#include "Prompts.h"

#include "FreedMemory.h"
#include "ScopeGuard.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QShortcut>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <memory>
#include <thread>

namespace {

// Messages break lines with a lone CR; a Qt message box needs LF.
QString ToDisplayLines(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QMessageBox::Icon ToQtIcon(TMsgIcon icon)
{
    switch (icon) {
    case TMsgIcon::Error:
        return QMessageBox::Critical;
    case TMsgIcon::Warning:
        return QMessageBox::Warning;
    case TMsgIcon::Information:
        return QMessageBox::Information;
    case TMsgIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// A file dialog set up from the options; the caller chooses the mode.
void SetUpFileDialog(QFileDialog& dialog, const TFileDialogOptions& options)
{
    if (!options.Title.isEmpty())
        dialog.setWindowTitle(options.Title);
    if (!options.Filter.isEmpty())
        dialog.setNameFilter(options.Filter);
    dialog.setDefaultSuffix(options.DefaultSuffix);
    if (!options.StartPath.isEmpty()) {
        const QFileInfo start(options.StartPath);
        if (start.isDir())
            dialog.setDirectory(options.StartPath);
        else {
            dialog.setDirectory(start.absolutePath());
            dialog.selectFile(start.fileName());
        }
    }
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.ConfirmOverwrite);
}

QStringList RunFileDialog(QWidget* parent, const TFileDialogOptions& options, QFileDialog::AcceptMode acceptMode,
                          QFileDialog::FileMode fileMode)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(acceptMode);
    dialog.setFileMode(fileMode);
    SetUpFileDialog(dialog, options);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace

TMsgResult TQtPrompts::MessageBox(QWidget* parent, const QString& text, const QString& caption, TMsgIcon icon,
                                  TMsgButtons buttons)
{
    const QMessageBox::StandardButtons qtButtons =
        buttons == TMsgButtons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok;
    QMessageBox box(ToQtIcon(icon), caption, ToDisplayLines(text), qtButtons, parent);
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok ? TMsgResult::Ok : TMsgResult::Cancel;
}

TMsgResult TQtPrompts::AskWithCheckBox(QWidget* parent, const QString& text, const QString& caption,
                                       const QString& checkBoxText, bool& checked)
{
    QMessageBox box(QMessageBox::Warning, caption, ToDisplayLines(text), QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Cancel);
    auto* checkBox = new QCheckBox(checkBoxText, &box);
    checkBox->setChecked(checked);
    box.setCheckBox(checkBox);
    const bool ok = box.exec() == QMessageBox::Ok;
    checked = checkBox->isChecked();
    return ok ? TMsgResult::Ok : TMsgResult::Cancel;
}

QString TQtPrompts::GetOpenFileName(QWidget* parent, const TFileDialogOptions& options)
{
    return RunFileDialog(parent, options, QFileDialog::AcceptOpen, QFileDialog::ExistingFile).value(0);
}

QStringList TQtPrompts::GetOpenFileNames(QWidget* parent, const TFileDialogOptions& options)
{
    return RunFileDialog(parent, options, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles);
}

QString TQtPrompts::GetSaveFileName(QWidget* parent, const TFileDialogOptions& options)
{
    return RunFileDialog(parent, options, QFileDialog::AcceptSave, QFileDialog::AnyFile).value(0);
}

QString TQtPrompts::GetExistingDirectory(QWidget* parent, const QString& title, const QString& startFolder)
{
    return QFileDialog::getExistingDirectory(parent, title, startFolder);
}

int TQtPrompts::ExecModal(QDialog* dialog)
{
    return dialog->exec();
}

void TQtPrompts::ProcessEvents()
{
    QCoreApplication::processEvents();
}

bool TQtPrompts::OpenUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

namespace {

// What the worker and the waiting GUI thread share; the worker may outlive the wait (Cancel).
struct TBackgroundState
{
    std::atomic<bool> Done = false;
    std::exception_ptr Error; // written before Done is set
    // The caller went on without the work: what the work holds is freed on its thread, and handed back to the
    // system there, as a close does.
    std::atomic<bool> Abandoned = false;
};

// The end of work that was not cancelled: true, or the exception it threw.
bool Finished(const TBackgroundState& state)
{
    if (state.Error)
        std::rethrow_exception(state.Error);
    return true;
}

// While a progress window is up, the program's other windows take no input, as under a modal window; but a
// window blocked by a modal one never hears its close box, so instead of modality this filter drops their input
// and refuses their closing: closing the main window calls closeAsked, closing a dialog does nothing. A modal
// window opened over the work (its message boxes) works as usual.
class TWorkInputLock final : public QObject
{
public:
    TWorkInputLock(const QWidget& progress, std::function<void()> closeAsked)
        : FProgress(progress), FCloseAsked(std::move(closeAsked)), FModalBefore(QApplication::activeModalWidget())
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~TWorkInputLock() override { QCoreApplication::instance()->removeEventFilter(this); }
    TWorkInputLock(const TWorkInputLock&) = delete;
    TWorkInputLock& operator=(const TWorkInputLock&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal != FModalBefore)
            return false;
        if (event->type() == QEvent::Shortcut)
            return watched->parent() != &FProgress; // the windows' menu commands wait too (not Ctrl+Q here)
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || widget->window() == &FProgress)
            return false;
        switch (event->type()) {
        case QEvent::Close:
            if (!widget->isWindow())
                return false;
            event->ignore();
            if (qobject_cast<QDialog*>(widget) == nullptr)
                FCloseAsked();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
        }
    }

private:
    const QWidget& FProgress;
    std::function<void()> FCloseAsked;
    const QWidget* FModalBefore; // the modal window the work was started from, if any: locked too
};

constexpr int ProgressDelayMs = 300;
constexpr int PollMs = 10;
constexpr int MeterSteps = 1000;

// "12.0 of 1,024.0 MB, about 9 s left" (or candidates, or files), from how far the work is after elapsed seconds.
QString MeterLine(const TWorkMeter& meter, double elapsed)
{
    const long long done = meter.Done;
    const long long total = meter.Total;
    if (total <= 0)
        return {};
    const QLocale locale;
    const TMeterUnit unit = meter.Unit;
    QString line = unit == TMeterUnit::Bytes
                       ? QStringLiteral("%1 of %2 MB")
                             .arg(locale.toString(static_cast<double>(done) / 1048576.0, 'f', 1),
                                  locale.toString(static_cast<double>(total) / 1048576.0, 'f', 1))
                       : QStringLiteral("%1 of %2 %3")
                             .arg(locale.toString(done), locale.toString(total),
                                  unit == TMeterUnit::Files ? QStringLiteral("files") : QStringLiteral("candidates"));
    if (done > 0 && elapsed > 0.5)
        line += QStringLiteral(", about %1 s left")
                    .arg(std::max(
                        1LL, std::llround(elapsed * static_cast<double>(total - done) / static_cast<double>(done))));
    return line;
}

} // namespace

bool TQtPrompts::RunInBackground(QWidget* parent, const QString& text, std::function<void()> work, TCancel cancel)
{
    return RunMetered(parent, text, std::move(work), cancel, nullptr);
}

bool TQtPrompts::RunMetered(QWidget* parent, const QString& text, std::function<void()> work, TCancel cancel,
                            std::shared_ptr<TWorkMeter> meter)
{
    // The progress window is made before the work starts, while this thread has the cores to itself (the first
    // one of the program takes some milliseconds of set-up, many more once workers keep both cores busy); it
    // shows only when the work outlasts the delay.
    QProgressDialog progress(text, QStringLiteral("Cancel"), 0, 0, parent);
    progress.setObjectName(QStringLiteral("FrmProgress"));
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    auto state = std::make_shared<TBackgroundState>();
    std::thread([state, work = std::move(work)]() mutable {
        try {
            work();
        } catch (...) {
            state->Error = std::current_exception();
        }
        work = nullptr;
        if (state->Abandoned)
            ReturnFreedMemory();
        state->Done = true;
    }).detach();

    QEventLoop loop;
    QTimer poll;
    poll.setInterval(PollMs);
    const auto started = std::chrono::steady_clock::now();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (state->Done)
            loop.quit();
        else if (meter && progress.isVisible() && meter->Total > 0) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            progress.setMaximum(MeterSteps);
            progress.setValue(static_cast<int>(MeterSteps * meter->Done / meter->Total));
            progress.setLabelText(text + QLatin1Char('\n') + MeterLine(*meter, elapsed));
        }
    });
    poll.start();
    // A short wait takes no input at all (it stays queued); a longer one shows the progress window, modal, so
    // that nothing else can be started meanwhile.
    QTimer::singleShot(ProgressDelayMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!state->Done) {
        progress.setMinimumDuration(0);
        QObject::connect(&progress, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
        // Quitting while the work runs (Ctrl+Q, or closing a window): asked, then the work is cancelled as by
        // Cancel and the program ends.
        bool quitting = false;
        // After the lock below has gone: quitting closes every window, which the lock refuses.
        const TScopeGuard quitAfter([&quitting] {
            if (quitting)
                QCoreApplication::quit();
        });
        const auto askToQuit = [&] {
            if (!quitting &&
                MessageBox(&progress, QStringLiteral("The work under way is cancelled.\rQuit Vandrel?"),
                           QStringLiteral("Quit"), TMsgIcon::Warning, TMsgButtons::OkCancel) == TMsgResult::Ok) {
                quitting = true;
                loop.quit();
            }
        };
        const QShortcut quit(QKeySequence(Qt::CTRL | Qt::Key_Q), &progress);
        QObject::connect(&quit, &QShortcut::activated, &loop, askToQuit);
        const TWorkInputLock lock(progress, askToQuit);
        progress.show();
        progress.activateWindow(); // it takes the keys, as a modal window would

        loop.exec();
        if (state->Done && !quitting)
            return Finished(*state);
        if (meter)
            meter->Stop = true;
        if (cancel == TCancel::Abandon) {
            state->Abandoned = true;
            return false;
        }
        // Also when the program is quitting, which ends every event loop at once: work uses the caller's objects.
        progress.setLabelText(QStringLiteral("Cancelling ..."));
        progress.setCancelButton(nullptr);
        while (!state->Done) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            std::this_thread::sleep_for(std::chrono::milliseconds(PollMs));
        }
        return false;
    }
    return Finished(*state);
}

void TQtPrompts::WaitApart(std::function<void()> work)
{
    auto done = std::async(std::launch::async, std::move(work));
    while (done.wait_for(std::chrono::milliseconds(PollMs)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    done.get();
}
