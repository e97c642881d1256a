#include "DiffForm.h"

#include "EditorFrameUnit.h"
#include "Functions.h"
#include "LineDiff.h"
#include "XmlView.h"

#include <QLabel>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>

namespace {

enum TDiffMarker
{
    RemovedLine,
    AddedLine,
    HeaderLine
};

} // namespace

TFrmDiff::TFrmDiff(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmDiff"));
    setWindowTitle(QStringLiteral("Compare with the source"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    resize(760, 520);
    lbDiffSummary = new QLabel(this);
    lbDiffSummary->setObjectName(QStringLiteral("lbDiffSummary"));
    lbDiffSummary->setContentsMargins(6, 4, 6, 4);
    edtDiff = new TXmlView(this);
    edtDiff->setObjectName(QStringLiteral("edtDiff"));
    ConfigureXmlView(*edtDiff);
    edtDiff->setReadOnly(true);
    edtDiff->markerDefine(QsciScintilla::Background, RemovedLine);
    edtDiff->setMarkerBackgroundColor(QColor(0xfb, 0xd9, 0xd6), RemovedLine);
    edtDiff->markerDefine(QsciScintilla::Background, AddedLine);
    edtDiff->setMarkerBackgroundColor(QColor(0xd8, 0xf5, 0xd0), AddedLine);
    edtDiff->markerDefine(QsciScintilla::Background, HeaderLine);
    edtDiff->setMarkerBackgroundColor(QColor(0xe3, 0xe8, 0xf4), HeaderLine);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(lbDiffSummary);
    layout->addWidget(edtDiff, 1);
}

void TFrmDiff::FillDiff(const TUnifiedDiff& diff)
{
    lbDiffSummary->setText(
        diff.Kinds.empty()
            ? QStringLiteral("The result is the source unchanged.")
            : QStringLiteral("%1 lines removed (red), %2 lines changed by a cut as they are now (green).")
                  .arg(QString::fromStdString(GroupedNumber(diff.Removed)),
                       QString::fromStdString(GroupedNumber(diff.Added))));
    edtDiff->setReadOnly(false);
    edtDiff->setText(QString::fromUtf8(diff.Text.data(), static_cast<qsizetype>(diff.Text.size())));
    edtDiff->setReadOnly(true);
    edtDiff->markerDeleteAll();
    for (size_t line = 0; line < diff.Kinds.size(); ++line) {
        const TDiffKind kind = diff.Kinds[line];
        if (kind != TDiffKind::Context)
            edtDiff->markerAdd(static_cast<int>(line), kind == TDiffKind::Removed ? RemovedLine
                                                       : kind == TDiffKind::Added ? AddedLine
                                                                                  : HeaderLine);
    }
}
