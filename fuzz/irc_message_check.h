#pragma once

// What must hold for the IRC line parser and writer, whatever the bytes: shared by the
// fuzzer and by the test that replays its corpus.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/message.h"

namespace irc_fuzz {

inline bool HoldsLineByte(std::string_view s) {
    return s.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

// A written line parses back into the parts it was written from.
inline const char* CheckWritten(const IrcMessage& message) {
    const std::string line = FormatIrcMessage(message);
    if (line.empty()) return nullptr;
    if (HoldsLineByte(line)) return "a written line holds NUL, CR or LF";
    IrcMessage back;
    if (ParseIrcMessage(line, back) != IrcParse::Ok) return "a written line does not parse";
    if (back != message) return "a written line parses into other parts";
    return nullptr;
}

}  // namespace irc_fuzz

// The bytes as one received line; then, cut at each 0x01 byte, as the verb and parameters
// of a line to write. Returns nullptr when everything held, else what did not.
inline const char* CheckIrcMessage(const uint8_t* data, std::size_t size, IrcParse& result) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    IrcMessage parsed;
    result = ParseIrcMessage(bytes, parsed);
    if (result == IrcParse::Ok) {
        if (parsed.verb.empty()) return "a parsed line has no verb";
        for (std::size_t i = 0; i < parsed.params.size(); ++i) {
            const std::string& p = parsed.params[i];
            if (irc_fuzz::HoldsLineByte(p)) return "a parameter holds NUL, CR or LF";
            if (i + 1 < parsed.params.size() &&
                (p.empty() || p.front() == ':' || p.find(' ') != std::string::npos))
                return "a middle parameter is empty, starts with ':' or holds a blank";
        }
        if (const char* broken = irc_fuzz::CheckWritten(parsed)) return broken;
    } else if (result == IrcParse::BadByte) {
        if (!irc_fuzz::HoldsLineByte(bytes)) return "refused for a line byte it does not hold";
    }

    IrcMessage parts;
    std::size_t start = 0;
    for (bool first = true;; first = false) {
        const std::size_t end = bytes.find('\x01', start);
        const std::string_view part = bytes.substr(start, end - start);
        if (first)
            parts.verb = part;
        else
            parts.params.emplace_back(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return irc_fuzz::CheckWritten(parts);
}
