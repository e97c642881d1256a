/*
 * Takes the batch progress window through a run, from StartBatch through log lines and progress to
 * FinishBatch, and checks the buttons, the log and the dialogs that follow. The form gets a
 * TFakePrompts, so a test must queue a file or message answer before the click that asks for it.
 * Memo1 holds the log: LogLines splits it for the checks, while the saved file and the copied text
 * are compared in their CRLF form.
 */
#include "BatchFixtures.h"
#include "BatchProgressForm.h"
#include "FakePrompts.h"

#include <QApplication>
#include <QClipboard>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

// Each slot builds its own form and prompts, so no log line or queued answer passes from one test
// to the next.
class TestBatchProgressForm : public QObject
{
    Q_OBJECT

private slots:
    void startBatchWritesHeaderAndEnablesOnlyStop();
    void stopAndFinishFollowTheStates();
    void saveLogWritesEveryLineWithCrLf();
    void saveLogCancelledOrFailing();
    void copyLogCopiesAndTellsTheUser();
};

namespace {

// The log lines as the text box holds them.
QStringList LogLines(const TFrmBatchProgress& form)
{
    // toPlainText() parts lines with LF, so a blank last line in the box gives an empty last
    // entry: a fresh header is 4 entries, not 3.
    return form.Memo1->toPlainText().split('\n');
}

} // namespace

void TestBatchProgressForm::startBatchWritesHeaderAndEnablesOnlyStop()
{
    TFakePrompts prompts;
    TFrmBatchProgress form(prompts);
    QCOMPARE(form.windowTitle(), QString("Removing and saving"));
    QVERIFY(form.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!form.isModal());

    // A first run leaves a log line, a bar at 70 and the finished buttons behind, so the second
    // StartBatch has something to reset.
    form.StartBatch("old", "run");
    form.AddLogLine("left over from the last run");
    form.SetProgress(70);
    form.FinishBatch();

    const QString today = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    form.StartBatch("/root/item", "@id");
    const QStringList lines = LogLines(form);
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[0].startsWith(today + "  "), qPrintable(lines[0]));
    // Something has to follow the date and its two blanks; what it is stays open, since it changes
    // from run to run.
    QVERIFY(lines[0].size() > today.size() + 2);
    QCOMPARE(lines.mid(1), (QStringList{"NodeXPath: /root/item", "NodeKeyXPath: @id", ""}));
    QCOMPARE(form.ProgressBar1->value(), 0);
    QVERIFY(form.Running());
    QVERIFY(form.btnStop->isEnabled());
    QVERIFY(!form.btnOK->isEnabled() && !form.btnSaveLog->isEnabled() && !form.btnCopyLog->isEnabled());
    QVERIFY(!form.isVisible()); // the caller shows it
}

void TestBatchProgressForm::stopAndFinishFollowTheStates()
{
    TFakePrompts prompts;
    TFrmBatchProgress form(prompts);
    form.StartBatch("a", "b");
    form.show();

    form.btnStop->click();
    // Running() turns false at the click, which is how a run learns of the stop, while the buttons
    // wait for FinishBatch.
    QVERIFY(!form.Running());
    QVERIFY(form.btnStop->isEnabled()); // until the run has finished

    form.FinishBatch();
    QVERIFY(!form.Running());
    QVERIFY(!form.btnStop->isEnabled());
    QVERIFY(form.btnOK->isEnabled() && form.btnSaveLog->isEnabled() && form.btnCopyLog->isEnabled());

    form.btnOK->click();
    QVERIFY(!form.isVisible());
    QCOMPARE(LogLines(form).size(), 4); // hiding keeps the log
    QVERIFY(prompts.Calls.empty());
}

void TestBatchProgressForm::saveLogWritesEveryLineWithCrLf()
{
    QTemporaryDir dir;
    TFakePrompts prompts;
    TFrmBatchProgress form(prompts);
    form.StartBatch("/a", "");
    form.AddLogLine(">> scanning file: /in/\u00e9t\u00e9.xml");
    // CRLF counts as one break and a lone CR as another, so this one call gives three lines in the
    // file.
    form.AddLogLine("  error occur: first\r\nsecond\rthird"); // engine messages break lines with CR
    form.AddLogLine("");
    form.FinishBatch();
    // Text typed into the box must reach the file too. It lands on the empty last line, so the
    // file ends in "typed" and has no blank line before it.
    QTextCursor cursor(form.Memo1->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText("typed");

    const QString logFile = dir.filePath("run.log");
    prompts.FileAnswers.push_back({logFile});
    form.btnSaveLog->click();

    const auto saves = prompts.CallsOf("Save");
    QCOMPARE(saves.size(), size_t(1));
    QCOMPARE(saves[0].Options.Title, QString("Save log to ..."));
    QCOMPARE(saves[0].Options.DefaultSuffix, QString("log"));
    QVERIFY(saves[0].Options.Filter.isEmpty());
    QVERIFY(saves[0].Options.ConfirmOverwrite);

    // The date line is taken from the box, as its text can't be known beforehand.
    const QString dateLine = LogLines(form).first();
    const QByteArray expected = dateLine.toUtf8() + "\r\nNodeXPath: /a\r\nNodeKeyXPath: \r\n\r\n"
                                                    ">> scanning file: /in/\xc3\xa9t\xc3\xa9.xml\r\n"
                                                    "  error occur: first\r\nsecond\r\nthird\r\n"
                                                    "typed\r\n";
    QCOMPARE(ReadFile(logFile), expected);
}

void TestBatchProgressForm::saveLogCancelledOrFailing()
{
    QTemporaryDir dir;
    TFakePrompts prompts;
    TFrmBatchProgress form(prompts);
    form.StartBatch("/a", "@k");
    form.FinishBatch();

    const QString existing = WriteFile(dir.filePath("keep.log"), "old");
    // An empty answer is a cancelled dialog: value(0) of an empty list is an empty name, and no
    // file may appear.
    prompts.FileAnswers.push_back({});
    form.btnSaveLog->click();
    QCOMPARE(FilesIn(dir.path()), QStringList{"keep.log"});

    // A folder cannot be written as a file: the top-level handler reports it and the log stays.
    prompts.FileAnswers.push_back({dir.path()});
    // The failure is shown through the same prompts, so its box needs an answer or the fake fails
    // the test.
    prompts.MessageAnswers.push_back(TMsgResult::Ok);
    form.btnSaveLog->click();
    const auto boxes = prompts.CallsOf("MessageBox");
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].Caption, QString("Vandrel"));
    QCOMPARE(boxes[0].Icon, TMsgIcon::Error);
    QVERIFY2(boxes[0].Text.startsWith("Cannot write file \"" + dir.path() + "\": "), qPrintable(boxes[0].Text));
    QCOMPARE(LogLines(form).size(), 4);
    QCOMPARE(ReadFile(existing), QByteArray("old"));
}

void TestBatchProgressForm::copyLogCopiesAndTellsTheUser()
{
    TFakePrompts prompts;
    TFrmBatchProgress form(prompts);
    form.StartBatch("/a", "@k");
    form.AddLogLine("line");
    form.FinishBatch();

    prompts.MessageAnswers.push_back(TMsgResult::Ok);
    form.btnCopyLog->click();

    QCOMPARE(QApplication::clipboard()->text(), form.LogText());
    // The header's blank line comes before the first log line, and the last line ends in CRLF as
    // well.
    QVERIFY(form.LogText().endsWith("NodeKeyXPath: @k\r\n\r\nline\r\n"));
    // Only the lengths are compared, since selectedText() has U+2029 where toPlainText() has a
    // line feed.
    QCOMPARE(form.Memo1->textCursor().selectedText().size(), form.Memo1->toPlainText().size());
    const auto boxes = prompts.CallsOf("MessageBox");
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].Text, QString("Log has been copied to clipboard."));
    QCOMPARE(boxes[0].Caption, QString("Clipboard"));
    QCOMPARE(boxes[0].Icon, TMsgIcon::Information);
    QCOMPARE(boxes[0].Buttons, TMsgButtons::Ok);
}

// Supplies main() with the QApplication that widgets need.
QTEST_MAIN(TestBatchProgressForm)
#include "tst_BatchProgressForm.moc"
