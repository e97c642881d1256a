// TXmlView: the source-editor view every XML view of the program is made of.
#pragma once

#include <Qsci/qsciscintilla.h>

// Answers an input method's questions about the text around the caret from the caret's line. (Scintilla answers
// from the caret's paragraph, the text between two empty lines: in XML that has none, the whole document, walked
// from its start and copied for every question, asked again after each move of the caret: seconds on 100 MB.)
class TXmlView : public QsciScintilla
{
public:
    using QsciScintilla::QsciScintilla;

protected:
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
};
