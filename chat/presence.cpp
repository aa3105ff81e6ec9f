#include "chat/presence.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/state.h"
#include "chat/roster.h"
#include "protocol/local_address.h"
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

void DeleteEntry(const char* nick, char mode) {
    char entry[kLineBuffer];
    FormatEntry(entry, nick, mode);
    DeleteExactItem(UserList, entry);
}

// Lists `nick` in `mode`, in sorted position, replacing an entry it has already. When the
// roster is full, the entry heard from longest ago gives way.
void ListUser(const char* nick, char mode) {
    if (const RosterEntry* old = Users.Find(nick)) DeleteEntry(nick, old->mode);
    if (const auto evicted = Users.Put(nick, mode))
        DeleteEntry(evicted->nick.c_str(), evicted->mode);
    char entry[kLineBuffer];
    FormatEntry(entry, nick, mode);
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

void ClearUserList() {
    WinSendMsg(UserList, LM_DELETEALL, MPVOID, MPVOID);
    Users.Clear();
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
        if (Users.Find(nick)) ListUser(nick, mode);
    }
}

void HandleNickChange(const char* oldNick, const char* newNick) {
    WriteLine("%s renames %s", oldNick, newNick);
    const RosterEntry* user = Users.Find(oldNick);
    if (!user || std::strcmp(oldNick, newNick) == 0) return;
    const char mode = user->mode;
    // Renaming onto a listed nickname leaves one entry for it: the renamed one.
    if (const RosterEntry* taken = Users.Find(newNick)) {
        DeleteEntry(newNick, taken->mode);
        Users.Remove(newNick);
    }
    char old_entry[kLineBuffer];
    FormatEntry(old_entry, oldNick, mode);
    char renamed[kLineBuffer];
    FormatEntry(renamed, newNick, mode);
    Users.Remove(oldNick);
    Users.Put(newNick, mode);
    // The entry keeps its place; the list is not sorted again.
    const LONG at = FindExactItem(UserList, old_entry);
    WinEnableWindowUpdate(UserList, FALSE);
    if (at >= 0) WinSendMsg(UserList, LM_SETITEMTEXT, MPFROMLONG(at), MPFROMP(renamed));
    WinEnableWindowUpdate(UserList, TRUE);
}

void HandleChannelJoin(const char* channel, const char* nick, char mode) {
    if (std::strcmp(channel, "#Main") == 0)
        WriteLine("%s enters the chat.", nick);
    else
        WriteLine("%s join channel: %s.", nick, channel);
    if (!Users.Find(nick)) ListUser(nick, mode);
    // Answered whatever the Invisible setting: the joiner learns who is there.
    SendWhoReply(OwnNick, nick, OwnMode, '0');
}

void HandleChannelLeave(const char* nick, const char* channel) {
    if (std::strcmp(channel, "#Main") == 0) {
        WriteLine("%s exit chat.", nick);
        // Leaving the chat is leaving #Main; other channels are left without leaving it.
        if (const RosterEntry* user = Users.Find(nick)) {
            DeleteEntry(nick, user->mode);
            Users.Remove(nick);
        }
    } else {
        WriteLine("%s leave's channel: %s.", nick, channel);
    }
}

void NoteNicknameClaim(const char* nick, const char* address) {
    static std::string claimed_nick;
    static std::vector<std::string> told;
    if (nick[0] == '\0' || std::strcmp(nick, OwnNick) != 0 || IsLocalAddress(address)) return;
    if (claimed_nick != OwnNick) {
        claimed_nick = OwnNick;
        told.clear();
    }
    // A bounded memory: past 64 addresses the user has been told enough.
    if (told.size() >= 64) return;
    for (const std::string& a : told)
        if (a == address) return;
    told.emplace_back(address);
    WriteLine(
        "Somebody at %s also uses your nickname %s; choose another so that others can "
        "tell you apart.",
        address, nick);
}
