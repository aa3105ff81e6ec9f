#pragma once

// The program's icon: two speech bubbles on a teal tile. data/tessarine.svg is the same
// drawing for the desktop; the window draws it itself, so no image plugin is needed.

#include <QIcon>
#include <QRectF>

class QPainter;

void PaintProgramIcon(QPainter& p, const QRectF& box);
QIcon ProgramIcon();
