#include "chat/topic.h"

#include <cstdio>
#include <cstring>

#include "app/state.h"
#include "protocol/senders.h"
#include "ui/line.h"
#include "ui/winsys/winsys.h"

char TopicBuffer[kTopicBytes];

namespace {

LONG Send(ULONG msg, MPARAM mp1 = 0, MPARAM mp2 = 0) {
    return LONGFROMMR(WinSendMsg(TopicView, msg, mp1, mp2));
}

// The piece a composer adds: the argument and the composer's nickname. When even that does
// not fit, the argument's end goes and the nickname stays.
void NewPiece(const char* argument, char (&piece)[kTopicWorkingBytes]) {
    char suffix[kTopicWorkingBytes];
    const int suffix_length = std::snprintf(suffix, sizeof suffix, " (%s)", OwnNick);
    const std::size_t room = sizeof piece - 1 - static_cast<std::size_t>(suffix_length);
    std::size_t length = std::strlen(argument);
    if (length > room) length = room;
    std::memcpy(piece, argument, length);
    std::memcpy(piece + length, suffix, static_cast<std::size_t>(suffix_length) + 1);
}

}  // namespace

void InitializeTopic() {
    std::memset(TopicBuffer, 0, sizeof TopicBuffer);
}

void ApplyTopic(const char* text, const char* addressee) {
    if (std::strcmp(addressee, OwnNick) != 0) return;
    if (std::strcmp(text, TopicBuffer) == 0) return;
    std::memset(TopicBuffer, 0, sizeof TopicBuffer);
    std::strncpy(TopicBuffer, text, sizeof TopicBuffer - 1);

    const LONG length = static_cast<LONG>(std::strlen(TopicBuffer));
    Send(MLM_DISABLEREFRESH);
    const LONG old_length = Send(MLM_QUERYTEXTLENGTH);
    Send(MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(old_length));
    Send(MLM_CLEAR);
    Send(MLM_FORMAT, MPFROMSHORT(MLFIE_NOTRANS));
    Send(MLM_SETIMPORTEXPORT, MPFROMP(TopicBuffer), MPFROMLONG(length));
    LONG insertion = 0;
    Send(MLM_IMPORT, MPFROMP(&insertion), MPFROMLONG(length));
    Send(MLM_SETCHANGED, MPFROMLONG(FALSE));
    Send(MLM_ENABLEREFRESH);
}

void SetTopic(const char* argument) {
    char working[kTopicWorkingBytes] = {};
    NewPiece(argument, working);
    SendTopicChange(working);
}

void ExtendTopic(const char* argument) {
    char piece[kTopicWorkingBytes];
    NewPiece(argument, piece);

    // The view's content may be longer than the working text (a received topic has up
    // to 2047 characters), so it is exported whole first.
    char shown[kTopicBytes * 4] = {};  // room for what the user may type into the view too
    LONG length = Send(MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(0), MPFROMLONG(-1));
    if (length > static_cast<LONG>(sizeof shown - 1)) length = sizeof shown - 1;
    Send(MLM_SETIMPORTEXPORT, MPFROMP(shown), MPFROMLONG(static_cast<LONG>(sizeof shown - 1)));
    LONG start = 0;
    LONG count = length;
    Send(MLM_EXPORT, MPFROMP(&start), MPFROMP(&count));
    shown[length] = '\0';

    const std::size_t piece_length = std::strlen(piece);
    const std::size_t shown_length = std::strlen(shown);
    const std::size_t room = kTopicWorkingBytes - 1 - piece_length;
    const char* kept = shown + (shown_length > room ? shown_length - room : 0);

    char working[kTopicWorkingBytes] = {};
    std::memcpy(working, kept, std::strlen(kept));
    std::memcpy(working + std::strlen(kept), piece, piece_length + 1);
    SendTopicChange(working);
}
