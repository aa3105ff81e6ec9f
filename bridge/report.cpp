/*
 * Turns one connection event into the line the user reads and keeps no state between calls. An
 * empty result means that there is nothing to show.
 */
#include "bridge/report.h"

#include "bridge/pacing.h"

namespace {

std::string Lines(int64_t n) {
    return std::to_string(n) + (n == 1 ? " line" : " lines");
}

}  // namespace

std::string IrcEventReport(const IrcEvent& event, const std::string& server) {
    switch (event.kind) {
        case IrcEventKind::Registered:
            return "IRC: connected to " + server + " as " + event.text;
        case IrcEventKind::Joined:
            return "IRC: joined " + event.text;
        case IrcEventKind::Lost:
            return "IRC: connection to " + server + " lost (" + event.text + ")";
        // `number` is the wait in milliseconds and is rounded up: 1 gives 1 s, 1000 gives 1 s and
        // 1001 gives 2 s.
        case IrcEventKind::Reconnecting:
            // Whole seconds, never "0 s" for a wait that is still to come.
            return "IRC: reconnecting in " + std::to_string((event.number + 999) / 1000) + " s";
        // An empty `text` stands for the full backlog, whose limit is then named; another cause
        // brings its own words in `text`.
        case IrcEventKind::Dropped:
            if (!event.text.empty())
                return "IRC: " + Lines(event.number) + " not relayed: " + event.text;
            return "IRC: " + Lines(event.number) + " not relayed: more than " +
                   std::to_string(kIrcBacklogLines) + " were waiting for the server";
        case IrcEventKind::Refused:
            return "IRC: " + Lines(event.number) +
                   " from the server left out: over 512 bytes, holding NUL or CR, or not "
                   "IRC at all";
        case IrcEventKind::Connected:
        case IrcEventKind::Message:
            return {};
    }
    return {};
}
