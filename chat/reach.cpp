#include "chat/reach.h"

#include <cstring>
#include <string>

#include "chat/state.h"
#include "chat/thread.h"
#include "chat/ticks.h"
#include "chat/view.h"
#include "protocol/local_address.h"
#include "protocol/packet.h"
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
};

Watch W;

bool IsOwn(const PacketRecord& p) {
    return std::strcmp(p.From, OwnNick) == 0 && IsLocalAddress(p.SenderAddress);
}

void TellUnheard() {
    const std::string to = BroadcastDestinationsText();
    const int port = ChatPort.load();
    if (W.send_error != 0) {
        char reason[128];
        Report(event::Watch{.finding = event::Finding::SendFails,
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

}  // namespace

void ForgetReach() {
    W = Watch{};
    WantTicks(Waiter::Reach, false);
}

void StartReachWatch() {
    AssertChatThread();
    // What the user was told stays true until its end is seen.
    W.active = true;
    W.since = ChatMillis();
    W.first_send = -1;
    W.own_back = W.other_seen = false;
    W.send_error = 0;
    WantTicks(Waiter::Reach, true);
}

void NoteReceived(const PacketRecord& p) {
    if (p.From[0] == '\0' || p.type == PacketType::TopicChange || p.type == PacketType::TopicNotice)
        return;  // nobody's: a topic packet names no sender
    if (IsOwn(p)) {
        W.own_back = true;
        W.send_error = 0;
        if (W.told_unheard) {
            W.told_unheard = false;
            Report(event::Watch{.finding = event::Finding::BackAgain, .port = ChatPort.load()});
        }
        return;
    }
    W.other_seen = true;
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
    if (heard && !W.other_seen && !W.told_alone && now - W.since >= kOthersMillis) {
        Report(event::Watch{.finding = event::Finding::Alone, .port = ChatPort.load()});
        W.told_alone = true;
    }
    // Nothing more to wait for: each question has its answer or has been said.
    if ((W.own_back || W.told_unheard) && (W.other_seen || W.told_alone)) {
        W.active = false;
        WantTicks(Waiter::Reach, false);
    }
}
