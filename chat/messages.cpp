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

void HandlePersonalMessage(const char* from, const char* to, const char* text) {
    if (std::strcmp(to, OwnNick) != 0) return;
    SendReadReceipt(OwnNick, from, OwnGender, OwnStatusText, OwnMode);

    char line[128];
    std::snprintf(line, sizeof line, "Message from %s (IP%s) received.", from,
                  IncomingRecord.SenderAddress);
    AppendTranscript(line);

    auto* message = new ReceivedMessage{};
    CopyBounded(message->from, from, sizeof message->from);
    CopyBounded(message->text, text, sizeof message->text);
    if (!WinPostMsg(MainWindow, UM_SHOW_MESSAGE, MPFROMP(message), MPVOID)) delete message;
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
