// The XML editor frame: text in and out, the default Save, the replaceable Save, highlighting, the read-only
// view and the enabling of the edit commands; and the top-level error rule its failed saves go through.
#include "EditorFrameUnit.h"
#include "ErrorGuard.h"
#include "Errors.h"
#include "FakePrompts.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <Qsci/qscilexerxml.h>
#include <Qsci/qsciscintilla.h>

namespace {

// A file that cannot be opened gives a marker text and not an empty array. Otherwise a save that
// wrote nothing would pass the "empty view" row, which expects an empty file.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TTestEditorFrame : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;

private slots:
    // The rows fix the rule as a comparison of character codes, not as a list of punctuation
    // marks: a last character of 47 or above gets a full stop, while 46 (the stop itself), 45 and
    // 41 are left alone. An empty message stays empty.
    void topLevelErrorText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Cannot write"
                                << "Cannot write.";
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("hyphen (45)") << "a -"
                                     << "a -";
        QTest::newRow("slash (47)") << "a /"
                                    << "a /.";
        QTest::newRow("digit") << "code 5"
                               << "code 5.";
        QTest::newRow("CR kept") << "line\rnext"
                                 << "line\rnext.";
        QTest::newRow("closing parenthesis (41)") << "(x)"
                                                  << "(x)";
        QTest::newRow("empty") << ""
                               << "";
    }

    void topLevelErrorText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(TopLevelErrorText(message), shown);
    }

    void guardedReportsOnlyUnexpectedErrors()
    {
        TFakePrompts prompts;
        // A silent abort ends the action without a word, just as a normal return does. No answer
        // is queued until both have run, so neither may open a box.
        Guarded(prompts, nullptr, [] { throw TSilentAbort(); });
        Guarded(prompts, nullptr, [] {});
        QVERIFY(prompts.Calls.empty());
        prompts.MessageAnswers.push_back(TMsgResult::Ok);
        // An error with a message is caught and shown in one box. Its text goes through the same
        // full stop rule, and the CR inside it is kept.
        Guarded(prompts, nullptr, [] { throw TGeneralError("Disk full\rtry again"); });
        QCOMPARE(prompts.Calls.size(), std::size_t(1));
        QCOMPARE(prompts.Calls[0].Caption, QStringLiteral("Vandrel"));
        QCOMPARE(prompts.Calls[0].Text, QStringLiteral("Disk full\rtry again."));
        QCOMPARE(prompts.Calls[0].Icon, TMsgIcon::Error);
        QCOMPARE(prompts.Calls[0].Buttons, TMsgButtons::Ok);
    }

    // The view takes CR LF, LF and CR as line breaks and gives back CR LF. One break at the very
    // end is dropped, and the text stops at the first NUL.
    void textInAndOut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("out");
        QTest::newRow("CR LF") << "a\r\nb"
                               << "a\r\nb";
        QTest::newRow("lone LF, trailing break dropped") << "a\nb\n"
                                                         << "a\r\nb";
        // Two breaks follow the x, and only the last one is dropped. The remaining one keeps the
        // empty line, so the result is "x" and one CR LF.
        QTest::newRow("empty last line kept") << "x\r\n\r\n"
                                              << "x\r\n";
        // Two CRs in a row are two breaks with an empty line between them; they are not merged
        // into one.
        QTest::newRow("lone CR") << "a\rb\r\rc"
                                 << "a\r\nb\r\n\r\nc";
        // The length 5 is given because a plain C string would end at the NUL, and the "c" after
        // it would never reach the frame.
        QTest::newRow("NUL ends the text") << QString::fromLatin1("a\nb\0c", 5) << "a\r\nb";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("non-ASCII") << QString::fromUtf8("<a>\u00E9\u20AC</a>")
                                   << QString::fromUtf8("<a>\u00E9\u20AC</a>");
    }

    void textInAndOut()
    {
        QFETCH(QString, text);
        QFETCH(QString, out);
        TFakePrompts prompts;
        TFrameEditor frame(prompts);
        frame.SetText(text);
        QCOMPARE(frame.Text(), out);
        // Taking the highlighter away must leave the characters and the line breaks as they were.
        frame.SetHighlighting(false);
        QCOMPARE(frame.Text(), out);
    }

    // A large highlighted text is styled ahead in idle time, to its end, without being shown there: a jump to the
    // end then finds it styled.
    void largeTextIsStyledAheadInIdleTime()
    {
        TFakePrompts prompts;
        TFrameEditor frame(prompts);
        frame.resize(400, 300);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        std::string text;
        // Repeats a numbered element until the text has at least 4,194,304 bytes, enough for the
        // check below to find the styling unfinished.
        for (int i = 0; text.size() < (4u << 20); ++i)
            text += "<item id=\"" + std::to_string(i) + "\">\n  <name>n</name>\n</item>\n";
        text += "<last/>";
        frame.SetViewText(TViewText(text));
        QsciScintilla& view = *frame.edtSourceXML;
        const long length = view.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
        // Just after loading, less than half may be styled. This shows that the load does not wait
        // for the whole text to be styled.
        QVERIFY(view.SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED) < length / 2);
        // The waiting macro runs the event loop, and that is when the idle styling gets its turns.
        // It ends as soon as the last position is styled, or fails after 30 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(view.SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED), length, 30000);
        // The text ends in "<last/>", so the position three before the end is the "t" of the tag
        // name and must have the tag style.
        QCOMPARE(view.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(length - 3)),
                 static_cast<long>(QsciLexerHTML::Tag));
        // The view must still be at the top, which rules out that the end was styled because it
        // had been scrolled into sight.
        QCOMPARE(view.SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE), 0L);
    }

    // An input method asks for the text around the caret: it gets the caret's line (at most 1,000 bytes on each
    // side), never the whole document, which is one paragraph to Scintilla when no line is empty.
    void inputMethodSeesTheCaretsLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret"); // in bytes
        QTest::addColumn<QString>("around");
        QTest::addColumn<int>("position"); // in the text around, in UTF-16 units
        QTest::addRow("short lines") << QStringLiteral("<a>\n<b>x\u20ACy</b>\n<c/>") << 11
                                     << QStringLiteral("<b>x\u20ACy</b>") << 5;
        QTest::addRow("caret at a line's start") << QStringLiteral("<a>\n<b/>") << 4 << QStringLiteral("<b/>") << 0;
        QTest::addRow("one long line") << QString(5000, QLatin1Char('t')) << 2500 << QString(2000, QLatin1Char('t'))
                                       << 1000;
    }

    void inputMethodSeesTheCaretsLine()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QString, around);
        QFETCH(int, position);
        TFakePrompts prompts;
        TFrameEditor frame(prompts);
        frame.SetText(text);
        QWidget& view = *frame.edtSourceXML; // as Qt asks it
        frame.edtSourceXML->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(caret));
        QCOMPARE(view.inputMethodQuery(Qt::ImSurroundingText).toString(), around);
        QCOMPARE(view.inputMethodQuery(Qt::ImCursorPosition).toInt(), position);
    }

    // Borrowed text is made ready as an owned one is, and is read in place when that changes nothing.
    void borrowedTextIsMadeReadyAlike_data() { textInAndOut_data(); }

    void borrowedTextIsMadeReadyAlike()
    {
        QFETCH(QString, text);
        // The borrowed text points into this array, so the array must outlive it.
        const QByteArray utf8 = text.toUtf8();
        const std::string_view source(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        const TViewText borrowed = TViewText::Borrowed(source);
        QCOMPARE(borrowed.Lines(), TViewText(std::string(source)).Lines());
        const bool unchanged = !utf8.contains('\r') && !utf8.contains('\0');
        // Equal addresses prove that nothing was copied. A CR or a NUL forces a changed copy,
        // while LF breaks and non-ASCII characters can stay where they are.
        QCOMPARE(borrowed.Lines().data() == source.data(), unchanged);
    }

    // New text arrives as a new document of the view's: the document's own settings and the highlighter go with
    // it, on the short path and on the worker's (a text of more than a megabyte).
    void newTextKeepsTheViewSettings_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("highlight");
        // The sizes are 1 and 3,145,728 letters, one on each side of the megabyte, so both ways of
        // loading run with and without highlighting.
        for (const int size : {1, 3 << 20})
            for (const bool highlight : {true, false})
                QTest::addRow("%d bytes, highlight %d", size, highlight) << size << highlight;
    }

    void newTextKeepsTheViewSettings()
    {
        QFETCH(int, size);
        QFETCH(bool, highlight);
        TFakePrompts prompts;
        TFrameEditor frame(prompts);
        frame.SetHighlighting(highlight);
        frame.SetReadOnly(true);
        frame.SetText(QStringLiteral("old"));
        const QString text =
            QStringLiteral("<a x='\u20AC'>") + QString(size, QLatin1Char('t')) + QStringLiteral("</a>");
        frame.SetText(text);
        QsciScintilla& view = *frame.edtSourceXML;
        QCOMPARE(frame.Text(), text);
        QCOMPARE(prompts.WaitApartCount, size > (1 << 20) ? 1 : 0); // the worker's fill waits through the prompts
        QVERIFY(view.isReadOnly());
        QVERIFY(!view.isModified());
        QVERIFY(!view.isUndoAvailable());
        QCOMPARE(view.SendScintilla(QsciScintillaBase::SCI_GETCODEPAGE), long{QsciScintillaBase::SC_CP_UTF8});
        QCOMPARE(view.SendScintilla(QsciScintillaBase::SCI_GETTABWIDTH), 4L);
        view.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, 10L);
        QCOMPARE(view.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 1UL),
                 long{highlight ? QsciLexerHTML::Tag : QsciLexerHTML::Default});

        frame.SetReadOnly(false);
        view.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        QTest::keyClicks(&view, QStringLiteral("y"));
        QVERIFY(view.isUndoAvailable()); // the new document collects undo steps
    }

    // The default Save writes the view's lines joined by CR LF, as UTF-8, whatever the highlighting.
    void defaultSave_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("highlight");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("lines") << "<a>\n<b/>\n</a>\n" << true << QByteArray("<a>\r\n<b/>\r\n</a>");
        QTest::newRow("plain view") << "<a>\r<b/></a>" << false << QByteArray("<a>\r\n<b/></a>");
        QTest::newRow("empty view") << "" << true << QByteArray();
        // The XML declaration names a one-byte encoding, yet the accented letter is saved as the
        // two bytes C3 A9. The declaration is written out as plain text and does not steer the
        // save.
        QTest::newRow("declared encoding ignored")
            << QString::fromUtf8("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\u00E9</a>") << true
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9</a>");
    }

    void defaultSave()
    {
        QFETCH(QString, text);
        QFETCH(bool, highlight);
        QFETCH(QByteArray, bytes);
        TFakePrompts prompts;
        TFrameEditor frame(prompts);
        // Saving must work from a read-only view too, since it does not change the text.
        frame.SetReadOnly(true);
        frame.SetText(text);
        frame.SetHighlighting(highlight);
        const QString path = FDir.filePath(QStringLiteral("out.xml"));
        // All rows save to the same path, so a file left by the previous row must not pass for
        // this row's result.
        QFile::remove(path);
        prompts.FileAnswers.push_back({path});
        QTest::mouseClick(frame.btnSave, Qt::LeftButton);
        QCOMPARE(ReadAll(path), bytes);
        const auto saves = prompts.CallsOf(QStringLiteral("Save"));
        QCOMPARE(saves.size(), std::size_t(1));
        QCOMPARE(saves[0].Options.Filter, QStringLiteral("XML File (*.xml)"));
        QCOMPARE(saves[0].Options.DefaultSuffix, QStringLiteral("xml"));
        QVERIFY(saves[0].Options.ConfirmOverwrite);

        // Cancelling the next dialog leaves the file alone; the dialog offers the last name chosen.
        frame.SetText(QStringLiteral("other"));
        // An empty answer means Cancel. The view now holds "other", so a save that went ahead
        // anyway would show up in the file.
        prompts.FileAnswers.push_back({});
        QTest::mouseClick(frame.btnSave, Qt::LeftButton);
        QCOMPARE(ReadAll(path), bytes);
        QCOMPARE(prompts.CallsOf(QStringLiteral("Save"))[1].Options.StartPath, path);
    }

    void failedSaveReachesTopLevelHandler()
    {
        TFakePrompts prompts;
        TFrameEditor frame(prompts);
        frame.SetText(QStringLiteral("<a/>"));
        prompts.FileAnswers.push_back({FDir.path()}); // a folder cannot be written as a file
        prompts.MessageAnswers.push_back(TMsgResult::Ok);
        // The error is thrown inside the click but must not leave it. It ends in the one message
        // box answered above.
        QTest::mouseClick(frame.btnSave, Qt::LeftButton);
        const auto boxes = prompts.CallsOf(QStringLiteral("MessageBox"));
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].Caption, QStringLiteral("Vandrel"));
        QCOMPARE(boxes[0].Icon, TMsgIcon::Error);
        QVERIFY(boxes[0].Text.endsWith(QLatin1Char('.')));
        // The one message format of every failed write of the program.
        QVERIFY2(boxes[0].Text.startsWith("Cannot write file \"" + FDir.path() + "\": "), qPrintable(boxes[0].Text));
        QCOMPARE(frame.Text(), QStringLiteral("<a/>"));
    }

    // A handler set by the host replaces the default Save completely: the frame opens no dialog
    // and writes no file of its own.
    void replacedSave()
    {
        TFakePrompts prompts;
        TFrameEditor frame(prompts);
        int saves = 0;
        frame.SetSaveHandler([&] { ++saves; });
        QTest::mouseClick(frame.btnSave, Qt::LeftButton);
        QCOMPARE(saves, 1);
        QVERIFY(prompts.Calls.empty());
    }

    void highlightToggle()
    {
        TFakePrompts prompts;
        TFrameEditor frame(prompts);
        QVERIFY(frame.btnHighlight->isChecked());
        // The highlighter is on from the start. The cast to the base type is needed because
        // QCOMPARE wants both sides to have the same type.
        QCOMPARE(frame.edtSourceXML->lexer(), static_cast<QsciLexer*>(frame.highlighterXML));
        frame.btnHighlight->click();
        QVERIFY(!frame.Highlighting());
        QVERIFY(frame.edtSourceXML->lexer() == nullptr);
        // Switching from code must also press the button, so that it never disagrees with the
        // view.
        frame.SetHighlighting(true);
        QVERIFY(frame.btnHighlight->isChecked());
        QCOMPARE(frame.edtSourceXML->lexer(), static_cast<QsciLexer*>(frame.highlighterXML));
    }

    // A read-only view can be selected and copied, and nothing else; commands need the focus.
    void readOnlyViewAndCommands()
    {
        TFakePrompts prompts;
        QWidget window;
        auto* other = new QLineEdit(&window);
        // Created on the heap because the window, as its parent, deletes it. The prompts are
        // declared before the window and therefore outlive the frame.
        TFrameEditor& frame = *new TFrameEditor(prompts, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(other);
        layout->addWidget(&frame);
        frame.SetReadOnly(true);
        frame.SetText(QStringLiteral("<a>\n</a>"));
        window.show();
        window.activateWindow();
        // Focus and key commands reach the editor only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        // The clipboard is filled so that a disabled Paste further down is due to the read-only
        // view and not to an empty clipboard.
        QApplication::clipboard()->setText(QStringLiteral("pasted"));
        QVERIFY(!frame.EditSelectAll1->isEnabled());
        QVERIFY(!frame.ToolButton3->isEnabled());

        frame.edtSourceXML->setFocus();
        QVERIFY(frame.EditSelectAll1->isEnabled());
        // The focus alone enables Select All; Copy also needs a selection.
        QVERIFY(!frame.EditCopy1->isEnabled());
        QTest::keyClick(frame.edtSourceXML, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(frame.edtSourceXML->hasSelectedText());
        QVERIFY(frame.EditCopy1->isEnabled());
        for (QAction* editing : {frame.EditCut1, frame.EditPaste1, frame.EditDelete1, frame.EditUndo1})
            QVERIFY2(!editing->isEnabled(), qPrintable(editing->objectName()));
        QTest::keyClick(frame.edtSourceXML, Qt::Key_C, Qt::ControlModifier);
        // The view holds LF breaks and copies them as they are; CR LF appears only in what Text()
        // returns.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("<a>\n</a>"));

        // The keys are sent straight to the editor, since disabled commands alone would not prove
        // that it ignores typing, Cut, Paste, Delete and Undo. The text must be the same after all
        // five.
        QTest::keyClicks(frame.edtSourceXML, QStringLiteral("x"));
        QTest::keyClick(frame.edtSourceXML, Qt::Key_X, Qt::ControlModifier);
        QTest::keyClick(frame.edtSourceXML, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(frame.edtSourceXML, Qt::Key_Delete);
        QTest::keyClick(frame.edtSourceXML, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(frame.Text(), QStringLiteral("<a>\r\n</a>"));

        // The same frame becomes editable without being rebuilt. Deleting the selected text then
        // empties it and leaves a step to undo.
        frame.SetReadOnly(false);
        QTest::keyClick(frame.edtSourceXML, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(frame.EditCut1->isEnabled());
        QVERIFY(frame.EditPaste1->isEnabled());
        QTest::keyClick(frame.edtSourceXML, Qt::Key_Delete);
        QCOMPARE(frame.Text(), QString());
        QVERIFY(frame.EditUndo1->isEnabled());
    }

    void hostsHideButtons()
    {
        TFakePrompts prompts;
        TFrameEditor frame(prompts);
        // A child counts as visible only while its parents are shown, so without this line the
        // last two checks would fail.
        frame.show();
        frame.SetButtonVisible(frame.ToolButton1, false);
        QVERIFY(!frame.ToolButton1->isVisible());
        QVERIFY(frame.ToolButton3->isVisible());
        frame.SetButtonVisible(frame.ToolButton1, true);
        QVERIFY(frame.ToolButton1->isVisible());
    }
};

QTEST_MAIN(TTestEditorFrame)
#include "tst_EditorFrame.moc"
