/*
 * Makes editable combo boxes that complete typing inline from their own list, and swaps a
 * completed text for the spelling the list holds.
 */
#include "SuggestionBox.h"

#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QSignalBlocker>

QComboBox* MakeSuggestionBox(const QString& name, const QString& hint, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* completer = new QCompleter(box->model(), box);
    completer->setCompletionMode(QCompleter::InlineCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    box->setCompleter(completer);
    box->setToolTip(hint);
    box->setStatusTip(hint);
    return box;
}

bool AdoptCompletedEntry(QComboBox* box)
{
    QLineEdit* edit = box->lineEdit();
    const QString text = edit->text();
    // Inline completion leaves its added part selected up to the end of the text; without such a
    // selection there is nothing to adopt.
    if (!edit->hasSelectedText() || edit->selectionEnd() != text.size())
        return false;
    const int index = box->findText(text, Qt::MatchFixedString);
    if (index < 0 || box->itemText(index) == text)
        return false;
    const int typedLength = edit->selectionStart();
    const QSignalBlocker blocker(edit);
    edit->setText(box->itemText(index));
    // A negative length selects backwards, leaving the cursor where typing stopped: "/LI"
    // completed to "/LIst" gives setSelection(5, -2), cursor at 3.
    edit->setSelection(static_cast<int>(text.size()), typedLength - static_cast<int>(text.size()));
    return true;
}

void ClearSuggestionBox(QComboBox* box)
{
    box->clear();
    box->clearEditText();
}
