// The two result windows: every showing replaces what the last one showed, and the after-removal window saves
// through the borrowed engine in the document's declared encoding.
#include "DupRemovedForm.h"
#include "EditorFrameUnit.h"
#include "FakePrompts.h"
#include "RemoverUnit.h"
#include "ResultForm.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <Qsci/qsciscintilla.h>

namespace {

// What a window showed at one moment, held as copies. The tests need this because a window clears
// its contents or changes them with the next showing, before the checks run.
struct TShown
{
    QString Caption;
    QString Title;
    QString Text;
    bool Highlight = false;
    bool CutVisible = true;
};

// Meant to be called from within a modal answer. isVisibleTo asks whether the button would be seen
// if the editor were, so the result doesn't depend on the window being on screen.
TShown Capture(QDialog* dialog, QLabel* title, TFrameEditor* editor)
{
    return {dialog->windowTitle(), title->text(), editor->Text(), editor->Highlighting(),
            editor->ToolButton1->isVisibleTo(editor)};
}

} // namespace

// Each test makes its own prompts and then the windows that refer to them, so the windows are
// destroyed first. Answers are queued before a showing; the modal answer runs during it, records
// what the window holds and may press Save, and the checks follow once the showing has returned.
// FDir alone is shared between the tests.
class TTestResultForms : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;

private slots:
    // Esc closes a result window also while its text view has the focus (the view does not keep the key).
    void escapeCloses_data()
    {
        QTest::addColumn<bool>("report");
        QTest::newRow("report window") << true;
        QTest::newRow("after-removal window") << false;
    }

    // The window is shown directly, without the scripted prompts, because a real key press has to
    // travel from the text view up to the dialog. The window must be active before the view can
    // take the focus.
    void escapeCloses()
    {
        QFETCH(bool, report);
        TFakePrompts prompts;
        TFrmResult result(prompts);
        TFrmDupRemovedResult removed(prompts);
        QDialog* window = report ? static_cast<QDialog*>(&result) : &removed;
        TFrameEditor* editor = report ? result.FrameEditor1 : removed.FrameEditor1;
        editor->SetText(QStringLiteral("<a/>"));
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        editor->edtSourceXML->setFocus();
        QTest::keyClick(editor->edtSourceXML, Qt::Key_Escape);
        QVERIFY(!window->isVisible());
    }

    void reportShowingsReplaceEachOther()
    {
        TFakePrompts prompts;
        TFrmResult form(prompts);
        std::vector<TShown> shown;
        const auto capture = [&](QDialog* dialog) {
            shown.push_back(Capture(dialog, form.lbTitle, form.FrameEditor1));
            return int(QDialog::Rejected);
        };
        // Queued twice, one answer for each showing, so shown[0] and shown[1] follow the order of
        // the calls.
        prompts.ModalAnswers.push_back(capture);
        prompts.ModalAnswers.push_back(capture);
        form.ShowReport("Show duplicate nodes", "2 duplicate nodes found.", false, TViewText("<a>\n<b/>\n</a>"));
        QCOMPARE(form.FrameEditor1->Text(), QString()); // the closed window keeps no copy of the report
        // Differs from the first showing in caption, title, highlighting and text, so whatever was
        // left over from before would be noticed. The empty text matters most: it must replace the
        // old report and not be skipped.
        form.ShowReport("Second", "0 duplicate nodes found.", true, TViewText(""));
        QCOMPARE(shown.size(), std::size_t(2));
        QCOMPARE(shown[0].Caption, QStringLiteral("Show duplicate nodes"));
        QCOMPARE(shown[0].Title, QStringLiteral("2 duplicate nodes found."));
        // The report went in with bare line feeds, but the editor's Text gives back CR LF between
        // lines.
        QCOMPARE(shown[0].Text, QStringLiteral("<a>\r\n<b/>\r\n</a>"));
        QVERIFY(!shown[0].Highlight);
        QVERIFY(!shown[0].CutVisible);
        QCOMPARE(shown[1].Caption, QStringLiteral("Second"));
        QCOMPARE(shown[1].Title, QStringLiteral("0 duplicate nodes found."));
        QCOMPARE(shown[1].Text, QString());
        QVERIFY(shown[1].Highlight);
        QVERIFY(form.FrameEditor1->edtSourceXML->isReadOnly());
    }

    void dupRemovedSaveUsesDeclaredEncoding_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QByteArray>("savedText");
        // The same letter is one byte in the first row and two in the second. A save that always
        // wrote UTF-8 would put C3 A9 after "Caf" and fail the first row.
        QTest::newRow("ISO-8859-1") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>Caf\xE9</a>")
                                    << QByteArray("Caf\xE9");
        QTest::newRow("UTF-8") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>Caf\xC3\xA9</a>")
                               << QByteArray("Caf\xC3\xA9");
    }

    void dupRemovedSaveUsesDeclaredEncoding()
    {
        QFETCH(QByteArray, document);
        QFETCH(QByteArray, savedText);
        TFakePrompts prompts;
        TFrmDupRemovedResult form(prompts);
        // The window only borrows the engine, which is declared after it and so destroyed before
        // it. ShowResult must therefore have let go of the pointer by the time it returns, as
        // checked below.
        TDuplicateEngine engine;
        QVERIFY(engine.LoadFromMemory(document.toStdString(), "doc.xml"));
        const QString path = FDir.filePath(QStringLiteral("saved.xml"));
        prompts.FileAnswers.push_back({path});
        TShown shown;
        const TDuplicateEngine* held = nullptr;
        prompts.ModalAnswers.push_back([&](QDialog* dialog) {
            shown = Capture(dialog, form.lbTitle, form.FrameEditor1);
            held = form.Engine();
            QTest::mouseClick(form.FrameEditor1->btnSave, Qt::LeftButton);
            return int(QDialog::Rejected);
        });
        form.ShowResult("Remove duplicate nodes", "0 duplicate nodes removed.", true, engine,
                        TViewText(engine.GetXmlText()));
        QCOMPARE(shown.Caption, QStringLiteral("Remove duplicate nodes"));
        QCOMPARE(shown.Title, QStringLiteral("0 duplicate nodes removed."));
        QVERIFY(shown.Text.contains(QStringLiteral("Caf\u00E9")));
        QCOMPARE(held, &engine);
        QCOMPARE(form.Engine(), nullptr);
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().contains(savedText));
    }

    // A save that fails reaches the top-level handler while the window stays open; the user may save again.
    void dupRemovedFailedSaveKeepsWindow()
    {
        TFakePrompts prompts;
        TFrmDupRemovedResult form(prompts);
        TDuplicateEngine engine;
        QVERIFY(engine.LoadFromMemory("<a/>", "doc.xml"));
        const QString good = FDir.filePath(QStringLiteral("again.xml"));
        // The answers are used in order: the first save goes to a folder that doesn't exist, the
        // second to a path that can be written. Just one message answer is queued, as only the
        // first save may raise a box.
        prompts.FileAnswers.push_back({FDir.filePath(QStringLiteral("no/such/folder/x.xml"))});
        prompts.FileAnswers.push_back({good});
        prompts.MessageAnswers.push_back(TMsgResult::Ok);
        // Both clicks belong to one showing, so the second save works only if the failure neither
        // closed the window nor took away its engine.
        prompts.ModalAnswers.push_back([&](QDialog*) {
            QTest::mouseClick(form.FrameEditor1->btnSave, Qt::LeftButton);
            QTest::mouseClick(form.FrameEditor1->btnSave, Qt::LeftButton);
            return int(QDialog::Rejected);
        });
        form.ShowResult("Remove duplicate nodes", "0 duplicate nodes removed.", true, engine,
                        TViewText(engine.GetXmlText()));
        const auto boxes = prompts.CallsOf(QStringLiteral("MessageBox"));
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].Caption, QStringLiteral("Vandrel"));
        QVERIFY(boxes[0].Text.endsWith(QLatin1Char('.')));
        QVERIFY(QFile::exists(good));
    }

    // Under the document: the empty-key warning and why a save would re-serialise; nothing when neither applies.
    void dupRemovedNoteSaysWhatTheTitleCannot_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("noteHolds");
        QTest::newRow("plain") << QByteArray("<r><a>1</a><a>1</a><a>2</a></r>") << QStringLiteral(".") << QStringList();
        // No element has the attribute k, so all three keys are empty and would count as equal to
        // each other, which the number in the title doesn't reveal.
        QTest::newRow("empty keys") << QByteArray("<r><a/><a/><a/></r>") << QStringLiteral("@k")
                                    << QStringList{QStringLiteral("Warning: 3 of 3 candidates have an empty key")};
        // The second element comes from expanding the entity and has no text of its own at that
        // place in the source, so it can't simply be cut out there.
        QTest::newRow("entity text") << QByteArray("<!DOCTYPE r [<!ENTITY e '<a>1</a>'>]><r><a>1</a>&e;</r>")
                                     << QStringLiteral(".")
                                     << QStringList{QStringLiteral("re-serialised, not cut from its source"),
                                                    QStringLiteral("entity")};
    }

    void dupRemovedNoteSaysWhatTheTitleCannot()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, key);
        QFETCH(QStringList, noteHolds);
        TFakePrompts prompts;
        TFrmDupRemovedResult form(prompts);
        TDuplicateEngine engine;
        QVERIFY(engine.LoadFromMemory(document.toStdString(), "doc.xml"));
        engine.RemoveDuplicates("/r/a", key.toStdString());
        // FillResult sets the labels without a modal showing, so they can be read afterwards. The
        // title is passed in as a fixed string in every row, and only the note depends on what the
        // engine found.
        form.FillResult("Remove duplicate nodes", "1 duplicate nodes removed.", false, engine,
                        TViewText(engine.GetXmlText()));
        QCOMPARE(form.lbTitle->text(), QStringLiteral("1 duplicate nodes removed."));
        // The form is never shown, so isVisible would be false in every row; isVisibleTo tells
        // whether the note would appear with the form.
        QCOMPARE(form.lbNote->isVisibleTo(&form), !noteHolds.isEmpty());
        for (const QString& part : noteHolds)
            QVERIFY2(form.lbNote->text().contains(part), qPrintable(form.lbNote->text()));
    }
};

QTEST_MAIN(TTestResultForms)
#include "tst_ResultForms.moc"
