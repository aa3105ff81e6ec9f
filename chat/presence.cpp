#include "chat/presence.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "chat/list_repair.h"
#include "chat/roster.h"
#include "chat/state.h"
#include "chat/ticks.h"
#include "chat/view.h"
#include "protocol/local_address.h"
#include "protocol/senders.h"

namespace {

// The machines heard from lately, by address, and when last (bounded): each of them answers
// a request.
constexpr std::size_t kHeardMachines = 4096;
constexpr int64_t kMachineMillis = 10 * 60 * 1000;
std::unordered_map<std::string, int64_t> HeardMachines;

void ForgetMachinesBefore(int64_t when) {
    std::erase_if(HeardMachines, [when](const auto& heard) { return heard.second < when; });
}

std::string ClaimedNick;
std::vector<std::string> ToldAddresses;

}  // namespace

void ClearUserList() {
    Users.Clear();
}

void NoteHeardFrom(const char* address) {
    if (address[0] == '\0') return;
    const int64_t now = ChatMillis();
    if (const auto it = HeardMachines.find(address); it != HeardMachines.end()) {
        it->second = now;
        return;
    }
    if (HeardMachines.size() >= kHeardMachines) ForgetMachinesBefore(now - kMachineMillis);
    if (HeardMachines.size() < kHeardMachines) HeardMachines.emplace(address, now);
}

int64_t ReplyDelay() {
    ForgetMachinesBefore(ChatMillis() - kMachineMillis);
    const std::size_t machines = HeardMachines.size();
    if (machines <= kSpreadFromUsers) return 0;
    const int64_t window = static_cast<int64_t>(machines) * kReplySpreadPerUserMillis;
    return RandomMillis(std::min(window, kMostReplySpreadMillis));
}

void AnswerWhoRequest(const char* requester) {
    if (Invisible != 0) return;
    SendWhoReplyAfter(ReplyDelay(), OwnNick, requester, OwnMode, '0');
}

void HandlePresenceReport(const char* nick, const char* addressee, char mode,
                          const char* status_text) {
    if (mode == 0) return;
    if (std::strcmp(addressee, OwnNick) == 0) {
        Users.List(nick, mode);
        NoteWhoAnswer(nick);
    }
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
    SendWhoReplyAfter(ReplyDelay(), OwnNick, nick, OwnMode, '0');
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

void ForgetReplyDelays() {
    HeardMachines.clear();
}

void ForgetNicknameClaims() {
    ClaimedNick.clear();
    ToldAddresses.clear();
}
