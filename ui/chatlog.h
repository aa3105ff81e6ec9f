#pragma once

#include <cstddef>

inline constexpr const char* kChatLogFileName = "chatlog.txt";

// Appends `count` bytes to chatlog.txt in the current directory with one write() on a
// descriptor opened with O_APPEND, so lines from two programs sharing the file never
// interleave. The file is opened and closed for every line; failures are silent and the
// next line tries again.
void AppendLog(const char* bytes, std::size_t count);
