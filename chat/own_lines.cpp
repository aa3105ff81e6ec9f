/*
 * Remembers what the user sends until it returns or grows too old. SendOwnLine sends a line and
 * appends a record to Lines; OwnLineShownAlready matches received packets against those records
 * and erases the one it finds; CheckOwnLines shows the overdue ones and later drops them. Ticks
 * are wanted only while some record is neither returned nor shown.
 */
#include "chat/own_lines.h"

#include <cstring>
#include <deque>
#include <string>

#include "chat/conversations.h"
#include "chat/reach.h"
#include "chat/state.h"
#include "chat/thread.h"
#include "chat/ticks.h"
#include "protocol/codepage.h"
#include "protocol/local_address.h"
#include "protocol/packet.h"
#include "protocol/senders.h"

namespace {

struct OwnLine {
    int32_t type;
    // Stored in its received form, like the text, because matching compares both exactly with the
    // packet's fields.
    std::string where;  // as the packet carries it back
    std::string text;
    int64_t sent;
    bool shown;  // shown as not heard; now only its late return is waited for
};

// In the order sent.
std::deque<OwnLine> Lines;

bool IsChannelLine(int32_t type) {
    return type == PacketType::ChannelText || type == PacketType::ChannelAction;
}

bool IsOwnLineType(int32_t type) {
    return IsChannelLine(type) || type == PacketType::PrivateText ||
           type == PacketType::PrivateAction;
}

// What a text looks like when it comes back: cut to its slot, through the wire's code page.
std::string AsReceived(const char* text, std::size_t width) {
    // One byte of the slot is left for the NUL, so a slot of 16 bytes keeps at most 15.
    return ThroughTheWire(std::string_view(text, strnlen(text, width - 1)));
}

void Show(const OwnLine& line) {
    ShowUnheardLine(line.type, line.where.c_str(), line.text.c_str());
}

void UpdateTicks() {
    bool waiting = false;
    for (const OwnLine& line : Lines) waiting = waiting || !line.shown;
    WantTicks(Waiter::OwnLines, waiting);
}

}  // namespace

void SendOwnLine(int32_t type, const char* where, const char* text) {
    AssertChatThread();
    switch (type) {
        case PacketType::ChannelText:
            SendChannelText(where, OwnNick, text);
            break;
        case PacketType::ChannelAction:
            SendChannelAction(where, OwnNick, text);
            break;
        case PacketType::PrivateText:
            SendPrivateText(OwnNick, where, text);
            break;
        case PacketType::PrivateAction:
            SendPrivateAction(OwnNick, where, text);
            break;
        default:
            // An unknown type is neither sent nor recorded, so nothing waits for it.
            return;
    }
    if (Lines.size() >= static_cast<std::size_t>(kOwnLinesKept)) Lines.pop_front();
    const std::size_t where_width =
        IsChannelLine(type) ? sizeof(PacketRecord::Channel) : sizeof(PacketRecord::To);
    Lines.push_back({type, AsReceived(where, where_width),
                     AsReceived(text, sizeof(PacketRecord::Text)), ChatMillis(), false});
    WantTicks(Waiter::OwnLines, true);
}

bool OwnLineShownAlready(const PacketRecord& p) {
    if (Lines.empty() || !IsOwnLineType(p.type) || std::strcmp(p.From, OwnNick) != 0 ||
        !IsLocalAddress(p.SenderAddress))
        return false;
    const char* where = IsChannelLine(p.type) ? p.Channel : p.To;
    const auto same = [&](const OwnLine& line) {
        return line.type == p.type && line.where == where && line.text == p.Text;
    };
    // A line still on its way first: of two that read alike, the one not yet shown is the
    // one that comes back.
    for (const bool shown : {false, true}) {
        for (auto it = Lines.begin(); it != Lines.end(); ++it) {
            if (it->shown != shown || !same(*it)) continue;
            // One return uses up one record: the same text sent twice needs two returns to clear
            // both.
            Lines.erase(it);
            // Erasing an already shown record cannot change whether anything is still waited for.
            if (!shown) UpdateTicks();
            return shown;
        }
    }
    return false;
}

void CheckOwnLines() {
    AssertChatThread();
    const int64_t now = ChatMillis();
    for (OwnLine& line : Lines) {
        // With the 2000 ms limit, a line sent at 10000 is shown by the first check at 12000 or
        // later.
        if (line.shown || now - line.sent < kOwnPacketMillis) continue;
        line.shown = true;
        Show(line);
    }
    // Age counts from the sending, not the showing. This comes after the loop so that a line first
    // checked very late is still shown before it is dropped.
    std::erase_if(Lines,
                  [now](const OwnLine& line) { return now - line.sent >= kUnheardKeptMillis; });
    UpdateTicks();
}

void ForgetOwnLines() {
    Lines.clear();
}
