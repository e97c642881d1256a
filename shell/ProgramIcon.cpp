#include "ProgramIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Drawn on a 48 × 48 grid, like the SVG.
constexpr qreal GridSize = 48;

void PaintIcon(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1F, 0x5F, 0xA8));
    painter.drawRoundedRect(QRectF(2, 2, 44, 44), 9, 9);

    // The kept node: a white card with two text lines.
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(8, 9, 25, 16), 3, 3);
    painter.setBrush(QColor(0x1F, 0x5F, 0xA8));
    painter.drawRect(QRectF(12, 14, 17, 2.5));
    painter.drawRect(QRectF(12, 19, 11, 2.5));

    // The duplicate: an orange card in front, crossed out.
    painter.setBrush(QColor(0xF6, 0x9A, 0x3B));
    painter.drawRoundedRect(QRectF(15, 23, 25, 16), 3, 3);
    QPen cross(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(cross);
    painter.drawLine(QPointF(22, 27), QPointF(33, 35));
    painter.drawLine(QPointF(33, 27), QPointF(22, 35));
}

} // namespace

QPixmap ProgramIconPixmap(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.scale(size / GridSize, size / GridSize);
    PaintIcon(painter);
    return pixmap;
}

QIcon ProgramIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(ProgramIconPixmap(size));
    return icon;
}
