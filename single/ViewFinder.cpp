#include "ViewFinder.h"

#include <QKeyEvent>
#include <QShortcut>
#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <cstdint>

TViewFinder::TViewFinder(QsciScintilla& view) : QLineEdit(&view), FView(view)
{
    setObjectName(QStringLiteral("edtFind"));
    setClearButtonEnabled(true);
    resize(300, sizeHint().height());
    hide();
}

void TViewFinder::Open(bool goToLine)
{
    FGoToLine = goToLine;
    if (goToLine) {
        clear();
        setPlaceholderText(QStringLiteral("Go to line (1 to %1), Enter").arg(FView.lines()));
    } else {
        setText(FLastSearch);
        setPlaceholderText(QStringLiteral("Find: Enter next, Shift+Enter previous"));
    }
    move(std::max(0, FView.width() - width() - 24), 2);
    show();
    raise();
    setFocus();
    selectAll();
}

bool TViewFinder::Find(bool forward)
{
    FLastSearch = text();
    if (FLastSearch.isEmpty())
        return false;
    if (forward)
        return FView.findFirst(FLastSearch, false, false, false, true, true);
    // Backwards from the current match's start, then from the end: Scintilla's target search, case ignored.
    const QByteArray needle = FLastSearch.toUtf8();
    const long start = FView.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
    const long length = FView.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    FView.SendScintilla(QsciScintillaBase::SCI_SETSEARCHFLAGS, 0UL);
    long found = -1;
    for (const auto& [from, to] : {std::pair{start, 0L}, {length, start}}) {
        FView.SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, static_cast<unsigned long>(from), to);
        // uintptr_t picks the overload that takes text (with unsigned long, Windows finds a QColor one as good).
        found = FView.SendScintilla(QsciScintillaBase::SCI_SEARCHINTARGET, static_cast<std::uintptr_t>(needle.size()),
                                    needle.constData());
        if (found >= 0)
            break;
    }
    if (found < 0)
        return false;
    const long end = FView.SendScintilla(QsciScintillaBase::SCI_GETTARGETEND);
    FView.SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(found), end);
    FView.SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
    return true;
}

bool TViewFinder::GoToLine()
{
    bool number = false;
    const int line = text().trimmed().toInt(&number);
    if (!number || line < 1 || line > FView.lines())
        return false;
    FView.setCursorPosition(line - 1, 0);
    FView.ensureLineVisible(line - 1);
    return true;
}

void TViewFinder::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        hide();
        FView.setFocus();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (FGoToLine) {
            if (GoToLine()) {
                hide();
                FView.setFocus();
            }
        } else
            Find(!(event->modifiers() & Qt::ShiftModifier));
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void InstallViewFinder(QsciScintilla& view)
{
    if (view.findChild<TViewFinder*>(QString(), Qt::FindDirectChildrenOnly) != nullptr)
        return;
    auto* finder = new TViewFinder(view);
    // Nothing here can fail but for memory: plain connections, no error guard needed.
    for (const auto& [key, goToLine] :
         {std::pair{QKeySequence(Qt::CTRL | Qt::Key_F), false}, {QKeySequence(Qt::CTRL | Qt::Key_G), true}}) {
        auto* shortcut = new QShortcut(key, &view);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, finder,
                         [finder, goToLine = goToLine] { finder->Open(goToLine); });
    }
}
