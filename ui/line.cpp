#include "ui/line.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void CopyCutWithEllipsis(char* out, std::size_t capacity, const char* text, std::size_t length) {
    if (capacity == 0) return;
    if (length < capacity) {
        std::memcpy(out, text, length);
        out[length] = '\0';
        return;
    }
    // Code page 866 has one byte per character, so every byte boundary is a character
    // boundary; only a CR LF pair is kept whole.
    std::size_t keep = capacity > 4 ? capacity - 4 : 0;
    if (keep > 0 && text[keep - 1] == '\r' && text[keep] == '\n') --keep;
    std::memcpy(out, text, keep);
    std::memcpy(out + keep, "...", capacity - 1 - keep < 3 ? capacity - 1 - keep : 3);
    out[capacity - 1] = '\0';
}

namespace {

void FormatLineV(char (&line)[kLineBuffer], const char* format, va_list args) {
    const int needed = std::vsnprintf(line, sizeof line, format, args);
    if (needed < 0) {
        line[0] = '\0';
    } else if (static_cast<std::size_t>(needed) >= sizeof line) {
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
