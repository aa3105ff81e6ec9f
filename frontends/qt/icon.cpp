/*
 * Draws the program's icon from vector shapes and renders that one drawing into pixmaps of seven
 * sizes for a QIcon. The painting takes any box: the painter is moved and scaled so that the
 * shapes can keep their coordinates on a 64-unit grid, which makes a small size the same picture
 * as a large one.
 */
#include "frontends/qt/icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

QString ProgramName() {
    return QStringLiteral("Tessarine");
}

// Coordinates on the 64 x 64 grid of data/tessarine.svg; keep the two in step.
void PaintProgramIcon(QPainter& p, const QRectF& box) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    p.scale(box.width() / 64.0, box.height() / 64.0);
    p.setPen(Qt::NoPen);

    p.setBrush(QColor(0x1f, 0x6f, 0x78));
    p.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);

    QPainterPath back;
    back.addRoundedRect(QRectF(26, 12, 28, 20), 6, 6);
    back.moveTo(40, 31);
    back.lineTo(50, 40);
    back.lineTo(47, 31);
    back.closeSubpath();
    p.setBrush(QColor(0xf2, 0xb1, 0x34));
    // simplified() joins the bubble and its tail into one outline; under the default odd-even fill
    // their overlap would stay a hole.
    p.drawPath(back.simplified());

    QPainterPath front;
    front.addRoundedRect(QRectF(10, 22, 34, 24), 7, 7);
    front.moveTo(16, 45);
    front.lineTo(13, 54);
    front.lineTo(26, 45);
    front.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(front.simplified());

    p.setBrush(QColor(0x1f, 0x6f, 0x78));
    for (double x : {19.0, 27.0, 35.0}) p.drawEllipse(QPointF(x, 34), 2.6, 2.6);
    p.restore();
}

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        PaintProgramIcon(p, QRectF(0, 0, size, size));
        // The painter lets go of the pixmap before the icon takes it.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}
