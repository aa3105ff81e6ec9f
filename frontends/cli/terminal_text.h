#pragma once

// Transcript lines written to a terminal: a peer's text must not move the cursor, rewrite
// lines or retitle the terminal, so control characters other than TAB and LF are shown as
// visible escapes ("^[" for ESC, "^?" for DEL), as ls and less show them.

#include <string>
#include <string_view>

std::string EscapeControls(std::string_view utf8);
