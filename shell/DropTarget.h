// TDropTarget: makes a whole widget, children included, a target for files dragged from the desktop. Any drag
// over it is accepted as a copy, whatever it carries; only a drop reports the dropped paths.
#pragma once

#include <QObject>
#include <QStringList>

class QMimeData;
class QWidget;

// The local paths of the dropped items, in the order the drag lists them; empty for data without a file list.
QStringList DroppedPaths(const QMimeData* data);

class TDropTarget : public QObject
{
    Q_OBJECT
public:
    // Watches area and every widget inside it; the target is owned by parent (or by area when parent is null).
    explicit TDropTarget(QWidget* area, QObject* parent = nullptr);

signals:
    void DragDrop(const QStringList& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
