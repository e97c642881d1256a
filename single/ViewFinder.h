// TViewFinder: the find and go-to-line bar of a text view, over its top right corner. Ctrl+F finds text (Enter:
// the next match, Shift+Enter: the previous, case ignored, wrapping), Ctrl+G goes to a line number; Esc closes the
// bar and gives the view its focus back. ConfigureXmlView installs one in every view.
#pragma once

#include <QLineEdit>

class QsciScintilla;

class TViewFinder : public QLineEdit
{
    Q_OBJECT
public:
    explicit TViewFinder(QsciScintilla& view);

    // Shows the bar, empty for a line number, with the last text for a search.
    void Open(bool goToLine);
    // Selects the next (or previous) match of the bar's text; false when there is none.
    bool Find(bool forward);
    // Moves the caret to the start of the bar's line number (1-based); false for no such line.
    bool GoToLine();
    bool IsGoToLine() const { return FGoToLine; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QsciScintilla& FView;
    bool FGoToLine = false;
    QString FLastSearch;
};

// Gives the view its bar and the two shortcuts (active while the view or the bar has the focus).
void InstallViewFinder(QsciScintilla& view);
