#include "chat/list_repair.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <unordered_map>

#include "chat/presence.h"
#include "chat/roster.h"
#include "chat/state.h"
#include "chat/thread.h"
#include "chat/ticks.h"
#include "chat/view.h"
#include "protocol/packet.h"
#include "protocol/senders.h"
#include "protocol/transport.h"

namespace {

constexpr int64_t kLongAgo = std::numeric_limits<int64_t>::min() / 2;

// Bounded: past this many nicknames it starts afresh, so no peer grows it without end.
constexpr std::size_t kKnownModes = 4096;
std::unordered_map<std::string, char> KnownModes;

struct Repair {
    uint64_t drops_seen = 0;    // the transport's count at the last look
    uint64_t drops_unsaid = 0;  // lost since the last line about it
    int64_t said_at = kLongAgo;
    bool pending = false;  // a request is to be made once the traffic is quiet
    int64_t quiet_needed = kQuietMillis;
    int64_t asked_at = kLongAgo;
    int64_t last_packet_at = kLongAgo;
    // "/who": who answered it, until when they are counted.
    bool counting = false;
    int64_t count_until = 0;
    std::set<std::string> answered;
};

Repair R;

void Remember(const char* nick, char mode) {
    if (mode == 0) return;
    if (KnownModes.size() >= kKnownModes && !KnownModes.count(nick)) KnownModes.clear();
    KnownModes[nick] = mode;
}

// `nick` is present: listed, in `mode` when the packet tells it (an entry then shows the
// mode they are in now), else as last known of `known_as`, else Available.
void Present(const char* nick, char mode, const char* known_as) {
    if (nick[0] == '\0') return;
    if (mode != 0) {
        Remember(nick, mode);
        // An entry in that mode is left where it is: a renamed one may stand out of order.
        const RosterEntry* entry = Users.Find(nick);
        if (!entry || entry->mode != mode) Users.List(nick, mode);
        return;
    }
    if (Users.Find(nick)) return;
    const char known = KnownMode(known_as);
    Users.List(nick, known ? known : '0');
}

void Present(const char* nick, char mode) {
    Present(nick, mode, nick);
}

void UpdateTicks() {
    WantTicks(Waiter::ListRepair, R.pending || R.drops_unsaid > 0);
}

void SayDrops(int64_t now) {
    if (R.drops_unsaid == 0 || now - R.said_at < kDropLineMillis) return;
    Report(
        event::Notice{.kind = event::NoticeKind::DatagramsLost,
                      .number = static_cast<int>(std::min<uint64_t>(R.drops_unsaid, INT32_MAX))});
    R.drops_unsaid = 0;
    R.said_at = now;
}

}  // namespace

char KnownMode(const char* nick) {
    const auto it = KnownModes.find(nick);
    return it == KnownModes.end() ? 0 : it->second;
}

void NoteSpeaker(const PacketRecord& p, int64_t now) {
    NoteHeardFrom(p.SenderAddress, now);
    switch (p.type) {
        case PacketType::WhoRequest:
            // Every answer is broadcast: whoever asked, the answers repair this list too.
            R.pending = false;
            UpdateTicks();
            return;
        case PacketType::WhoReply:
            // To the user, its handler lists the sender; to someone else, it is the sender
            // answering them. An empty To is no answer.
            if (p.To[0] != '\0' && std::strcmp(p.To, OwnNick) != 0) Present(p.From, p.Mode);
            Remember(p.From, p.Mode);
            return;
        case PacketType::ChannelJoin:
            Remember(p.From, p.Mode);  // its handler lists the joiner
            return;
        case PacketType::StatusChange:
        case PacketType::ReadReceipt:
            Present(p.From, p.Mode);
            return;
        case PacketType::NickChange:
            // Someone not listed under either name: listed under the new one.
            if (!Users.Find(p.From) && !Users.Find(p.To)) Present(p.To, 0, p.From);
            return;
        case PacketType::ChannelText:
        case PacketType::ChannelAction:
        case PacketType::PersonalMessage:
        case PacketType::PersonalNotice:
        case PacketType::PrivateOpen:
        case PacketType::PrivateClose:
        case PacketType::PrivateText:
        case PacketType::PrivateAction:
            Present(p.From, 0);
            return;
        default:
            return;  // a departure, a topic, an activity notice, an information sheet
    }
}

void NoteBatchHandled() {
    AssertChatThread();
    const int64_t now = ChatMillis();
    R.last_packet_at = now;
    const uint64_t drops = ReceiveDropCount();
    if (drops <= R.drops_seen) return;
    R.drops_unsaid += drops - R.drops_seen;
    R.drops_seen = drops;
    R.pending = true;
    R.quiet_needed = kQuietMillis + RandomMillis(kQuietSpreadMillis);
    SayDrops(now);
    UpdateTicks();
}

void StartWhoCount() {
    AssertChatThread();
    R.counting = true;
    R.count_until = ChatMillis() + kWhoCountMillis;
    R.answered.clear();
    WantTicks(Waiter::WhoCount, true);
}

void NoteWhoAnswer(const char* nick) {
    if (R.counting) R.answered.insert(nick);
}

void CheckListRepair() {
    AssertChatThread();
    const int64_t now = ChatMillis();
    if (R.counting && now >= R.count_until) {
        R.counting = false;
        WantTicks(Waiter::WhoCount, false);
        Report(event::Notice{.kind = event::NoticeKind::WhoAnswered,
                             .number = static_cast<int>(R.answered.size())});
    }
    SayDrops(now);
    if (R.pending && now - R.last_packet_at >= R.quiet_needed &&
        now - R.asked_at >= kRepairRequestMillis) {
        R.pending = false;
        R.asked_at = now;
        // Unlike "/who", the list stays: the answers add whoever is missing.
        SendWhoRequest(OwnNick);
    }
    UpdateTicks();
}

void ForgetListRepair() {
    KnownModes.clear();
    R = Repair{};
    R.drops_seen = ReceiveDropCount();
}
