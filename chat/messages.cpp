#include "chat/messages.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "chat/roster.h"
#include "chat/state.h"
#include "chat/thread.h"
#include "chat/ticks.h"
#include "chat/view.h"
#include "protocol/codec.h"
#include "protocol/codepage.h"
#include "protocol/senders.h"

namespace {

int OpenMessageWindows = 0;

// The user's messages that wait for their read receipt, in the order sent.
struct AwaitedReceipt {
    std::string to;  // as the receipt's From names the reader
    int64_t sent;
};
std::deque<AwaitedReceipt> Awaited;

void TellUnconfirmed(const AwaitedReceipt& message) {
    Report(event::Notice{.kind = event::NoticeKind::Unconfirmed,
                         .name = message.to.c_str(),
                         .number = static_cast<int>(kReceiptMillis / 1000)});
}

}  // namespace

void MessageWindowClosed() {
    AssertChatThread();
    if (OpenMessageWindows > 0) --OpenMessageWindows;
}

void ForgetMessageWindows() {
    OpenMessageWindows = 0;
}

void HandlePersonalMessage(const char* from, const char* to, const char* text,
                           const char* address) {
    if (std::strcmp(to, OwnNick) != 0) return;
    SendReadReceipt(OwnNick, from, OwnGender, OwnStatusText, OwnMode);

    const bool waits = OpenMessageWindows >= kMaxMessageWindows;
    Report(event::Message{from, address, text, waits});
    if (waits) return;
    ReceivedMessage message{};
    CopyBounded(message.from, from, sizeof message.from);
    CopyBounded(message.text, text, sizeof message.text);
    if (View().ShowMessage(message)) ++OpenMessageWindows;
}

void HandleReadReceipt(const char* from, const char* to, char mode, const char* status_text) {
    if (std::strcmp(to, OwnNick) != 0) return;
    Report(event::Receipt{from, mode, status_text});
    // The oldest message to the reader is the one confirmed.
    for (auto it = Awaited.begin(); it != Awaited.end(); ++it) {
        if (it->to != from) continue;
        Awaited.erase(it);
        break;
    }
    WantTicks(Waiter::Receipts, !Awaited.empty());
}

void CheckReceipts() {
    AssertChatThread();
    const int64_t now = ChatMillis();
    while (!Awaited.empty() && now - Awaited.front().sent >= kReceiptMillis) {
        TellUnconfirmed(Awaited.front());
        Awaited.pop_front();
    }
    WantTicks(Waiter::Receipts, !Awaited.empty());
}

void ForgetReceipts() {
    Awaited.clear();
}

void SendMessageTo(const char* correspondent, const char* text) {
    AssertChatThread();
    // Type, From and To share the datagram with the text: a longer text is cut to what fits,
    // and sent, rather than not sent at all.
    const int room = PersonalMessageTextRoom(OwnNick, correspondent);
    std::string sent(text);
    if (sent.size() > static_cast<std::size_t>(room)) {
        sent.resize(static_cast<std::size_t>(room));
        Report(event::Notice{
            .kind = event::NoticeKind::MessageCut, .name = correspondent, .number = room});
    }
    SendPersonalMessage(OwnNick, correspondent, sent.c_str());
    // The sender keeps a record of what went.
    Report(event::Notice{
        .kind = event::NoticeKind::MessageSent, .name = correspondent, .text = sent.c_str()});
    if (Awaited.size() >= static_cast<std::size_t>(kAwaitedReceipts)) {
        TellUnconfirmed(Awaited.front());
        Awaited.pop_front();
    }
    Awaited.push_back({ThroughTheWire(correspondent), ChatMillis()});
    WantTicks(Waiter::Receipts, true);
}
