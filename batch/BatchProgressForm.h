// TFrmBatchProgress: the non-modal, stay-on-top window in which the remove-and-save run shows its progress and
// writes its log; afterwards the log can be saved to a file or copied to the clipboard.
#pragma once

#include <QDialog>
#include <QString>

class IPrompts;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class TFrmBatchProgress : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmBatchProgress(IPrompts& prompts, QWidget* parent = nullptr);

    // Starts a run: running flag set, log emptied, the four header lines written, bar at 0, only Stop enabled.
    // Does not show the window.
    void StartBatch(const QString& nodeXPath, const QString& nodeKeyXPath);
    // Appends one log line; CR LF and lone CR inside the text become line breaks.
    void AddLogLine(const QString& text);
    void SetProgress(int percent);
    // Stop disabled; OK, Save Log and Copy Log enabled; running flag cleared.
    void FinishBatch();
    // True from StartBatch until Stop is pressed or FinishBatch runs; the run reads it before each file.
    bool Running() const { return FRunning; }

    // The log as it is saved and copied: every line of the text box ended by CR LF.
    QString LogText() const;
    // Writes LogText() as UTF-8 to fileName atomically. Throws TGeneralError when the file cannot be written.
    void SaveLogToFile(const QString& fileName) const;

    QLabel* Label1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* btnSaveLog = nullptr;
    QPushButton* btnCopyLog = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnStop = nullptr;

    // Closing the window (title bar, Esc) during a run is Stop; the window then hides.
    void reject() override;

    void btnStopClick();
    void btnOKClick();
    void btnSaveLogClick();
    void btnCopyLogClick();

private:
    IPrompts& FPrompts;
    bool FRunning = false;

    void SetButtonsRunning(bool running);
};
