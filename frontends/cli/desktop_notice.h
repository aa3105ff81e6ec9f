#pragma once

// A line for a user who started the program from the desktop's menu and has no terminal
// to read standard error on.

#include <string>

// Shows `text` as a desktop notification (by notify-send, where installed) when standard
// error is not a terminal; the program does not wait for it. Returns whether it was handed
// over.
bool NotifyDesktop(const std::string& summary, const std::string& text);
