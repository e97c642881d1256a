/*
 * Shows the log window of a batch run and keeps the run's flag. A run goes through StartBatch,
 * then AddLogLine and SetProgress while files are handled, then FinishBatch. FRunning is how the
 * user's wish reaches the loop outside: Stop or closing the window lowers it, and the loop reads
 * it through Running(). The text box is the only store of the log, so LogText rebuilds the text
 * from its blocks each time the log is saved or copied.
 */
#include "BatchProgressForm.h"

#include "BatchLog.h"
#include "ErrorGuard.h"
#include "FileIo.h"
#include "Prompts.h"

#include <QClipboard>
#include <QDateTime>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// The style hint lets Qt choose a similar font where the named family is not installed.
QFont PixelFont(const QString& family, int pixelSize, QFont::StyleHint hint)
{
    QFont font(family);
    font.setStyleHint(hint);
    font.setPixelSize(pixelSize);
    return font;
}

QPushButton* MakeButton(const QString& caption, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setFixedSize(75, 25);
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter could press one
    // of them while the focus is elsewhere in the window.
    button->setAutoDefault(false);
    return button;
}

} // namespace

TFrmBatchProgress::TFrmBatchProgress(IPrompts& prompts, QWidget* parent) : QDialog(parent), FPrompts(prompts)
{
    setObjectName("FrmBatchProgress");
    setWindowTitle("Removing and saving");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(false);
    setFont(PixelFont("Tahoma", 12, QFont::SansSerif));
    setMinimumSize(450, 350);
    resize(476, 357);

    Label1 = new QLabel("Removing duplicate nodes and saving file as  ...", this);
    Label1->setObjectName("Label1");

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setFont(PixelFont("Courier New", 12, QFont::Monospace));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setUndoRedoEnabled(false); // a long log would otherwise keep a second copy of itself

    auto* rule = new QFrame(this);
    rule->setObjectName("Bevel1");
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    btnSaveLog = MakeButton("Save Log", "btnSaveLog", this);
    btnCopyLog = MakeButton("Copy Log", "btnCopyLog", this);
    btnOK = MakeButton("OK", "btnOK", this);
    btnStop = MakeButton("Stop", "btnStop", this);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnSaveLog);
    buttons->addWidget(btnCopyLog);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnStop);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    layout->addWidget(Memo1, 1);
    layout->addWidget(rule);
    layout->addLayout(buttons);

    setTabOrder(Memo1, btnSaveLog);
    setTabOrder(btnSaveLog, btnCopyLog);
    setTabOrder(btnCopyLog, btnOK);
    setTabOrder(btnOK, btnStop);

    ConnectGuarded(FPrompts, btnStop, &QPushButton::clicked, this, &TFrmBatchProgress::btnStopClick);
    ConnectGuarded(FPrompts, btnOK, &QPushButton::clicked, this, &TFrmBatchProgress::btnOKClick);
    ConnectGuarded(FPrompts, btnSaveLog, &QPushButton::clicked, this, &TFrmBatchProgress::btnSaveLogClick);
    ConnectGuarded(FPrompts, btnCopyLog, &QPushButton::clicked, this, &TFrmBatchProgress::btnCopyLogClick);

    // Before the first run there is nothing to stop and no log to keep.
    btnStop->setEnabled(false);
}

void TFrmBatchProgress::StartBatch(const QString& nodeXPath, const QString& nodeKeyXPath)
{
    FRunning = true;
    Memo1->clear();
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    AddLogLine(locale.toString(now.date(), QLocale::ShortFormat) + "  " +
               locale.toString(now.time(), QLocale::LongFormat));
    AddLogLine(QString::fromStdString(BatchLog::HeaderXPath(nodeXPath.toStdString())));
    AddLogLine(QString::fromStdString(BatchLog::HeaderKeyXPath(nodeKeyXPath.toStdString())));
    // The box already holds the header, so this empty text opens a block of its own and shows as a
    // blank line; in an empty box it would leave no trace.
    AddLogLine(QString());
    SetProgress(0);
    SetButtonsRunning(true);
}

void TFrmBatchProgress::AddLogLine(const QString& text)
{
    QString line = text;
    // CR LF has to be replaced first: "a\r\nb" then gives two lines, while replacing the lone CR
    // first would give "a\n\nb", with a blank line between.
    line.replace("\r\n", "\n").replace('\r', '\n');
    QTextDocument* document = Memo1->document();
    // A separate cursor writes at the end of the document, so a selection or a caret the user has
    // placed in the box neither moves the new line nor gets overwritten by it.
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    // An empty log is one empty block, which the first line fills; every later line opens a block of its own.
    if (!document->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    Memo1->moveCursor(QTextCursor::End);
}

void TFrmBatchProgress::SetProgress(int percent)
{
    // QProgressBar ignores a value outside the range 0 to 100 set in the constructor and stays
    // where it was.
    ProgressBar1->setValue(percent);
}

void TFrmBatchProgress::FinishBatch()
{
    SetButtonsRunning(false);
    FRunning = false;
}

// Stop is enabled exactly when the other three are not, so the log cannot be saved or copied by
// button while the run is still adding to it.
void TFrmBatchProgress::SetButtonsRunning(bool running)
{
    btnStop->setEnabled(running);
    btnOK->setEnabled(!running);
    btnSaveLog->setEnabled(!running);
    btnCopyLog->setEnabled(!running);
}

QString TFrmBatchProgress::LogText() const
{
    const QTextDocument* document = Memo1->document();
    if (document->isEmpty())
        return {};
    // The last line gets its CR LF too: blocks "a" and "b" give "a\r\nb\r\n". The box can be
    // edited, so what the user typed into it is part of the result.
    QString text;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QString line = block.text();
        line.replace(QChar::LineSeparator, "\r\n"); // a soft break typed by the user is a line of its own
        text += line;
        text += "\r\n";
    }
    return text;
}

void TFrmBatchProgress::SaveLogToFile(const QString& fileName) const
{
    WriteFileAtomically(fileName.toStdString(), LogText().toStdString(), true);
}

void TFrmBatchProgress::btnStopClick()
{
    // Lowers the flag and nothing else. The run ends when its loop next reads Running(), and the
    // buttons change in FinishBatch.
    FRunning = false;
}

void TFrmBatchProgress::reject()
{
    if (FRunning)
        btnStopClick();
    // The base class hides the dialog, so the run can go on logging to it until it notices the
    // lowered flag.
    QDialog::reject();
}

void TFrmBatchProgress::btnOKClick()
{
    hide();
}

void TFrmBatchProgress::btnSaveLogClick()
{
    TFileDialogOptions options;
    options.Title = "Save log to ...";
    options.DefaultSuffix = "log";
    options.ConfirmOverwrite = true;
    // An empty name means that no file was chosen, and nothing is written.
    const QString fileName = FPrompts.GetSaveFileName(this, options);
    if (!fileName.isEmpty())
        SaveLogToFile(fileName);
}

void TFrmBatchProgress::btnCopyLogClick()
{
    // The selection only shows the user what was copied; the clipboard gets LogText, the same text
    // with CR LF line ends that a saved log holds.
    Memo1->selectAll();
    QGuiApplication::clipboard()->setText(LogText());
    FPrompts.MessageBox(this, "Log has been copied to clipboard.", "Clipboard", TMsgIcon::Information, TMsgButtons::Ok);
}
