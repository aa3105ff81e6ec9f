#include "chat/messages.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "chat/line.h"
#include "chat/roster.h"
#include "chat/state.h"
#include "chat/thread.h"
#include "chat/ticks.h"
#include "chat/view.h"
#include "protocol/codec.h"
#include "protocol/codepage.h"
#include "protocol/packet.h"
#include "protocol/senders.h"

namespace {

int OpenMessageWindows = 0;

// Each line of `text` (CR LF, LF or CR ends) as its own transcript line after "| ", a
// beginning that no channel line has.
void KeepInTranscript(const char* text) {
    const char* start = text;
    for (;;) {
        const std::size_t n = std::strcspn(start, "\r\n");
        WriteLine("| %.*s", static_cast<int>(n), start);
        const char* end = start + n;
        if (*end == '\0') return;
        start = end + (end[0] == '\r' && end[1] == '\n' ? 2 : 1);
        if (*start == '\0') return;
    }
}

// The user's messages that wait for their read receipt, in the order sent.
struct AwaitedReceipt {
    std::string to;  // as the receipt's From names the reader
    int64_t sent;
};
std::deque<AwaitedReceipt> Awaited;

void TellUnconfirmed(const AwaitedReceipt& message) {
    WriteLine(
        "Your message to %s has not been confirmed: no read receipt came within %lld "
        "seconds.",
        message.to.c_str(), static_cast<long long>(kReceiptMillis / 1000));
}

// The beginning of a message's text for its record: its first line, and "..." when more
// follows.
std::string Beginning(const char* text) {
    constexpr std::size_t kShown = 60;
    const std::size_t line = std::strcspn(text, "\r\n");
    const std::size_t n = line < kShown ? line : kShown;
    return std::string(text, n) + (text[n] != '\0' ? "..." : "");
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

    char line[kLineBuffer];
    if (OpenMessageWindows >= kMaxMessageWindows) {
        FormatLine(line,
                   "Message from %s (IP%s) received; too many message windows are open, so it "
                   "waits here:",
                   from, address);
        View().Line(line);
        KeepInTranscript(text);
        View().AttentionWanted(line);
        return;
    }
    FormatLine(line, "Message from %s (IP%s) received.", from, address);
    View().Line(line);
    // The text stays where the user can find it once its window has gone.
    KeepInTranscript(text);

    ReceivedMessage message{};
    CopyBounded(message.from, from, sizeof message.from);
    CopyBounded(message.text, text, sizeof message.text);
    if (View().ShowMessage(message)) ++OpenMessageWindows;
    View().AttentionWanted(line);
}

void HandleReadReceipt(const char* from, const char* to, char mode, const char* status_text) {
    if (std::strcmp(to, OwnNick) != 0) return;
    const char* word = ModeName(mode) ? ModeName(mode) : "??";
    WriteLine("%s readed you message in %s mode (%s)", from, word, status_text);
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
        WriteLine("Your message to %s was cut to its first %d characters to fit one packet.",
                  correspondent, room);
    }
    SendPersonalMessage(OwnNick, correspondent, sent.c_str());
    // The sender keeps a record of what went.
    WriteLine("Message to %s sent: %s", correspondent, Beginning(sent.c_str()).c_str());
    if (Awaited.size() >= static_cast<std::size_t>(kAwaitedReceipts)) {
        TellUnconfirmed(Awaited.front());
        Awaited.pop_front();
    }
    Awaited.push_back({ThroughTheWire(correspondent), ChatMillis()});
    WantTicks(Waiter::Receipts, true);
}
