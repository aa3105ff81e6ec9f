#pragma once

#include <cstddef>
#include <cstdint>

// The interpreter of typed lines: "/" and a keyword of the command table is a command
// ("/help" lists them, and any other "/" line is said to be unknown); anything else is text
// for the conversation chosen in the ChannelSelector. Main thread.

// `line` is at most 1023 bytes of code page 866, without a line end.
inline constexpr std::size_t kInputLineBytes = 1024;
void ProcessInputLine(const char* line);
// The same, typed into the window of one conversation: its text goes there, whatever the
// selector shows.
void ProcessInputLineIn(const char* conversation, int32_t kind, const char* line);
// `text` (an action with `action`) said in a conversation (an empty name: the selected one),
// as it is, whatever it begins with. A conversation that is not open is reported, and
// nothing is sent.
void SayIn(const char* conversation, int32_t kind, const char* text, bool action);
