#include "chat/messages.h"

#include <cstdio>
#include <cstring>

#include "app/state.h"
#include "chat/presence.h"
#include "protocol/codec.h"
#include "protocol/packet.h"
#include "protocol/senders.h"
#include "ui/line.h"
#include "ui/mainwindow.h"
#include "ui/transcript.h"
#include "ui/winsys/winsys.h"

namespace {

int OpenMessageWindows = 0;

// Each line of `text` (CR LF, LF or CR ends) as its own transcript line after "| ", a
// beginning that no channel line has.
void KeepInTranscript(const char* text) {
    const char* start = text;
    for (;;) {
        const std::size_t n = std::strcspn(start, "\r\n");
        char line[kLineBuffer];
        FormatLine(line, "| %.*s", static_cast<int>(n), start);
        AppendTranscript(line);
        const char* end = start + n;
        if (*end == '\0') return;
        start = end + (end[0] == '\r' && end[1] == '\n' ? 2 : 1);
        if (*start == '\0') return;
    }
}

}  // namespace

void MessageWindowClosed() {
    if (OpenMessageWindows > 0) --OpenMessageWindows;
}

void ForgetMessageWindows() {
    OpenMessageWindows = 0;
}

void HandlePersonalMessage(const char* from, const char* to, const char* text) {
    if (std::strcmp(to, OwnNick) != 0) return;
    SendReadReceipt(OwnNick, from, OwnGender, OwnStatusText, OwnMode);

    char line[kLineBuffer];
    if (OpenMessageWindows >= kMaxMessageWindows) {
        FormatLine(line,
                   "Message from %s (IP%s) received; too many message windows are open, so it "
                   "waits here:",
                   from, IncomingRecord.SenderAddress);
        AppendTranscript(line);
        KeepInTranscript(text);
        RequestUserAttention(line);
        return;
    }
    FormatLine(line, "Message from %s (IP%s) received.", from, IncomingRecord.SenderAddress);
    AppendTranscript(line);

    auto* message = new ReceivedMessage{};
    CopyBounded(message->from, from, sizeof message->from);
    CopyBounded(message->text, text, sizeof message->text);
    if (WinPostMsg(MainWindow, UM_SHOW_MESSAGE, MPFROMP(message), MPVOID))
        ++OpenMessageWindows;
    else
        delete message;
    RequestUserAttention(line);
}

void HandleReadReceipt(const char* from, const char* to, char mode, const char* statusText) {
    if (std::strcmp(to, OwnNick) != 0) return;
    const char* word = ModeName(mode) ? ModeName(mode) : "??";
    char line[kLineBuffer];
    FormatLine(line, "%s readed you message in %s mode (%s)", from, word, statusText);
    AppendTranscript(line);
}

void CorrespondentFromTitle(const char* title, char* out) {
    out[0] = '\0';
    const std::size_t length = std::strlen(title);
    if (length < 11) return;
    const char* quote = std::strchr(title + 10, '\'');
    if (!quote) return;
    const char* start = quote + 1;
    const char* end = title + length - 1;  // the closing character is not part of it
    if (end <= start) return;
    std::size_t n = static_cast<std::size_t>(end - start);
    if (n > 51) n = 51;
    std::memcpy(out, start, n);
    out[n] = '\0';
}
