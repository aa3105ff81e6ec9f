#include "chat/messages.h"

#include <cstdio>
#include <cstring>

#include <string>

#include "chat/line.h"
#include "chat/roster.h"
#include "chat/state.h"
#include "chat/thread.h"
#include "chat/view.h"
#include "protocol/codec.h"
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
}
