/*
 * Turns one IRC line into tags, source, verb and parameters, and such a message back into a line.
 * Parsing moves a single view from front to back: each step takes its part off the front and
 * leaves the rest to the next. Formatting puts the parts together in the same order and gives an
 * empty text when a part would break the line's framing. Nothing is kept between calls.
 */
#include "bridge/message.h"

namespace {

// CR and LF end a line on the wire, so one inside a part would start a second command.
bool IsLineByte(char c) {
    return c == '\0' || c == '\r' || c == '\n';
}

bool HoldsLineByte(std::string_view s) {
    for (const char c : s)
        if (IsLineByte(c)) return true;
    return false;
}

// Leaves the blank after the word in `rest`, so callers skip blanks before the next part. The word
// is a view into the caller's text, not a copy.
std::string_view NextWord(std::string_view& rest) {
    const std::size_t end = rest.find(' ');
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return word;
}

void SkipBlanks(std::string_view& rest) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
}

// Tag values escape ';', ' ', '\', CR and LF; a backslash before anything else stands for
// that character, and one at the end for nothing.
std::string UnescapeTagValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        if (++i == value.size()) break;
        switch (value[i]) {
            case ':':
                out += ';';
                break;
            case 's':
                out += ' ';
                break;
            case 'r':
                // The line was checked in its escaped form, so from here on a tag value can hold a
                // real CR or LF.
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            default:
                out += value[i];
        }
    }
    return out;
}

// Undoes UnescapeTagValue, appending to `out`: "a;b c" becomes "a\:b\sc".
void EscapeTagValue(std::string_view value, std::string& out) {
    for (const char c : value) {
        switch (c) {
            case ';':
                out += "\\:";
                break;
            case ' ':
                out += "\\s";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
}

// A repeated key keeps its first place and takes the last value: "a=1;b=2;a=3" leaves a=3, b=2.
void SetTag(IrcMessage& message, std::string_view key, std::string value) {
    for (auto& [k, v] : message.tags) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    message.tags.emplace_back(std::string(key), std::move(value));
}

void ParseTags(std::string_view tags, IrcMessage& out) {
    while (!tags.empty()) {
        const std::size_t end = tags.find(';');
        const std::string_view tag = tags.substr(0, end);
        tags.remove_prefix(end == std::string_view::npos ? tags.size() : end + 1);
        const std::size_t equals = tag.find('=');
        const std::string_view key = tag.substr(0, equals);
        // Passes over the empty pieces of ";;" as well as "=x".
        if (key.empty()) continue;
        SetTag(out, key,
               equals == std::string_view::npos ? std::string()
                                                : UnescapeTagValue(tag.substr(equals + 1)));
    }
}

// Asked only when formatting; parsing takes any word as the verb, so a parsed message may not
// format.
bool IsVerb(std::string_view verb) {
    if (verb.empty()) return false;
    for (const char c : verb) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

// What can stand without a leading colon: an empty text would vanish among the blanks, a blank
// would split it, and a colon in front would make it the trailing parameter.
bool IsMiddle(std::string_view param) {
    return !param.empty() && param.front() != ':' && param.find(' ') == std::string_view::npos;
}

}  // namespace

IrcParse ParseIrcMessage(std::string_view line, IrcMessage& out) {
    // Cleared first, so nothing of an earlier message remains, though after NoVerb the tags and
    // source already read are still there.
    out = IrcMessage{};
    if (HoldsLineByte(line)) return IrcParse::BadByte;
    std::string_view rest = line;
    SkipBlanks(rest);
    if (rest.empty()) return IrcParse::Empty;
    if (rest.front() == '@') {
        rest.remove_prefix(1);
        ParseTags(NextWord(rest), out);
        SkipBlanks(rest);
    }
    if (!rest.empty() && rest.front() == ':') {
        rest.remove_prefix(1);
        out.source = NextWord(rest);
        SkipBlanks(rest);
    }
    out.verb = NextWord(rest);
    if (out.verb.empty()) return IrcParse::NoVerb;
    for (;;) {
        SkipBlanks(rest);
        if (rest.empty()) break;
        // The rest is one parameter, blanks and colons included, and may be empty: "PRIVMSG #a :"
        // gives "#a" and "".
        if (rest.front() == ':') {
            out.params.emplace_back(rest.substr(1));
            break;
        }
        out.params.emplace_back(NextWord(rest));
    }
    return IrcParse::Ok;
}

std::string FormatIrcMessage(const IrcMessage& message) {
    if (!IsVerb(message.verb)) return {};
    std::string line;
    if (!message.tags.empty()) {
        line += '@';
        for (std::size_t i = 0; i < message.tags.size(); ++i) {
            const auto& [key, value] = message.tags[i];
            if (key.empty() || HoldsLineByte(key) || key.find_first_of("=; ") != std::string::npos)
                return {};
            if (i != 0) line += ';';
            line += key;
            // A bare key reads back as an empty value, so "=" is not needed.
            if (value.empty()) continue;
            line += '=';
            EscapeTagValue(value, line);
        }
        line += ' ';
    }
    if (!message.source.empty()) {
        if (!IsMiddle(message.source) || HoldsLineByte(message.source)) return {};
        line += ':';
        line += message.source;
        line += ' ';
    }
    line += message.verb;
    for (std::size_t i = 0; i < message.params.size(); ++i) {
        const std::string& param = message.params[i];
        if (HoldsLineByte(param)) return {};
        line += ' ';
        if (IsMiddle(param)) {
            line += param;
        } else if (i + 1 == message.params.size()) {
            line += ':';
            line += param;
        } else {
            // Only the last parameter can take the colon: "#a", "hi there" gives "#a :hi there",
            // while the reverse order is refused.
            return {};
        }
    }
    return line;
}

// Null means no such tag; a tag without a value gives a pointer to an empty text. The pointer is
// into `message` and lasts only while its tags stay unchanged.
const std::string* FindIrcTag(const IrcMessage& message, std::string_view key) {
    for (const auto& [k, v] : message.tags)
        if (k == key) return &v;
    return nullptr;
}
