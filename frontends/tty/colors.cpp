/*
 * Picks the terminal colour numbers for the nickname slots and gives the arithmetic to judge them
 * by. LightBackground reads the background from the environment's text, and its result chooses the
 * table in LineColorNumbers. XtermRgb and ContrastRatio turn a colour number into a readability
 * figure.
 */
#include "frontends/tty/colors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "ui/winsys/messages.h"

bool LightBackground(std::string_view colorfgbg) {
    const std::size_t semicolon = colorfgbg.rfind(';');
    // The background is the last field, so a value with three fields works too: "0;default;15"
    // gives "15", which is light.
    if (semicolon == std::string_view::npos) return false;
    const std::string_view bg = colorfgbg.substr(semicolon + 1);
    return bg == "7" || bg == "15";
}

std::vector<short> LineColorNumbers(int colors, bool light) {
    // Each reads at 4.5:1 or more on xterm's black or white (colors_test.cpp measures them).
    static constexpr std::array<short, kLineColors> kCubeOnDark{210, 114, 111, 177,
                                                                215, 80,  211, 186};
    static constexpr std::array<short, kLineColors> kCubeOnLight{124, 22, 19, 91, 94, 23, 125, 58};
    static constexpr std::array<short, kLineColors> k16OnDark{9, 2, 3, 13, 6, 10, 11, 14};
    // Fewer colours than slots: slots 1 and 5 share colour 1 here.
    static constexpr std::array<short, kLineColors> k16OnLight{1, 4, 5, 12, 1, 4, 5, 12};
    static constexpr std::array<short, kLineColors> k8OnDark{2, 3, 6, 2, 3, 6, 2, 3};
    static constexpr std::array<short, kLineColors> k8OnLight{1, 4, 5, 1, 4, 5, 1, 4};
    const auto& chosen = colors >= 256  ? (light ? kCubeOnLight : kCubeOnDark)
                         : colors >= 16 ? (light ? k16OnLight : k16OnDark)
                                        : (light ? k8OnLight : k8OnDark);
    // The tables need colours up to 7 at least, so a smaller terminal gets an empty list instead
    // of numbers it lacks.
    if (colors < 8) return {};
    return {chosen.begin(), chosen.end()};
}

Rgb XtermRgb(short n) {
    static constexpr std::array<Rgb, 16> kBase{{{0, 0, 0},
                                                {205, 0, 0},
                                                {0, 205, 0},
                                                {205, 205, 0},
                                                {0, 0, 238},
                                                {205, 0, 205},
                                                {0, 205, 205},
                                                {229, 229, 229},
                                                {127, 127, 127},
                                                {255, 0, 0},
                                                {0, 255, 0},
                                                {255, 255, 0},
                                                {92, 92, 255},
                                                {255, 0, 255},
                                                {0, 255, 255},
                                                {255, 255, 255}}};
    if (n < 0) return {};
    if (n < 16) return kBase[static_cast<std::size_t>(n)];
    if (n < 232) {
        // The cube's six steps are 0, 95, 135, 175, 215 and 255. Number 210 is i = 194, giving
        // steps 5, 2, 2 and so 255, 135, 135.
        const auto level = [](int v) { return v == 0 ? 0 : 55 + 40 * v; };
        const int i = n - 16;
        return {level(i / 36), level(i / 6 % 6), level(i % 6)};
    }
    // The grey ramp runs from 8 at number 232 to 238 at 255; larger numbers are held at 255.
    const int grey = 8 + 10 * (std::min<int>(n, 255) - 232);
    return {grey, grey, grey};
}

double ContrastRatio(Rgb a, Rgb b) {
    const auto luminance = [](Rgb c) {
        const auto channel = [](int v) {
            const double s = v / 255.0;
            // Undoes the sRGB gamma, since luminance adds up in linear light.
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black and
    // white give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
