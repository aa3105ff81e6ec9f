#include "ui/transcript.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "chat/state.h"
#include "ui/chatlog.h"
#include "ui/line.h"
#include "ui/visible_text.h"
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

// A line with its time stamp (when they are on) and its LF, cut to fit: `used` bytes.
std::size_t Format(const char* line, char (&formatted)[kLineBuffer]) {
    std::size_t used = 0;
    if (ShowTimestamps == 1) {
        const std::tm now = Clock();
        used = static_cast<std::size_t>(std::snprintf(
            formatted, sizeof formatted, "[%02d:%02d:%02d] ", now.tm_hour, now.tm_min, now.tm_sec));
    }
    // One line, whatever a peer put in it; with its LF it must fit the 1023 bytes left
    // after the prefix.
    const std::string visible = VisibleControls(line);
    CopyCutWithEllipsis(formatted + used, sizeof formatted - used - 1, visible.c_str(),
                        visible.size());
    used += std::strlen(formatted + used);
    formatted[used++] = '\n';
    return used;
}

}  // namespace

void AppendToView(HWND view, const char* formatted, std::size_t used, long trim_at) {
    const auto send = [view](ULONG msg, MPARAM mp1 = 0, MPARAM mp2 = 0) {
        return LONGFROMMR(WinSendMsg(view, msg, mp1, mp2));
    };
    const LONG lines = send(MLM_QUERYLINECOUNT);
    if (lines >= kVisibleLines + 1) {
        const LONG top = send(MLM_CHARFROMLINE, MPFROMLONG(lines - kVisibleLines));
        send(MLM_SETFIRSTCHAR, MPFROMLONG(top));
        send(MLM_SETSEL, MPFROMLONG(top), MPFROMLONG(top));
    }
    if (lines >= trim_at) {
        const LONG keep_from = send(MLM_CHARFROMLINE, MPFROMLONG(lines / 2));
        send(MLM_DELETE, MPFROMLONG(0), MPFROMLONG(keep_from));
    }
    send(MLM_FORMAT, MPFROMSHORT(MLFIE_NOTRANS));
    send(MLM_SETIMPORTEXPORT, MPFROMP(formatted), MPFROMLONG(static_cast<LONG>(used)));
    LONG insertion = send(MLM_QUERYTEXTLENGTH);
    send(MLM_IMPORT, MPFROMP(&insertion), MPFROMLONG(static_cast<LONG>(used)));
}

void SetTranscriptClock(TranscriptClock clock) {
    Clock = clock ? clock : LocalTime;
}
void SetTranscriptEcho(TranscriptEcho echo) {
    Echo = echo;
}

namespace {

void Show(const char* line, bool log);

// Whether the last line logged did not reach chatlog.txt. A failure is said once, on
// standard error and in the transcript, and so is the first line that reaches it again.
bool LogFailing = false;

void Log(const char* formatted, std::size_t used) {
    const int failed = AppendLog(formatted, used);
    if ((failed != 0) == LogFailing) return;
    LogFailing = failed != 0;
    char said[kLineBuffer];
    if (LogFailing)
        FormatLine(said,
                   "Cannot write %s (%s): lines are not logged until it can be written again; "
                   "free space on its disk, or check the file and its permissions.",
                   kChatLogFileName, std::strerror(failed));
    else
        FormatLine(said, "%s can be written again: lines are logged from here on.",
                   kChatLogFileName);
    std::fprintf(stderr, "tessarine: %s\n", said);
    // The line that says lines are missing goes where they are missing, once it can.
    Show(said, !LogFailing);
}

void Show(const char* line, bool log) {
    char formatted[kLineBuffer] = {};
    const std::size_t used = Format(line, formatted);
    AppendToView(Transcript, formatted, used, kTrimAtLines);
    if (Echo) Echo(formatted, used);
    if (log) Log(formatted, used);
}

}  // namespace

void AppendTranscript(const char* line) {
    Show(line, Logging == 1);
}

void AppendConversationLine(HWND view, const char* shown, const char* logged) {
    char formatted[kLineBuffer] = {};
    const std::size_t used = Format(shown, formatted);
    AppendToView(view, formatted, used, kConversationTrimAtLines);
    if (Logging == 1 && logged) {
        const std::size_t logged_used = Format(logged, formatted);
        Log(formatted, logged_used);
    }
}
