#pragma once

// The program's icon: two speech bubbles on a teal tile. data/tessarine.svg is the same
// drawing for the desktop; the window draws it itself, so no image plugin is needed.

#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

void PaintProgramIcon(QPainter& p, const QRectF& box);
QIcon ProgramIcon();

// The program's name where the driver needs a text of its own: a message box without a
// title, the tray entry. Not Qt's application display name, which the platform would add
// to every window title after the title the program gives.
QString ProgramName();
