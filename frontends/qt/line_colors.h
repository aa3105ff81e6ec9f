#pragma once

// The colours a field draws the layer's coloured line parts (and tab titles) in: kLineColors
// of them, from two palettes, one for light backgrounds and one for dark, whichever reads
// better on the background at hand.

#include <QColor>

// WCAG's contrast ratio of two colours, 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);

// The colour of slot `color` (1 to kLineColors) on `background`; invalid for any other slot.
QColor LineColorOn(long color, const QColor& background);
