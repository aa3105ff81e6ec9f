#pragma once

#include <cstddef>

inline constexpr const char* kChatLogFileName = "chatlog.txt";

// Appends `count` bytes to chatlog.txt in the current directory with one write() on a
// descriptor opened with O_APPEND, so lines from two programs sharing the file never
// interleave and other writers are never overwritten. The file stays open between writes;
// each write first checks that the name still leads to it and opens it anew when it was
// moved away, deleted or replaced, and after a failure, so the next write tries again.
// 0 when the bytes reached the file whole; otherwise why not (an errno value; a write cut
// short counts as a full disk).
int AppendLog(const char* bytes, std::size_t count);
