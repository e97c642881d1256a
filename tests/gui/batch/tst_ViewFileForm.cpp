/*
 * Opens the view window on small XML files in temporary directories and checks its counts, its
 * page texts and the file it saves. A fake prompts object takes the place of modal showing,
 * messages and file dialogs, so each test queues an answer before the call that uses it. A queued
 * modal callback is where the open window gets inspected, because its engine is gone once ShowFile
 * returns. The last test also drives the batch frame, so one file passes through both the run and
 * the window.
 */
#include "BatchFixtures.h"
#include "BatchProgressForm.h"
#include "BatchRemoverFrame.h"
#include "EditorFrameUnit.h"
#include "FakePrompts.h"
#include "Functions.h"
#include "RemoverUnit.h"
#include "ViewFileForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

// Each test builds its own directory, prompts and form, so no state passes from one test or data
// row to the next.
class TestViewFileForm : public QObject
{
    Q_OBJECT

private slots:
    void countsAndPages_data();
    void countsAndPages();
    void pageAndHighlightCarryOver();
    void failuresLeaveTheWindowHidden_data();
    void failuresLeaveTheWindowHidden();
    void savedFileEqualsWhatTheRunWrites();
};

void TestViewFileForm::countsAndPages_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("nodeXPath");
    QTest::addColumn<QString>("nodeKeyXPath");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("ignoreSpace");
    // Counts all members of a duplicate group, including the one that stays; the removed count
    // leaves that one out. A single group of n nodes gives n found and n - 1 removed.
    QTest::addColumn<int>("found");
    QTest::addColumn<int>("removed");

    QTest::newRow("keys X X Y") << XmlXXY << "/root/item"
                                << "@id" << false << false << 2 << 1;
    QTest::newRow("no duplicates") << XmlNoDups << "/root/item"
                                   << "@id" << false << false << 0 << 0;
    // A valid path that matches no node is an ordinary result with zero counts, unlike the
    // malformed paths in the failure rows.
    QTest::newRow("selects nothing") << XmlXXY << "/root/none"
                                     << "@id" << false << false << 0 << 0;
    // Without a key path the nodes themselves are compared: the three 1s form one group, so 3 are
    // found and 2 removed, and the lone 2 stays.
    QTest::newRow("empty key: the node itself") << QByteArray("<r><v>1</v><v>1</v><v>1</v><v>2</v></r>") << "/r/v"
                                                << "" << false << false << 3 << 2;
    // The keys differ both in case and by a leading space, so they match only when space is
    // ignored and case is too. With trimming on and case ignored, "A" and " a" both count as "a".
    const QByteArray keys = R"(<root><i k="A"/><i k=" a"/></root>)";
    QTest::newRow("case and trim off") << keys << "/root/i"
                                       << "@k" << false << false << 0 << 0;
    QTest::newRow("trim") << keys << "/root/i"
                          << "@k" << false << true << 2 << 1;
    QTest::newRow("trim, case sensitive") << keys << "/root/i"
                                          << "@k" << true << true << 0 << 0;
}

void TestViewFileForm::countsAndPages()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, nodeXPath);
    QFETCH(QString, nodeKeyXPath);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, ignoreSpace);
    QFETCH(int, found);
    QFETCH(int, removed);
    QTemporaryDir dir;
    const QString file = WriteFile(dir.filePath("v.xml"), xml);
    TFakePrompts prompts;
    TFrmViewFile form(prompts);

    bool inspected = false;
    prompts.ModalAnswers.push_back([&](QDialog* dialog) {
        inspected = true;
        // The check macros leave the enclosing function with a bare return, which does not fit a
        // callback that returns an int. The inner void lambda gives them something to leave, and
        // the callback still returns 0.
        [&] {
            QCOMPARE(dialog, static_cast<QDialog*>(&form));
            QVERIFY(form.Engine() != nullptr);
            QCOMPARE(form.lbFileName->text(), file);
            QCOMPARE(form.infoDupNodes->text(), QString::number(found) + " duplicate node(s) found");
            QCOMPARE(form.infoRemovedNodes->text(), QString::number(removed) + " node(s) removed");
            QCOMPARE(form.EditorDupNodes->Text().isEmpty(), found == 0);
            // The two texts must match exactly when nothing was removed, so a mere difference in
            // formatting would fail the rows with zero counts.
            QCOMPARE(form.EditorAfter->Text() == form.EditorBefore->Text(), removed == 0);
            // Two blank editors would pass the comparison above, so this proves that the document
            // was really loaded into the view.
            QVERIFY(form.EditorBefore->Text().contains("<root") || form.EditorBefore->Text().contains("<r>"));
        }();
        return 0;
    });
    form.ShowFile(file, nodeXPath, {caseSensitive, ignoreSpace}, nodeKeyXPath);
    // A failed check inside the callback does not stop this function, and a callback that never
    // ran would check nothing. The flag catches the second case.
    QVERIFY(inspected);
    QCOMPARE(prompts.CallsOf("Modal").size(), size_t(1));
    QCOMPARE(prompts.Calls[0].Caption, QString("View File"));
    QVERIFY(form.Engine() == nullptr); // freed when the window closes
}

void TestViewFileForm::pageAndHighlightCarryOver()
{
    QTemporaryDir dir;
    const QString file = WriteFile(dir.filePath("v.xml"), XmlXXY);
    TFakePrompts prompts;
    TFrmViewFile form(prompts);
    // Reads the check box and the three editors in one list, so a comparison also shows when one
    // of them is out of step.
    const auto highlighting = [&] {
        return QList<bool>{form.cbHighlight->isChecked(), form.EditorBefore->Highlighting(),
                           form.EditorDupNodes->Highlighting(), form.EditorAfter->Highlighting()};
    };

    QList<bool> firstState;
    // Starts outside the expected pages, so the comparison with 1 fails if the callback never
    // runs.
    int firstPage = -1;
    prompts.ModalAnswers.push_back([&](QDialog*) {
        firstPage = form.PageControl1->currentIndex();
        firstState = highlighting();
        form.PageControl1->setCurrentIndex(2);
        form.cbHighlight->click(); // off on all three pages at once
        return 0;
    });
    form.ShowFile(file, "/root/item", {}, "@id");
    // A new form opens on the second page with highlighting on.
    QCOMPARE(firstPage, 1);
    QCOMPARE(firstState, (QList<bool>{true, true, true, true}));
    // Read after the window has closed: closing must not reset the highlighting.
    QCOMPARE(highlighting(), (QList<bool>{false, false, false, false}));

    int secondPage = -1;
    QList<bool> secondState;
    prompts.ModalAnswers.push_back([&](QDialog*) {
        secondPage = form.PageControl1->currentIndex();
        secondState = highlighting();
        return 0;
    });
    // The same form object is shown again, since that is where the chosen page and the
    // highlighting are kept.
    form.ShowFile(file, "/root/item", {}, "@id");
    QCOMPARE(secondPage, 2);
    QCOMPARE(secondState, (QList<bool>{false, false, false, false}));
}

void TestViewFileForm::failuresLeaveTheWindowHidden_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("nodeXPath");
    QTest::addColumn<QString>("nodeKeyXPath");
    // Tells the two kinds of failure apart: a bad XPath leaves ShowFile as an exception, while an
    // unreadable file is reported in a message and ShowFile returns normally.
    QTest::addColumn<bool>("throws");
    QTest::newRow("file does not load") << XmlBroken << "/root/item"
                                        << "@id" << false;
    QTest::newRow("bad candidate XPath") << XmlXXY << "/root/item["
                                         << "@id" << true;
    QTest::newRow("bad key XPath") << XmlXXY << "/root/item"
                                   << "@id[" << true;
}

void TestViewFileForm::failuresLeaveTheWindowHidden()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, nodeXPath);
    QFETCH(QString, nodeKeyXPath);
    QFETCH(bool, throws);
    QTemporaryDir dir;
    const QString file = WriteFile(dir.filePath("v.xml"), xml);
    TFakePrompts prompts;
    TFrmViewFile form(prompts);

    if (throws) {
        QVERIFY_THROWS_EXCEPTION(TGeneralError, form.ShowFile(file, nodeXPath, {}, nodeKeyXPath));
        // The exception is the whole report; no message or window may come before it.
        QVERIFY(prompts.Calls.empty());
    } else {
        prompts.MessageAnswers.push_back(TMsgResult::Ok);
        form.ShowFile(file, nodeXPath, {}, nodeKeyXPath);
        // A second engine fails on the same file, so its LastError supplies the expected message
        // text and the parser's wording need not be repeated here.
        TDuplicateEngine engine;
        engine.LoadFile(file.toStdString());
        // One call in total, which is the message, so the window was not shown.
        QCOMPARE(prompts.Calls.size(), size_t(1));
        QCOMPARE(prompts.Calls[0].Caption, QString("Open XML file failed"));
        QCOMPARE(prompts.Calls[0].Text, QString::fromStdString(FormatLoadError(engine.LastError, file.toStdString())));
        QCOMPARE(prompts.Calls[0].Icon, TMsgIcon::Error);
        QCOMPARE(prompts.Calls[0].Buttons, TMsgButtons::Ok);
    }
    // Both kinds of failure must leave the form as if no file had been opened.
    QVERIFY(form.Engine() == nullptr);
    QVERIFY(form.lbFileName->text().isEmpty());
}

void TestViewFileForm::savedFileEqualsWhatTheRunWrites()
{
    // A declared 8-bit encoding and LF line ends: the save must write the engine's bytes, not the view's text.
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<root>\n  <item id=\"X\">\xe9</item>\n"
                           "  <item id=\"X\">\xc9</item>\n  <item id=\"Y\"/>\n</root>\n";
    QTemporaryDir dir;
    // The output keeps the name of its source, so it needs a directory of its own to leave in.xml
    // alone.
    QDir(dir.path()).mkdir("out");
    const QString file = WriteFile(dir.filePath("in.xml"), xml);
    TFakePrompts prompts;
    TFrameBatchRemover frame(prompts);
    TFrmBatchProgress progress(prompts);
    TFrmViewFile view(prompts);
    frame.SetWindows(nullptr, &progress, &view);
    frame.InitFrame();
    // The file answers are used in order: first the source file for the add dialog, later the
    // output directory for the run.
    prompts.FileAnswers.push_back({file});
    frame.AddFilesDialog();
    frame.cbNodeXPath->setEditText("/root/item");
    frame.cbNodeKeyXPath->setEditText("@id");

    prompts.FileAnswers.push_back({dir.filePath("out")});
    frame.RemoveAndSaveAll();
    const QByteArray runOutput = ReadFile(dir.filePath("out/in.xml"));
    // The first X item holds byte E9 and the second C9, so this shows that the first one is kept.
    // In UTF-8 the kept letter would be C3 A9, so finding E9 also shows that the declared encoding
    // was kept.
    QVERIFY(runOutput.contains("\xe9") && !runOutput.contains("\xc9"));

    const QString saved = dir.filePath("saved.xml");
    QString removedText;
    // The save has to happen inside the callback, while the window still has its engine. Its file
    // answer is queued just before the click that asks for it.
    prompts.ModalAnswers.push_back([&](QDialog*) {
        removedText = view.infoRemovedNodes->text();
        prompts.FileAnswers.push_back({saved});
        view.EditorAfter->btnSave->click();
        return 0;
    });
    // The view button works on the selected row, so the selection comes first.
    frame.lvSourceFile->topLevelItem(0)->setSelected(true);
    frame.btnViewFile->click();

    QCOMPARE(removedText, QString("1 node(s) removed"));
    QCOMPARE(ReadFile(saved), runOutput);
    // Neither the run nor the save may touch the source file.
    QCOMPARE(ReadFile(file), xml);
}

QTEST_MAIN(TestViewFileForm)
#include "tst_ViewFileForm.moc"
