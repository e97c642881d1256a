// The editable suggestion boxes of both workspaces (candidate XPath and key XPath): typed text is completed inline
// from the box's own list, letters compared without case, and the completed entry is adopted as it is listed.
#pragma once

#include <QString>

class QComboBox;
class QWidget;

// An editable box without insertion that completes typed text inline from its list; hint is its tool tip and
// status tip.
QComboBox* MakeSuggestionBox(const QString& name, const QString& hint, QWidget* parent);

// Qt's inline completion keeps the letter case typed so far: replaces the text by the completed entry as it is
// listed (the completed part stays selected), so that the expression used is the document's own. True when the
// text changed. Call it when the line edit's selection changes.
bool AdoptCompletedEntry(QComboBox* box);

// Empties the typed text and the list.
void ClearSuggestionBox(QComboBox* box);
