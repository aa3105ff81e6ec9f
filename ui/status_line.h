#pragma once

// What the main window's status line says: the user's nickname and mode, the conversation
// that typed lines go to, how many users are listed, and what the watch of the user's own
// packets has found of the network. Pure: the chat's view keeps a ChatStatus from the events
// and hands the fields to the window.

#include <cstddef>
#include <string>
#include <vector>

#include "chat/events.h"

// Whether anyone else is heard, as the watch's findings (and others' packets) tell it.
enum class Hearing {
    Watching,     // nothing known yet: the watch waits for the own packets or for others
    OthersHeard,  // someone else's packets arrive
    Alone,        // the own packets come back, and nobody else answers
    Unheard,      // the own packets do not come back, or sending fails
};

// What the finding says of the hearing, which was `was`.
Hearing AfterFinding(Hearing was, event::Finding finding);

struct ChatStatus {
    std::string nick;          // empty: none chosen yet
    char mode = '0';           // '0' to '3'
    std::string conversation;  // empty: none
    std::size_t users = 0;
    Hearing hearing = Hearing::Watching;
    int port = 0;  // the port the watch's last finding named

    bool operator==(const ChatStatus&) const = default;
};

// "Olga (Available)", "#tea", "3 users", "others heard"; code page 866.
std::vector<std::string> StatusFields(const ChatStatus& status);
