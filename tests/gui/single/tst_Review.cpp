// The first tab's review driven through its widgets and the scripted prompts: the groups' table, the marks in the
// source view, the check boxes and choices that decide what Remove duplicates removes.
#include "DiffForm.h"
#include "DupRemovedForm.h"
#include "EditorFrameUnit.h"
#include "LineDiff.h"
#include "OneRemoverFrame.h"
#include "ResultForm.h"
#include "ReviewPanel.h"
#include "ViewFinder.h"
#include "single/OneRemoverFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <Qsci/qsciscintilla.h>

#include <memory>

namespace {

// Lines 3 and 6 share the id 1, lines 4 and 7 the id 2.
const QByteArray Catalog = "<?xml version=\"1.0\"?>\n"
                           "<catalog>\n"
                           "  <book id=\"1\"><title>A</title></book>\n"
                           "  <book id=\"2\"><title>B</title></book>\n"
                           "  <book id=\"3\"><title>C</title></book>\n"
                           "  <book id=\"1\"><title>D</title></book>\n"
                           "  <book id=\"2\"><title>E</title></book>\n"
                           "</catalog>\n";

QString Cell(const QAbstractItemModel& model, int row, int column, const QModelIndex& parent = {})
{
    return model.data(model.index(row, column, parent)).toString();
}

} // namespace

class TTestReview : public TOneRemoverFixture
{
    Q_OBJECT

    TReviewModel& Model() { return *FFrame->pnlReview->Model; }

    void OpenAndReview(const QByteArray& xml = Catalog, const QString& nodeXPath = QStringLiteral("/catalog/book"),
                       const QString& keyXPath = QStringLiteral("@id"))
    {
        const QString path = FDir.filePath(QStringLiteral("catalog.xml"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(xml);
        file.close();
        FFrame->OpenXmlFile(path);
        FFrame->cbNodeXPath->setEditText(nodeXPath);
        FFrame->cbNodeKeyXPath->setEditText(keyXPath);
        QTest::mouseClick(FFrame->btnReview, Qt::LeftButton);
        QVERIFY(FFrame->pnlReview->isVisible());
    }

    // Remove duplicates with the review as it stands: the result window's title and text.
    std::pair<QString, QString> Remove()
    {
        std::pair<QString, QString> shown;
        FPrompts->ModalAnswers.push_back([&](QDialog*) {
            shown = {FFrmDupRemovedResult->lbTitle->text(),
                     FFrmDupRemovedResult->FrameEditor1->Text().replace(QStringLiteral("\r\n"), QStringLiteral("\n"))};
            return int(QDialog::Rejected);
        });
        QTest::mouseClick(FFrame->btnRemoveDup, Qt::LeftButton);
        return shown;
    }

private slots:
    void init()
    {
        QVERIFY(FDir.isValid());
        OpenFrame();
        FFrame->show();
    }

    void cleanup() { CloseFrame(); }

    // One row per group with the lines as the view numbers them; the nodes as child rows, checked when they go.
    void tableShowsTheGroups()
    {
        OpenAndReview();
        QCOMPARE(Model().rowCount(), 2);
        QCOMPARE(Cell(Model(), 0, TReviewModel::ColKey), QStringLiteral("1"));
        QCOMPARE(Cell(Model(), 0, TReviewModel::ColCount), QStringLiteral("2"));
        QCOMPARE(Cell(Model(), 0, TReviewModel::ColKept), QStringLiteral("3"));
        QCOMPARE(Cell(Model(), 0, TReviewModel::ColRemoved), QStringLiteral("6"));
        QCOMPARE(Cell(Model(), 1, TReviewModel::ColKept), QStringLiteral("4"));
        const QModelIndex group = Model().index(0, 0);
        QCOMPARE(Model().rowCount(group), 2);
        QCOMPARE(Model().data(Model().index(0, 0, group), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(Model().data(Model().index(1, 0, group), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(FFrame->pnlReview->lbReviewCount->text(),
                 QStringLiteral("2 of 5 nodes checked to go. Remove duplicates removes exactly these."));

        FFrame->pnlReview->edtGroupFilter->setText(QStringLiteral("2"));
        QCOMPARE(Model().rowCount(), 1);
        QCOMPARE(Cell(Model(), 0, TReviewModel::ColKept), QStringLiteral("4"));
        FFrame->pnlReview->edtGroupFilter->clear();
        Model().sort(TReviewModel::ColKept, Qt::DescendingOrder);
        QCOMPARE(Cell(Model(), 0, TReviewModel::ColKept), QStringLiteral("4"));

        // A change of the boxes closes the review: its groups are those of the old expressions.
        FFrame->cbNodeKeyXPath->setEditText(QStringLiteral("title"));
        QVERIFY(FFrame->pnlReview->isHidden());
        QVERIFY(!Model().HasGroups());
    }

    // At the program's first window size the pane gets room for every column: each number's column shows its whole
    // title, the key some characters, and nothing needs the horizontal scroll bar.
    void paneFitsTheFirstWindowSize()
    {
        FFrame->resize(590, 420);
        OpenAndReview();
        QTreeView& table = *FFrame->pnlReview->tvGroups;
        QTRY_VERIFY(table.viewport()->width() > 0);
        const QHeaderView& header = *table.header();
        int sum = 0;
        for (int column = 0; column < TReviewModel::ColumnCount; ++column) {
            const QString title = Model().headerData(column, Qt::Horizontal).toString();
            QVERIFY2(header.sectionSize(column) >= header.fontMetrics().horizontalAdvance(title), qPrintable(title));
            sum += header.sectionSize(column);
        }
        QVERIFY(header.sectionSize(TReviewModel::ColKey) >=
                table.indentation() + 20 + 6 * table.fontMetrics().averageCharWidth());
        QVERIFY(sum <= table.viewport()->width());
        QVERIFY(FFrame->edtSourceXML->width() >= 150); // the text view stays in sight
    }

    // A whole-node key shows as the XML it stands for, its full text in the tooltip; the filter finds either.
    void wholeNodeKeyShowsAsXml()
    {
        OpenAndReview("<r xmlns='urn:x'><i a='1'><n>x</n></i><i a='1'><n>x</n></i><i a='2'/></r>",
                      QStringLiteral("/_:r/_:i"), QStringLiteral("v:node(.)"));
        QCOMPARE(Model().rowCount(), 1);
        QCOMPARE(Cell(Model(), 0, TReviewModel::ColKey), QStringLiteral("<i a=\"1\"><n>x</n></i>"));
        const QString tooltip = Model().data(Model().index(0, TReviewModel::ColKey), Qt::ToolTipRole).toString();
        QVERIFY2(tooltip.startsWith(QStringLiteral("({urn:x}i@{}a\"1\"({urn:x}n\"x\"))\n")), qPrintable(tooltip));
        for (const auto& [filter, rows] : {std::pair{"N>X", 1}, {"{urn:x}", 1}, {"<i a=\"2\"", 0}}) {
            FFrame->pnlReview->edtGroupFilter->setText(QString::fromUtf8(filter));
            QCOMPARE(Model().rowCount(), rows);
        }
    }

    // F8 and Shift+F8 move through the groups; the selected one's nodes are selected and marked in the view.
    void nextGroupMarksItsNodes()
    {
        OpenAndReview();
        QsciScintilla* view = FFrame->edtSourceXML;
        FFrame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FFrame.get()));
        // The review starts on the first group.
        const TDuplicateGroup* group = Model().GroupOf(FFrame->pnlReview->tvGroups->currentIndex());
        QVERIFY(group != nullptr);
        QCOMPARE(group->Key, std::string("1"));
        QVERIFY(view->markersAtLine(2) != 0); // line 3 stays
        QVERIFY(view->markersAtLine(5) != 0); // line 6 goes
        QCOMPARE(view->markersAtLine(3), 0u); // another group's
        QVERIFY(view->markersAtLine(2) != view->markersAtLine(5));
        QCOMPARE(view->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONS), 2L);
        // The caret is in the node that stays, where the view is, not in the last node selected.
        QCOMPARE(
            view->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION,
                                static_cast<unsigned long>(view->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS))),
            2L);
        QTest::keyClick(FFrame->pnlReview->tvGroups, Qt::Key_F8);
        QVERIFY(view->markersAtLine(3) != 0);
        QCOMPARE(view->markersAtLine(2), 0u);
        QTest::keyClick(FFrame->pnlReview->tvGroups, Qt::Key_F8, Qt::ShiftModifier);
        QVERIFY(view->markersAtLine(2) != 0);
        QTest::keyClick(FFrame->pnlReview->tvGroups, Qt::Key_F8, Qt::ShiftModifier); // wraps to the last
        QVERIFY(view->markersAtLine(6) != 0);
        // A double-click on a node's row puts the caret on it.
        const QModelIndex gone = Model().index(1, 0, Model().index(0, 0));
        FFrame->pnlReview->tvGroups->setCurrentIndex(gone);
        emit FFrame->pnlReview->tvGroups->doubleClicked(gone);
        int line = 0;
        int index = 0;
        view->getCursorPosition(&line, &index);
        QCOMPARE(line, 5);
        QCOMPARE(index, 2);
        FFrame->pnlReview->btnCloseReview->click();
        QCOMPARE(view->markersAtLine(2), 0u);
    }

    // Remove duplicates removes exactly the checked nodes: the count and the bytes follow the check boxes.
    void checkBoxesDecideWhatGoes()
    {
        OpenAndReview();
        const QModelIndex group = Model().index(0, 0);
        QVERIFY(Model().setData(Model().index(1, 0, group), Qt::Unchecked, Qt::CheckStateRole)); // line 6 stays
        QVERIFY(Model().setData(Model().index(1, 0), Qt::Unchecked, Qt::CheckStateRole));        // group "2" left out
        auto [title, text] = Remove();
        QCOMPARE(title, QStringLiteral("0 duplicate nodes removed."));
        QCOMPARE(text.toUtf8() + "\n", Catalog);

        QVERIFY(Model().setData(Model().index(0, 0, group), Qt::Checked, Qt::CheckStateRole)); // line 3 goes
        QVERIFY(Model().setData(Model().index(1, 0, group), Qt::Checked, Qt::CheckStateRole)); // and line 6
        std::tie(title, text) = Remove();
        QCOMPARE(title, QStringLiteral("2 duplicate nodes removed."));
        QByteArray expected = Catalog;
        expected.replace("  <book id=\"1\"><title>A</title></book>\n", "");
        expected.replace("  <book id=\"1\"><title>D</title></book>\n", "");
        QCOMPARE(text.toUtf8() + "\n", expected);
    }

    // Keep this one instead, and keep last for all, as the CLI's --keep last does.
    void keepThisOneAndKeepLast()
    {
        OpenAndReview();
        const QModelIndex group = Model().index(0, 0);
        FFrame->pnlReview->tvGroups->setCurrentIndex(Model().index(1, 0, group));
        FFrame->pnlReview->btnKeepThis->click();
        QCOMPARE(Cell(Model(), 1, TReviewModel::ColCount, group), QStringLiteral("stays"));
        QCOMPARE(Cell(Model(), 0, TReviewModel::ColCount, group), QStringLiteral("goes"));
        QCOMPARE(Cell(Model(), 0, TReviewModel::ColKept), QStringLiteral("6"));
        Model().setData(Model().index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
        auto [title, text] = Remove();
        QCOMPARE(title, QStringLiteral("1 duplicate nodes removed."));
        QVERIFY(!text.contains(QStringLiteral("<title>A</title>")));
        QVERIFY(text.contains(QStringLiteral("<title>D</title>")));

        FFrame->pnlReview->btnKeepLast->click(); // also takes the left-out group back
        std::tie(title, text) = Remove();
        QCOMPARE(title, QStringLiteral("2 duplicate nodes removed."));
        QVERIFY(!text.contains(QStringLiteral("<title>A</title>")) &&
                !text.contains(QStringLiteral("<title>B</title>")));
        FFrame->pnlReview->btnKeepFirst->click();
        std::tie(title, text) = Remove();
        QVERIFY(!text.contains(QStringLiteral("<title>D</title>")) &&
                !text.contains(QStringLiteral("<title>E</title>")));
    }

    // The unified diff: context around each change, removed lines, and lines a cut changed as removed then added.
    void diffMarksRemovedAndChangedLines_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("diff");
        QTest::addColumn<QString>("kinds"); // H header, - removed, + added, space context
        QTest::newRow("unchanged") << "a\nb"
                                   << "a\nb"
                                   << ""
                                   << "";
        QTest::newRow("removed line") << "a\nb\nc"
                                      << "a\nc"
                                      << "@@ -1,3 +1,2 @@\n a\n-b\n c"
                                      << "H - ";
        QTest::newRow("changed line") << "<r>\n<i/><i/>\n</r>"
                                      << "<r>\n<i/>\n</r>"
                                      << "@@ -1,3 +1,3 @@\n <r>\n-<i/><i/>\n+<i/>\n </r>"
                                      << "H -+ ";
        QTest::newRow("two hunks, context three") << "x\n1\n2\n3\n4\n5\n6\n7\n8\ny"
                                                  << "1\n2\n3\n4\n5\n6\n7\n8"
                                                  << "@@ -1,4 +1,3 @@\n-x\n 1\n 2\n 3\n@@ -7,4 +6,3 @@\n 6\n 7\n 8\n-y"
                                                  << "H-   H   -";
    }

    void diffMarksRemovedAndChangedLines()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, diff);
        QFETCH(QString, kinds);
        const QByteArray beforeBytes = before.toUtf8();
        const QByteArray afterBytes = after.toUtf8();
        const TUnifiedDiff result = UnifiedDiff(beforeBytes.toStdString(), afterBytes.toStdString());
        QCOMPARE(QString::fromStdString(result.Text), diff);
        QString written;
        for (const TDiffKind kind : result.Kinds)
            written += kind == TDiffKind::Header    ? 'H'
                       : kind == TDiffKind::Removed ? '-'
                       : kind == TDiffKind::Added   ? '+'
                                                    : ' ';
        QCOMPARE(written, kinds);
    }

    // From the result window: the source view against the result, the removed lines marked.
    void compareShowsTheRemovedLines()
    {
        OpenAndReview();
        QString summary;
        unsigned removedMarks = 0;
        unsigned contextMarks = 0;
        FPrompts->ModalAnswers.push_back([&](QDialog*) {
            FFrmDupRemovedResult->btnCompare->click();
            return int(QDialog::Rejected);
        });
        FPrompts->ModalAnswers.push_back([&](QDialog* dialog) {
            auto* diff = qobject_cast<TFrmDiff*>(dialog);
            summary = diff->lbDiffSummary->text();
            removedMarks = diff->edtDiff->markersAtLine(4); // "@@", 3 context lines, then line 6 goes
            contextMarks = diff->edtDiff->markersAtLine(3);
            return int(QDialog::Rejected);
        });
        QTest::mouseClick(FFrame->btnRemoveDup, Qt::LeftButton);
        QCOMPARE(summary, QStringLiteral("2 lines removed (red), 0 lines changed by a cut as they are now (green)."));
        QVERIFY(removedMarks != 0);
        QCOMPARE(contextMarks, 0u);
    }

    // Saving over the open file keeps its previous version as NAME.bak, and the window says where it went.
    void saveOverTheFileKeepsABackup()
    {
        OpenAndReview();
        const QString path = FFrame->FileName();
        QString note;
        FPrompts->FileAnswers.push_back({path});
        FPrompts->ModalAnswers.push_back([&](QDialog*) {
            QTest::mouseClick(FFrmDupRemovedResult->FrameEditor1->btnSave, Qt::LeftButton);
            note = FFrmDupRemovedResult->lbNote->text();
            return int(QDialog::Rejected);
        });
        QTest::mouseClick(FFrame->btnRemoveDup, Qt::LeftButton);
        QFile backup(path + QStringLiteral(".bak"));
        QVERIFY(backup.open(QIODevice::ReadOnly));
        QCOMPARE(backup.readAll(), Catalog);
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(!saved.readAll().contains("<title>D</title>"));
        saved.close(); // Windows lets no file be replaced while it is open
        QCOMPARE(note, QStringLiteral("The previous version was kept as ") + path + QStringLiteral(".bak."));

        // Without the setting, or saved elsewhere, no copy is made.
        QVERIFY(backup.remove());
        FFrmDupRemovedResult->cbKeepBackup->setChecked(false);
        FPrompts->FileAnswers.push_back({path});
        FPrompts->ModalAnswers.push_back([&](QDialog*) {
            QTest::mouseClick(FFrmDupRemovedResult->FrameEditor1->btnSave, Qt::LeftButton);
            return int(QDialog::Rejected);
        });
        QTest::mouseClick(FFrame->btnRemoveDup, Qt::LeftButton);
        QVERIFY(!QFile::exists(path + QStringLiteral(".bak")));
    }

    // Every view finds text (Ctrl+F) and goes to a line (Ctrl+G).
    // A group whose kept twin is in another file keeps none here: its cell says where the twin is, "Keep first"
    // lets all of its nodes go again, and "keep this one instead" keeps one here after all.
    void groupKeptInAnotherFile()
    {
        TReviewModel model;
        TDuplicateGroup elsewhere{"a", {{0, 2, 3, false, -1, -1}, {2, 4, 3, false, -1, -1}}, TKeptTwin{1, 7}};
        TDuplicateGroup here{"b", {{1, 3, 3, true, -1, -1}, {3, 5, 3, false, -1, -1}}, std::nullopt};
        model.SetKeptInText(
            [](const TKeptTwin& twin) { return QStringLiteral("kept in f%1, line %2").arg(twin.File).arg(twin.Line); });
        model.SetGroups({elsewhere, here}, 4, [](const TGroupMember& member) { return member.Line; });
        QCOMPARE(Cell(model, 0, TReviewModel::ColKept), QStringLiteral("kept in f1, line 7"));
        QCOMPARE(model.data(model.index(0, TReviewModel::ColKept), Qt::ToolTipRole).toString(),
                 QStringLiteral("kept in f1, line 7"));
        QCOMPARE(Cell(model, 0, TReviewModel::ColRemoved), QStringLiteral("2, 4"));
        QCOMPARE(model.Checked(), (std::vector<int>{0, 2, 3}));
        model.KeepThisOne(model.index(1, 0, model.index(0, 0)));
        QCOMPARE(Cell(model, 0, TReviewModel::ColKept), QStringLiteral("4"));
        QCOMPARE(model.Checked(), (std::vector<int>{0, 3}));
        model.KeepEnd(false);
        QCOMPARE(model.Checked(), (std::vector<int>{0, 2, 3}));
        model.KeepEnd(true);
        QCOMPARE(model.Checked(), (std::vector<int>{0, 1, 2}));
    }

    void findAndGoToLineInEveryView()
    {
        OpenAndReview();
        QsciScintilla* view = FFrame->edtSourceXML;
        FFrame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FFrame.get()));
        view->setFocus();
        view->setCursorPosition(0, 0); // the review selected its first group's nodes
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        auto* finder = view->findChild<TViewFinder*>();
        QVERIFY(finder != nullptr && finder->isVisible() && !finder->IsGoToLine());
        finder->setText(QStringLiteral("id=\"2\""));
        QTest::keyClick(finder, Qt::Key_Return);
        int line = 0;
        int index = 0;
        view->getCursorPosition(&line, &index);
        QCOMPARE(line, 3);
        QTest::keyClick(finder, Qt::Key_Return);
        view->getCursorPosition(&line, &index);
        QCOMPARE(line, 6);
        QTest::keyClick(finder, Qt::Key_Return, Qt::ShiftModifier);
        view->getCursorPosition(&line, &index);
        QCOMPARE(line, 3);
        QTest::keyClick(finder, Qt::Key_Escape);
        QVERIFY(finder->isHidden());
        QTest::keyClick(view, Qt::Key_G, Qt::ControlModifier);
        QVERIFY(finder->isVisible() && finder->IsGoToLine());
        QTest::keyClicks(finder, QStringLiteral("5"));
        QTest::keyClick(finder, Qt::Key_Return);
        view->getCursorPosition(&line, &index);
        QCOMPARE(line, 4);
        QVERIFY(finder->isHidden());

        TFrmDiff diff;
        for (QsciScintilla* other :
             {FFrmDupRemovedResult->FrameEditor1->edtSourceXML, FFrmResult->FrameEditor1->edtSourceXML, diff.edtDiff})
            QVERIFY(other->findChild<TViewFinder*>() != nullptr);
    }
};

QTEST_MAIN(TTestReview)
#include "tst_Review.moc"
