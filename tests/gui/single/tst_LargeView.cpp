// The large-document view and the first tab's large path: the line index, decoding of the declared encoding,
// Find and Go to line, the size threshold, and Remove duplicates / Show duplicates / Save through result files,
// with Cancel.
#include "DupRemovedForm.h"
#include "EditorFrameUnit.h"
#include "LargeText.h"
#include "LargeView.h"
#include "OneRemoverFrame.h"
#include "RemoverUnit.h"
#include "ResultForm.h"
#include "single/OneRemoverFixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <Qsci/qsciscintilla.h>

#include <memory>

namespace {

// Lines "<item n="0"/>" ... with LF breaks; the last one without a break when open is set.
QByteArray NumberedLines(int count, bool openEnd)
{
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        text += "<item n=\"" + QByteArray::number(i) + "\"/>";
        if (i + 1 < count || !openEnd)
            text += '\n';
    }
    return text;
}

QByteArray Utf16(const QString& text, bool bigEndian, bool bom)
{
    QByteArray bytes = bom ? (bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE")) : QByteArray();
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? QByteArray{&high, 1} + QByteArray{&low, 1} : QByteArray{&low, 1} + QByteArray{&high, 1};
    }
    return bytes;
}

const QByteArray Catalog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<catalog>\n"
                           "  <item id=\"a\"><name>A</name></item>\n"
                           "  <item id=\"b\"><name>B</name></item>\n"
                           "  <item id=\"a\"><name>A again</name></item>\n"
                           "  <other/>\n"
                           "</catalog>\n";
const QByteArray Cleaned = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<catalog>\n"
                           "  <item id=\"a\"><name>A</name></item>\n"
                           "  <item id=\"b\"><name>B</name></item>\n"
                           "  <other/>\n"
                           "</catalog>\n";

} // namespace

class TTestLargeView : public TOneRemoverFixture
{
    Q_OBJECT

    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = FDir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("cannot write the fixture %s", qPrintable(path));
        return path;
    }

    static TLargeHit FindNow(TLargeText& text, const QString& needle, TLargeHit after)
    {
        TLargeHit hit;
        text.StartFind(needle, after, [&hit](TLargeHit found) { hit = found; });
        text.WaitFind();
        return hit;
    }

    QStringList LeftResultFiles() const
    {
        return QDir(FDir.path()).entryList({QStringLiteral(".vandrel-result-*")}, QDir::Files | QDir::Hidden);
    }

private slots:
    void init()
    {
        OpenFrame();
        FFrame->SetLargeThreshold(64); // every fixture here is large
    }

    void cleanup() { CloseFrame(); }

    // Lines across indexed starts, the last line with and without a break, an empty file.
    void Index_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("openEnd");
        QTest::newRow("1000 lines, closed") << 1000 << false;
        QTest::newRow("1000 lines, open end") << 1000 << true;
        QTest::newRow("exactly one step") << static_cast<int>(TLargeText::IndexStep) << false;
        QTest::newRow("one line") << 1 << true;
        QTest::newRow("empty") << 0 << false;
    }
    void Index()
    {
        QFETCH(int, count);
        QFETCH(bool, openEnd);
        TLargeText text(WriteFile(QStringLiteral("lines.xml"), NumberedLines(count, openEnd)));
        text.WaitIndexed();
        QCOMPARE(text.LineCount(), int64_t{count});
        for (const int first : {0, 255, 256, 257, 600, count - 2}) {
            if (first < 0 || first >= count)
                continue;
            const QStringList lines = text.Lines(first, 2);
            QCOMPARE(lines.value(0), QStringLiteral("<item n=\"%1\"/>").arg(first));
            QCOMPARE(lines.size(), std::min(2, count - first));
        }
        QVERIFY(text.Lines(count, 5).isEmpty());
    }

    // A line longer than the cap is shown cut; the lines after it are found from the index, not by reading it.
    void LongLines()
    {
        const QByteArray longLine(3 * TLargeText::LineCap, 'x');
        TLargeText text(WriteFile(QStringLiteral("long.xml"), "<a>\n" + longLine + "\n<b/>\n" + longLine));
        text.WaitIndexed();
        QCOMPARE(text.LineCount(), int64_t{4});
        const QStringList lines = text.Lines(0, 4);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[1].size(), TLargeText::LineCap);
        QCOMPARE(lines[2], QStringLiteral("<b/>"));
        QCOMPARE(lines[3].size(), TLargeText::LineCap);
        QCOMPARE(text.Lines(2, 1), QStringList{QStringLiteral("<b/>")});
    }

    // The declared encoding is what the lines are decoded from; a byte order mark is skipped.
    void Decoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding");
        const QString text =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<a>caf\u00E9 \u20AC</a>\r\n");
        QTest::newRow("UTF-16LE with BOM") << Utf16(text, false, true) << QStringLiteral("UTF-16LE");
        QTest::newRow("UTF-16BE with BOM") << Utf16(text, true, true) << QStringLiteral("UTF-16BE");
        QTest::newRow("UTF-16LE without BOM") << Utf16(text, false, false) << QStringLiteral("UTF-16LE");
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << QStringLiteral("UTF-8");
    }
    void Decoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoding);
        TLargeText text(WriteFile(QStringLiteral("encoded.xml"), bytes));
        text.WaitIndexed();
        QCOMPARE(QString::fromStdString(text.Encoding().Name), encoding);
        QCOMPARE(text.LineCount(), int64_t{2});
        const QStringList lines = text.Lines(0, 2);
        QVERIFY(lines.value(0).startsWith(QStringLiteral("<?xml"))); // no BOM, no CR
        QCOMPARE(lines.value(1), QStringLiteral("<a>caf\u00E9 \u20AC</a>"));
    }

    void LegacyEncoding()
    {
        const QByteArray bytes = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>caf\xE9</a>\n<b>\xFC</b>\n";
        TLargeText text(WriteFile(QStringLiteral("latin1.xml"), bytes));
        text.WaitIndexed();
        QCOMPARE(text.Lines(1, 2), QStringList({QStringLiteral("<a>caf\u00E9</a>"), QStringLiteral("<b>\u00FC</b>")}));
        QCOMPARE(FindNow(text, QStringLiteral("\u00DC"), {}).Line, int64_t{2}); // found case-insensitively, decoded
    }

    // The first hit after `after`, wrapping once round the end; none when the text is nowhere.
    void Find()
    {
        TLargeText text(WriteFile(QStringLiteral("find.xml"), NumberedLines(2000, false)));
        text.WaitIndexed();
        const TLargeHit hit = FindNow(text, QStringLiteral("N=\"1500\""), {});
        QCOMPARE(hit.Line, int64_t{1500});
        QCOMPARE(hit.Column, 6);
        QCOMPARE(FindNow(text, QStringLiteral("n=\"7\""), {1500, -1}).Line, int64_t{7}); // wrapped
        QCOMPARE(FindNow(text, QStringLiteral("n=\"1999\""), {10, 0}).Line, int64_t{1999});
        QVERIFY(!FindNow(text, QStringLiteral("absent"), {}).Found());
        // Further hits on the hit's own line, then round the end to the first hit on it again.
        QCOMPARE(FindNow(text, QStringLiteral("\""), {3, -1}).Column, 8);
        const TLargeHit second = FindNow(text, QStringLiteral("\""), {3, 8});
        QCOMPARE(second.Line, int64_t{3});
        QCOMPARE(second.Column, 10);
        const TLargeHit only = FindNow(text, QStringLiteral("N=\"1500\""), hit);
        QCOMPARE(only.Line, hit.Line);
        QCOMPARE(only.Column, hit.Column);
        const QString wide =
            WriteFile(QStringLiteral("wide.xml"), Utf16(QString::fromUtf8(NumberedLines(600, false)), false, true));
        TLargeText utf16(wide);
        utf16.WaitIndexed();
        QCOMPARE(FindNow(utf16, QStringLiteral("n=\"333\""), {}).Line, int64_t{333});
    }

    // A file shortened while shown gives shorter readings and says it changed, never a fault.
    void FileShrinks()
    {
        const QString path = WriteFile(QStringLiteral("shrinks.xml"), NumberedLines(3000, false));
        TLargeText text(path);
        text.WaitIndexed();
        QVERIFY(!text.ChangedOnDisk());
        QVERIFY(QFile::resize(path, 100));
        QVERIFY(text.ChangedOnDisk());
        QVERIFY(text.Lines(2000, 40).isEmpty());
        QVERIFY(!FindNow(text, QStringLiteral("n=\"2500\""), {}).Found());
    }

    // Ctrl+G and Find through the view's own bar.
    void GoToLineAndFindBar()
    {
        TLargeView view;
        view.resize(600, 400);
        QVERIFY(view.OpenFile(WriteFile(QStringLiteral("view.xml"), NumberedLines(5000, false)), QStringLiteral("x")));
        view.Text()->WaitIndexed();
        view.Poll();
        view.GoToClick();
        view.edLargeFind->setText(QStringLiteral("4000"));
        view.edLargeFindReturn();
        QCOMPARE(view.CurrentHit().Line, int64_t{3999});
        QVERIFY(view.TopLine() <= 3999 && view.TopLine() + 50 > 3999);
        view.FindClick();
        view.edLargeFind->setText(QStringLiteral("n=\"4200\""));
        view.edLargeFindReturn();
        view.Text()->WaitFind();
        view.Poll();
        QCOMPARE(view.CurrentHit().Line, int64_t{4200});
        const QLocale locale;
        QVERIFY(view.lbLargeStatus->text().contains(QStringLiteral("Found \"n=\"4200\"\" on line ") +
                                                    locale.toString(4201)));
        QVERIFY(view.lbLargeStatus->text().contains(locale.toString(5000) + QStringLiteral(" lines")));
    }

    // At and over the threshold the large view shows the file and the boxes come from its reading; under it the
    // editor does as before.
    void Threshold()
    {
        const QString path = WriteFile(QStringLiteral("catalog.xml"), Catalog);
        FFrame->SetLargeThreshold(Catalog.size() + 1);
        FFrame->OpenXmlFile(path);
        QVERIFY(FFrame->HasEngine());
        QVERIFY(!FFrame->IsLarge());
        FFrame->SetLargeThreshold(Catalog.size());
        FFrame->OpenXmlFile(path);
        QVERIFY(!FFrame->HasEngine());
        QVERIFY(FFrame->IsLarge());
        QVERIFY(FFrame->LargeView1->isVisibleTo(FFrame.get()));
        QVERIFY(!FFrame->edtSourceXML->isVisibleTo(FFrame.get()));
        QVERIFY(FFrame->LargeView1->lbLargeStatus->text().startsWith(QStringLiteral("Large document")));
        // Counted in a reading of the file (the whole of this one); nothing holds it to review.
        QTRY_VERIFY(FFrame->lbCount->text().startsWith(QStringLiteral("3 candidates, ")));
        QVERIFY(!FFrame->btnReview->isEnabled());
        QCOMPARE(FFrame->cbNodeXPath->currentText(), QStringLiteral("/catalog/item"));
        QStringList keys;
        for (int i = 0; i < FFrame->cbNodeKeyXPath->count(); ++i)
            keys << FFrame->cbNodeKeyXPath->itemText(i);
        QCOMPARE(keys, QStringList({QStringLiteral("v:node(.)"), QStringLiteral("@id"), QStringLiteral("name")}));
        FFrame->CloseXml();
        QVERIFY(!FFrame->IsLarge());
        QVERIFY(FFrame->edtSourceXML->isVisibleTo(FFrame.get()));
    }

    // The count while typing reads the first part of a larger file and says so; XPaths a reading cannot follow
    // are not counted, with the reason.
    void CountsTheFirstPart()
    {
        QByteArray large = "<catalog>\n";
        for (int i = 0; large.size() < 17 << 20; ++i)
            large += "  <item id=\"" + QByteArray::number(i % 1000) + "\"><name>some text to fill</name></item>\n";
        large += "</catalog>\n";
        const QString path = WriteFile(QStringLiteral("large.xml"), large);
        FFrame->SetLargeThreshold(1 << 20);
        FFrame->OpenXmlFile(path);
        QVERIFY(FFrame->IsLarge());
        FFrame->cbNodeKeyXPath->setEditText(QStringLiteral("@id"));
        QTRY_VERIFY(FFrame->lbCount->text().startsWith(
            QStringLiteral("In the first %1 of the file: ").arg(QLocale().toString(16.0, 'f', 1) + " MB")));
        QVERIFY(FFrame->lbCount->text().contains(QStringLiteral(" 1,000 duplicate groups")));
        FFrame->cbNodeXPath->setEditText(QStringLiteral("/catalog/item[1]"));
        QTRY_VERIFY(FFrame->lbCount->text().startsWith(QStringLiteral("Not counted while typing: these XPaths need")));
    }

    // Remove duplicates streams into a result file shown in the large view; Save copies it; the result file goes
    // with the window. A Cancel leaves no result and no file.
    void RemoveSaveAndCancel()
    {
        const QString path = WriteFile(QStringLiteral("catalog.xml"), Catalog);
        FFrame->OpenXmlFile(path);
        FFrame->cbNodeKeyXPath->setEditText(QStringLiteral("@id"));
        const QString saved = FDir.filePath(QStringLiteral("saved.xml"));
        FPrompts->FileAnswers.push_back({saved});
        QString shownTitle;
        QByteArray shownFile;
        FPrompts->ModalAnswers.push_back([&](QDialog* dialog) {
            auto* window = qobject_cast<TFrmDupRemovedResult*>(dialog);
            shownTitle = window->lbTitle->text();
            const TLargeView* view = window->FrameEditor1->LargeView1;
            shownFile = ReadAll(view->Text()->Path());
            window->FrameEditor1->btnSave->click();
            return QDialog::Rejected;
        });
        FFrame->btnRemoveDup->click();
        QCOMPARE(shownTitle, QStringLiteral("1 duplicate nodes removed."));
        QCOMPARE(shownFile, Cleaned);
        QCOMPARE(ReadAll(saved), Cleaned);
        QCOMPARE(ReadAll(path), Catalog);
        QVERIFY(LeftResultFiles().isEmpty());
        QVERIFY(!FFrmDupRemovedResult->FrameEditor1->ShowsLargeFile());

        const qsizetype calls = FPrompts->Calls.size();
        FPrompts->BackgroundCancels.push_back(true);
        FFrame->btnRemoveDup->click();
        QCOMPARE(FPrompts->Calls.size(), calls); // no window, no message
        QVERIFY(LeftResultFiles().isEmpty());
    }

    // Show duplicates writes the tree's report while reading, asks nothing, and shows it in the large view of the
    // report window; the file goes with the window. A Cancel leaves no window, no message and no file.
    void ShowStreamsTheTreesReport()
    {
        const QString path = WriteFile(QStringLiteral("catalog.xml"), Catalog);
        TDuplicateEngine tree;
        QVERIFY(tree.LoadFile(path.toStdString()));
        std::string expected;
        int count = 0;
        tree.CollectDuplicates("/catalog/item", "@id", expected, count);
        FFrame->OpenXmlFile(path);
        FFrame->cbNodeKeyXPath->setEditText(QStringLiteral("@id"));
        const qsizetype calls = FPrompts->Calls.size();
        QString caption;
        QString shownTitle;
        QByteArray shownFile;
        FPrompts->ModalAnswers.push_back([&](QDialog* dialog) {
            auto* window = qobject_cast<TFrmResult*>(dialog);
            caption = window->windowTitle();
            shownTitle = window->lbTitle->text();
            shownFile = ReadAll(window->FrameEditor1->LargeView1->Text()->Path());
            return QDialog::Rejected;
        });
        FFrame->btnShowDup->click();
        QCOMPARE(FPrompts->Calls.size(), calls + 1); // the window only: no question first
        QCOMPARE(caption, QStringLiteral("Show duplicate nodes"));
        QCOMPARE(shownTitle, QStringLiteral("2 duplicate nodes found."));
        QCOMPARE(shownFile, QByteArray::fromStdString(expected));
        QVERIFY(LeftResultFiles().isEmpty());

        FPrompts->BackgroundCancels.push_back(true);
        FFrame->btnShowDup->click();
        QCOMPARE(FPrompts->Calls.size(), calls + 1);
        QVERIFY(LeftResultFiles().isEmpty());
    }

    // A document that fails late says where, and leaves no result behind.
    void RemoveOfAMalformedDocument()
    {
        QByteArray broken = Catalog;
        broken.replace("<other/>", "<other>\xFF</other>");
        FFrame->OpenXmlFile(WriteFile(QStringLiteral("broken.xml"), broken));
        FFrame->cbNodeKeyXPath->setEditText(QStringLiteral("@id"));
        FPrompts->MessageAnswers.push_back(TMsgResult::Ok);
        FFrame->btnRemoveDup->click();
        QCOMPARE(FPrompts->Calls.back().Caption, QStringLiteral("Loading XML document failed"));
        QVERIFY2(FPrompts->Calls.back().Text.contains(QStringLiteral("Line: 6")),
                 qPrintable(FPrompts->Calls.back().Text));
        QVERIFY(LeftResultFiles().isEmpty());
    }

    // Expressions that need the tree are said before anything starts, with the memory; Cancel there runs nothing.
    void TreeNeedsConsent()
    {
        FFrame->OpenXmlFile(WriteFile(QStringLiteral("catalog.xml"), Catalog));
        FFrame->cbNodeXPath->setEditText(QStringLiteral("//item[name]"));
        FFrame->cbNodeKeyXPath->setEditText(QStringLiteral("@id"));
        FPrompts->MessageAnswers.push_back(TMsgResult::Cancel);
        FFrame->btnRemoveDup->click();
        QCOMPARE(FPrompts->Calls.back().Caption, QStringLiteral("Large document"));
        QVERIFY(FPrompts->Calls.back().Text.startsWith(QStringLiteral("Remove duplicates needs the whole document")));
        QVERIFY(FPrompts->BackgroundTexts.size() == 1); // the opening's only

        FPrompts->MessageAnswers.push_back(TMsgResult::Ok);
        QString shownTitle;
        FPrompts->ModalAnswers.push_back([&](QDialog* dialog) {
            shownTitle = qobject_cast<TFrmResult*>(dialog)->lbTitle->text();
            return QDialog::Rejected;
        });
        FFrame->btnShowDup->click();
        QCOMPARE(shownTitle, QStringLiteral("2 duplicate nodes found."));
        QVERIFY(LeftResultFiles().isEmpty());
    }
};

QTEST_MAIN(TTestLargeView)
#include "tst_LargeView.moc"
