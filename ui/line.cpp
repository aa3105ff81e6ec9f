/*
 * Writes text into fixed buffers without overrunning them and marks a cut with "...". FormatLine
 * and ComposeLine cut at the same place, so either can produce the same line.
 */
#include "ui/line.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <charconv>

// `capacity` includes the terminator, and the result does not: ten characters into 8 bytes give
// the first four and "...", returning 7. Below 4 bytes only as many dots as fit are written.
std::size_t CopyCutWithEllipsis(char* out, std::size_t capacity, const char* text,
                                std::size_t length) {
    if (capacity == 0) return 0;
    if (length < capacity) {
        std::memcpy(out, text, length);
        out[length] = '\0';
        return length;
    }
    // Code page 866 has one byte per character, so every byte boundary is a character
    // boundary; only a CR LF pair is kept whole.
    std::size_t keep = capacity > 4 ? capacity - 4 : 0;
    if (keep > 0 && text[keep - 1] == '\r' && text[keep] == '\n') --keep;
    std::memcpy(out, text, keep);
    const std::size_t dots = std::min<std::size_t>(capacity - 1 - keep, 3);
    std::memcpy(out + keep, "...", dots);
    out[keep + dots] = '\0';
    return keep + dots;
}

namespace {

void FormatLineV(char (&line)[kLineBuffer], const char* format, va_list args) {
    const int needed = std::vsnprintf(line, sizeof line, format, args);
    if (needed < 0) {
        line[0] = '\0';
    } else if (static_cast<std::size_t>(needed) >= sizeof line) {
        // The four bytes are three dots and the terminator, laid over the end of what vsnprintf
        // wrote.
        std::memcpy(line + sizeof line - 4, "...", 4);
    }
}

}  // namespace

void FormatLine(char (&line)[kLineBuffer], const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatLineV(line, format, args);
    va_end(args);
}

void ComposeLine(char (&line)[kLineBuffer], std::initializer_list<std::string_view> parts) {
    constexpr std::size_t kRoom = kLineBuffer - 1;
    std::size_t used = 0;
    for (const std::string_view part : parts) {
        // `used` never exceeds kRoom, so the subtraction can't wrap.
        const std::size_t n = std::min(part.size(), kRoom - used);
        if (n > 0) std::memcpy(line + used, part.data(), n);
        used += n;
        if (n < part.size()) {
            std::memcpy(line + kRoom - 3, "...", 4);
            return;
        }
    }
    line[used] = '\0';
}

// Writes no terminator and returns the end: -5 at width 3 gives "-05", and 1234 at width 2 stays
// whole. The unsigned subtraction also covers the lowest long.
char* WritePadded(char* out, long value, int width) {
    const unsigned long magnitude =
        value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    // The sign counts towards the width, as in printf.
    if (value < 0) {
        *out++ = '-';
        --width;
    }
    int digits = 1;
    for (unsigned long m = magnitude; m >= 10; m /= 10) ++digits;
    for (int n = digits; n < width; ++n) *out++ = '0';
    return std::to_chars(out, out + digits, magnitude).ptr;
}
