/*
 * Chooses readable colours for numbered slots by measuring contrast against the background at
 * hand. LineColorOn rates both palettes by their worst colour and takes the better one, and
 * SlotColors keeps the outcome for the last background it was asked about, so the rating runs
 * again only when that background changes.
 */
#include "frontends/qt/line_colors.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "ui/winsys/messages.h"

namespace {

// Each has a contrast of at least 5.4:1 on white to light grey, and on black to dark grey.
constexpr std::array<QRgb, kLineColors> kOnLight{0xB3261E, 0x1E6B2A, 0x1A4FB5, 0x8E24AA,
                                                 0x8A5300, 0x00676C, 0xB0175A, 0x5B4636};
constexpr std::array<QRgb, kLineColors> kOnDark{0xFF8A80, 0x81C784, 0x8AB4FF, 0xE1A3EE,
                                                0xFFB74D, 0x4DD0E1, 0xF48FB1, 0xD7C4BB};

// Relative luminance, 0 for black to 1 for white: each channel is made linear before it is
// weighted.
double Luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double LeastContrast(const std::array<QRgb, kLineColors>& palette, const QColor& background) {
    // 21 is the highest ratio possible, 1.05 / 0.05, so it is a neutral start for the minimum.
    double least = 21;
    for (const QRgb c : palette) least = std::min(least, ContrastRatio(QColor(c), background));
    return least;
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor LineColorOn(long color, const QColor& background) {
    if (color < 1 || color > kLineColors) return {};
    // On a tie the palette for light backgrounds is taken.
    const auto& palette = LeastContrast(kOnLight, background) >= LeastContrast(kOnDark, background)
                              ? kOnLight
                              : kOnDark;
    return QColor(palette[static_cast<std::size_t>(color - 1)]);
}

QColor SlotColors::On(long slot, const QColor& background) {
    if (colors_.empty() || background.rgba() != background_) {
        background_ = background.rgba();
        colors_.clear();
        // Slot 0 gets an invalid colour as a place holder, so a slot's number is its index.
        for (long n = 0; n <= kLineColors; ++n) colors_.push_back(LineColorOn(n, background));
    }
    return slot >= 0 && slot <= kLineColors ? colors_[static_cast<std::size_t>(slot)] : QColor();
}

QColor EmphasisTint(const QPalette& p) {
    const QColor base = p.color(QPalette::Base), mark = p.color(QPalette::Highlight);
    // Three parts field to one part selection: 255 and 55 give (765 + 55) / 4 = 205.
    const auto mix = [](int a, int b) { return (3 * a + b) / 4; };
    return QColor(mix(base.red(), mark.red()), mix(base.green(), mark.green()),
                  mix(base.blue(), mark.blue()));
}
