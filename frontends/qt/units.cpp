/*
 * Turns a dialog template's sizes, fonts and colour indexes into what Qt needs. A font gives the
 * pixels per unit, ToPixels makes base rectangles from them, and the combo and entry corrections
 * adjust those once. Anchored then works from the base rectangle at each layout, so rounding and
 * clamping do not add up over resizes. Nothing here keeps state between calls.
 */
#include "frontends/qt/units.h"

#include <QFontMetricsF>
#include <QStringList>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "ui/winsys/template.h"

DialogUnits UnitsOf(const QFont& dialog_font) {
    // Fractional metrics, so that a scale such as 7 / 4 = 1.75 is rounded only once multiplied
    // out.
    QFontMetricsF m(dialog_font);
    return {m.averageCharWidth() / 4.0, m.height() / 8.0};
}

static int Px(double units, double per_unit) {
    return static_cast<int>(std::lround(units * per_unit));
}

QRect ToPixels(DialogUnits u, SHORT x, SHORT y, SHORT cx, SHORT cy, SHORT parent_cy) {
    // At 1.75 pixels a unit, x 10 and cx 10 give edges 18 and 35, so 17 wide; rounding the width
    // alone gives 18 and overlaps a neighbour starting at unit 20.
    int left = Px(x, u.x), right = Px(x + cx, u.x);
    int top = Px(parent_cy - (y + cy), u.y), bottom = Px(parent_cy - y, u.y);
    return {left, top, right - left, bottom - top};
}

QSize ToPixels(DialogUnits u, SHORT cx, SHORT cy) {
    return {Px(cx, u.x), Px(cy, u.y)};
}

QRect Anchored(const QRect& at, QSize from, QSize to, ULONG anchors) {
    int dw = to.width() - from.width(), dh = to.height() - from.height();
    QRect r = at;
    bool left = anchors & ANCHOR_LEFT, right = anchors & ANCHOR_RIGHT;
    if (left && right)
        r.setWidth(std::max(0, at.width() + dw));
    else if (right)
        r.moveLeft(at.left() + dw);
    bool bottom = anchors & ANCHOR_BOTTOM, top = anchors & ANCHOR_TOP;
    if (bottom && top)
        r.setHeight(std::max(0, at.height() + dh));
    else if (!top)
        r.moveTop(at.top() + dh);  // kept to the bottom, the origin's edge
    return r;
}

QRect FitOnScreen(const QRect& wish, const QRect& avail, QSize minimum) {
    QSize size = wish.size();
    // The minimum is applied last and so wins: wish 1000, screen 800, minimum 900 gives 900.
    if (!minimum.isEmpty()) size = size.boundedTo(avail.size()).expandedTo(minimum);
    // Right and bottom edges first, so that what cannot fit sticks out there.
    int left = std::min(wish.left(), avail.left() + avail.width() - size.width());
    int top = std::min(wish.top(), avail.top() + avail.height() - size.height());
    return {std::max(left, avail.left()), std::max(top, avail.top()), size.width(), size.height()};
}

QRect CentredOver(const QRect& owner, QSize size) {
    return {owner.left() + (owner.width() - size.width()) / 2,
            owner.top() + (owner.height() - size.height()) / 2, size.width(), size.height()};
}

QFont TemplateFont(std::string_view spec, const QFont& fallback) {
    auto dot = spec.find('.');
    if (dot == std::string_view::npos || dot == 0) return fallback;
    int points = 0;
    auto [end, ec] = std::from_chars(spec.data(), spec.data() + dot, points);
    // The number must reach right up to the dot, so "8x.Face" falls back too.
    if (ec != std::errc() || end != spec.data() + dot || points <= 0 || points > 72)
        return fallback;
    // The face the template names is the old desktop's: one family looks made for this one.
    QFont f = fallback;
    f.setPointSize(points);
    return f;
}

QFont DefaultDialogFont() {
    QFont f;  // the desktop's own
    f.setPointSize(8);
    return f;
}

std::optional<QColor> TemplateColor(LONG index) {
    // The templates' colour indexes: 1 blue, 2 red, 3 pink, 4 green, 5 cyan, 6 yellow.
    static constexpr std::array<QRgb, 7> kColors{0,          0xFF0000C0, 0xFFC00000, 0xFFC000C0,
                                                 0xFF008000, 0xFF008080, 0xFF808000};
    // Entry 0 is only a filler that lets the index be used directly; it is refused here.
    if (index < 1 || index >= static_cast<LONG>(kColors.size())) return std::nullopt;
    return QColor::fromRgba(kColors[static_cast<size_t>(index)]);
}

QRect ComboField(QRect at, int field_height, const std::vector<QRect>& others) {
    at.setHeight(std::min(at.height(), field_height));
    // QRect's bottom() is the last row inside, hence the + 1 here and the - 1 below.
    int below = at.bottom() + 1;
    for (const QRect& r : others)
        if (r.left() < at.right() && r.right() > at.left() && r.top() > at.top() && r.top() < below)
            below = r.top();
    // Top 100, height 30 and a neighbour at 120: 120 - 2 - 129 - 1 = -12, so the field covers rows
    // 88 to 117.
    at.translate(0, std::min(0, below - 2 - at.bottom() - 1));
    return at;
}

QRect GrownToLine(QRect at, int need) {
    // An odd pixel goes below: 16 grown to 21 adds 2 above and 3 below.
    if (at.height() < need)
        at.adjust(0, -(need - at.height()) / 2, 0, need - at.height() - (need - at.height()) / 2);
    return at;
}
