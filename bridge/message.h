#pragma once

// One IRC protocol line as its parts: message tags, source, verb and parameters.
//
// Everything the bridge receives passes ParseIrcMessage first and everything it sends is made
// by FormatIrcMessage, so no text from either side can smuggle a line end or a second command
// into a line.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A line's body (without tags and CR LF) may be 510 bytes; the tags before it up to 8191.
inline constexpr std::size_t kIrcBodyBytes = 510;
inline constexpr std::size_t kIrcTagBytes = 8191;

struct IrcMessage {
    // In the order they came; a key given twice keeps its last value. A tag without a value
    // has an empty one.
    std::vector<std::pair<std::string, std::string>> tags;
    std::string source;  // without its ':'; empty when the line has none
    std::string verb;
    std::vector<std::string> params;  // the trailing one unescaped, without its ':'

    bool operator==(const IrcMessage&) const = default;
};

enum class IrcParse {
    Ok,
    Empty,    // nothing but blanks
    NoVerb,   // tags or a source and nothing after them
    BadByte,  // a NUL, CR or LF inside the line
};

// Splits one received line (its CR LF already taken off). Blanks between the parts may be
// several; a tag value's escapes are undone. On anything but Ok, `out` is unspecified.
IrcParse ParseIrcMessage(std::string_view line, IrcMessage& out);

// The line that carries `message`, without CR LF, or an empty text when no line can carry it:
// no verb or one that is not letters or digits, a source or a middle parameter that is empty,
// holds a blank or starts with ':', or any part holding NUL, CR or LF.
std::string FormatIrcMessage(const IrcMessage& message);

// The value of tag `key`, or nullptr.
const std::string* FindIrcTag(const IrcMessage& message, std::string_view key);
