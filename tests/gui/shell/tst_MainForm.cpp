// The program's start, the main window's menu, its two drop targets and the help command.
#include "AboutUnit.h"
#include "BatchProgressForm.h"
#include "BatchRemoverFrame.h"
#include "DropTarget.h"
#include "FakePrompts.h"
#include "MainForm.h"
#include "OneRemoverFrame.h"
#include "ProgramWindows.h"
#include "ResourceFactoryUnit.h"
#include "ScopeGuard.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <Qsci/qsciscintilla.h>

#include <memory>

namespace {

// Well-formed XML whose root is closed and whose two items are identical. It is the content of
// every fixture file but bad.xml, so the tests tell files apart by name and not by content.
const QByteArray ValidXml = "<catalog><item id=\"1\"/><item id=\"1\"/></catalog>";

// Files for the drop tables; every one of them parses, so a file wrongly let through would open.
struct TDropFiles
{
    // The folder and everything in it are deleted with this object, so a test keeps its TDropFiles
    // alive until its last check on the paths.
    QTemporaryDir Dir;

    TDropFiles()
    {
        QDir(Dir.path()).mkdir("set.xml");
        for (const char* name : {"report.XML", "report.xml.bak", "report", "a.xml", "b.XmL", "c.txt", "set.xml/data"})
            Write(name, ValidXml);
        Write("bad.xml", "<catalog>");
    }
    void Write(const QString& name, const QByteArray& content) const
    {
        QFile file(Path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // In the system's own separators, as the program shows names and the system's command line gives them.
    QString Path(const QString& name) const
    {
        return name.isEmpty() ? QString() : QDir::toNativeSeparators(Dir.filePath(name));
    }
    QStringList Paths(const QStringList& names) const
    {
        QStringList paths;
        for (const QString& name : names)
            paths << Path(name);
        return paths;
    }
};

// Drags paths onto a widget and drops them there, as the desktop delivers it: the drop goes to the widget that
// accepted the drag.
void SendDrop(QWidget* target, const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    // Copy and move are both offered, so the copy checked at the end is a choice made by the
    // receiver and not the only action possible.
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(QPoint(5, 5), offered, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the events and the mime data they point to can live
    // on the stack.
    QApplication::sendEvent(target, &enter);
    // The drop is sent only after the drag was accepted. A failed check leaves this helper, not
    // the calling test, which still runs its own checks.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(drop.dropAction(), Qt::CopyAction);
}

// Lists the file names from the top row down, so one comparison covers the number of rows, their
// names and their order.
QStringList BatchRows(const TFrameBatchRemover& frame)
{
    QStringList rows;
    for (int row = 0; row < frame.RowCount(); ++row)
        rows << frame.GetRowFileName(row);
    return rows;
}

} // namespace

class TMainFormTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void StartupOrderAndState();
    void CaptionAtEachShowing();
    void CommandLineFiles();
    void StatusBarShowsHints();
    void MenuCommandsSwitchPage();
    void AboutIsModal();
    void DropOnSingleFileTab_data();
    void DropOnSingleFileTab();
    void DropOnBatchTab_data();
    void DropOnBatchTab();
    void BatchDropCancelEndsQuietly();
    void AnyDragIsAcceptedAsCopy();
    void ClosingDuringRunStopsItThenCloses();
    void BatchLayoutHoldsAndStretches();
    void StandardShortcuts_data();
    void StandardShortcuts();
    void OnlineManual_data();
    void OnlineManual();
    void OnlineManualFromTheDocFolder();

private:
    // Declared before FWindows, which is built with it, so that members destroyed in reverse order
    // take the windows down first.
    TFakePrompts FPrompts;
    std::unique_ptr<TProgramWindows> FWindows;
    // Refers into FWindows and owns nothing. It is valid from init until cleanup resets the
    // windows.
    TFrmMain* FMain = nullptr;
};

void TMainFormTest::init()
{
    // Assigning a new value drops the calls, queued answers and callbacks left by the previous
    // test, and has to come before the windows are built on it.
    FPrompts = TFakePrompts();
    FWindows = std::make_unique<TProgramWindows>(FPrompts);
    FMain = &FWindows->FrmMain();
}

// The windows are destroyed before the check. A message box that a test expected but that never
// opened leaves its answer in the queue, and the test fails here even if its own checks passed.
void TMainFormTest::cleanup()
{
    FWindows.reset();
    QVERIFY2(FPrompts.MessageAnswers.empty(), "a queued answer was not used");
}

void TMainFormTest::StartupOrderAndState()
{
    // The other windows are the main window's own, in the order they were created.
    QStringList order;
    // Children are listed in the order they were added, so this also checks the creation order.
    // Only direct children count, which proves that the main window itself is the parent.
    for (const QDialog* dialog : FMain->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        order << dialog->metaObject()->className();
        QVERIFY(!dialog->isVisible());
    }
    QCOMPARE(order,
             QStringList({"TFrmResult", "TFrmDupRemovedResult", "TFrmBatchProgress", "TFrmViewFile", "TAboutBox"}));
    QVERIFY(!FMain->isVisible());
    QCOMPARE(FMain->windowTitle(), QStringLiteral("Vandrel"));
    QVERIFY(FMain->FrameBatchRemover1->WorkEngine()); // both frames initialised by the creation handler
    QVERIFY(!FMain->FrameOneRemover1->HasEngine());
    QVERIFY(!FMain->FrameOneRemover1->btnCloseXML->isEnabled());

    QCOMPARE(FMain->PageControl1->count(), 2);
    QCOMPARE(FMain->PageControl1->tabText(0), QStringLiteral("Vandrel"));
    QCOMPARE(FMain->PageControl1->tabText(1), QStringLiteral("Batch Process"));
    QCOMPARE(FMain->minimumSize(), QSize(590, 335));
    // The lookup is by object name, so renaming an object in the form breaks this check; the
    // missing name is the failure message.
    for (const char* name :
         {"StatusBar1", "PageControl1", "tsOne", "tsBatch", "FrameOneRemover1", "FrameBatchRemover1", "MainMenu1"})
        QVERIFY2(FMain->findChild<QWidget*>(name), name);
    for (const char* name : {"DropTargetOne", "DropTargetBatch"})
        QVERIFY2(FMain->findChild<TDropTarget*>(name), name);

    // The batch page is selected first so that the check after Start proves a switch to the
    // single-file page. Without this line the page might simply never have changed.
    FMain->PageControl1->setCurrentWidget(FMain->tsBatch);
    FWindows->Start({});
    QVERIFY(FMain->isVisible());
    QCOMPARE(FMain->PageControl1->currentWidget(), FMain->tsOne);
    // This asks the window for its focus widget, which does not depend on the window being active
    // on the desktop. The focus may be on the frame itself or on a control inside it.
    QVERIFY(FMain->focusWidget() == FMain->FrameOneRemover1 ||
            FMain->FrameOneRemover1->isAncestorOf(FMain->focusWidget()));
    QVERIFY(FPrompts.Calls.empty());
}

void TMainFormTest::CaptionAtEachShowing()
{
    const QString title = TResourceFactory().GetText(TResourceFactory::WindowTitle);
    // The second round shows that the caption is set at every showing, not just the first: "stale"
    // is written before each one and has to be gone after show.
    for (int showing = 0; showing < 2; ++showing) {
        FMain->setWindowTitle("stale");
        FMain->show();
        QCOMPARE(FMain->windowTitle(), title);
        FMain->Exit1->trigger(); // closes the window; nothing is asked
        QVERIFY(!FMain->isVisible());
    }
    QVERIFY(FPrompts.Calls.empty());
}

void TMainFormTest::CommandLineFiles()
{
    const TDropFiles files;
    FWindows->Start(files.Paths({"a.xml"}));
    QCOMPARE(FMain->FrameOneRemover1->FileName(), files.Path("a.xml"));
    QCOMPARE(FMain->PageControl1->currentWidget(), FMain->tsOne);

    // Two paths go to the batch page, where one path went to the single-file page. They are given
    // in an order that is not alphabetical, so a sorted list would fail the comparison.
    const QStringList several = files.Paths({"report.XML", "a.xml"});
    FMain->OpenFiles(several);
    QCOMPARE(FMain->PageControl1->currentWidget(), FMain->tsBatch);
    QCOMPARE(BatchRows(*FMain->FrameBatchRemover1), several);
}

void TMainFormTest::StatusBarShowsHints()
{
    QWidget* hinted = FMain->FrameOneRemover1->cbNodeXPath;
    // Qt turns an Enter event into a status tip request and a Leave event into an empty one, so
    // the hint can be tested without moving the mouse.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(hinted, &enter);
    QCOMPARE(FMain->StatusBar1->currentMessage(), hinted->statusTip());
    // Without this check a control with no hint would pass, since an empty message equals an empty
    // tip.
    QVERIFY(!hinted->statusTip().isEmpty());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(hinted, &leave);
    QVERIFY(FMain->StatusBar1->currentMessage().isEmpty());
}

void TMainFormTest::MenuCommandsSwitchPage()
{
    QCOMPARE(FMain->Open1->text(), QStringLiteral("&Open XML file"));
    QCOMPARE(FMain->Addfiles1->text(), QStringLiteral("&Add XML files"));
    QVERIFY(FMain->N1->isSeparator() && FMain->N4->isSeparator());

    FMain->PageControl1->setCurrentWidget(FMain->tsOne);
    // Stays -1 if the page never changes. The test starts on page 0, so a switch to the batch page
    // must emit the signal with index 1.
    int pageWhenAsked = -1;
    FPrompts.FileAnswers.push_back({}); // cancel
    const auto watch =
        connect(FMain->PageControl1, &QTabWidget::currentChanged, this, [&](int index) { pageWhenAsked = index; });
    FMain->Addfiles1->trigger();
    // The lambda writes to a local variable while the tab widget lives on until cleanup, so the
    // connection must end inside this function.
    disconnect(watch);
    QCOMPARE(pageWhenAsked, 1);                                     // switched before the dialog opened ...
    QCOMPARE(FMain->PageControl1->currentWidget(), FMain->tsBatch); // ... and stays after Cancel
    QCOMPARE(FPrompts.CallsOf("OpenMany").size(), size_t(1));

    FPrompts.FileAnswers.push_back({});
    FMain->Open1->trigger();
    QCOMPARE(FMain->PageControl1->currentWidget(), FMain->tsOne);
    QCOMPARE(FPrompts.CallsOf("Open").size(), size_t(1));
}

void TMainFormTest::AboutIsModal()
{
    QDialog* shown = nullptr;
    // The callback takes the place of the dialog's own event loop: it receives the dialog that
    // would have been run and returns its result code, so the trigger below does not block.
    FPrompts.ModalAnswers.push_back([&](QDialog* dialog) {
        shown = dialog;
        return int(QDialog::Accepted);
    });
    FMain->About1->trigger();
    QCOMPARE(shown, static_cast<QDialog*>(FWindows->AboutBox));
    QCOMPARE(FPrompts.CallsOf("Modal").front().Caption, QStringLiteral("About"));
}

// Only the first dropped path counts, and only its last extension, in upper or lower case. With
// c.txt before a.xml nothing opens, because no later file is tried; "set.xml/data" is refused
// because the dot belongs to the folder.
void TMainFormTest::DropOnSingleFileTab_data()
{
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QString>("opened"); // empty: nothing is opened

    QTest::newRow("capital extension") << QStringList{"report.XML"} << "report.XML";
    QTest::newRow("longer extension") << QStringList{"report.xml.bak"} << "";
    QTest::newRow("no extension") << QStringList{"report"} << "";
    QTest::newRow("first of three") << QStringList{"a.xml", "b.XmL", "report.XML"} << "a.xml";
    QTest::newRow("text file first") << QStringList{"c.txt", "a.xml"} << "";
    QTest::newRow("dot in the folder") << QStringList{"set.xml/data"} << "";
    QTest::newRow("no files") << QStringList{} << "";
}

void TMainFormTest::DropOnSingleFileTab()
{
    QFETCH(QStringList, dropped);
    QFETCH(QString, opened);
    const TDropFiles files;
    // Onto the text view: a child that takes text drops itself must not get the file drop.
    SendDrop(FMain->FrameOneRemover1->edtSourceXML->viewport(), files.Paths(dropped));
    QCOMPARE(FMain->FrameOneRemover1->FileName(), files.Path(opened));
    // A refused drop is ignored silently, so the rows that open nothing expect no message either.
    QVERIFY(FPrompts.Calls.empty());
}

// Here every path is judged by itself: c.txt, b.XmL, report, a.xml leaves b.XmL, a.xml, in the
// order dropped and not sorted.
void TMainFormTest::DropOnBatchTab_data()
{
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QStringList>("added");

    QTest::newRow("mixed") << QStringList{"a.xml", "b.XmL", "c.txt"} << QStringList{"a.xml", "b.XmL"};
    QTest::newRow("drop order kept") << QStringList{"c.txt", "b.XmL", "report", "a.xml"}
                                     << QStringList{"b.XmL", "a.xml"};
    QTest::newRow("no XML file") << QStringList{"c.txt", "report.xml.bak", "set.xml/data"} << QStringList{};
    QTest::newRow("no files") << QStringList{} << QStringList{};
}

void TMainFormTest::DropOnBatchTab()
{
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, added);
    const TDropFiles files;
    SendDrop(FMain->FrameBatchRemover1->lvSourceFile->viewport(), files.Paths(dropped));
    QCOMPARE(BatchRows(*FMain->FrameBatchRemover1), files.Paths(added));
    QVERIFY(FPrompts.Calls.empty());
}

// The files are added one after another. a.xml is in the list when bad.xml fails to parse and
// raises the question; Cancel keeps a.xml and skips b.XmL, although that file is valid.
void TMainFormTest::BatchDropCancelEndsQuietly()
{
    const TDropFiles files;
    FPrompts.MessageAnswers.push_back(TMsgResult::Cancel); // the frame's question about bad.xml
    SendDrop(FMain->FrameBatchRemover1, files.Paths({"a.xml", "bad.xml", "b.XmL"}));
    QCOMPARE(BatchRows(*FMain->FrameBatchRemover1), files.Paths({"a.xml"}));
    QCOMPARE(FPrompts.Calls.size(), size_t(1)); // no message of the main window's own
}

void TMainFormTest::AnyDragIsAcceptedAsCopy()
{
    // A line edit takes text drags by itself and would handle this one in its own way, so it shows
    // that the main window's handling comes first. The list's viewport stands for the batch page.
    for (QWidget* target : {static_cast<QWidget*>(FMain->FrameOneRemover1->cbNodeXPath->lineEdit()),
                            static_cast<QWidget*>(FMain->FrameBatchRemover1->lvSourceFile->viewport())}) {
        QMimeData text;
        text.setText("not a file");
        // One event class serves both rounds, since its last argument sets the type. The move must
        // be accepted as well as the enter.
        for (const QEvent::Type type : {QEvent::DragEnter, QEvent::DragMove}) {
            QDragMoveEvent event(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier,
                                 type);
            QApplication::sendEvent(target, &event);
            QVERIFY(event.isAccepted());
            QCOMPARE(event.dropAction(), Qt::CopyAction);
        }
    }
}

void TMainFormTest::ClosingDuringRunStopsItThenCloses()
{
    const TDropFiles files;
    QTemporaryDir out;
    FWindows->Start({});
    FMain->OpenFiles(files.Paths({"a.xml", "b.XmL", "report.XML"}));
    int turns = 0;
    // The run hands control back between files through this callback, which is where a user's
    // click on the close button would arrive. With three files queued, closing on the second turn
    // leaves one file written and no third turn.
    FPrompts.OnProcessEvents = [&] {
        if (++turns == 2) // after the first file
            FMain->close();
    };
    // The output folder has to be queued before the click, because the whole run takes place
    // inside click().
    FPrompts.FileAnswers.push_back({out.path()});
    FMain->FrameBatchRemover1->ToolButton5->click();

    QCOMPARE(turns, 2);
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{"a.xml"}); // nothing written after the close
    const TFrmBatchProgress* progress = FWindows->FrmBatchProgress;
    QVERIFY(!progress->Running());
    QVERIFY(progress->Memo1->toPlainText().endsWith("\n STOPPED! \n\n"));
    // No window left open: what ends the program's event loop once the run's handler has returned.
    for (const QWidget* window : QApplication::topLevelWidgets())
        QVERIFY2(!window->isVisible(), qPrintable(window->objectName()));
}

// At the minimum size every side button of the batch list is in view (none folded behind an overflow arrow);
// at full width the list's columns fill its width.
void TMainFormTest::BatchLayoutHoldsAndStretches()
{
    FWindows->Start({});
    FMain->PageControl1->setCurrentWidget(FMain->tsBatch);
    const TFrameBatchRemover* frame = FMain->FrameBatchRemover1;
    // Adds up the current widths of all columns, to be compared with the visible width of the
    // list.
    const auto columnsWidth = [frame] {
        const QHeaderView* header = frame->lvSourceFile->header();
        int width = 0;
        for (int column = 0; column < header->count(); ++column)
            width += header->sectionSize(column);
        return width;
    };
    for (const QSize size : {FMain->minimumSize(), QSize(1400, 900)}) {
        FMain->resize(size);
        // A resize may be completed by the window system later, so this waits for the size before
        // the layout is measured.
        QTRY_COMPARE(FMain->size(), size);
        for (const QToolButton* button : {frame->btnListRemove, frame->btnListClear, frame->btnViewFile})
            QVERIFY2(button->isVisible(), qPrintable(button->objectName()));
        // The columns may be wider than the view, as can happen at the small size, but must not
        // leave a gap at the right.
        QVERIFY(columnsWidth() >= frame->lvSourceFile->viewport()->width());
    }
}

// The Open and Help rows use the platform's standard keys, while the other two spell out their
// combination and are the same everywhere.
void TMainFormTest::StandardShortcuts_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("prompt"); // the prompt the command opens; empty: the window closes
    QTest::newRow("Open") << QKeySequence(QKeySequence::Open) << "Open";
    QTest::newRow("Add files") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O) << "OpenMany";
    QTest::newRow("Help") << QKeySequence(QKeySequence::HelpContents) << "Help";
    QTest::newRow("Quit") << QKeySequence(Qt::CTRL | Qt::Key_Q) << "";
}

void TMainFormTest::StandardShortcuts()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, prompt);
    FWindows->Start({});
    FMain->activateWindow();
    // Shortcuts are matched in the active window only, so the keys must wait for activation.
    QVERIFY(QTest::qWaitForWindowActive(FMain));
    if (prompt == "Open" || prompt == "OpenMany")
        FPrompts.FileAnswers.push_back({});
    else if (prompt == "Help")
        FPrompts.MessageAnswers.push_back(TMsgResult::Ok); // no manual beside the test: "failed" box, or a link
    QTest::keySequence(FMain, keys);
    if (prompt.isEmpty()) {
        QVERIFY(!FMain->isVisible());
        return;
    }
    QVERIFY(FMain->isVisible());
    if (prompt == "Help") {
        QVERIFY(FPrompts.CallsOf("OpenUrl").size() + FPrompts.CallsOf("MessageBox").size() == 1);
        // If a link was opened, the queued answer was not used, and cleanup would report it as
        // left over.
        FPrompts.MessageAnswers.clear();
    } else
        QCOMPARE(FPrompts.CallsOf(prompt).size(), size_t(1));
}

// The command fails if the manual is missing or the desktop cannot open it. The "missing" row lets
// the desktop succeed, so its failure can come only from the absent file.
void TMainFormTest::OnlineManual_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("desktopOpens");
    QTest::addColumn<bool>("failed");

    QTest::newRow("missing") << false << true << true;
    QTest::newRow("present") << true << true << false;
    QTest::newRow("no viewer") << true << false << true;
}

// Where no help file lies beside the program, the manual the installer put into its doc folder opens.
void TMainFormTest::OnlineManualFromTheDocFolder()
{
    const QString folder = QCoreApplication::applicationDirPath() + "/doc";
    const TScopeGuard removeFolder([&folder] { QDir(folder).removeRecursively(); });
    QVERIFY(QDir().mkpath(folder));
    QFile manual(folder + "/vandrel.html");
    QVERIFY(manual.open(QIODevice::WriteOnly));
    manual.close();
    QFile::remove(QCoreApplication::applicationDirPath() + "/" + HelpFileName);
    QCOMPARE(TFrmMain::HelpFilePath(), QDir::cleanPath(manual.fileName()));
}

void TMainFormTest::OnlineManual()
{
    QFETCH(bool, present);
    QFETCH(bool, desktopOpens);
    QFETCH(bool, failed);
    const QString path = QCoreApplication::applicationDirPath() + "/" + HelpFileName;
    QCOMPARE(TFrmMain::HelpFilePath(), path);
    const TScopeGuard removeManual([&path] { QFile::remove(path); }); // also when a check fails
    // A manual left beside the program by an earlier run would turn the "missing" row into a
    // "present" one.
    QFile::remove(path);
    if (present) {
        // An empty file is enough, since the content is never read here. It is closed at the end
        // of the block, before the command runs.
        QFile manual(path);
        QVERIFY(manual.open(QIODevice::WriteOnly));
    }
    FPrompts.OpenUrlResult = desktopOpens;
    // An answer is queued only where a box is expected, so a box that does not appear is also
    // caught by cleanup.
    if (failed)
        FPrompts.MessageAnswers.push_back(TMsgResult::Ok);

    FMain->Onlinemanual1->trigger();

    const auto opened = FPrompts.CallsOf("OpenUrl");
    // A missing manual must be noticed before the desktop is asked, so that row expects no call at
    // all.
    QCOMPARE(opened.size(), size_t(present ? 1 : 0));
    if (present)
        QCOMPARE(opened.front().Url, QUrl::fromLocalFile(path));
    const auto messages = FPrompts.CallsOf("MessageBox");
    QCOMPARE(messages.size(), size_t(failed ? 1 : 0));
    if (failed) {
        // The path is built with forward slashes, but the message shows it with the platform's own
        // separators.
        QCOMPARE(messages.front().Text, "Open \"" + QDir::toNativeSeparators(path) + "\" failed.");
        QCOMPARE(messages.front().Caption, QStringLiteral("Vandrel"));
        QCOMPARE(messages.front().Icon, TMsgIcon::None);
        QCOMPARE(messages.front().Buttons, TMsgButtons::Ok);
    }
}

QTEST_MAIN(TMainFormTest)
#include "tst_MainForm.moc"
