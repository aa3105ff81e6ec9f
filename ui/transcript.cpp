#include "ui/transcript.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chat/profile.h"
#include "chat/state.h"
#include "ui/chatlog.h"
#include "ui/line.h"
#include "ui/settings.h"
#include "ui/visible_text.h"
#include "ui/windows.h"
#include "ui/winsys/winsys.h"

namespace {

// Lines come many a second: the time of day is taken apart once for each second.
std::tm LocalTime() {
    static thread_local std::optional<std::pair<std::time_t, std::tm>> last;
    const std::time_t now = std::time(nullptr);
    if (!last || last->first != now) {
        std::tm local{};
        localtime_r(&now, &local);
        last.emplace(now, local);
    }
    return last->second;
}

TranscriptClock Clock = LocalTime;
LONG ScrollbackLines = 0;
TranscriptEcho Echo = nullptr;

// The view shows 22 lines: from 23 on, the newest ones are scrolled into sight.
constexpr LONG kVisibleLines = 22;
constexpr LONG kTrimAtLines = 251;

// "[hh:mm:ss] " for `now` in `out` (room for kLineBuffer bytes); its length.
std::size_t TimePrefix(const std::tm& now, char* out) {
    char* end = out;
    *end++ = '[';
    end = WritePadded(end, now.tm_hour, 2);
    *end++ = ':';
    end = WritePadded(end, now.tm_min, 2);
    *end++ = ':';
    end = WritePadded(end, now.tm_sec, 2);
    *end++ = ']';
    *end++ = ' ';
    return static_cast<std::size_t>(end - out);
}

// A line with its time stamp (when they are on) and its LF, cut to fit: `used` bytes, and a
// NUL after them. Where its nickname is (`nick`, in `line`) becomes where it is in the
// formatted line (`color`). Made once per line shown: no allocation unless the line holds a
// control character.
std::size_t Format(const char* line, char (&formatted)[kLineBuffer], const NickPlace& nick = {},
                   MLELINECOLOR* color = nullptr) {
    std::size_t used = ShowTimestamps == 1 ? TimePrefix(Clock(), formatted) : 0;
    const std::size_t prefix = used;
    // One line, whatever a peer put in it; with its LF it must fit the 1023 bytes left
    // after the prefix.
    const std::string_view text = line;
    const std::size_t room = sizeof formatted - used - 1;
    if (HasControls(text)) {
        const std::string visible = VisibleControls(text);
        used += CopyCutWithEllipsis(formatted + used, room, visible.data(), visible.size());
    } else {
        used += CopyCutWithEllipsis(formatted + used, room, text.data(), text.size());
    }
    if (color) {
        *color = {};
        if (nick.colour > 0 && nick.begin < text.size()) {
            // Control characters before and in the nickname are shown wider.
            const std::size_t begin = prefix + VisibleLength(text.substr(0, nick.begin));
            const std::size_t length = VisibleLength(text.substr(nick.begin, nick.length));
            if (begin < used && length > 0)
                *color = {static_cast<LONG>(begin),
                          static_cast<LONG>(std::min(length, used - begin)), nick.colour};
        }
    }
    formatted[used++] = '\n';
    formatted[used] = '\0';
    return used;
}

}  // namespace

namespace {

// How many of the oldest lines go before one more is added to a view that counts `count`
// (its lines and the empty one after the last LF): with SCROLLBACK, those beyond it; else
// the oldest half once the view's own bound is reached.
LONG Dropped(LONG count, long trim_at) {
    if (ScrollbackLines > 0) return count - 1 >= ScrollbackLines ? count - ScrollbackLines : 0;
    return count >= trim_at ? count / 2 : 0;
}

void AppendNow(HWND view, const char* formatted, std::size_t used, long trim_at,
               const MLELINECOLOR* color) {
    const auto send = [view](ULONG msg, MPARAM mp1 = 0, MPARAM mp2 = 0) {
        return LONGFROMMR(WinSendMsg(view, msg, mp1, mp2));
    };
    const LONG lines = send(MLM_QUERYLINECOUNT);
    if (lines >= kVisibleLines + 1) {
        const LONG top = send(MLM_CHARFROMLINE, MPFROMLONG(lines - kVisibleLines));
        send(MLM_SETFIRSTCHAR, MPFROMLONG(top));
        // The caret follows the view; text the user selected stays selected for copying
        // (trimming the oldest lines moves the selection with its text).
        if (send(MLM_QUERYSEL, MPFROMSHORT(MLFQS_ANCHORSEL)) ==
            send(MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL)))
            send(MLM_SETSEL, MPFROMLONG(top), MPFROMLONG(top));
    }
    if (const LONG drop = Dropped(lines, trim_at); drop > 0) {
        const LONG keep_from = send(MLM_CHARFROMLINE, MPFROMLONG(drop));
        send(MLM_DELETE, MPFROMLONG(0), MPFROMLONG(keep_from));
    }
    send(MLM_FORMAT, MPFROMSHORT(MLFIE_NOTRANS));
    send(MLM_SETIMPORTEXPORT, MPFROMP(formatted), MPFROMLONG(static_cast<LONG>(used)));
    LONG insertion = send(MLM_QUERYTEXTLENGTH);
    send(MLM_IMPORT, MPFROMP(&insertion), MPFROMLONG(static_cast<LONG>(used)));
    // The line just imported is the last but the empty one after its LF.
    if (color && color->color > 0)
        send(MLM_SETLINECOLOR, MPFROMLONG(send(MLM_QUERYLINECOUNT) - 2),
             MPFROMP(const_cast<MLELINECOLOR*>(color)));
}

// Lines of one view that wait for the end of the batch, and the colours of those that have
// one (by their place among them).
struct WaitingLines {
    HWND view;
    long trim_at;
    std::string text;
    LONG lines = 0;
    std::vector<std::pair<LONG, MLELINECOLOR>> colors;
};

// Appends to chatlog.txt now, saying once when that fails and when it works again.
void LogNow(const char* formatted, std::size_t used);

int BatchDepth = 0;
TranscriptBatchEnd BatchEnd = nullptr;
std::vector<WaitingLines> Waiting;
std::string WaitingLog;
std::string WaitingEcho;

// Puts a view's waiting lines in as AppendNow would one by one, in a few calls: the lines
// before the last are trimmed and imported in one go (their scrolling is overtaken by the
// last line's), then the last goes in as usual.
void PutIn(const WaitingLines& w) {
    // Every waiting line ends in its one LF.
    const std::size_t last = w.text.size() < 2 ? 0 : w.text.rfind('\n', w.text.size() - 2) + 1;
    if (w.lines > 1) {
        const auto send = [&w](ULONG msg, MPARAM mp1 = 0, MPARAM mp2 = 0) {
            return LONGFROMMR(WinSendMsg(w.view, msg, mp1, mp2));
        };
        const LONG before = send(MLM_QUERYLINECOUNT);
        LONG count = before;
        LONG dropped = 0;  // from the top: the view's old lines first, then the new ones
        for (LONG i = 0; i + 1 < w.lines; ++i) {
            const LONG drop = Dropped(count, w.trim_at);
            dropped += drop;
            count -= drop;
            ++count;
        }
        std::size_t skip = 0;
        if (dropped > 0) {
            const LONG old_dropped = std::max<LONG>(0, std::min(dropped, before - 1));
            send(MLM_DELETE, MPFROMLONG(0),
                 MPFROMLONG(send(MLM_CHARFROMLINE, MPFROMLONG(old_dropped))));
            for (LONG k = old_dropped; k < dropped; ++k) skip = w.text.find('\n', skip) + 1;
        }
        if (skip < last) {
            const auto used = static_cast<LONG>(last - skip);
            send(MLM_FORMAT, MPFROMSHORT(MLFIE_NOTRANS));
            send(MLM_SETIMPORTEXPORT, MPFROMP(const_cast<char*>(w.text.data() + skip)),
                 MPFROMLONG(used));
            LONG insertion = send(MLM_QUERYTEXTLENGTH);
            send(MLM_IMPORT, MPFROMP(&insertion), MPFROMLONG(used));
        }
    }
    const bool last_colored = !w.colors.empty() && w.colors.back().first == w.lines - 1;
    AppendNow(w.view, w.text.data() + last, w.text.size() - last, w.trim_at,
              last_colored ? &w.colors.back().second : nullptr);
    if (w.colors.size() <= (last_colored ? 1u : 0u)) return;
    // The batch's lines that stayed are the view's last, before the empty one after them.
    const LONG end = LONGFROMMR(WinSendMsg(w.view, MLM_QUERYLINECOUNT, MPVOID, MPVOID)) - 1;
    for (const auto& [index, color] : w.colors) {
        const LONG line = end - w.lines + index;
        if (line >= 0 && index < w.lines - 1)
            WinSendMsg(w.view, MLM_SETLINECOLOR, MPFROMLONG(line),
                       MPFROMP(const_cast<MLELINECOLOR*>(&color)));
    }
}

}  // namespace

void AppendToView(HWND view, const char* formatted, std::size_t used, long trim_at,
                  const MLELINECOLOR* color) {
    if (BatchDepth == 0) {
        AppendNow(view, formatted, used, trim_at, color);
        return;
    }
    // Mostly one view takes a batch's lines: the last one is looked at first.
    auto w = std::find_if(Waiting.rbegin(), Waiting.rend(),
                          [view](const WaitingLines& l) { return l.view == view; });
    // A line with an LF of its own is more than one line of the view: it goes in as it
    // comes, after what waits for the view.
    if (std::memchr(formatted, '\n', used - 1) != nullptr) {
        if (w != Waiting.rend()) {
            PutIn(*w);
            Waiting.erase(std::next(w).base());
        }
        AppendNow(view, formatted, used, trim_at, nullptr);
        return;
    }
    WaitingLines& lines =
        w != Waiting.rend() ? *w : Waiting.emplace_back(WaitingLines{view, trim_at, {}, 0, {}});
    lines.text.append(formatted, used);
    if (color && color->color > 0) lines.colors.emplace_back(lines.lines, *color);
    ++lines.lines;
}

void BeginTranscriptBatch() {
    ++BatchDepth;
}

void EndTranscriptBatch() {
    if (BatchDepth > 0 && --BatchDepth == 0) {
        FlushTranscripts();
        if (BatchEnd) BatchEnd();
    }
}

bool InTranscriptBatch() {
    return BatchDepth > 0;
}

void SetTranscriptBatchEnd(TranscriptBatchEnd end) {
    BatchEnd = end;
}

void FlushTranscripts() {
    for (const WaitingLines& w : Waiting)
        if (WinIsWindow(0, w.view)) PutIn(w);
    Waiting.clear();
    if (!WaitingEcho.empty() && Echo) Echo(WaitingEcho.data(), WaitingEcho.size());
    WaitingEcho.clear();
    // What the log's failure says (shown once it is written) comes after the batch's lines.
    std::string log;
    log.swap(WaitingLog);
    if (!log.empty()) LogNow(log.data(), log.size());
}

void ReadScrollback() {
    ScrollbackLines = static_cast<LONG>(ReadSetting(setting::Scrollback));
}

void ChooseScrollback(long lines) {
    if (lines < 1 || lines > kMaxScrollback) return;
    ScrollbackLines = static_cast<LONG>(lines);
    WriteSetting(setting::Scrollback, std::to_string(lines).c_str());
}

long Scrollback() {
    return ScrollbackLines;
}

void SetTranscriptClock(TranscriptClock clock) {
    Clock = clock ? clock : LocalTime;
}
void SetTranscriptEcho(TranscriptEcho echo) {
    Echo = echo;
}

namespace {

void Show(const char* line, bool log, const NickPlace& nick = {});

// Whether the last line logged did not reach chatlog.txt. A failure is said once, on
// standard error and in the transcript, and so is the first line that reaches it again.
bool LogFailing = false;

void LogNow(const char* formatted, std::size_t used) {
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

void Log(const char* formatted, std::size_t used) {
    if (BatchDepth > 0)
        WaitingLog.append(formatted, used);
    else
        LogNow(formatted, used);
}

void Show(const char* line, bool log, const NickPlace& nick) {
    char formatted[kLineBuffer];
    MLELINECOLOR color;
    const std::size_t used = Format(line, formatted, nick, &color);
    AppendToView(Transcript, formatted, used, kTrimAtLines, &color);
    if (Echo) {
        if (BatchDepth > 0)
            WaitingEcho.append(formatted, used);
        else
            Echo(formatted, used);
    }
    if (log) Log(formatted, used);
}

}  // namespace

void AppendTranscript(const char* line, const NickPlace& nick) {
    Show(line, Logging == 1, nick);
}

void AppendConversationLine(HWND view, const char* shown, const char* logged,
                            const NickPlace& nick) {
    char formatted[kLineBuffer];
    MLELINECOLOR color;
    const std::size_t used = Format(shown, formatted, nick, &color);
    AppendToView(view, formatted, used, kConversationTrimAtLines, &color);
    if (Logging == 1 && logged) {
        const std::size_t logged_used = Format(logged, formatted);
        Log(formatted, logged_used);
    }
}

void MoveMarkLine(HWND view, const char* mark) {
    FlushTranscripts();  // the old mark may wait in the batch
    const auto send = [view](ULONG msg, MPARAM mp1 = 0, MPARAM mp2 = 0) {
        return LONGFROMMR(WinSendMsg(view, msg, mp1, mp2));
    };
    const LONG length = send(MLM_QUERYTEXTLENGTH);
    std::string text(static_cast<std::size_t>(length), '\0');
    if (length > 0) {
        send(MLM_FORMAT, MPFROMSHORT(MLFIE_NOTRANS));
        send(MLM_SETIMPORTEXPORT, MPFROMP(text.data()), MPFROMLONG(length));
        LONG start = 0;
        LONG count = length;
        text.resize(static_cast<std::size_t>(send(MLM_EXPORT, MPFROMP(&start), MPFROMP(&count))));
    }
    const std::string line = std::string(mark) + '\n';
    // Every other line has a nickname or a time stamp before its text: only the mark reads so.
    std::size_t at = text.size() >= line.size() && text.compare(0, line.size(), line) == 0
                         ? 0
                         : text.rfind('\n' + line);
    if (at != std::string::npos && text[at] == '\n') ++at;
    if (at != std::string::npos)
        send(MLM_DELETE, MPFROMLONG(static_cast<LONG>(at)),
             MPFROMLONG(static_cast<LONG>(line.size())));
    AppendToView(view, line.c_str(), line.size(),
                 view == Transcript ? kTrimAtLines : kConversationTrimAtLines);
}

std::string ViewLine(const char* line, const NickPlace& nick, MLELINECOLOR* color) {
    char formatted[kLineBuffer];
    MLELINECOLOR where;
    const std::size_t used = Format(line, formatted, nick, &where);
    if (color) *color = where;
    return std::string(formatted, used);
}
