#pragma once

// The interpreter of typed lines: "/" and one of ten keywords is a command; anything else
// is text for the conversation chosen in the ChannelSelector. Main thread.

// `line` is at most 1023 bytes of code page 866, without a line end.
void ProcessInputLine(const char* line);
