// Writes the program's icon as a PNG file of SIZE x SIZE pixels, drawn as the window draws
// it, for the desktop's icon theme:  tessarine_icon_png SIZE FILE

#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>

#include "frontends/qt/icon.h"

int main(int argc, char** argv) {
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size <= 0 || size > 1024) {
        std::fprintf(stderr, "usage: tessarine_icon_png SIZE FILE\n");
        return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PaintProgramIcon(painter, QRectF(0, 0, size, size));
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "tessarine_icon_png: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
