#pragma once

// Geometry and looks from the templates: dialog units to pixels, the resize anchors, the
// templates' fonts and colour indexes.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <optional>
#include <string_view>

#include "ui/winsys/types.h"

// Pixels per dialog unit: a quarter of the dialog font's average character width across,
// an eighth of its height up.
struct DialogUnits {
    double x = 1, y = 1;
};
DialogUnits UnitsOf(const QFont& dialog_font);

// A rectangle given in dialog units with its origin at the lower left of a parent whose
// height is parent_cy units, as pixels with Qt's origin at the upper left. Each edge is
// rounded on its own, so neighbouring controls stay flush.
QRect ToPixels(DialogUnits u, SHORT x, SHORT y, SHORT cx, SHORT cy, SHORT parent_cy);
QSize ToPixels(DialogUnits u, SHORT cx, SHORT cy);

// Where a control laid out at `at` in a parent of size `from` goes when the parent takes
// size `to`, keeping its distance to the edges that anchors (ANCHOR_*) name. With neither
// horizontal edge it keeps to the left, with neither vertical edge to the bottom.
QRect Anchored(const QRect& at, QSize from, QSize to, ULONG anchors);

// The font a template names ("points.Face", e.g. "8.Tms Rmn") as the nearest installed
// family at that size; an empty or unreadable name gives `fallback`.
QFont TemplateFont(std::string_view spec, const QFont& fallback);
// The dialogs' font where a template names none.
QFont DefaultDialogFont();

// The colour of a template's colour index, or nothing for the default.
std::optional<QColor> TemplateColor(LONG index);
