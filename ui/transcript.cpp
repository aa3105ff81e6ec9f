#include "ui/transcript.h"

#include <cstdio>
#include <cstring>

#include "chat/line.h"
#include "chat/state.h"
#include "ui/chatlog.h"
#include "ui/windows.h"
#include "ui/winsys/winsys.h"

namespace {

std::tm LocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

TranscriptClock Clock = LocalTime;
TranscriptEcho Echo = nullptr;

// The view shows 22 lines: from 23 on, the newest ones are scrolled into sight.
constexpr LONG kVisibleLines = 22;
constexpr LONG kTrimAtLines = 251;

LONG Send(ULONG msg, MPARAM mp1 = 0, MPARAM mp2 = 0) {
    return LONGFROMMR(WinSendMsg(Transcript, msg, mp1, mp2));
}

}  // namespace

void SetTranscriptClock(TranscriptClock clock) {
    Clock = clock ? clock : LocalTime;
}
void SetTranscriptEcho(TranscriptEcho echo) {
    Echo = echo;
}

void AppendTranscript(const char* line) {
    const LONG lines = Send(MLM_QUERYLINECOUNT);
    if (lines >= kVisibleLines + 1) {
        const LONG top = Send(MLM_CHARFROMLINE, MPFROMLONG(lines - kVisibleLines));
        Send(MLM_SETFIRSTCHAR, MPFROMLONG(top));
        Send(MLM_SETSEL, MPFROMLONG(top), MPFROMLONG(top));
    }
    if (lines >= kTrimAtLines) {
        const LONG keep_from = Send(MLM_CHARFROMLINE, MPFROMLONG(lines / 2));
        Send(MLM_DELETE, MPFROMLONG(0), MPFROMLONG(keep_from));
    }

    char formatted[kLineBuffer] = {};
    std::size_t used = 0;
    if (ShowTimestamps == 1) {
        const std::tm now = Clock();
        used = static_cast<std::size_t>(std::snprintf(
            formatted, sizeof formatted, "[%02d:%02d:%02d] ", now.tm_hour, now.tm_min, now.tm_sec));
    }
    // The line and its LF must fit the 1023 bytes left after the prefix.
    CopyCutWithEllipsis(formatted + used, sizeof formatted - used - 1, line, std::strlen(line));
    used += std::strlen(formatted + used);
    formatted[used++] = '\n';

    Send(MLM_FORMAT, MPFROMSHORT(MLFIE_NOTRANS));
    Send(MLM_SETIMPORTEXPORT, MPFROMP(formatted), MPFROMLONG(static_cast<LONG>(used)));
    LONG insertion = Send(MLM_QUERYTEXTLENGTH);
    Send(MLM_IMPORT, MPFROMP(&insertion), MPFROMLONG(static_cast<LONG>(used)));

    if (Logging == 1) AppendLog(formatted, used);
    if (Echo) Echo(formatted, used);
}
