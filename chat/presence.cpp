#include "chat/presence.h"

#include <cstring>
#include <string>
#include <vector>

#include "chat/roster.h"
#include "chat/state.h"
#include "chat/view.h"
#include "protocol/local_address.h"
#include "protocol/senders.h"

namespace {

std::string ClaimedNick;
std::vector<std::string> ToldAddresses;

}  // namespace

void ClearUserList() {
    Users.Clear();
}

void AnswerWhoRequest(const char* requester) {
    if (Invisible != 0) return;
    SendWhoReply(OwnNick, requester, OwnMode, '0');
}

void HandlePresenceReport(const char* nick, const char* addressee, char mode,
                          const char* status_text) {
    if (mode == 0) return;
    if (std::strcmp(addressee, OwnNick) == 0) Users.List(nick, mode);
    if (addressee[0] == '\0') {
        Report(event::ModeChange{nick, mode, status_text});
        // The list shows the mode the user is in now, not the one they were listed with.
        if (Users.Find(nick)) {
            Users.List(nick, mode);
            Users.SetStatusText(nick, status_text);
        }
    }
}

void HandleNickChange(const char* old_nick, const char* new_nick) {
    Report(event::Rename{old_nick, new_nick});
    Users.Rename(old_nick, new_nick);
}

void HandleChannelJoin(const char* channel, const char* nick, char mode) {
    Report(event::Join{nick, channel});
    if (!Users.Find(nick)) Users.List(nick, mode);
    // Answered whatever the Invisible setting: the joiner learns who is there.
    SendWhoReply(OwnNick, nick, OwnMode, '0');
}

void HandleChannelLeave(const char* nick, const char* channel) {
    Report(event::Leave{nick, channel});
    // Leaving the chat is leaving #Main; other channels are left without leaving it.
    if (std::strcmp(channel, "#Main") == 0) Users.Remove(nick);
}

void NoteNicknameClaim(const char* nick, const char* address) {
    if (nick[0] == '\0' || std::strcmp(nick, OwnNick) != 0 || IsLocalAddress(address)) return;
    if (ClaimedNick != OwnNick) {
        ClaimedNick = OwnNick;
        ToldAddresses.clear();
    }
    // A bounded memory: past 64 addresses the user has been told enough.
    if (ToldAddresses.size() >= 64) return;
    for (const std::string& a : ToldAddresses)
        if (a == address) return;
    ToldAddresses.emplace_back(address);
    Report(event::Notice{.kind = event::NoticeKind::NicknameInUse, .name = nick, .text = address});
}

void ForgetNicknameClaims() {
    ClaimedNick.clear();
    ToldAddresses.clear();
}
