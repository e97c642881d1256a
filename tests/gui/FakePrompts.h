// A scripted IPrompts for GUI tests: it records every call and answers from a queue. A call with nothing
// queued fails the test instead of blocking on a real dialog.
#pragma once

#include "Prompts.h"

#include <QDialog>
#include <QTest>

#include <deque>
#include <functional>
#include <variant>
#include <vector>

struct TPromptCall
{
    QString Kind; // "MessageBox", "AskWithCheckBox", "Open", "OpenMany", "Save", "Folder", "Modal", "OpenUrl"
    QString Caption;
    QString Text;
    TMsgIcon Icon = TMsgIcon::None;
    TMsgButtons Buttons = TMsgButtons::Ok;
    TFileDialogOptions Options;
    QUrl Url;
};

class TFakePrompts final : public IPrompts
{
public:
    std::vector<TPromptCall> Calls;
    std::deque<TMsgResult> MessageAnswers;                 // message boxes and AskWithCheckBox, in call order
    std::deque<bool> CheckAnswers;                         // AskWithCheckBox: the check box as the user leaves it
    std::deque<QStringList> FileAnswers;                   // open, open-many, save and folder dialogs, in call order
    std::deque<std::function<int(QDialog*)>> ModalAnswers; // inspects the shown window, returns its result
    std::function<void()> OnProcessEvents;                 // e.g. press Stop during a run
    bool OpenUrlResult = true;
    int ProcessEventsCount = 0;
    std::deque<bool> BackgroundCancels; // per background run: true = the user cancels it (after it ran)
    QStringList BackgroundTexts;
    std::vector<std::shared_ptr<TWorkMeter>> Meters; // per metered run, as the work left it
    int WaitApartCount = 0;
    std::function<void()> OnWaitApart; // before the work runs, e.g. press Stop during a batch file's turn

    TMsgResult MessageBox(QWidget*, const QString& text, const QString& caption, TMsgIcon icon,
                          TMsgButtons buttons) override
    {
        Calls.push_back({"MessageBox", caption, text, icon, buttons, {}, {}});
        if (MessageAnswers.empty()) {
            QTest::qFail(qPrintable("unexpected message box: " + caption + ": " + text), __FILE__, __LINE__);
            return TMsgResult::Cancel;
        }
        const TMsgResult answer = MessageAnswers.front();
        MessageAnswers.pop_front();
        return answer;
    }
    // Listed as "AskWithCheckBox" (the check box's text in Options.Title); answered from MessageAnswers, the box
    // left as it came unless CheckAnswers has an answer.
    TMsgResult AskWithCheckBox(QWidget* parent, const QString& text, const QString& caption,
                               const QString& checkBoxText, bool& checked) override
    {
        const TMsgResult answer = MessageBox(parent, text, caption, TMsgIcon::Warning, TMsgButtons::OkCancel);
        Calls.back().Kind = "AskWithCheckBox";
        Calls.back().Options.Title = checkBoxText;
        if (!CheckAnswers.empty()) {
            checked = CheckAnswers.front();
            CheckAnswers.pop_front();
        }
        return answer;
    }
    QString GetOpenFileName(QWidget*, const TFileDialogOptions& options) override
    {
        return NextFiles("Open", options).value(0);
    }
    QStringList GetOpenFileNames(QWidget*, const TFileDialogOptions& options) override
    {
        return NextFiles("OpenMany", options);
    }
    QString GetSaveFileName(QWidget*, const TFileDialogOptions& options) override
    {
        return NextFiles("Save", options).value(0);
    }
    QString GetExistingDirectory(QWidget*, const QString& title, const QString& startFolder) override
    {
        TFileDialogOptions options;
        options.Title = title;
        options.StartPath = startFolder;
        return NextFiles("Folder", options).value(0);
    }
    int ExecModal(QDialog* dialog) override
    {
        Calls.push_back({"Modal", dialog->windowTitle(), {}, TMsgIcon::None, TMsgButtons::Ok, {}, {}});
        if (ModalAnswers.empty())
            return QDialog::Rejected; // closing the window is the usual end of a modal showing
        auto answer = std::move(ModalAnswers.front());
        ModalAnswers.pop_front();
        return answer(dialog);
    }
    void ProcessEvents() override
    {
        ++ProcessEventsCount;
        if (OnProcessEvents)
            OnProcessEvents();
    }
    // Runs the work at once on the calling thread; background runs are not listed in Calls.
    bool RunInBackground(QWidget*, const QString& text, std::function<void()> work, TCancel) override
    {
        BackgroundTexts << text;
        const bool cancel = !BackgroundCancels.empty() && BackgroundCancels.front();
        if (!BackgroundCancels.empty())
            BackgroundCancels.pop_front();
        if (cancel) {
            try {
                work();
            } catch (...) {
            }
            return false;
        }
        work();
        return true;
    }
    // As RunInBackground; a queued Cancel sets the meter's Stop before the work runs, so the work meets it at its
    // first check.
    bool RunMetered(QWidget* parent, const QString& text, std::function<void()> work, TCancel cancel,
                    std::shared_ptr<TWorkMeter> meter) override
    {
        Meters.push_back(meter);
        if (meter && !BackgroundCancels.empty() && BackgroundCancels.front())
            meter->Stop = true;
        return RunInBackground(parent, text, std::move(work), cancel);
    }
    // Runs the work at once on the calling thread; its exception reaches the caller. Not listed in Calls.
    void WaitApart(std::function<void()> work) override
    {
        ++WaitApartCount;
        if (OnWaitApart)
            OnWaitApart();
        work();
    }
    bool OpenUrl(const QUrl& url) override
    {
        TPromptCall call;
        call.Kind = "OpenUrl";
        call.Url = url;
        Calls.push_back(call);
        return OpenUrlResult;
    }

    // The calls of one kind, in order.
    std::vector<TPromptCall> CallsOf(const QString& kind) const
    {
        std::vector<TPromptCall> result;
        for (const auto& call : Calls)
            if (call.Kind == kind)
                result.push_back(call);
        return result;
    }

private:
    QStringList NextFiles(const QString& kind, const TFileDialogOptions& options)
    {
        TPromptCall call;
        call.Kind = kind;
        call.Caption = options.Title;
        call.Options = options;
        Calls.push_back(call);
        if (FileAnswers.empty()) {
            QTest::qFail(qPrintable("unexpected " + kind + " dialog"), __FILE__, __LINE__);
            return {};
        }
        QStringList answer = FileAnswers.front();
        FileAnswers.pop_front();
        return answer;
    }
};
