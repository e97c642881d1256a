// The single-file workspace driven through its widgets and the scripted prompts: open, suggestions, Show and
// Remove duplicates with their windows, the frame's message boxes, and Close.
#include "DupRemovedForm.h"
#include "EditorFrameUnit.h"
#include "Functions.h"
#include "OneRemoverFrame.h"
#include "RemovalCheck.h"
#include "RemoverUnit.h"
#include "ResultForm.h"
#include "single/OneRemoverFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <Qsci/qscilexerxml.h>
#include <Qsci/qsciscintilla.h>

#include <memory>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

// The ids read "1", "2", " 1" and "1", so two books match as written and three once spaces are
// trimmed; the cd codes "x" and "X" match only when case is folded, and the four titles all
// differ. The \xE9 byte is one ISO-8859-1 letter and is not valid UTF-8 here, which shows whether
// the declared encoding is honoured on loading and on saving. The expected counts and suggestion
// lists below rest on these nodes, so a change here shifts them.
const QByteArray Catalog = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                           "<catalog>\n"
                           "  <book id=\"1\"><title>Caf\xE9</title></book>\n"
                           "  <book id=\"2\"><title>B</title></book>\n"
                           "  <book id=\" 1\"><title>C</title></book>\n"
                           "  <book id=\"1\"><title>D</title></book>\n"
                           "  <cd code=\"x\"/>\n"
                           "  <cd code=\"X\"/>\n"
                           "</catalog>\n";

// Copies the suggestions in list order, so that a comparison checks their order as well as their
// content.
QStringList Items(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

} // namespace

class TTestOneRemoverFrame : public TOneRemoverFixture
{
    Q_OBJECT

    // The fixture's name in the system's own separators, as the frame shows and keeps names.
    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir::toNativeSeparators(FDir.filePath(name));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("cannot write the fixture %s", qPrintable(path));
        return path;
    }

    // Leaves the frame with /catalog/book and @id chosen, the defaults that tests rely on when
    // they press a button without setting the XPaths. No prompt answer is queued, since a
    // successful open asks nothing.
    QString OpenCatalog()
    {
        const QString path = WriteFile(QStringLiteral("catalog.xml"), Catalog);
        FFrame->OpenXmlFile(path);
        return path;
    }

    // True only if every listed control is in the expected state. With a mix of enabled and
    // disabled controls both FileControlsEnabled(true) and FileControlsEnabled(false) return
    // false, so one is not the negation of the other.
    bool FileControlsEnabled(bool expected) const
    {
        const QWidget* controls[] = {FFrame->btnCloseXML,  FFrame->btnShowDup,     FFrame->btnRemoveDup,
                                     FFrame->cbNodeXPath,  FFrame->cbNodeKeyXPath, FFrame->cbCaseSensitive,
                                     FFrame->cbIgnoreSpace};
        for (const QWidget* control : controls)
            if (control->isEnabled() != expected)
                return false;
        return true;
    }

    // The state before any open, after a failed open and after Close, which must all look alike. A
    // failing check here returns from this helper only; the test is marked as failed, but its
    // caller runs on.
    void VerifyNoFile() const
    {
        QVERIFY(!FFrame->HasEngine());
        QVERIFY(FFrame->FileName().isEmpty());
        QVERIFY(FileControlsEnabled(false));
        QVERIFY(FFrame->btnOpenXML->isEnabled());
        QCOMPARE(FFrame->edtSourceXML->text(), QString());
        QCOMPARE(FFrame->cbNodeXPath->count(), 0);
        QCOMPARE(FFrame->cbNodeXPath->currentText(), QString());
        QCOMPARE(FFrame->cbNodeKeyXPath->count(), 0);
        QCOMPARE(FFrame->cbNodeKeyXPath->currentText(), QString());
        QCOMPARE(FFrame->lbFileName->text(), QString());
    }

    // Types text into the candidate box as the user would, replacing what it held.
    void TypeCandidate(const QString& text)
    {
        // Real key events go to the line edit, because completion reacts to typing and not to text
        // set by the program. The window has to be active first, or setFocus would not give the
        // edit the keyboard focus.
        QLineEdit* edit = FFrame->cbNodeXPath->lineEdit();
        FFrame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FFrame.get()));
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }

private slots:
    void init()
    {
        QVERIFY(FDir.isValid());
        OpenFrame();
        FFrame->show();
    }

    void cleanup() { CloseFrame(); }

    void openFillsSuggestionsAndView()
    {
        VerifyNoFile();
        const QString path = OpenCatalog();
        QVERIFY(FPrompts->Calls.empty());
        QCOMPARE(FFrame->FileName(), path);
        QCOMPARE(FFrame->lbFileName->text(), path);
        QVERIFY(FileControlsEnabled(true));
        QCOMPARE(Items(FFrame->cbNodeXPath), QStringList({"/catalog/book", "/catalog/book/title", "/catalog/cd"}));
        QCOMPARE(FFrame->cbNodeXPath->currentText(), QStringLiteral("/catalog/book"));
        // The whole-node key comes first; the box starts on the key that identifies best, a named one that tells
        // the books apart as well as the whole node does.
        QCOMPARE(Items(FFrame->cbNodeKeyXPath), QStringList({"v:node(.)", "@id", "title"}));
        QCOMPARE(FFrame->cbNodeKeyXPath->currentText(), QStringLiteral("title"));
        // The view shows the document decoded, with the program's view settings.
        QVERIFY(FFrame->edtSourceXML->text().contains(QStringLiteral("Caf\u00E9")));
        QVERIFY(FFrame->edtSourceXML->isReadOnly());
        QCOMPARE(FFrame->edtSourceXML->lexer(), static_cast<QsciLexer*>(FFrame->highlighterXML));
    }

    void openDialog_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled keeps the open file") << false;
    }

    // A cancelled dialog is played by an empty list of names. The catalog is opened first, so that
    // the cancelled row can show that the earlier file and its suggestions stay.
    void openDialog()
    {
        QFETCH(bool, confirm);
        const QString first = OpenCatalog();
        const QString second = WriteFile(QStringLiteral("second.xml"), "<r><x a=\"1\"/></r>");
        FPrompts->FileAnswers.push_back(confirm ? QStringList{second} : QStringList{});
        QTest::mouseClick(FFrame->btnOpenXML, Qt::LeftButton);
        const auto opens = FPrompts->CallsOf(QStringLiteral("Open"));
        QCOMPARE(opens.size(), std::size_t(1));
        QCOMPARE(opens[0].Options.Filter, XmlOpenFilter);
        // Qt separates the entries of a filter string with two semicolons.
        const QStringList filters = opens[0].Options.Filter.split(QStringLiteral(";;"));
        QCOMPARE(filters.size(), 2);
        QVERIFY(filters[0].startsWith(QStringLiteral("XML files (*.xml ")));
        // The leading space ties the match to the start of a pattern within the list. The xml
        // pattern comes first, after the bracket, and is covered by the check above.
        for (const char* extension : {"svg", "xsd", "xlf", "gpx", "rss", "policy", "conf"})
            QVERIFY2(filters[0].contains(QStringLiteral(" *.") + QLatin1String(extension)), extension);
        QCOMPARE(filters[1], QStringLiteral("All files (*)"));
        QCOMPARE(opens[0].Options.DefaultSuffix, QStringLiteral("xml"));
        QCOMPARE(FFrame->FileName(), confirm ? second : first);
        QCOMPARE(FFrame->cbNodeXPath->currentText(),
                 confirm ? QStringLiteral("/r/x") : QStringLiteral("/catalog/book"));
    }

    void openFailureClosesTheOpenFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("exists");
        QTest::newRow("malformed") << QByteArray("<catalog><book></catalog>") << true;
        QTest::newRow("missing") << QByteArray() << false;
    }

    void openFailureClosesTheOpenFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, exists);
        OpenCatalog();
        const QString bad = exists ? WriteFile(QStringLiteral("bad.xml"), bytes)
                                   : QDir::toNativeSeparators(FDir.filePath("missing.xml"));
        TDuplicateEngine reference;
        QVERIFY(!reference.LoadFile(bad.toStdString()));

        FPrompts->MessageAnswers.push_back(TMsgResult::Ok);
        FFrame->OpenXmlFile(bad);
        const auto boxes = FPrompts->CallsOf(QStringLiteral("MessageBox"));
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].Caption, QStringLiteral("Loading XML document failed"));
        QCOMPARE(boxes[0].Text, QString::fromStdString(FormatLoadError(reference.LastError, bad.toStdString())));
        QCOMPARE(boxes[0].Icon, TMsgIcon::Error);
        QCOMPARE(boxes[0].Buttons, TMsgButtons::Ok);
        VerifyNoFile();
    }

    // A named pipe is no file: opening one says so at once, with nothing left waiting for a writer.
    void openingANamedPipeFailsAtOnce()
    {
#ifdef _WIN32
        QSKIP("Windows has no named pipes among its files");
#else
        const QString pipe = FDir.filePath(QStringLiteral("pipe.xml"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        FPrompts->MessageAnswers.push_back(TMsgResult::Ok);
        FFrame->OpenXmlFile(pipe);
        const auto boxes = FPrompts->CallsOf(QStringLiteral("MessageBox"));
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].Caption, QStringLiteral("Loading XML document failed"));
        VerifyNoFile();
#endif
    }

    // The view shows the engine's text, whether the file's bytes were it (UTF-8) or not.
    void viewShowsTheDocumentsText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("UTF-8") << QByteArray("<r>\n  <a>\xC3\xA9</a>\n</r>\n");
        QTest::newRow("UTF-8, byte order mark, CR LF") << QByteArray("\xEF\xBB\xBF<r>\r\n  <a>1</a>\r\n</r>");
        QTest::newRow("ISO-8859-1") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>\xE9</r>");
        // The length is given because the text is full of zero bytes, at the first of which a
        // plain C string would end. Two bytes of byte order mark and eight characters of two bytes
        // each make 18.
        QTest::newRow("UTF-16LE") << QByteArray("\xFF\xFE<\0r\0>\0\xE9\0<\0/\0r\0>\0", 18);
    }

    // The expected text comes from a second engine that loads the same file, passed through
    // TViewText as UTF-8 lines. The size check at the end keeps two equally empty texts from
    // passing.
    void viewShowsTheDocumentsText()
    {
        QFETCH(QByteArray, bytes);
        const QString path = WriteFile(QStringLiteral("shown.xml"), bytes);
        FFrame->OpenXmlFile(path);
        TDuplicateEngine reference;
        QVERIFY(reference.LoadFile(path.toStdString()));
        const TViewText expected(reference.GetXmlText());
        QCOMPARE(FFrame->edtSourceXML->text(), QString::fromUtf8(expected.Lines()));
        QVERIFY(FFrame->edtSourceXML->text().size() > 3);
    }

    // The list keeps its order; the box starts on the path that selects the most nodes, the first of equals.
    void candidateStartsOnMostRepeatedPath_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("current");
        // Here /r/a selects one node and /r/b three, so index 1 is expected. In the nested row the
        // list is /r/a, /r/a/x and /r/b with 1, 3 and 2 nodes, and index 1 again wins. The last
        // row expects the same choice when the elements are in a default namespace.
        QTest::newRow("alphabetically first has one node") << QByteArray("<r><a/><b/><b/><b/></r>") << 2 << 1;
        QTest::newRow("equal counts: the first") << QByteArray("<r><a/><b/></r>") << 2 << 0;
        QTest::newRow("nested path") << QByteArray("<r><a><x/><x/><x/></a><b/><b/></r>") << 3 << 1;
        QTest::newRow("default namespace") << QByteArray("<r xmlns=\"urn:x\"><a/><b/><b/></r>") << 2 << 1;
    }

    void candidateStartsOnMostRepeatedPath()
    {
        QFETCH(QByteArray, xml);
        QFETCH(int, count);
        QFETCH(int, current);
        FFrame->OpenXmlFile(WriteFile(QStringLiteral("repeat.xml"), xml));
        QCOMPARE(FFrame->cbNodeXPath->count(), count);
        QCOMPARE(FFrame->cbNodeXPath->currentIndex(), current);
        QCOMPARE(FFrame->cbNodeXPath->currentText(), FFrame->cbNodeXPath->itemText(current));
        // These elements have no attributes or children: only the whole-node key is offered.
        QCOMPARE(Items(FFrame->cbNodeKeyXPath), QStringList{"v:node(.)"});
    }

    // Suggestions start below the root, so a root that holds only text yields none. That is still
    // an open file: the controls must be enabled so that the user can type an XPath.
    void emptyPathListStillOpens()
    {
        FFrame->OpenXmlFile(WriteFile(QStringLiteral("flat.xml"), "<root>text</root>"));
        QVERIFY(FFrame->HasEngine());
        QVERIFY(FileControlsEnabled(true));
        QCOMPARE(FFrame->cbNodeXPath->count(), 0);
        QCOMPARE(FFrame->cbNodeXPath->currentText(), QString());
        QCOMPARE(FFrame->cbNodeKeyXPath->count(), 0);
    }

    void keyListFollowsCandidateBox_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("completed case-insensitively") << "/CATALOG/C"
                                                      << "/catalog/cd" << QStringList{"v:node(.)", "@code"} << "@code";
        QTest::newRow("typed in full") << "/catalog/book/title"
                                       << "/catalog/book/title" << QStringList{"v:node(.)"} << "v:node(.)";
        QTest::newRow("selects nothing") << "/nothing"
                                         << "/nothing" << QStringList{} << "";
        QTest::newRow("invalid") << "/catalog/["
                                 << "/catalog/[" << QStringList{} << "";
    }

    void keyListFollowsCandidateBox()
    {
        QFETCH(QString, typed);
        QFETCH(QString, candidate);
        QFETCH(QStringList, keys);
        QFETCH(QString, chosen);
        OpenCatalog();
        FFrame->cbNodeKeyXPath->setEditText(QStringLiteral("typed by the user"));
        TypeCandidate(typed);
        QCOMPARE(FFrame->cbNodeXPath->currentText(), candidate);
        QCOMPARE(Items(FFrame->cbNodeKeyXPath), keys);
        QCOMPARE(FFrame->cbNodeKeyXPath->currentText(), chosen);
        QVERIFY(FPrompts->Calls.empty());
    }

    void keyListFollowsChoiceFromList()
    {
        OpenCatalog();
        FFrame->cbNodeXPath->setCurrentIndex(2);
        emit FFrame->cbNodeXPath->activated(2);
        QCOMPARE(Items(FFrame->cbNodeKeyXPath), QStringList({"v:node(.)", "@code"}));
        QCOMPARE(FFrame->cbNodeKeyXPath->currentText(), QStringLiteral("@code"));
    }

    // The box starts on the key that identifies the candidates, never on one most of them lack.
    void keyBoxStartsOnTheIdentifyingKey_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("attribute missing on most")
            << QByteArray("<r><g case='1' p='a'/><g p='b'/><g p='c'/><g p='d'/></r>") << "@p";
        QTest::newRow("attribute with few values, text differs")
            << QByteArray("<r><c lang='de'>A</c><c lang='de'>B</c><c lang='de'>C</c><c lang='fr'>D</c><c>E</c></r>")
            << "v:node(.)";
        QTest::newRow("child with unique values")
            << QByteArray("<r><e kind='x'><id>1</id><n>a</n></e><e kind='x'><id>2</id><n>a</n></e>"
                          "<e kind='y'><id>3</id><n>b</n></e></r>")
            << "id";
        QTest::newRow("nothing on most, no whole-node key")
            << QByteArray("<r xmlns:v='urn:own'><i a='1'/><i/><i/></r>") << "";
    }

    void keyBoxStartsOnTheIdentifyingKey()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, chosen);
        FFrame->OpenXmlFile(WriteFile(QStringLiteral("table.xml"), xml));
        QCOMPARE(FFrame->cbNodeKeyXPath->currentText(), chosen);
        QCOMPARE(FFrame->cbNodeKeyXPath->lineEdit()->placeholderText(),
                 QStringLiteral("empty: each candidate is keyed by its own text (\".\")"));
    }

    void showDuplicates_data()
    {
        QTest::addColumn<QString>("nodeXPath");
        QTest::addColumn<QString>("keyXPath");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("ignoreSpace");
        QTest::addColumn<int>("count");
        // The count covers every member of a group, the first included: two books with id "1" give
        // 2, not 1. Trimming adds " 1" and gives 3. The titles are all different, so the last row
        // gives 0.
        QTest::newRow("attribute key") << "/catalog/book"
                                       << "@id" << false << false << 2;
        QTest::newRow("trimmed key") << "/catalog/book"
                                     << "@id" << false << true << 3;
        QTest::newRow("case folded") << "/catalog/cd"
                                     << "@code" << false << false << 2;
        QTest::newRow("case sensitive") << "/catalog/cd"
                                        << "@code" << true << false << 0;
        QTest::newRow("none") << "/catalog/book"
                              << "title" << false << false << 0;
    }

    void showDuplicates()
    {
        QFETCH(QString, nodeXPath);
        QFETCH(QString, keyXPath);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, ignoreSpace);
        QFETCH(int, count);
        OpenCatalog();
        // Options ticked after opening apply to the next command.
        FFrame->cbCaseSensitive->setChecked(caseSensitive);
        FFrame->cbIgnoreSpace->setChecked(ignoreSpace);
        // click is used here and not setChecked, so that the box also sends the signal of a user's
        // click. Highlighting starts switched on, so one click turns it off.
        FFrame->cbHighlight->click();
        // The candidate must be set before the key, because a new candidate refills the key box
        // and would overwrite a key set earlier.
        FFrame->cbNodeXPath->setEditText(nodeXPath);
        FFrame->cbNodeKeyXPath->setEditText(keyXPath);
        // These start with values that the checks below would reject, so a modal answer that never
        // ran can't pass unnoticed.
        QDialog* shown = nullptr;
        QString title;
        bool highlighted = true;
        QString text;
        // Runs inside the click, while the window counts as open. The contents have to be copied
        // here because the report window drops its text when it closes.
        FPrompts->ModalAnswers.push_back([&](QDialog* dialog) {
            shown = dialog;
            title = FFrmResult->lbTitle->text();
            highlighted = FFrmResult->FrameEditor1->Highlighting();
            text = FFrmResult->FrameEditor1->Text();
            return int(QDialog::Rejected);
        });
        QTest::mouseClick(FFrame->btnShowDup, Qt::LeftButton);
        QCOMPARE(shown, FFrmResult.get());
        QCOMPARE(title, QString::number(count) + " duplicate nodes found.");
        QVERIFY(!highlighted);
        // No duplicates means an empty report; the window still opens to say so.
        QCOMPARE(text.isEmpty(), count == 0);
        const auto modals = FPrompts->CallsOf(QStringLiteral("Modal"));
        QCOMPARE(modals.size(), std::size_t(1));
        QCOMPARE(modals[0].Caption, QStringLiteral("Show duplicate nodes"));
        QCOMPARE(FPrompts->CallsOf(QStringLiteral("MessageBox")).size(), std::size_t(0));
    }

    void selectionErrorsCaptionedError_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::newRow("show") << false;
        QTest::newRow("remove") << true;
    }

    // The XPath breaks off after its bracket and can't be compiled. Both commands must report this
    // under "Error", not under the caption for failed loading, open no result window and keep the
    // file open.
    void selectionErrorsCaptionedError()
    {
        QFETCH(bool, remove);
        OpenCatalog();
        FFrame->cbNodeXPath->setEditText(QStringLiteral("/catalog/["));
        FPrompts->MessageAnswers.push_back(TMsgResult::Ok);
        QTest::mouseClick(remove ? FFrame->btnRemoveDup : FFrame->btnShowDup, Qt::LeftButton);
        const auto boxes = FPrompts->CallsOf(QStringLiteral("MessageBox"));
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].Caption, QStringLiteral("Error"));
        QCOMPARE(boxes[0].Icon, TMsgIcon::Error);
        QVERIFY(!boxes[0].Text.isEmpty());
        QCOMPARE(FPrompts->CallsOf(QStringLiteral("Modal")).size(), std::size_t(0));
        QVERIFY(FFrame->HasEngine());
    }

    // The count line follows the boxes a pause after the last change; a change before the count ends replaces it.
    void countFollowsTyping_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("count");
        QTest::newRow("one group") << "/catalog/book"
                                   << "@id"
                                   << "4 candidates, 1 duplicate group, 1 node would be removed.";
        QTest::newRow("no duplicates") << "/catalog/book"
                                       << "title"
                                       << "4 candidates, 0 duplicate groups, 0 nodes would be removed.";
        QTest::newRow("empty key") << "/catalog/cd"
                                   << ""
                                   << "2 candidates, 1 duplicate group, 1 node would be removed.  Key empty: each "
                                      "candidate is keyed by its own text (\".\").  Warning: 2 of 2 candidates have "
                                      "an empty key; they count as one key.";
        QTest::newRow("selects nothing") << "/nothing"
                                         << "@id"
                                         << "/nothing selects nothing.";
        QTest::newRow("invalid key") << "/catalog/book"
                                     << "@["
                                     << "The XPath cannot be evaluated: Show duplicates says why.";
    }

    void countFollowsTyping()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, key);
        QFETCH(QString, count);
        OpenCatalog();
        QTRY_COMPARE(FFrame->lbCount->text(), QStringLiteral("4 candidates, 0 duplicate groups, 0 nodes would be "
                                                             "removed.")); // the preselected title
        TypeCandidate(candidate);
        FFrame->cbNodeKeyXPath->setEditText(QStringLiteral("@id"));
        QTest::keyClick(FFrame->cbNodeKeyXPath->lineEdit(), Qt::Key_End);
        FFrame->cbNodeKeyXPath->setEditText(key);
        QTRY_COMPARE(FFrame->lbCount->text(), count);
        QTest::qWait(300); // and no older count comes after it
        QCOMPARE(FFrame->lbCount->text(), count);
        FFrame->CloseXml();
        QCOMPARE(FFrame->lbCount->text(), QString());
    }

    void countMarksAStoppedCount()
    {
        QCOMPARE(LiveCountText(TDuplicateCount{36685, 1200, 3, 1190}, TWalkStats{36685, 0}, false, {}),
                 QStringLiteral("In the first 1,200 of 36,685 candidates (counted so far): 3 duplicate "
                                "groups, 1,190 nodes would be removed."));
    }

    // A removal of more than half of the candidates is asked about with its numbers; Cancel shows nothing, and
    // "Don't ask again" holds for this file only. Half or fewer go without a question.
    void removingMoreThanHalfAsksFirst()
    {
        QByteArray xml = "<r>";
        for (int i = 0; i < 1001; ++i)
            xml += "<i>" + QByteArray(i < 2 ? "a" : "b") + "</i>";
        xml += "</r>";
        const QString path = WriteFile(QStringLiteral("most.xml"), xml);
        FFrame->OpenXmlFile(path);
        FFrame->cbNodeKeyXPath->setEditText(QStringLiteral("."));
        FPrompts->MessageAnswers.push_back(TMsgResult::Cancel);
        FPrompts->CheckAnswers.push_back(true); // ticked, but Cancel: asked again next time
        QTest::mouseClick(FFrame->btnRemoveDup, Qt::LeftButton);
        QCOMPARE(FPrompts->CallsOf(QStringLiteral("Modal")).size(), std::size_t(0));
        const auto asked = FPrompts->CallsOf(QStringLiteral("AskWithCheckBox"));
        QCOMPARE(asked.size(), std::size_t(1));
        QCOMPARE(asked[0].Caption, QStringLiteral("Remove duplicates"));
        QVERIFY2(asked[0].Text.startsWith(QStringLiteral("This removes 999 of 1,001 nodes (99.8 %)")),
                 qPrintable(asked[0].Text));
        QCOMPARE(asked[0].Options.Title, QStringLiteral("Don't ask again for this file"));

        FPrompts->MessageAnswers.push_back(TMsgResult::Ok);
        FPrompts->CheckAnswers.push_back(true);
        QTest::mouseClick(FFrame->btnRemoveDup, Qt::LeftButton);
        QTest::mouseClick(FFrame->btnRemoveDup, Qt::LeftButton); // not asked again
        QCOMPARE(FPrompts->CallsOf(QStringLiteral("AskWithCheckBox")).size(), std::size_t(2));
        QCOMPARE(FPrompts->CallsOf(QStringLiteral("Modal")).size(), std::size_t(2));

        OpenCatalog(); // another file: 2 of 4 books go, half, no question
        FFrame->cbNodeKeyXPath->setEditText(QStringLiteral("@id"));
        QTest::mouseClick(FFrame->btnRemoveDup, Qt::LeftButton);
        QCOMPARE(FPrompts->CallsOf(QStringLiteral("AskWithCheckBox")).size(), std::size_t(2));
        QCOMPARE(FPrompts->CallsOf(QStringLiteral("Modal")).size(), std::size_t(3));
    }

    // The removal reads the file again: changes on disk count, the open document and view stay as opened, and
    // the cleaned document is saved in the encoding it declares.
    void removeWorksOnTheFileOnDisk()
    {
        const QString path = OpenCatalog();
        FFrame->cbNodeKeyXPath->setEditText(QStringLiteral("@id")); // the changed file's new book repeats an id
        const QString shown = FFrame->edtSourceXML->text();
        QByteArray changed = Catalog;
        changed.replace("<cd code=\"x\"/>", "<book id=\"2\"><title>E</title></book>");
        WriteFile(QStringLiteral("catalog.xml"), changed);
        const QString savedPath = FDir.filePath(QStringLiteral("clean.xml"));
        FPrompts->FileAnswers.push_back({savedPath});
        QString title;
        QString text;
        const TDuplicateEngine* heldEngine = nullptr;
        FPrompts->ModalAnswers.push_back([&](QDialog*) {
            title = FFrmDupRemovedResult->lbTitle->text();
            text = FFrmDupRemovedResult->FrameEditor1->Text();
            heldEngine = FFrmDupRemovedResult->Engine();
            QTest::mouseClick(FFrmDupRemovedResult->FrameEditor1->btnSave, Qt::LeftButton);
            return int(QDialog::Rejected);
        });
        QTest::mouseClick(FFrame->btnRemoveDup, Qt::LeftButton);
        QCOMPARE(FPrompts->CallsOf(QStringLiteral("Modal"))[0].Caption, QStringLiteral("Remove duplicate nodes"));
        QCOMPARE(title, QStringLiteral("2 duplicate nodes removed."));
        QVERIFY(heldEngine != nullptr);
        QVERIFY(text.contains(QStringLiteral("Caf\u00E9")));
        QVERIFY(!text.contains(QStringLiteral("<title>D</title>")));
        QCOMPARE(FFrmDupRemovedResult->Engine(), nullptr);

        const QByteArray saved = ReadAll(savedPath);
        QVERIFY(saved.contains("Caf\xE9"));
        QVERIFY(!saved.contains("<title>D</title>"));
        QVERIFY(!saved.contains("<title>E</title>"));
        // The open document is untouched: Show duplicates still finds the groups of the opened content.
        QCOMPARE(FFrame->edtSourceXML->text(), shown);
        QCOMPARE(FFrame->FileName(), path);
        FPrompts->ModalAnswers.push_back([&](QDialog*) {
            title = FFrmResult->lbTitle->text();
            return int(QDialog::Rejected);
        });
        QTest::mouseClick(FFrame->btnShowDup, Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("2 duplicate nodes found."));
    }

    // A save over the open file opens it again: the view, Show and Remove all work on what is on disk, under
    // the same two XPaths. A save elsewhere changes nothing (removeWorksOnTheFileOnDisk).
    void saveOverTheOpenFileReloadsIt_data()
    {
        QTest::addColumn<bool>("fromReport");
        QTest::newRow("cleaned document") << false;
        QTest::newRow("duplicate report") << true;
    }

    void saveOverTheOpenFileReloadsIt()
    {
        QFETCH(bool, fromReport);
        const QString path = OpenCatalog();
        // These differ from the defaults /catalog/book and @id, so the checks after the reload can
        // tell kept XPaths from freshly suggested ones.
        FFrame->cbNodeXPath->setEditText(QStringLiteral("/catalog/cd"));
        FFrame->cbNodeKeyXPath->setEditText(QStringLiteral("@code"));
        // The save dialog is answered with the open file's own path, which is what makes the frame
        // load it again.
        FPrompts->FileAnswers.push_back({path});
        TFrameEditor* editor = fromReport ? FFrmResult->FrameEditor1 : FFrmDupRemovedResult->FrameEditor1;
        FPrompts->ModalAnswers.push_back([&](QDialog*) {
            QTest::mouseClick(editor->btnSave, Qt::LeftButton);
            return int(QDialog::Rejected);
        });
        QTest::mouseClick(fromReport ? FFrame->btnShowDup : FFrame->btnRemoveDup, Qt::LeftButton);

        TDuplicateEngine onDisk;
        // The reference is read only after the click has returned, so it sees the saved content.
        // In the report row this also requires that the report is a document that loads.
        QVERIFY(onDisk.LoadFile(path.toStdString()));
        // The file keeps the line ends it was saved with; the view shows lines.
        QString onDiskText =
            QString::fromStdString(onDisk.GetXmlText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (onDiskText.endsWith(QLatin1Char('\n')))
            onDiskText.chop(1); // the view's last line has no line end
        QCOMPARE(FFrame->edtSourceXML->text(), onDiskText);
        QCOMPARE(FFrame->FileName(), path);
        QCOMPARE(FFrame->cbNodeXPath->currentText(), QStringLiteral("/catalog/cd"));
        QCOMPARE(FFrame->cbNodeKeyXPath->currentText(), QStringLiteral("@code"));
        std::string report;
        int expected = 0;
        // The expected count is worked out from the saved file itself, because a saved report has
        // other content than the cleaned document. The frame's option boxes are left unticked to
        // go with this engine's default options.
        onDisk.CollectDuplicates("/catalog/cd", "@code", report, expected);
        QString title;
        FPrompts->ModalAnswers.push_back([&](QDialog*) {
            title = FFrmResult->lbTitle->text();
            return int(QDialog::Rejected);
        });
        QTest::mouseClick(FFrame->btnShowDup, Qt::LeftButton);
        QCOMPARE(title, QString::number(expected) + " duplicate nodes found.");
        if (!fromReport)
            QCOMPARE(expected, 0); // the cleaned document has no duplicates left
        QVERIFY(FPrompts->CallsOf(QStringLiteral("MessageBox")).empty());
    }

    // Opening, showing and removing run in the background; a Cancel there leaves everything as before the command.
    void cancelLeavesEverythingAsItWas_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("Open") << "open";
        QTest::newRow("Show duplicates") << "show";
        QTest::newRow("Remove duplicates") << "remove";
    }

    void cancelLeavesEverythingAsItWas()
    {
        QFETCH(QString, command);
        const QString path = OpenCatalog();
        FFrame->cbNodeXPath->setEditText(QStringLiteral("/catalog/cd"));
        FFrame->cbNodeKeyXPath->setEditText(QStringLiteral("@code")); // no suggestion starts the box on it
        const QString shown = FFrame->edtSourceXML->text();
        const QString other = WriteFile(QStringLiteral("other.xml"), "<r><x a=\"1\"/></r>");
        FPrompts->BackgroundCancels.push_back(true);
        if (command == "open")
            FFrame->OpenXmlFile(other);
        else
            QTest::mouseClick(command == "show" ? FFrame->btnShowDup : FFrame->btnRemoveDup, Qt::LeftButton);
        QCOMPARE(FPrompts->BackgroundTexts.size(), 2); // the first opening, then the cancelled command
        QCOMPARE(FFrame->FileName(), path);
        QCOMPARE(FFrame->edtSourceXML->text(), shown);
        QCOMPARE(FFrame->cbNodeXPath->currentText(), QStringLiteral("/catalog/cd"));
        QCOMPARE(FFrame->cbNodeKeyXPath->currentText(), QStringLiteral("@code"));
        QVERIFY(FPrompts->Calls.empty()); // no result window, no message
        QVERIFY(FFrame->HasEngine());
        if (command == "open") { // the cancelled reading stopped where it first looked, before reading anything
            QVERIFY(!FPrompts->Meters.empty() && FPrompts->Meters.back());
            QVERIFY(FPrompts->Meters.back()->Total > 0);
            QCOMPARE(FPrompts->Meters.back()->Done.load(), 0LL);
        }
    }

    // Removal loads from the path again and so fails, although the document is still held in
    // memory. The message is the engine's LastError as it stands, while a failed open passes it
    // through FormatLoadError. The view keeps the opened text.
    void removeAfterFileDeleted()
    {
        const QString path = OpenCatalog();
        QVERIFY(QFile::remove(path));
        TDuplicateEngine reference;
        QVERIFY(!reference.LoadFile(path.toStdString()));
        FPrompts->MessageAnswers.push_back(TMsgResult::Ok);
        QTest::mouseClick(FFrame->btnRemoveDup, Qt::LeftButton);
        const auto boxes = FPrompts->CallsOf(QStringLiteral("MessageBox"));
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].Caption, QStringLiteral("Loading XML document failed"));
        QCOMPARE(boxes[0].Text, QString::fromStdString(reference.LastError));
        QCOMPARE(FPrompts->CallsOf(QStringLiteral("Modal")).size(), std::size_t(0));
        QVERIFY(FFrame->edtSourceXML->text().contains(QStringLiteral("<catalog>")));
    }

    // Close empties everything that belongs to the file but leaves the three option boxes as set.
    // The view must also stay without a lexer, in step with the unticked highlight box.
    void closeKeepsOptions()
    {
        OpenCatalog();
        FFrame->cbCaseSensitive->setChecked(true);
        FFrame->cbIgnoreSpace->setChecked(true);
        FFrame->cbHighlight->click();
        QVERIFY(FFrame->edtSourceXML->lexer() == nullptr);
        QTest::mouseClick(FFrame->btnCloseXML, Qt::LeftButton);
        VerifyNoFile();
        QVERIFY(FFrame->cbCaseSensitive->isChecked());
        QVERIFY(FFrame->cbIgnoreSpace->isChecked());
        QVERIFY(!FFrame->cbHighlight->isChecked());
        QVERIFY(FFrame->edtSourceXML->lexer() == nullptr);
    }
};

// The test class is declared in this source file, so the generated meta-object code has to be
// included below; without it the slots could not be found and the program would not link.
QTEST_MAIN(TTestOneRemoverFrame)
#include "tst_OneRemoverFrame.moc"
