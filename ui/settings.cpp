/*
 * Turns stored setting text into numbers within range; malformed or out-of-range text yields 0 or
 * no place, never a partial result.
 */
#include "ui/settings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/transcript.h"

long ParseScrollback(std::string_view stored) {
    const std::string text = SettingText(stored);
    char* end = nullptr;
    const long lines = std::strtol(text.c_str(), &end, 10);
    // The number must end the text: "250" gives 250, "250x" gives 0.
    return end != text.c_str() && *end == '\0' && lines >= 1 && lines <= kMaxScrollback ? lines : 0;
}

std::optional<WindowPlace> ParseWindowPlace(std::string_view stored) {
    const std::string text = SettingText(stored);
    long x, y, cx, cy;
    char rest;
    // The final %c catches leftovers: "10 20 300 200 5" converts five items and is refused.
    if (std::sscanf(text.c_str(), "%ld %ld %ld %ld %c", &x, &y, &cx, &cy, &rest) != 4)
        return std::nullopt;
    const auto in_range = [](long v, long low) { return v >= low && v <= 32767; };
    if (!in_range(x, -32768) || !in_range(y, -32768) || !in_range(cx, 1) || !in_range(cy, 1))
        return std::nullopt;
    return WindowPlace{x, y, cx, cy};
}
