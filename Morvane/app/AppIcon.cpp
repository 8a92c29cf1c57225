/*
 * Draws the program's icon with QPainter into transparent square pixmaps at several sizes and
 * gathers them into one QIcon, so the desktop can take the size closest to what it shows.
 */
#include "app/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// A blue shield with a white key hole: the certificate helper's mark.
QPixmap DrawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shape is laid out on a 64 by 64 grid and scaled to the pixmap, so at size 16 every
    // coordinate is drawn at a quarter (16/64).
    painter.scale(size / 64.0, size / 64.0);
    QPainterPath shield;
    shield.moveTo(32, 4);
    shield.lineTo(56, 12);
    shield.cubicTo(56, 38, 46, 52, 32, 60);
    shield.cubicTo(18, 52, 8, 38, 8, 12);
    shield.closeSubpath();
    painter.fillPath(shield, QColor(0x1f, 0x5f, 0xa8));
    painter.setPen(QPen(QColor(0xd9, 0xe8, 0xf7), 3));
    painter.drawPath(shield);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(32, 27), 7, 7);
    painter.drawRect(QRectF(29, 30, 6, 16));
    return pixmap;
}

}  // namespace

QIcon MakeAppIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(DrawIcon(size));
    return icon;
}
