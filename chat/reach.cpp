#include "chat/reach.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "chat/state.h"
#include "chat/thread.h"
#include "chat/ticks.h"
#include "chat/view.h"
#include "protocol/interfaces.h"
#include "protocol/local_address.h"
#include "protocol/packet.h"
#include "protocol/senders.h"
#include "protocol/transport.h"

namespace {

struct Watch {
    bool active = false;
    int64_t since = 0;
    int64_t first_send = -1;  // when the first packet since the watch began went out
    bool own_back = false;    // an own packet has come back since the watch began
    bool other_seen = false;  // someone else has been heard since then
    int send_error = 0;       // the last send that failed, 0 for none
    // What the user has been told and not yet told the end of.
    bool told_unheard = false;
    bool told_alone = false;
    // Each destination, and whether anyone else has been heard from where it reaches.
    struct Destination {
        uint32_t address;
        bool reached;
        bool told;
    };
    std::vector<Destination> destinations;
};

Watch W;
NeighbourCounter Neighbours = CountNeighbours;

// Whether `source` is where a send to `destination` goes: the destination itself, or an
// address of the widest subnet that has it for its broadcast (the low bits that are all
// ones), which is all that can be told without the subnet's mask.
bool Reaches(uint32_t destination, uint32_t source) {
    const uint32_t d = ntohl(destination), s = ntohl(source);
    if (d == 0xFFFFFFFFu) return true;
    int ones = 0;
    while (ones < 31 && (d >> ones) & 1u) ++ones;
    return (d >> ones) == (s >> ones);
}

// The probe of the wire tool asks who is there without being anybody.
bool IsNobody(const PacketRecord& p) {
    if (p.From[0] == '\0' || p.type == PacketType::TopicChange || p.type == PacketType::TopicNotice)
        return true;  // a topic packet names no sender
    return IsProbeNick(p.From);
}

bool IsOwn(const PacketRecord& p) {
    return std::strcmp(p.From, OwnNick) == 0 && IsLocalAddress(p.SenderAddress);
}

void TellUnheard() {
    const std::string to = BroadcastDestinationsText();
    const int port = ChatPort.load();
    if (W.send_error != 0) {
        char reason[128];
        // "Operation not permitted": a firewall rule of this machine's refused it.
        const bool refused = W.send_error == EPERM || W.send_error == EACCES;
        Report(event::Watch{
            .finding = refused ? event::Finding::SendRefused : event::Finding::SendFails,
            .destinations = to.c_str(),
            .port = port,
            .reason = strerror_r(W.send_error, reason, sizeof reason)});
    } else {
        Report(event::Watch{.finding = event::Finding::NotBack,
                            .destinations = to.c_str(),
                            .port = port,
                            .seconds = static_cast<int>(kOwnPacketMillis / 1000)});
    }
    W.told_unheard = true;
}

void TellAlone() {
    // Other machines there, yet nobody answers: a firewall may keep them out.
    Report(event::Watch{
        .finding = Neighbours() > 0 ? event::Finding::AloneAmongOthers : event::Finding::Alone,
        .port = ChatPort.load()});
    W.told_alone = true;
}

// Others answer, but not from where a destination reaches: said once for each.
void TellUnreached() {
    if (W.destinations.size() < 2) return;
    for (Watch::Destination& d : W.destinations) {
        if (d.reached || d.told) continue;
        d.told = true;
        const std::string to = AddressText(d.address);
        Report(event::Watch{.finding = event::Finding::Unreached,
                            .destinations = to.c_str(),
                            .port = ChatPort.load()});
    }
}

}  // namespace

void ForgetReach() {
    W = Watch{};
    WantTicks(Waiter::Reach, false);
}

void SetNeighbourCounter(NeighbourCounter counter) {
    Neighbours = counter ? counter : CountNeighbours;
}

void StartReachWatch() {
    AssertChatThread();
    // What the user was told stays true until its end is seen.
    W.active = true;
    W.since = ChatMillis();
    W.first_send = -1;
    W.own_back = W.other_seen = false;
    W.send_error = 0;
    W.destinations.clear();
    for (const uint32_t d : BroadcastDestinations()) W.destinations.push_back({d, false, false});
    WantTicks(Waiter::Reach, true);
}

void NoteReceived(const PacketRecord& p) {
    if (IsNobody(p)) return;
    if (IsOwn(p)) {
        W.own_back = true;
        W.send_error = 0;
        if (W.told_unheard) {
            W.told_unheard = false;
            Report(event::Watch{.finding = event::Finding::BackAgain, .port = ChatPort.load()});
            // Whoever answered meanwhile went unheard: ask, and give them their time anew.
            if (!W.other_seen) {
                W.active = true;
                W.since = ChatMillis();
                WantTicks(Waiter::Reach, true);
                SendWhoRequest(OwnNick);
            }
        }
        return;
    }
    W.other_seen = true;
    // Only a watch of several destinations uses where packets come from (TellUnreached), and
    // once each is reached there is nothing more to learn: a flood costs no address parsing.
    const auto unreached = [](const Watch::Destination& d) { return !d.reached; };
    in_addr source{};
    if (W.active && W.destinations.size() >= 2 &&
        std::any_of(W.destinations.begin(), W.destinations.end(), unreached) &&
        inet_pton(AF_INET, p.SenderAddress, &source) == 1)
        for (Watch::Destination& d : W.destinations)
            if (Reaches(d.address, source.s_addr)) d.reached = true;
    if (W.told_alone) {
        W.told_alone = false;
        Report(event::Watch{
            .finding = event::Finding::Answered, .port = ChatPort.load(), .nick = p.From});
    }
}

void NoteSent(int error) {
    if (!W.active) return;
    if (W.first_send < 0) W.first_send = ChatMillis();
    if (error != 0) W.send_error = error;
}

void CheckReach() {
    AssertChatThread();
    if (!W.active) return;
    const int64_t now = ChatMillis();
    // Heard? Only a packet sent can tell; nothing sent, nothing to wait for.
    if (!W.own_back && !W.told_unheard && W.first_send >= 0 &&
        (W.send_error != 0 || now - W.first_send >= kOwnPacketMillis))
        TellUnheard();
    // Anyone else? Asked while the own packets come back, or nothing has been sent to tell.
    const bool heard = W.own_back || (W.first_send < 0 && !W.told_unheard);
    if (heard && !W.other_seen && !W.told_alone && now - W.since >= kOthersMillis) TellAlone();
    // Everyone had their time to answer: a destination that nobody answered from is said.
    if (W.other_seen && now - W.since >= kOthersMillis) TellUnreached();
    // Nothing more to wait for: each question has its answer or has been said (with several
    // destinations, everyone has had their time).
    const bool destinations_done = W.destinations.size() < 2 || now - W.since >= kOthersMillis;
    if ((W.own_back || W.told_unheard) && (W.other_seen || W.told_alone) && destinations_done) {
        W.active = false;
        WantTicks(Waiter::Reach, false);
    }
}
