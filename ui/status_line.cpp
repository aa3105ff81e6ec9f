/*
 * Holds the rules behind the status line and keeps no state of its own. AfterFinding folds a
 * finding into the previous Hearing, and StatusFields turns a whole ChatStatus into four texts in
 * fixed order: user, conversation, user count, hearing.
 */
#include "ui/status_line.h"

#include "protocol/packet.h"

Hearing AfterFinding(Hearing was, event::Finding finding) {
    using event::Finding;
    switch (finding) {
        case Finding::SendFails:
        case Finding::SendRefused:
        case Finding::NotBack:
            return Hearing::Unheard;
        case Finding::BackAgain:
            // Heard again; whether by anyone else is asked anew.
            return was == Hearing::Unheard ? Hearing::Watching : was;
        case Finding::Alone:
        case Finding::AloneAmongOthers:
            return Hearing::Alone;
        case Finding::Unreached:
        case Finding::Answered:
            return Hearing::OthersHeard;
    }
    // A finding that no case names leaves the hearing unchanged.
    return was;
}

std::vector<std::string> StatusFields(const ChatStatus& s) {
    const char* mode = ModeName(s.mode);
    std::string who = s.nick.empty() ? std::string("no nickname") : s.nick;
    // A null mode name shows as "Olga (?)", since appending a null pointer to a string is
    // undefined.
    who += std::string(" (") + (mode ? mode : "?") + ")";
    std::string hearing;
    switch (s.hearing) {
        case Hearing::Watching:
            hearing = "listening for others";
            break;
        case Hearing::OthersHeard:
            hearing = "others heard";
            break;
        case Hearing::Alone:
            // The port is read for this text alone.
            hearing = "nobody else on port " + std::to_string(s.port);
            break;
        case Hearing::Unheard:
            hearing = "nobody hears you";
            break;
    }
    // Only 1 takes the singular: 0 gives "0 users".
    return {who, s.conversation.empty() ? std::string("no conversation") : s.conversation,
            std::to_string(s.users) + (s.users == 1 ? " user" : " users"), hearing};
}
