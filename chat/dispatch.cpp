/*
 * Takes batches of decoded packets and puts each through the same steps: bookkeeping, an early
 * stop for an own line already shown, then the handler for its type and the tap, both between
 * BeginReplies and EndReplies. The tap pointer is the only state kept here; OwnMode and OwnNick
 * are read when a packet is handled, so a change made by one packet already counts for the next in
 * its batch.
 */
#include "chat/dispatch.h"

#include "chat/conversations.h"
#include "chat/info.h"
#include "chat/list_repair.h"
#include "chat/messages.h"
#include "chat/own_lines.h"
#include "chat/presence.h"
#include "chat/reach.h"
#include "chat/replies.h"
#include "chat/roster.h"
#include "chat/state.h"
#include "chat/thread.h"
#include "chat/ticks.h"
#include "chat/topic.h"
#include "protocol/packet.h"

namespace {

// One slot, null while nobody listens; HandlePacket tests it before each call.
PacketTap Tap = nullptr;

void HandleByType(const PacketRecord& p) {
    switch (p.type) {
        case PacketType::WhoRequest:
            AnswerWhoRequest(p.From);
            break;  // not when Invisible
        // A WhoReply carries no status text: the slot holds what some earlier packet left.
        case PacketType::WhoReply:
            NoteNicknameClaim(p.From, p.SenderAddress);
            HandlePresenceReport(p.From, p.To, p.Mode, "");
            break;
        case PacketType::ChannelText:
            HandleChannelText(p.Channel, p.From, p.Text);
            break;
        case PacketType::NickChange:
            // The new nickname is in To, so the claim is checked for that one and not for From.
            // RenamePrivate comes last, so HandleNickChange still runs with the private
            // conversation under its old name.
            NoteNicknameClaim(p.To, p.SenderAddress);
            HandleNickChange(p.From, p.To);
            RenamePrivate(p.From, p.To);
            break;
        case PacketType::StatusChange:
            HandlePresenceReport(p.From, "", p.Mode, p.StatusText);
            break;
        case PacketType::ChannelJoin:
            NoteNicknameClaim(p.From, p.SenderAddress);
            HandleChannelJoin(p.Channel, p.From, p.Mode);
            break;
        case PacketType::ChannelLeave:
            HandleChannelLeave(p.From, p.Channel);
            break;
        case PacketType::TopicNotice:
            ApplyTopic(p.Text, p.To);
            break;
        case PacketType::TopicChange:
            ApplyTopic(p.Text, OwnNick);
            break;
        case PacketType::PersonalMessage:
            // Mode '3' drops both personal types, mode '2' only the PersonalNotice below, and in
            // '0' or '1' both reach the same handler. A dropped one still goes to the tap.
            if (OwnMode != '3') HandlePersonalMessage(p.From, p.To, p.Text, p.SenderAddress);
            break;
        case PacketType::PersonalNotice:
            if (OwnMode != '2' && OwnMode != '3')
                HandlePersonalMessage(p.From, p.To, p.Text, p.SenderAddress);
            break;
        case PacketType::ReadReceipt:
            HandleReadReceipt(p.From, p.To, p.Mode, p.StatusText);
            break;
        case PacketType::ChannelAction:
            HandleChannelAction(p.Channel, p.From, p.Text);
            break;
        case PacketType::InfoRequest:
            HandleInfoRequest(p.From, p.To);
            break;
        case PacketType::InfoReply:
            ShowInfoReply(p);
            break;
        case PacketType::PrivateOpen:
            HandlePrivateOpen(p.From, p.To, p.SenderAddress);
            break;
        case PacketType::PrivateClose:
            HandlePrivateClose(p.From, p.To, p.SenderAddress);
            break;
        case PacketType::PrivateText:
            HandlePrivateText(p.From, p.To, p.Text);
            break;
        case PacketType::PrivateAction:
            HandlePrivateAction(p.From, p.To, p.Text);
            break;
        default:
            break;  // ActivityNotice, H0Packet, H1Packet: no trace
    }
}

// `now`: when its batch came, read once a batch.
void HandlePacket(const PacketRecord& p, int64_t now) {
    // These notes come before the own-line check, so a line that is not shown again still counts
    // as received.
    NoteReceived(p);
    NoteSpeaker(p, now);
    // A topic packet has no From: its slot holds what an earlier packet left.
    if (p.type != PacketType::TopicChange && p.type != PacketType::TopicNotice)
        Users.Heard(p.From, p.SenderAddress);
    // An own line shown as not heard is not shown again when it comes back after all.
    if (OwnLineShownAlready(p)) return;
    // No return may come between this and EndReplies, or the pair is left open; that is why the
    // early exit stands above.
    BeginReplies();
    HandleByType(p);
    // Runs after the handler, so the tap finds the state already updated. It also gets the types
    // that have no handler.
    if (Tap) Tap(p);
    EndReplies();
}

}  // namespace

// A count of 0 handles nothing but still reports the batch as handled.
void HandlePackets(const PacketRecord* packets, int count) {
    AssertChatThread();
    const int64_t now = ChatMillis();
    for (int i = 0; i < count; ++i) HandlePacket(packets[i], now);
    NoteBatchHandled();
}

// The shared record is read in place, so it must not be refilled before this returns.
void RunDispatchedPacket() {
    HandlePackets(&IncomingRecord, 1);
}

void SetPacketTap(PacketTap tap) {
    Tap = tap;
}
