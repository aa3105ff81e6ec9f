#pragma once

// The terminal's colours for the layer's kLineColors colour slots (nicknames), chosen to read
// on the terminal's background: from the 256-colour cube where the terminal has it, else from
// its 16 or 8 colours (fewer of which read well, so slots share them). Pure.

#include <string_view>
#include <vector>

// The colour pairs of the slots: this one for slot 1, the next for slot 2, and so on (the
// pairs before it are the templates' colours).
inline constexpr short kFirstLineColorPair = 9;

// Whether COLORFGBG ("15;0": white on black), as several terminals set it, names a light
// background; without it the background is taken to be dark.
bool LightBackground(std::string_view colorfgbg);

// The colour number (as init_pair takes it) of each slot, 1 to kLineColors in order, for a
// terminal of `colors` colours; empty when it has fewer than 8.
std::vector<short> LineColorNumbers(int colors, bool light_background);

// The red, green and blue of a colour number as xterm shows it by default.
struct Rgb {
    int r = 0, g = 0, b = 0;
};
Rgb XtermRgb(short number);
// WCAG's contrast ratio of two colours, 1 to 21.
double ContrastRatio(Rgb a, Rgb b);
