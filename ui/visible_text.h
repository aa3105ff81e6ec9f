#pragma once

// Text from peers, made safe for every output that reads a line per event (the transcripts,
// the chat log, standard output, the event stream): a control character could end the line
// there and start one that looks like the program's own. Each is shown as a visible escape
// instead, as terminal tools show them: "^J" for LF, "^M" for CR, "^[" for ESC, "^?" for
// DEL. TAB stays, as it starts no line.
//
// The same bytes are control characters in code page 866 and in UTF-8, and no byte of a
// longer UTF-8 character is one, so either may be given.

#include <cstddef>
#include <string>
#include <string_view>

std::string VisibleControls(std::string_view text);

// How many bytes VisibleControls(text) has, and whether it is `text` itself (no control
// character in it), without making it: most lines have none.
std::size_t VisibleLength(std::string_view text);
bool HasControls(std::string_view text);
