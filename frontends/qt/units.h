#pragma once

// Geometry and looks from the templates: dialog units to pixels, the resize anchors, the
// templates' fonts and colour indexes.

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <optional>
#include <string_view>
#include <vector>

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

// A combo box's field: the top `field_height` pixels of the template's rectangle `at`, which
// includes the opened list, moved up to end two pixels above the nearest of `others` (the
// other controls, group boxes left out) that starts below its top within its width, or
// two pixels above where it would end with none: a field taller than the template thought
// goes over the border of a group box rather than into a control below.
QRect ComboField(QRect at, int field_height, const std::vector<QRect>& others);

// An entry field lower than `need` pixels (a line of its font and its margin) grows about
// its middle to that height.
QRect GrownToLine(QRect at, int need);

// Where a top-level window goes on a screen whose free area is `avail`: `wish` is its outer
// rectangle as wanted (decorations included), `minimum` the smallest outer size it can take
// (for a window whose size the user can change; an empty size for one of a fixed size). The
// result lies wholly on `avail`: moved there, and a window larger than `avail` shrunk to it,
// never below `minimum`. Whatever still does not fit keeps its top left corner on the
// screen, where its title bar is.
QRect FitOnScreen(const QRect& wish, const QRect& avail, QSize minimum);
// An outer rectangle of `size` centred over `owner`.
QRect CentredOver(const QRect& owner, QSize size);

// The font a template names ("points.Face", e.g. "8.Tms Rmn"): `fallback`'s family (the
// desktop's, the same in the whole window) at the template's size; an empty or unreadable
// name gives `fallback`.
QFont TemplateFont(std::string_view spec, const QFont& fallback);
// The dialogs' font where a template names none: the desktop's default family, 8 points.
QFont DefaultDialogFont();

// The colour of a template's colour index, or nothing for the default.
std::optional<QColor> TemplateColor(LONG index);
