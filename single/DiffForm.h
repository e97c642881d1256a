// TFrmDiff: the modal window that compares the open document with a removal's result, as a unified diff with the
// removed lines marked red and the lines a cut changed green.
#pragma once

#include <QDialog>

class QLabel;
struct TUnifiedDiff;
class QsciScintilla;

class TFrmDiff : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmDiff(QWidget* parent = nullptr);

    // The filling step, from UnifiedDiff of the source and the result.
    void FillDiff(const TUnifiedDiff& diff);

    QLabel* lbDiffSummary = nullptr;
    QsciScintilla* edtDiff = nullptr;
};
