#include "chat/presence.h"

#include <cstring>

#include "app/state.h"
#include "protocol/senders.h"
#include "ui/line.h"
#include "ui/listbox.h"
#include "ui/transcript.h"
#include "ui/winsys/winsys.h"

namespace {

// A mode's word in transcript lines; in list entries it is padded to 9 characters.
const char* ModeWord(char mode) {
    const char* name = ModeName(mode);
    return name ? name : "?????????";
}

// A UserList entry: the nickname and exactly 12 more characters.
void FormatEntry(char (&entry)[kLineBuffer], const char* nick, char mode) {
    FormatLine(entry, "%s [%-9s]", nick, ModeWord(mode));
}

// Lists `nick` in `mode`, in sorted position, replacing an entry it has already.
void ListUser(const char* nick, char mode) {
    char entry[kLineBuffer];
    FormatEntry(entry, nick, mode);
    const SHORT old = FindUserEntry(nick);
    if (old >= 0) WinSendMsg(UserList, LM_DELETEITEM, MPFROMSHORT(old), MPVOID);
    InsertSorted(UserList, entry);
}

// Formats a line of up to three texts and shows it.
void WriteLine(const char* format, const char* a, const char* b = "", const char* c = "") {
    char line[kLineBuffer];
    FormatLine(line, format, a, b, c);
    AppendTranscript(line);
}

}  // namespace

const char* ModeName(char mode) {
    switch (mode) {
        case '0':
            return "Available";
        case '1':
            return "DND";
        case '2':
            return "Away";
        case '3':
            return "Offline";
        default:
            return nullptr;
    }
}

SHORT FindUserEntry(const char* nick) {
    const std::size_t length = std::strlen(nick);
    const auto count = SHORT1FROMMR(WinSendMsg(UserList, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
    char entry[128];
    for (SHORT i = 0; i < count; ++i) {
        WinSendMsg(UserList, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof entry), MPFROMP(entry));
        if (std::strlen(entry) == length + kUserSuffixLength &&
            std::memcmp(entry, nick, length) == 0)
            return i;
    }
    return LIT_NONE;
}

void AnswerWhoRequest(const char* requester) {
    if (Invisible != 0) return;
    SendWhoReply(OwnNick, requester, OwnMode, '0');
}

void HandlePresenceReport(const char* nick, const char* addressee, char mode,
                          const char* statusText) {
    if (mode == 0) return;
    if (std::strcmp(addressee, OwnNick) == 0) ListUser(nick, mode);
    if (addressee[0] == '\0') {
        WriteLine("%s changes mode to %s (%s)", nick, ModeWord(mode), statusText);
        // The list shows the mode the user is in now, not the one they were listed with.
        if (FindUserEntry(nick) >= 0) ListUser(nick, mode);
    }
}

void HandleNickChange(const char* oldNick, const char* newNick) {
    WriteLine("%s renames %s", oldNick, newNick);
    const SHORT index = FindUserEntry(oldNick);
    if (index < 0) return;
    char entry[128];
    WinSendMsg(UserList, LM_QUERYITEMTEXT, MPFROM2SHORT(index, sizeof entry), MPFROMP(entry));
    char renamed[kLineBuffer];
    FormatLine(renamed, "%s%s", newNick, entry + std::strlen(entry) - kUserSuffixLength);
    WinEnableWindowUpdate(UserList, FALSE);
    WinSendMsg(UserList, LM_SETITEMTEXT, MPFROMSHORT(index), MPFROMP(renamed));
    WinEnableWindowUpdate(UserList, TRUE);
}

void HandleChannelJoin(const char* channel, const char* nick, char mode) {
    if (std::strcmp(channel, "#Main") == 0)
        WriteLine("%s enters the chat.", nick);
    else
        WriteLine("%s join channel: %s.", nick, channel);
    if (FindUserEntry(nick) < 0) {
        char entry[kLineBuffer];
        FormatEntry(entry, nick, mode);
        InsertSorted(UserList, entry);
    }
    // Answered whatever the Invisible setting: the joiner learns who is there.
    SendWhoReply(OwnNick, nick, OwnMode, '0');
}

void HandleChannelLeave(const char* nick, const char* channel) {
    if (std::strcmp(channel, "#Main") == 0)
        WriteLine("%s exit chat.", nick);
    else
        WriteLine("%s leave's channel: %s.", nick, channel);
    const SHORT index = FindUserEntry(nick);
    if (index >= 0) WinSendMsg(UserList, LM_DELETEITEM, MPFROMSHORT(index), MPVOID);
}
