#include "XmlView.h"

#include <algorithm>

namespace {

// So much text on each side of the caret at most: a file without line breaks is one line.
constexpr long TextAround = 1000;

} // namespace

QVariant TXmlView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImCurrentSelection) {
        const long selected = SendScintilla(SCI_GETSELECTIONEND) - SendScintilla(SCI_GETSELECTIONSTART);
        return selected <= 2 * TextAround ? QVariant(selectedText()) : QVariant(QString());
    }
    if (query != Qt::ImCursorPosition && query != Qt::ImSurroundingText)
        return QsciScintilla::inputMethodQuery(query);
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    const long line = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
    // Both ends on a character's first byte.
    const auto boundary = [this](long position) {
        return SendScintilla(SCI_POSITIONAFTER, static_cast<unsigned long>(SendScintilla(
                                                    SCI_POSITIONBEFORE, static_cast<unsigned long>(position))));
    };
    const long lineStart = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long lineEnd = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    const long begin = caret - lineStart > TextAround ? boundary(caret - TextAround) : lineStart;
    const long end = lineEnd - caret > TextAround ? boundary(caret + TextAround) : lineEnd;
    if (query == Qt::ImCursorPosition)
        return static_cast<int>(text(static_cast<int>(begin), static_cast<int>(caret)).size());
    return text(static_cast<int>(begin), static_cast<int>(end));
}
