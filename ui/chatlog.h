#pragma once

#include <cstddef>

inline constexpr const char* kChatLogFileName = "chatlog.txt";

// Appends `count` bytes to chatlog.txt in the current directory with one write() on a
// descriptor opened with O_APPEND, so lines from two programs sharing the file never
// interleave. The file is opened and closed for every line, so the next line tries again
// after a failure. 0 when the bytes reached the file whole; otherwise why not (an errno
// value; a write cut short counts as a full disk).
int AppendLog(const char* bytes, std::size_t count);
