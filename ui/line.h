#pragma once

// Transcript lines are built in a 1024-byte buffer: at most 1023 bytes and the NUL.

#include <cstddef>
#include <initializer_list>
#include <string_view>

inline constexpr std::size_t kLineBuffer = 1024;

// Formats into `line` like snprintf. A result that does not fit is cut and ends with
// "...", so the reader sees that something is missing; nothing is written past the buffer.
void FormatLine(char (&line)[kLineBuffer], const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// `parts` one after the other in `line`, cut as FormatLine cuts: the same bytes as
// FormatLine with "%s" for each part. For the lines made once per datagram, where reading a
// format costs more than the copies do.
void ComposeLine(char (&line)[kLineBuffer], std::initializer_list<std::string_view> parts);

// Writes `value` as printf's "%0*ld" with that width writes it, and returns the end: at most
// 20 bytes more than the width. For the time stamps of every line.
char* WritePadded(char* out, long value, int width);

// Copies `text` into `out` (room for `capacity` bytes, NUL included). When it does not
// fit, it is cut so that "..." still fits after it. Returns the bytes written before the NUL.
std::size_t CopyCutWithEllipsis(char* out, std::size_t capacity, const char* text,
                                std::size_t length);
