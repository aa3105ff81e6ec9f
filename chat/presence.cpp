#include "chat/presence.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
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
// The entry of the machine heard from last: a flood from one machine looks up nothing.
// Nodes stay where they are as the map grows; only forgetting entries forgets this.
std::pair<const std::string, int64_t>* LastHeard = nullptr;

void ForgetMachinesBefore(int64_t when) {
    std::erase_if(HeardMachines, [when](const auto& heard) { return heard.second < when; });
    LastHeard = nullptr;
}

std::string ClaimedNick;
std::vector<std::string> ToldAddresses;

}  // namespace

void ClearUserList() {
    Users.Clear();
}

void NoteHeardFrom(const char* address, int64_t now) {
    if (address[0] == '\0') return;
    if (LastHeard && LastHeard->first == address) {
        LastHeard->second = now;
        return;
    }
    if (const auto it = HeardMachines.find(address); it != HeardMachines.end()) {
        it->second = now;
        LastHeard = &*it;
        return;
    }
    if (HeardMachines.size() >= kHeardMachines) ForgetMachinesBefore(now - kMachineMillis);
    if (HeardMachines.size() < kHeardMachines)
        LastHeard = &*HeardMachines.emplace(address, now).first;
}

int64_t ReplyDelay() {
    ForgetMachinesBefore(ChatMillis() - kMachineMillis);
    const std::size_t machines = HeardMachines.size();
    if (machines <= kSpreadFromUsers) return 0;
    const int64_t window = static_cast<int64_t>(machines) * kReplySpreadPerUserMillis;
    // At least 1 ms: a delay of 0 would send at once, bunched with every other program.
    return 1 + RandomMillis(std::min(window, kMostReplySpreadMillis) - 1);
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
    LastHeard = nullptr;
}

void ForgetNicknameClaims() {
    ClaimedNick.clear();
    ToldAddresses.clear();
}
