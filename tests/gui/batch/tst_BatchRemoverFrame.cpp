#include "BatchFixtures.h"
#include "BatchProgressForm.h"
#include "BatchRemoverFrame.h"
#include "FakePrompts.h"
#include "Functions.h"
#include "RemoverUnit.h"
#include "ReviewFileForm.h"
#include "ReviewPanel.h"
#include "ViewFileForm.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <Qsci/qsciscintilla.h>

#include <memory>

namespace {

// A frame on a main window with the two windows it drives, all children of that main window as in the program.
struct TBench
{
    // The order of these members matters. They are destroyed in reverse, so the three child
    // windows leave Main before Main goes; otherwise Main would delete them as its children,
    // though they were never allocated with new. Prompts comes first and so outlives the windows
    // built with it.
    TFakePrompts Prompts;
    QWidget Main;
    TFrameBatchRemover Frame{Prompts, &Main};
    TFrmBatchProgress Progress{Prompts, &Main};
    TFrmViewFile ViewFile{Prompts, &Main};

    TBench()
    {
        Frame.SetWindows(&Main, &Progress, &ViewFile);
        Frame.InitFrame();
    }
    void Add(const QStringList& paths)
    {
        // Queued before the click, which asks for the files at once. A file that fails to load
        // also needs a message answer queued by the test.
        Prompts.FileAnswers.push_back(paths);
        Frame.btnAddFile->click();
    }
    QStringList Rows() const
    {
        QStringList rows;
        for (int row = 0; row < Frame.RowCount(); ++row)
            rows << Frame.GetRowFileName(row);
        return rows;
    }
    QStringList Cells() const
    {
        QStringList cells;
        // Column 2 holds the scan result; columns 0 and 1 hold the folder and the file name.
        for (int row = 0; row < Frame.RowCount(); ++row)
            cells << Frame.lvSourceFile->topLevelItem(row)->text(2);
        return cells;
    }
    QStringList Items(const QComboBox* box) const
    {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    }
    void SetXPaths(const QString& nodeXPath, const QString& nodeKeyXPath)
    {
        // The key is set last because an edit of the candidate can replace the key text.
        Frame.cbNodeXPath->setEditText(nodeXPath);
        Frame.cbNodeKeyXPath->setEditText(nodeKeyXPath);
    }
    // The log below its date line, one entry per line of the text box.
    QStringList LogAfterDate() const { return Progress.Memo1->toPlainText().split('\n').mid(1); }
};

// Loads the file in an engine of its own and returns that engine's message, so the tests need not
// spell out the parser's wording.
QString LoadError(const QString& path)
{
    TDuplicateEngine engine;
    engine.LoadFile(path.toStdString());
    return QString::fromStdString(engine.LastError);
}

// Lines as the log shows them: a message's CR breaks become lines of their own.
QStringList AsLogLines(const QStringList& lines)
{
    // The result can have more entries than the input, as one message may fill several lines of
    // the log.
    return QString::fromStdString(CrToLf(lines.join('\n').toStdString())).split('\n');
}

} // namespace

class TestBatchRemoverFrame : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void addFiles_data();
    void addFiles();
    void suggestionsFollowTheFirstRow();
    void candidateStartsOnMostRepeatedPath();
    void completionIsAdopted_data();
    void completionIsAdopted();
    void emptyListWarns_data();
    void emptyListWarns();
    void scanWritesCountsOrError();
    void scanReadsOptionsAnew_data();
    void scanReadsOptionsAnew();
    void scanXPathError_data();
    void scanXPathError();
    void scanCancelledKeepsTheColumn();
    void scanUndeclaredPrefixTellsOnce_data();
    void scanUndeclaredPrefixTellsOnce();
    void manyFilesOneCountedPiece();
    void acrossFilesScanAndRun();
    void reviewedFileLosesItsCheckedNodes();
    void reviewOfAChangedFileIsRefused();
    void largeFileAsksBeforeViewOrReview();
    void runWritesLogAndUniqueOutputs();
    void runTotals_data();
    void runTotals();
    void runFillsRemovedAndOutput();
    void runStoppedBeforeFirstFile();
    void runTurnsWaitThroughPrompts_data();
    void runTurnsWaitThroughPrompts();
    void runFolderCancelled();
    void closingProgressIsStop_data();
    void closingProgressIsStop();
    void viewSelectedFile();
    void keysAndHints();
    void namesTakeTheSystemsSeparators();

private:
    std::unique_ptr<QTemporaryDir> FDir;
    // A file's name as the list shows it, in the system's own separators.
    QString Path(const QString& name) const { return QDir::toNativeSeparators(FDir->filePath(name)); }
};

// Gives each test the same four files, whatever the one before it wrote, broke or removed.
void TestBatchRemoverFrame::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    WriteFile(Path("a.xml"), XmlXXY);
    WriteFile(Path("books.xml"), XmlBooks);
    WriteFile(Path("nodups.xml"), XmlNoDups);
    WriteFile(Path("bad.xml"), XmlBroken);
    // A folder with an .xml name, to show that the name alone does not get an entry into the list.
    QDir(FDir->path()).mkdir("folder.xml");
}

// "answers" holds one reply for each message box the row should raise, so its size is also the
// expected number of boxes.
void TestBatchRemoverFrame::addFiles_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<TMsgResult>>("answers");
    QTest::addColumn<QStringList>("expected");

    // Neither the folder nor the missing file raises a box, hence no answers.
    QTest::newRow("folder and missing file skipped")
        << QStringList{"folder.xml", "missing.xml", "a.xml"} << QList<TMsgResult>{} << QStringList{"a.xml"};
    // OK skips only the bad file: five names go in and four rows come out.
    QTest::newRow("bad file, OK goes on")
        << QStringList{"a.xml", "books.xml", "bad.xml", "nodups.xml", "a.xml"} << QList<TMsgResult>{TMsgResult::Ok}
        << QStringList{"a.xml", "books.xml", "nodups.xml", "a.xml"};
    // Cancel drops the bad file and those after it, but the two rows already added stay.
    QTest::newRow("bad file, Cancel stops")
        << QStringList{"a.xml", "books.xml", "bad.xml", "nodups.xml", "a.xml"} << QList<TMsgResult>{TMsgResult::Cancel}
        << QStringList{"a.xml", "books.xml"};
    // Duplicate paths are allowed and each gets its own row.
    QTest::newRow("same file twice") << QStringList{"a.xml", "a.xml"} << QList<TMsgResult>{}
                                     << QStringList{"a.xml", "a.xml"};
}

void TestBatchRemoverFrame::addFiles()
{
    QFETCH(QStringList, names);
    QFETCH(QList<TMsgResult>, answers);
    QFETCH(QStringList, expected);
    TBench bench;
    for (const TMsgResult answer : answers)
        bench.Prompts.MessageAnswers.push_back(answer);
    QStringList paths;
    for (const QString& name : names)
        paths << Path(name);

    bench.Add(paths); // a Cancel ends in a silent abort: any other box would fail the fake

    const auto opens = bench.Prompts.CallsOf("OpenMany");
    QCOMPARE(opens.size(), size_t(1));
    QCOMPARE(opens[0].Options.Title, QString("Add Files"));
    QCOMPARE(opens[0].Options.Filter, XmlOpenFilter); // the same filter as the first tab's Open
    QCOMPARE(opens[0].Options.DefaultSuffix, QString("xml"));

    QStringList expectedPaths;
    for (const QString& name : expected)
        expectedPaths << Path(name);
    QCOMPARE(bench.Rows(), expectedPaths);
    for (int row = 0; row < bench.Frame.RowCount(); ++row) {
        const QTreeWidgetItem* item = bench.Frame.lvSourceFile->topLevelItem(row);
        QCOMPARE(item->text(0), QDir::toNativeSeparators(FDir->path() + "/"));
        QCOMPARE(item->text(1), expected[row]);
        QCOMPARE(item->text(2), QString());
    }
    const auto boxes = bench.Prompts.CallsOf("MessageBox");
    QCOMPARE(boxes.size(), size_t(answers.size()));
    for (const TPromptCall& box : boxes) {
        QCOMPARE(box.Caption, QString("Open XML document failed"));
        QCOMPARE(box.Text, QString::fromStdString(FormatLoadError(LoadError(Path("bad.xml")).toStdString(),
                                                                  Path("bad.xml").toStdString())));
        QCOMPARE(box.Icon, TMsgIcon::Error);
        QCOMPARE(box.Buttons, TMsgButtons::OkCancel);
    }
    QVERIFY(!bench.Frame.WorkEngine()->IsLoaded());
}

void TestBatchRemoverFrame::suggestionsFollowTheFirstRow()
{
    TBench bench;
    QComboBox* nodeBox = bench.Frame.cbNodeXPath;
    QComboBox* keyBox = bench.Frame.cbNodeKeyXPath;

    bench.Add({Path("a.xml"), Path("books.xml")});
    QCOMPARE(bench.Items(nodeBox), QStringList{"/root/item"});
    QCOMPARE(nodeBox->currentText(), QString("/root/item"));
    QCOMPARE(bench.Items(keyBox), (QStringList{"v:node(.)", "@id"}));
    QCOMPARE(keyBox->currentText(), QString("v:node(.)"));

    // Removing the first row reloads both lists from the new first file.
    bench.Frame.lvSourceFile->topLevelItem(0)->setSelected(true);
    bench.Frame.btnListRemove->click();
    QCOMPARE(bench.Items(nodeBox), (QStringList{"/lib/book", "/lib/book/title"}));
    QCOMPARE(nodeBox->currentText(), QString("/lib/book"));
    QCOMPARE(bench.Items(keyBox), (QStringList{"v:node(.)", "title"}));

    // Every change the user makes to the candidate text replaces the key text.
    nodeBox->lineEdit()->selectAll();
    QTest::keyClicks(nodeBox->lineEdit(), "/lib/none");
    QCOMPARE(keyBox->currentText(), QString());
    QCOMPARE(keyBox->count(), 0);
    nodeBox->lineEdit()->selectAll();
    QTest::keyClicks(nodeBox->lineEdit(), "/lib/book");
    QCOMPARE(bench.Items(keyBox), (QStringList{"v:node(.)", "title"}));

    // The same file listed twice: removing the first listing changes nothing.
    bench.Add({Path("books.xml"), Path("a.xml")});
    bench.SetXPaths("/custom", "@custom");
    bench.Frame.lvSourceFile->topLevelItem(0)->setSelected(true);
    bench.Frame.btnListRemove->click();
    QCOMPARE(nodeBox->currentText(), QString("/custom"));
    QCOMPARE(keyBox->currentText(), QString("@custom"));

    // A first file that no longer loads is reported; both boxes keep what they hold.
    QFile::remove(Path("a.xml"));
    bench.Prompts.MessageAnswers.push_back(TMsgResult::Ok);
    bench.Frame.lvSourceFile->topLevelItem(0)->setSelected(true);
    bench.Frame.btnListRemove->click();
    const auto boxes = bench.Prompts.CallsOf("MessageBox");
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].Caption, QString("Loading XML document failed"));
    QCOMPARE(boxes[0].Buttons, TMsgButtons::Ok);
    QVERIFY(boxes[0].Text.contains(Path("a.xml")));
    QCOMPARE(nodeBox->currentText(), QString("/custom"));
    QCOMPARE(bench.Items(nodeBox), (QStringList{"/lib/book", "/lib/book/title"}));

    // Clearing empties texts and lists; a text that matches a path, letter case aside, survives the next fill.
    bench.Frame.btnListClear->click();
    QCOMPARE(bench.Frame.RowCount(), 0);
    QVERIFY(nodeBox->currentText().isEmpty() && keyBox->currentText().isEmpty());
    QVERIFY(nodeBox->count() == 0 && keyBox->count() == 0);
    keyBox->setEditText("@k");
    QTest::keyClicks(nodeBox->lineEdit(), "/LIB/BOOK");
    QCOMPARE(keyBox->currentText(), QString()); // nothing loaded: no key candidates
    bench.Add({Path("books.xml")});
    QCOMPARE(nodeBox->currentText(), QString("/LIB/BOOK"));
    QCOMPARE(bench.Items(nodeBox), (QStringList{"/lib/book", "/lib/book/title"}));
}

// The list keeps its order; the box starts on the path that selects the most nodes.
void TestBatchRemoverFrame::candidateStartsOnMostRepeatedPath()
{
    WriteFile(Path("repeat.xml"), R"(<r><a/><b k="1"/><b k="2"/></r>)");
    TBench bench;
    bench.Add({Path("repeat.xml")});
    QCOMPARE(bench.Items(bench.Frame.cbNodeXPath), (QStringList{"/r/a", "/r/b"}));
    QCOMPARE(bench.Frame.cbNodeXPath->currentText(), QString("/r/b"));
    QCOMPARE(bench.Items(bench.Frame.cbNodeKeyXPath), (QStringList{"v:node(.)", "@k"}));
}

void TestBatchRemoverFrame::completionIsAdopted_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QString>("nodeXPath");
    QTest::addColumn<QString>("keyXPath");
    QTest::addColumn<QString>("count");
    // Three books of one id, two of them alike: the whole-node key (where the box starts) counts 2, the id key 3,
    // the title key 2; a key that selects nothing ("Title") counts 3, so a wrong box shows in the count too.
    QTest::newRow("prefix, Enter") << "cbNodeXPath"
                                   << "/lib/b" << true << "/lib/book"
                                   << "v:node(.)"
                                   << "2";
    QTest::newRow("prefix, Scan") << "cbNodeXPath"
                                  << "/lib/b" << false << "/lib/book"
                                  << "v:node(.)"
                                  << "2";
    QTest::newRow("case, Enter") << "cbNodeXPath"
                                 << "/LIB/B" << true << "/lib/book"
                                 << "v:node(.)"
                                 << "2";
    QTest::newRow("case, Scan") << "cbNodeXPath"
                                << "/LIB/B" << false << "/lib/book"
                                << "v:node(.)"
                                << "2";
    QTest::newRow("key case, Enter") << "cbNodeKeyXPath"
                                     << "T" << true << "/lib/book"
                                     << "title"
                                     << "2";
    QTest::newRow("key case, Scan") << "cbNodeKeyXPath"
                                    << "T" << false << "/lib/book"
                                    << "title"
                                    << "2";
}

void TestBatchRemoverFrame::completionIsAdopted()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(bool, byEnter);
    QFETCH(QString, nodeXPath);
    QFETCH(QString, keyXPath);
    QFETCH(QString, count);
    WriteFile(Path("ids.xml"), R"(<lib><book id="1"><title>A</title></book><book id="1"><title>A</title></book>)"
                               R"(<book id="1"><title>B</title></book></lib>)");
    TBench bench;
    bench.Add({Path("ids.xml")});
    bench.Main.show();
    bench.Main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&bench.Main));

    QLineEdit* edit = bench.Frame.findChild<QComboBox*>(box)->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, typed);
    if (byEnter)
        QTest::keyClick(edit, Qt::Key_Return);
    bench.Frame.ToolButton4->click();

    QCOMPARE(bench.Frame.cbNodeXPath->currentText(), nodeXPath);
    QCOMPARE(bench.Frame.cbNodeKeyXPath->currentText(), keyXPath);
    QCOMPARE(bench.Cells(), QStringList{count});
}

// Holds the object names of the two buttons, scan and run, that must refuse an empty list in the
// same way.
void TestBatchRemoverFrame::emptyListWarns_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("scan") << "ToolButton4";
    QTest::newRow("run") << "ToolButton5";
}

void TestBatchRemoverFrame::emptyListWarns()
{
    QFETCH(QString, button);
    TBench bench;
    bench.Prompts.MessageAnswers.push_back(TMsgResult::Ok);
    bench.Frame.findChild<QToolButton*>(button)->click();
    // The warning is the only call, so the run button did not go on to ask for a folder.
    QCOMPARE(bench.Prompts.Calls.size(), size_t(1));
    const TPromptCall& box = bench.Prompts.Calls[0];
    QCOMPARE(box.Text, QString("File list is empty, please add files."));
    QCOMPARE(box.Caption, QString("File list is empty"));
    QCOMPARE(box.Icon, TMsgIcon::Warning);
    QCOMPARE(box.Buttons, TMsgButtons::Ok);
    QVERIFY(!bench.Progress.isVisible());
}

// Files are counted one by one, and each scan reads them from disk again.
void TestBatchRemoverFrame::scanWritesCountsOrError()
{
    TBench bench;
    bench.Add({Path("a.xml"), Path("nodups.xml"), Path("a.xml"), Path("books.xml")});
    bench.SetXPaths("/root/item", "@id");
    bench.Frame.ToolButton4->click();
    // a.xml gives 2 in both of its rows, as files are not compared with each other. books.xml has
    // no /root/item, which is a count of 0 and not an error.
    QCOMPARE(bench.Cells(), (QStringList{"2", "0", "2", "0"}));

    // A file that no longer loads shows "Error", silently, not its old count.
    WriteFile(Path("nodups.xml"), XmlBroken);
    // The second scan comes from the menu action, which must do the same as the button.
    bench.Frame.Scanduplicates1->trigger();
    QCOMPARE(bench.Cells(), (QStringList{"2", "Error", "2", "0"}));
    // A load failure in a scan shows only in its cell; a bad XPath does raise boxes, see
    // scanXPathError.
    QVERIFY(bench.Prompts.CallsOf("MessageBox").empty());
}

void TestBatchRemoverFrame::scanReadsOptionsAnew_data()
{
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("ignoreSpace");
    QTest::addColumn<QString>("count");
    // The keys are "A", "a" and " a ". Ignoring case joins the first two, which gives 2; trimming
    // as well joins all three, which gives 3.
    QTest::newRow("neither") << false << false << "2";
    QTest::newRow("trim") << false << true << "3";
    // With case respected no two keys are alike, which gives 0; with trimming added, "a" and " a "
    // match, which gives 2.
    QTest::newRow("case") << true << false << "0";
    QTest::newRow("case and trim") << true << true << "2";
}

void TestBatchRemoverFrame::scanReadsOptionsAnew()
{
    QFETCH(bool, caseSensitive);
    QFETCH(bool, ignoreSpace);
    QFETCH(QString, count);
    WriteFile(Path("keys.xml"), R"(<root><i k="A"/><i k="a"/><i k=" a "/></root>)");
    TBench bench;
    bench.Add({Path("keys.xml")});
    bench.SetXPaths("/root/i", "@k");
    bench.Frame.ToolButton4->click(); // a scan with other options first: the next one must not reuse them
    bench.Frame.cbCaseSensitive->setChecked(caseSensitive);
    bench.Frame.cbIgnoreSpace->setChecked(ignoreSpace);
    bench.Frame.ToolButton4->click();
    QCOMPARE(bench.Cells(), QStringList{count});
}

void TestBatchRemoverFrame::scanXPathError_data()
{
    QTest::addColumn<QList<TMsgResult>>("answers");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<bool>("across");
    const auto ok = TMsgResult::Ok;
    for (const bool across : {false, true}) {
        const char* mode = across ? ", across files" : "";
        QTest::addRow("OK three times%s", mode)
            << QList<TMsgResult>{ok, ok, ok} << QStringList{"Error", "Error", "Error"} << across;
        QTest::addRow("Cancel at once%s", mode)
            << QList<TMsgResult>{TMsgResult::Cancel} << QStringList{"", "", ""} << across;
        QTest::addRow("OK, then Cancel%s", mode)
            << QList<TMsgResult>{ok, TMsgResult::Cancel} << QStringList{"Error", "", ""} << across;
    }
}

void TestBatchRemoverFrame::scanXPathError()
{
    QFETCH(QList<TMsgResult>, answers);
    QFETCH(QStringList, cells);
    QFETCH(bool, across);
    TBench bench;
    bench.Add({Path("a.xml"), Path("nodups.xml"), Path("a.xml")});
    bench.SetXPaths("/root/item", "@id");
    bench.Frame.ToolButton4->click();
    bench.Frame.cbAcrossFiles->setChecked(across);
    bench.SetXPaths("/root/item[", "@id");
    for (const TMsgResult answer : answers)
        bench.Prompts.MessageAnswers.push_back(answer);
    bench.Frame.ToolButton4->click();
    QCOMPARE(bench.Cells(), cells);
    const auto boxes = bench.Prompts.CallsOf("MessageBox");
    QCOMPARE(boxes.size(), size_t(answers.size()));
    QCOMPARE(boxes[0].Caption, QString("Error"));
    QCOMPARE(boxes[0].Icon, TMsgIcon::Error);
    QCOMPARE(boxes[0].Buttons, TMsgButtons::OkCancel);
    TDuplicateEngine engine;
    engine.LoadFile(Path("a.xml").toStdString());
    QVERIFY_THROWS_EXCEPTION(TGeneralError, engine.RemoveDuplicates("/root/item[", "@id"));
    try {
        engine.RemoveDuplicates("/root/item[", "@id");
    } catch (const TGeneralError& error) {
        QCOMPARE(boxes[0].Text, QString::fromStdString(error.what())); // the engine's text, either way
    }
}

// A prefix that only some files declare fails the others without a box each: they show "Error", and one message at
// the end says how many; any other error still asks per file.
void TestBatchRemoverFrame::scanUndeclaredPrefixTellsOnce_data()
{
    QTest::addColumn<bool>("across");
    QTest::addColumn<QString>("first"); // the first file's cell: its count alone, or what the run removes
    QTest::newRow("each file alone") << false << "2";
    QTest::newRow("across files") << true << "1";
}

void TestBatchRemoverFrame::scanUndeclaredPrefixTellsOnce()
{
    QFETCH(bool, across);
    QFETCH(QString, first);
    WriteFile(Path("p.xml"), R"(<r xmlns:p="urn:p"><p:i id="X"/><p:i id="X"/></r>)");
    WriteFile(Path("plain.xml"), R"(<r><i id="X"/></r>)");
    TBench bench;
    bench.Add({Path("p.xml"), Path("plain.xml"), Path("plain.xml")});
    bench.Frame.cbAcrossFiles->setChecked(across);
    bench.SetXPaths("/r/p:i", "@id");
    bench.Prompts.MessageAnswers = {TMsgResult::Ok};
    bench.Frame.ToolButton4->click();
    QCOMPARE(bench.Cells(), (QStringList{first, "Error", "Error"}));
    const auto boxes = bench.Prompts.CallsOf("MessageBox");
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].Buttons, TMsgButtons::Ok);
    QVERIFY2(boxes[0].Text.startsWith("2 file(s) do not declare a prefix"), qPrintable(boxes[0].Text));
    QVERIFY(boxes[0].Text.contains("/r/p:i"));
}

// Adding and scanning are one piece of work each, with a file counter; a Cancel there leaves the column as it was
// before the scan, and a Cancel while adding ends the adding quietly, the files added before it staying.
void TestBatchRemoverFrame::scanCancelledKeepsTheColumn()
{
    TBench bench;
    bench.Add({Path("a.xml"), Path("nodups.xml")});
    bench.SetXPaths("/root/item", "@id");
    bench.Frame.ToolButton4->click();
    QCOMPARE(bench.Cells(), (QStringList{"2", "0"}));
    bench.SetXPaths("/root/item", "@none");
    bench.Prompts.BackgroundCancels = {true};
    bench.Frame.ToolButton4->click();
    QCOMPARE(bench.Cells(), (QStringList{"2", "0"}));

    // The error box parts the adding in two pieces: the second is cancelled before its first file.
    bench.Prompts.MessageAnswers = {TMsgResult::Ok};
    bench.Prompts.BackgroundCancels = {false, true};
    bench.Add({Path("books.xml"), Path("bad.xml"), Path("a.xml"), Path("nodups.xml")});
    QCOMPARE(bench.Rows(), (QStringList{Path("a.xml"), Path("nodups.xml"), Path("books.xml")}));
    QCOMPARE(bench.Prompts.CallsOf("MessageBox").size(), size_t(1));

    // A cancelled first file is not listed, and the lists stay as they were.
    bench.Frame.btnListClear->click();
    bench.Prompts.BackgroundCancels = {true};
    bench.Add({Path("books.xml")});
    QCOMPARE(bench.Frame.RowCount(), 0);
    QCOMPARE(bench.Frame.cbNodeXPath->count(), 0);
}

// Many files are added and scanned each as one piece of work that counts files; the first row is read once, for its
// row and the suggestion lists together.
void TestBatchRemoverFrame::manyFilesOneCountedPiece()
{
    TBench bench;
    QStringList paths;
    for (int i = 0; i < 300; ++i)
        paths << WriteFile(Path(QStringLiteral("many%1.xml").arg(i)), i == 0 ? XmlBooks : XmlXXY);
    paths.insert(150, Path("bad.xml"));
    bench.Prompts.MessageAnswers = {TMsgResult::Ok};
    bench.Add(paths);
    paths.removeAt(150);
    QCOMPARE(bench.Rows(), paths);
    QCOMPARE(bench.Frame.cbNodeXPath->currentText(), QString("/lib/book"));
    QCOMPARE(bench.Prompts.BackgroundTexts, (QStringList{"Adding files ...", "Adding files ..."})); // parted by the box
    QCOMPARE(bench.Prompts.Meters.size(), size_t(2));
    const TWorkMeter& meter = *bench.Prompts.Meters.back();
    QCOMPARE(meter.Unit.load(), TMeterUnit::Files);
    QCOMPARE(meter.Done.load(), 301LL);
    QCOMPARE(meter.Total.load(), 301LL);

    bench.SetXPaths("/root/item", "@id");
    bench.Frame.ToolButton4->click();
    QCOMPARE(bench.Prompts.BackgroundTexts.size(), 3);
    QCOMPARE(bench.Prompts.BackgroundTexts.back(), QString("Scanning files ..."));
    QCOMPARE(bench.Prompts.Meters.back()->Done.load(), 300LL);
    const QStringList cells = bench.Cells();
    QCOMPARE(cells.first(), QString("0"));
    QCOMPARE(cells.count("2"), 299);
}

// "Across files" makes the scan count what the run removes, the run remove what an earlier row holds, and the
// log say so per file; unchecked, both are as before.
void TestBatchRemoverFrame::acrossFilesScanAndRun()
{
    WriteFile(Path("ya.xml"), R"(<root><item id="y"/><item id="A"/><item id="Z"/></root>)");
    QTemporaryDir out;
    TBench bench;
    bench.Add({Path("a.xml"), Path("nodups.xml"), Path("a.xml"), Path("ya.xml")});
    bench.SetXPaths("/root/item", "@id");
    QCOMPARE(bench.Frame.cbAcrossFiles->objectName(), QString("cbAcrossFiles"));
    QVERIFY(!bench.Frame.cbAcrossFiles->isChecked());
    bench.Frame.ToolButton4->click();
    QCOMPARE(bench.Cells(), (QStringList{"2", "0", "2", "0"}));
    bench.Frame.cbAcrossFiles->setChecked(true);
    bench.Frame.ToolButton4->click();
    QCOMPARE(bench.Cells(), (QStringList{"1", "0", "3", "2"}));

    bench.Prompts.FileAnswers.push_back({out.path()});
    bench.Frame.ToolButton5->click();
    const QString folder = QDir::toNativeSeparators(out.path() + "/");
    QCOMPARE(bench.LogAfterDate().mid(3),
             (QStringList{
                 ">> scanning file: " + Path("a.xml"),
                 "  1 duplicate node(s) removed",
                 "  0 of them already in an earlier file",
                 "  save file as " + folder + "a.xml",
                 ">> scanning file: " + Path("nodups.xml"),
                 "  0 duplicate node(s) removed",
                 "  0 of them already in an earlier file",
                 "  save file as " + folder + "nodups.xml",
                 ">> scanning file: " + Path("a.xml"),
                 "  3 duplicate node(s) removed",
                 "  2 of them already in an earlier file",
                 "  save file as " + folder + "a(1).xml",
                 ">> scanning file: " + Path("ya.xml"),
                 "  2 duplicate node(s) removed",
                 "  2 of them already in an earlier file",
                 "  save file as " + folder + "ya.xml",
                 ">> total: 4 file(s) saved, 0 file(s) failed, 6 duplicate node(s) removed",
                 "",
                 " DONE! ",
                 "",
                 "",
             }));
    QCOMPARE(ReadFile(QDir(out.path()).filePath("ya.xml")), QByteArray(R"(<root><item id="Z"/></root>)"));
    QCOMPARE(ReadFile(QDir(out.path()).filePath("a(1).xml")),
             QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?><root></root>)"));
}

namespace {

// The group row of a key in the review window's table (its rows are sorted).
QModelIndex GroupRow(TReviewModel& model, const std::string& key)
{
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.GroupOf(model.index(row, 0))->Key == key)
            return model.index(row, 0);
    return {};
}

} // namespace

// A row's review: across files a group kept in an earlier file says where, the person keeps another node, and the
// run removes exactly the checked nodes from that file; the other files run as before.
void TestBatchRemoverFrame::reviewedFileLosesItsCheckedNodes()
{
    const QByteArray second = "<root>\n  <item id=\"x\"/>\n  <item id=\"Z\"/>\n  <item id=\"Z\"/>\n</root>\n";
    WriteFile(Path("b.xml"), second);
    QTemporaryDir out;
    TBench bench;
    bench.Add({Path("a.xml"), Path("b.xml"), Path("a.xml")});
    bench.SetXPaths("/root/item", "@id");
    bench.Frame.cbAcrossFiles->setChecked(true);
    bench.Frame.lvSourceFile->topLevelItem(1)->setSelected(true);
    QString keptIn, marked, countLine;
    bench.Prompts.ModalAnswers.push_back([&](QDialog* dialog) {
        auto* window = qobject_cast<TFrmReviewFile*>(dialog);
        TReviewModel& model = *window->pnlReview->Model;
        keptIn = model.data(GroupRow(model, "x").siblingAtColumn(TReviewModel::ColKept)).toString();
        countLine = window->pnlReview->lbReviewCount->text();
        const QModelIndex z = GroupRow(model, "Z");
        window->pnlReview->tvGroups->setCurrentIndex(z);
        // The group's going node is marked in the view: line 3, the first Z.
        marked = QString::number(window->edtSourceXML->markersAtLine(2));
        model.KeepThisOne(model.index(1, 0, z));
        window->btnUseReview->click();
        return QDialog::Accepted;
    });
    bench.Frame.btnReviewFile->click();
    QCOMPARE(bench.Prompts.Calls.back().Caption, QString("Review File"));
    QCOMPARE(keptIn, "kept in " + Path("a.xml") + ", line 1");
    QCOMPARE(countLine, QString("2 of 3 nodes checked to go. Remove Duplicates and Save As removes exactly these."));
    QVERIFY(marked != "0");
    QCOMPARE(bench.Frame.ReviewedCount(), 1);

    bench.Prompts.FileAnswers.push_back({out.path()});
    bench.Frame.ToolButton5->click();
    const QString folder = QDir::toNativeSeparators(out.path() + "/");
    QCOMPARE(bench.LogAfterDate().mid(7, 8), (QStringList{
                                                 ">> scanning file: " + Path("b.xml"),
                                                 "  2 duplicate node(s) removed",
                                                 "  1 of them already in an earlier file",
                                                 "  save file as " + folder + "b.xml",
                                                 ">> scanning file: " + Path("a.xml"),
                                                 "  3 duplicate node(s) removed",
                                                 "  2 of them already in an earlier file",
                                                 "  save file as " + folder + "a(1).xml",
                                             }));
    QCOMPARE(ReadFile(QDir(out.path()).filePath("b.xml")), QByteArray("<root>\n  <item id=\"Z\"/>\n</root>\n"));

    // Forget review: the run removes every duplicate from it again; a change of the boxes forgets them all.
    bench.Prompts.ModalAnswers.push_back([](QDialog* dialog) {
        qobject_cast<TFrmReviewFile*>(dialog)->pnlReview->btnCloseReview->click();
        return QDialog::Accepted;
    });
    bench.Frame.btnReviewFile->click();
    QCOMPARE(bench.Frame.ReviewedCount(), 0);
    bench.Prompts.ModalAnswers.push_back([](QDialog* dialog) {
        qobject_cast<TFrmReviewFile*>(dialog)->btnUseReview->click();
        return QDialog::Accepted;
    });
    bench.Frame.btnReviewFile->click();
    QCOMPARE(bench.Frame.ReviewedCount(), 1);
    bench.Frame.cbIgnoreSpace->setChecked(true);
    QCOMPARE(bench.Frame.ReviewedCount(), 0);
}

// A file changed on disk since its review is not cut by the review's places: its turn fails with the reason.
void TestBatchRemoverFrame::reviewOfAChangedFileIsRefused()
{
    WriteFile(Path("b.xml"), XmlXXY);
    QTemporaryDir out;
    TBench bench;
    bench.Add({Path("b.xml"), Path("nodups.xml")});
    bench.SetXPaths("/root/item", "@id");
    bench.Frame.lvSourceFile->topLevelItem(0)->setSelected(true);
    bench.Prompts.ModalAnswers.push_back([](QDialog* dialog) {
        qobject_cast<TFrmReviewFile*>(dialog)->btnUseReview->click();
        return QDialog::Accepted;
    });
    bench.Frame.btnReviewFile->click();
    QCOMPARE(bench.Frame.ReviewedCount(), 1);
    WriteFile(Path("b.xml"), R"(<root><item id="X"/><item id="X"/></root>)");
    bench.Prompts.FileAnswers.push_back({out.path()});
    bench.Frame.ToolButton5->click();
    QCOMPARE(bench.LogAfterDate().mid(3, 2),
             (QStringList{">> scanning file: " + Path("b.xml"),
                          "  error occur: The candidate XPath selects 2 nodes in the file on disk, the review shows "
                          "3: the file has changed."}));
    QCOMPARE(bench.Frame.lvSourceFile->topLevelItem(0)->text(3), QString("Error"));
    QCOMPARE(bench.Frame.lvSourceFile->topLevelItem(1)->text(3), QString("0"));
    QCOMPARE(FilesIn(out.path()), QStringList{"nodups.xml"});
}

// Viewing and reviewing hold the whole tree and text: a file from the large-document size on asks first, with the
// memory it takes; Cancel opens nothing, OK goes on.
void TestBatchRemoverFrame::largeFileAsksBeforeViewOrReview()
{
    WriteFile(Path("b.xml"), XmlXXY);
    TBench bench;
    bench.Add({Path("b.xml")});
    bench.SetXPaths("/root/item", "@id");
    bench.Frame.SetLargeThreshold(QFileInfo(Path("b.xml")).size());
    bench.Frame.lvSourceFile->topLevelItem(0)->setSelected(true);
    for (QToolButton* button : {bench.Frame.btnReviewFile, bench.Frame.btnViewFile}) {
        bench.Prompts.Calls.clear();
        bench.Prompts.MessageAnswers.push_back(TMsgResult::Cancel);
        button->click();
        auto boxes = bench.Prompts.CallsOf("MessageBox");
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].Caption, QString("Large document"));
        QVERIFY(boxes[0].Text.contains("needs the whole document in memory here"));
        QVERIFY(bench.Prompts.CallsOf("Modal").empty());

        bench.Prompts.Calls.clear();
        bench.Prompts.MessageAnswers.push_back(TMsgResult::Ok);
        button->click();
        QCOMPARE(bench.Prompts.CallsOf("MessageBox").size(), std::size_t(1));
    }
    QCOMPARE(bench.Frame.ReviewedCount(), 0);
}

// Follows a full run over four rows: a file with duplicates, one without, the first again, and one
// that fails. It checks the windows during the run, the log, and the files left on disk.
void TestBatchRemoverFrame::runWritesLogAndUniqueOutputs()
{
    WriteFile(Path("gone.xml"), XmlXXY);
    TBench bench;
    // gone.xml has to be sound at this point or it would not be listed; it is broken just below,
    // so that it fails only in the run.
    bench.Add({Path("a.xml"), Path("nodups.xml"), Path("a.xml"), Path("gone.xml")});
    WriteFile(Path("gone.xml"), XmlBroken); // no longer loads
    bench.SetXPaths("/root/item", "@id");

    QList<int> progress;
    connect(bench.Progress.ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) { progress << value; });
    // Holds the state of the main window, noted once per event turn.
    QList<bool> frameEnabled;
    bench.Prompts.OnProcessEvents = [&] {
        frameEnabled << bench.Main.isEnabled();
        // Disabling a Qt widget reaches its child windows too, so the progress window must be
        // enabled again on its own or Stop could not be pressed.
        QVERIFY(bench.Progress.isVisible() && bench.Progress.isEnabled() && bench.Progress.btnStop->isEnabled());
    };
    // Saving next to the sources makes each output name collide with an existing file, which
    // forces the numbered names.
    bench.Prompts.FileAnswers.push_back({FDir->path()}); // output folder = the sources' folder
    bench.Frame.ToolButton5->click();

    const auto folders = bench.Prompts.CallsOf("Folder");
    QCOMPARE(folders.size(), size_t(1));
    QCOMPARE(folders[0].Caption, QString("Save XML to ..."));
    // One event turn per file, four in all, each with the main window locked.
    QCOMPARE(frameEnabled, (QList<bool>{false, false, false, false}));
    // Four files make steps of 25, and the failed file moves the bar as well.
    QCOMPARE(progress, (QList<int>{25, 50, 75, 100}));

    // The totals are the sum of the entries above them: 1 + 0 + 1 nodes removed, three files
    // saved, one failed. A file without duplicates is saved all the same.
    const QStringList expected = AsLogLines({
        "NodeXPath: /root/item",
        "NodeKeyXPath: @id",
        "",
        ">> scanning file: " + Path("a.xml"),
        "  1 duplicate node(s) removed",
        "  save file as " + Path("a(1).xml"),
        ">> scanning file: " + Path("nodups.xml"),
        "  0 duplicate node(s) removed",
        "  save file as " + Path("nodups(1).xml"),
        ">> scanning file: " + Path("a.xml"),
        "  1 duplicate node(s) removed",
        "  save file as " + Path("a(2).xml"),
        ">> scanning file: " + Path("gone.xml"),
        "  open file failed: " + LoadError(Path("gone.xml")),
        ">> total: 3 file(s) saved, 1 file(s) failed, 2 duplicate node(s) removed",
        "",
        " DONE! ",
        "",
        "",
    });
    QCOMPARE(bench.LogAfterDate(), expected);

    // The failed file leaves no output, so there is no gone(1).xml. folder.xml is missing because
    // FilesIn lists files only.
    QCOMPARE(FilesIn(FDir->path()), (QStringList{"a(1).xml", "a(2).xml", "a.xml", "bad.xml", "books.xml", "gone.xml",
                                                 "nodups(1).xml", "nodups.xml"}));
    // The source must stay byte for byte as it was, even with the output in the same folder.
    QCOMPARE(ReadFile(Path("a.xml")), XmlXXY);
    // A separate engine makes the same cut, so the expected bytes come from a direct call and not
    // from the frame.
    TDuplicateEngine cleaned;
    QVERIFY(cleaned.LoadFile(Path("a.xml").toStdString()));
    QCOMPARE(cleaned.RemoveDuplicates("/root/item", "@id"), 1);
    QCOMPARE(ReadFile(Path("a(1).xml")), QByteArray::fromStdString(cleaned.SaveToString()));
    // The second listing starts again from the untouched source, so both outputs are equal.
    QCOMPARE(ReadFile(Path("a(2).xml")), ReadFile(Path("a(1).xml")));

    QVERIFY(bench.Main.isEnabled() && bench.Frame.isEnabled());
    QVERIFY(!bench.Progress.Running() && !bench.Progress.btnStop->isEnabled() && bench.Progress.btnOK->isEnabled());
    QVERIFY(bench.Progress.isVisible());
    // The run must not leave the last file loaded in the shared engine.
    QVERIFY(!bench.Frame.WorkEngine()->IsLoaded());
    QCOMPARE(bench.Cells(), (QStringList{"", "", "", ""})); // the run leaves the scan column alone
}

// "breakSources" spoils the file after it was added, so that the run fails to load it, not the
// adding.
void TestBatchRemoverFrame::runTotals_data()
{
    QTest::addColumn<QString>("nodeXPath");
    QTest::addColumn<bool>("breakSources");
    QTest::addColumn<QString>("totals");
    // a.xml is listed twice and loses one node each time, hence 2 removed.
    QTest::newRow("all saved") << "/root/item" << false
                               << ">> total: 2 file(s) saved, 0 file(s) failed, 2 duplicate node(s) removed";
    QTest::newRow("none loads") << "/root/item" << true
                                << ">> total: 0 file(s) saved, 2 file(s) failed, 0 duplicate node(s) removed";
    // A run counts a bad XPath as a failed file and raises no box, unlike a scan; no message
    // answer is queued, so a box would fail the test.
    QTest::newRow("XPath error") << "/root/item[" << false
                                 << ">> total: 0 file(s) saved, 2 file(s) failed, 0 duplicate node(s) removed";
}

// The log closes with the run's totals before " DONE! ", also when every file failed.
void TestBatchRemoverFrame::runTotals()
{
    QFETCH(QString, nodeXPath);
    QFETCH(bool, breakSources);
    QFETCH(QString, totals);
    // Keeps the outputs out of the source folder, where they are of no interest to this test.
    QTemporaryDir out;
    TBench bench;
    bench.Add({Path("a.xml"), Path("a.xml")});
    if (breakSources)
        WriteFile(Path("a.xml"), XmlBroken);
    bench.SetXPaths(nodeXPath, "@id");
    bench.Prompts.FileAnswers.push_back({out.path()});
    bench.Frame.ToolButton5->click();
    // The last five entries are the totals, a blank line, the end mark and two more blank lines.
    QCOMPARE(bench.LogAfterDate().mid(bench.LogAfterDate().size() - 5), (QStringList{totals, "", " DONE! ", "", ""}));
}

// After a run the table says per file what it removed and where the copy went ("Error" for a file not saved), and
// Open Output Folder hands that folder to the desktop; before any run both columns are hidden and the button is off.
void TestBatchRemoverFrame::runFillsRemovedAndOutput()
{
    QTemporaryDir out;
    TBench bench;
    bench.Add({Path("a.xml"), Path("nodups.xml"), Path("a.xml")});
    QTreeWidget* list = bench.Frame.lvSourceFile;
    QVERIFY(list->isColumnHidden(3) && list->isColumnHidden(4));
    QVERIFY(!bench.Frame.btnOpenOutput->isEnabled());
    bench.Frame.btnOpenOutput->click();
    QVERIFY(bench.Prompts.CallsOf("OpenUrl").empty());

    WriteFile(Path("nodups.xml"), XmlBroken); // changed since it was added
    bench.SetXPaths("/root/item", "@id");
    bench.Prompts.FileAnswers.push_back({out.path()});
    bench.Frame.ToolButton5->click();
    QVERIFY(!list->isColumnHidden(3) && !list->isColumnHidden(4));
    QCOMPARE(list->headerItem()->text(3), QString("Removed"));
    QCOMPARE(list->headerItem()->text(4), QString("Output"));
    QStringList cells;
    for (int row = 0; row < bench.Frame.RowCount(); ++row)
        cells << list->topLevelItem(row)->text(3) + " " + list->topLevelItem(row)->text(4);
    QCOMPARE(cells, (QStringList{"1 " + QDir::toNativeSeparators(QDir(out.path()).filePath("a.xml")), "Error ",
                                 "1 " + QDir::toNativeSeparators(QDir(out.path()).filePath("a(1).xml"))}));
    QCOMPARE(bench.Cells(), (QStringList{"", "", ""})); // the scan's column stays as it was

    QVERIFY(bench.Frame.btnOpenOutput->isEnabled());
    bench.Frame.btnOpenOutput->click();
    auto opened = bench.Prompts.CallsOf("OpenUrl");
    QCOMPARE(opened.size(), size_t(1));
    QCOMPARE(opened[0].Url, QUrl::fromLocalFile(out.path()));
    QVERIFY(bench.Prompts.CallsOf("MessageBox").empty());

    bench.Prompts.OpenUrlResult = false;
    bench.Prompts.MessageAnswers.push_back(TMsgResult::Ok);
    bench.Frame.btnOpenOutput->click();
    const auto boxes = bench.Prompts.CallsOf("MessageBox");
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].Icon, TMsgIcon::Error);
    QVERIFY(boxes[0].Text.contains(QDir::toNativeSeparators(out.path())));
}

void TestBatchRemoverFrame::runStoppedBeforeFirstFile()
{
    QTemporaryDir out;
    TBench bench;
    bench.Add({Path("a.xml"), Path("books.xml")});
    bench.Prompts.OnProcessEvents = [&] { bench.Progress.btnStop->click(); };
    bench.Prompts.FileAnswers.push_back({out.path()});
    bench.Frame.Removeduplicatesandsaveas1->trigger();

    QCOMPARE(bench.Prompts.ProcessEventsCount, 1);
    QCOMPARE(bench.LogAfterDate(),
             (QStringList{"NodeXPath: /root/item", "NodeKeyXPath: v:node(.)", "",
                          ">> total: 0 file(s) saved, 0 file(s) failed, 0 duplicate node(s) removed", "", " STOPPED! ",
                          "", ""}));
    QCOMPARE(FilesIn(out.path()), QStringList{});
    QCOMPARE(bench.Progress.ProgressBar1->value(), 0);
    QVERIFY(bench.Main.isEnabled() && bench.Frame.isEnabled());
    QVERIFY(!bench.Progress.btnStop->isEnabled() && bench.Progress.btnSaveLog->isEnabled());
}

void TestBatchRemoverFrame::runTurnsWaitThroughPrompts_data()
{
    QTest::addColumn<int>("stopInTurn"); // 0: no Stop
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QString>("end");
    QTest::newRow("to the end") << 0 << QStringList{"a.xml", "nodups.xml", "a(1).xml"} << " DONE! ";
    QTest::newRow("Stop in the first turn") << 1 << QStringList{"a.xml"} << " STOPPED! ";
    QTest::newRow("Stop in the second turn") << 2 << QStringList{"a.xml", "nodups.xml"} << " STOPPED! ";
}

// Every file's turn is one wait on the prompts' worker, the file written inside it under a hidden name; a Stop
// pressed while a turn runs lets that turn finish and takes effect before the next file. One more wait, at the end
// or at the Stop, flushes the files and gives them their names.
void TestBatchRemoverFrame::runTurnsWaitThroughPrompts()
{
    QFETCH(int, stopInTurn);
    QFETCH(QStringList, written);
    QFETCH(QString, end);
    QTemporaryDir out;
    TBench bench;
    bench.Add({Path("a.xml"), Path("nodups.xml"), Path("a.xml")});
    bench.SetXPaths("/root/item", "@id");
    const auto hidden = [&] {
        return QDir(out.path()).entryList({".vandrel-batch-*"}, QDir::Files | QDir::Hidden, QDir::Name);
    };
    QList<QStringList> before; // the output folder as each wait starts: named files, then hidden ones
    bench.Prompts.OnWaitApart = [&] {
        before << FilesIn(out.path()) << hidden();
        if (bench.Prompts.WaitApartCount == stopInTurn)
            bench.Progress.btnStop->click();
    };
    bench.Prompts.FileAnswers.push_back({out.path()});
    bench.Frame.ToolButton5->click();

    QCOMPARE(bench.Prompts.WaitApartCount, int(written.size()) + 1);
    QList<QStringList> expectedBefore;
    for (qsizetype wait = 0; wait <= written.size(); ++wait) {
        QStringList files;
        for (const QString& name : written.mid(0, wait))
            files << ".vandrel-batch-" + name;
        files.sort();
        expectedBefore << QStringList{} << files;
    }
    QCOMPARE(before, expectedBefore);
    QStringList files = written;
    files.sort();
    QCOMPARE(FilesIn(out.path()), files);
    QCOMPARE(hidden(), QStringList{});
    TDuplicateEngine cleaned;
    QVERIFY(cleaned.LoadFile(Path("a.xml").toStdString()));
    QCOMPARE(cleaned.RemoveDuplicates("/root/item", "@id"), 1);
    QCOMPARE(ReadFile(out.filePath("a.xml")), QByteArray::fromStdString(cleaned.SaveToString()));
    const QStringList log = bench.LogAfterDate();
    QCOMPARE(log.filter(">> scanning file: ").size(), written.size());
    QCOMPARE(log.filter("  save file as ").size(), written.size());
    QCOMPARE(log.mid(log.size() - 3), (QStringList{end, "", ""}));
    QVERIFY(bench.Main.isEnabled() && !bench.Progress.Running());
}

// Both ways of closing the window, the title bar and Esc, must act as Stop.
void TestBatchRemoverFrame::closingProgressIsStop_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("title bar") << false;
    QTest::newRow("Esc") << true;
}

void TestBatchRemoverFrame::closingProgressIsStop()
{
    QFETCH(bool, byEscape);
    QTemporaryDir out;
    TBench bench;
    bench.Add({Path("a.xml"), Path("nodups.xml"), Path("a.xml")});
    bench.SetXPaths("/root/item", "@id");
    int turns = 0;
    bench.Prompts.OnProcessEvents = [&] {
        if (++turns != 2) // after the first file
            return;
        if (byEscape)
            QTest::keyClick(&bench.Progress, Qt::Key_Escape);
        else
            bench.Progress.close();
    };
    bench.Prompts.FileAnswers.push_back({out.path()});
    bench.Frame.ToolButton5->click();

    QCOMPARE(turns, 2);
    QCOMPARE(FilesIn(out.path()), QStringList{"a.xml"});
    QCOMPARE(bench.LogAfterDate().mid(6),
             (QStringList{">> total: 1 file(s) saved, 0 file(s) failed, 1 duplicate node(s) removed", "", " STOPPED! ",
                          "", ""}));
    QVERIFY(!bench.Progress.isVisible() && !bench.Progress.Running());
    QVERIFY(bench.Main.isEnabled() && bench.Frame.isEnabled());
}

// Without a folder the run must not begin: the log stays empty, so even its header was not
// written, and no event turn takes place.
void TestBatchRemoverFrame::runFolderCancelled()
{
    TBench bench;
    bench.Add({Path("a.xml")});
    bench.Prompts.FileAnswers.push_back({});
    bench.Frame.ToolButton5->click();
    QVERIFY(!bench.Progress.isVisible());
    QVERIFY(bench.Progress.Memo1->toPlainText().isEmpty());
    QCOMPARE(bench.Prompts.ProcessEventsCount, 0);
    QVERIFY(bench.Main.isEnabled() && bench.Frame.isEnabled());
}

void TestBatchRemoverFrame::viewSelectedFile()
{
    TBench bench;
    bench.Add({Path("books.xml"), Path("a.xml"), Path("nodups.xml")});
    // With no row selected the click must do nothing; the bench has no modal answer queued at this
    // point.
    bench.Frame.btnViewFile->click(); // nothing selected: nothing shown
    QVERIFY(bench.Prompts.CallsOf("Modal").empty());

    bench.SetXPaths("/root/item", "@id");
    bench.Frame.cbCaseSensitive->setChecked(true);
    // Row 2 is selected before row 1 on purpose: the viewer has to go by list order and not by the
    // order of selection.
    bench.Frame.lvSourceFile->topLevelItem(2)->setSelected(true);
    bench.Frame.lvSourceFile->topLevelItem(1)->setSelected(true);
    QString shown;
    // Runs in place of the modal loop and reads the labels while the viewer counts as open. If the
    // viewer is never opened, "shown" stays empty and the comparison fails.
    bench.Prompts.ModalAnswers.push_back([&](QDialog*) {
        shown = bench.ViewFile.lbFileName->text() + " | " + bench.ViewFile.infoDupNodes->text();
        return 0;
    });
    bench.Frame.Viewselectedfile1->trigger();
    // The 2 comes from the XPaths set in the frame, so the viewer was given them along with the
    // file.
    QCOMPARE(shown, Path("a.xml") + " | 2 duplicate node(s) found"); // the first selected row in list order
}

// F5 scans, Delete removes the selected rows from the list, and every control tells what it does.
void TestBatchRemoverFrame::keysAndHints()
{
    TBench bench;
    for (QWidget* control : bench.Frame.findChildren<QWidget*>()) {
        // e.g. a tool bar's overflow arrow, a line edit's clear button (the review window's filter)
        const bool toolkits =
            control->objectName().startsWith("qt_") || qobject_cast<QLineEdit*>(control->parentWidget()) != nullptr;
        if (!toolkits && (qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control) ||
                          qobject_cast<QTreeWidget*>(control)))
            QVERIFY2(!control->toolTip().isEmpty(), qPrintable(control->objectName()));
    }

    bench.Add({Path("a.xml"), Path("nodups.xml"), Path("books.xml")});
    bench.SetXPaths("/root/item", "@id");
    bench.Main.show();
    bench.Main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&bench.Main));
    QTreeWidget* list = bench.Frame.lvSourceFile;
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F5);
    QCOMPARE(bench.Cells(), (QStringList{"2", "0", "0"}));

    list->topLevelItem(0)->setSelected(true);
    list->topLevelItem(2)->setSelected(true);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(bench.Rows(), QStringList{Path("nodups.xml")});
}

// Names come in with "/" from the file dialog and drops on every system; the list (and so the batch log) shows the
// system's own form, on Windows backslashes.
void TestBatchRemoverFrame::namesTakeTheSystemsSeparators()
{
    TBench bench;
    bench.Add({FDir->filePath("a.xml")});

    QCOMPARE(bench.Rows(), QStringList{Path("a.xml")});
    QCOMPARE(bench.Rows()[0].contains('/'), QDir::separator() == '/');
    QCOMPARE(bench.Frame.lvSourceFile->topLevelItem(0)->text(0), QDir::toNativeSeparators(FDir->path() + "/"));
}

// The .moc line below has to come after the class, because the generated code needs its
// definition.
QTEST_MAIN(TestBatchRemoverFrame)
#include "tst_BatchRemoverFrame.moc"
