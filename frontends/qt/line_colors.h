#pragma once

// The colours a field draws the layer's coloured line parts (and tab titles) in: kLineColors
// of them, from two palettes, one for light backgrounds and one for dark, whichever reads
// better on the background at hand.

#include <QColor>
#include <QPalette>
#include <vector>

// WCAG's contrast ratio of two colours, 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);

// The colour of slot `color` (1 to kLineColors) on `background`; invalid for any other slot.
QColor LineColorOn(long color, const QColor& background);

// The colours of slots 0 to kLineColors on one background, worked out once for each.
class SlotColors {
  public:
    // Invalid for a slot out of range (and for 0, which is the field's own).
    QColor On(long slot, const QColor& background);

  private:
    std::vector<QColor> colors_;
    QRgb background_ = 0;
};

// An emphasised line's tint: a quarter of the selection's colour over the field's, plain to
// see, and the text on it reads as well as on the field.
QColor EmphasisTint(const QPalette& p);
