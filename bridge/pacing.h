#pragma once

// Output pacing and backlog for one IRC connection. A server takes a burst of lines, then
// about 2 a second; beyond that it disconnects a client for flooding, or (ngircd) reads no
// further and handles each line only after the penalty it charges: 2 s a rename or a line it
// refuses, 1 s a TOPIC or a WHO. A client far enough behind that way is disconnected when its
// answer to the server's PING waits behind its own lines longer than the server's patience.
// So the pacer also follows how far the server has got: a PING among our lines is answered
// only once the server has handled every line before it.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

inline constexpr int kIrcBurstLines = 5;
inline constexpr int64_t kIrcLineMillis = 500;
inline constexpr std::size_t kIrcBacklogLines = 1000;
// A PING goes after kIrcProbeEvery lines not known to be handled, one at a time, and no line
// goes while kIrcUnhandledLines are not known to be handled: at 2 s each that keeps the
// server within 12 s of us, well inside the 20 s a server usually waits for a PONG.
inline constexpr int kIrcProbeEvery = 3;
inline constexpr int kIrcUnhandledLines = 6;
// A PING the server has not answered in this long is given up on, so that a server that
// answers none slows us down but never stops us.
inline constexpr int64_t kIrcProbeGiveUpMillis = 30000;
// A server that says we write too fast doubles the time between lines, up to this, and
// after kIrcCalmMillis without such a word the usual pace comes back.
inline constexpr int64_t kIrcSlowestLineMillis = 4000;
inline constexpr int64_t kIrcCalmMillis = 60000;
// The token of our pacing PINGs: the prefix, then the count of lines they follow.
inline constexpr std::string_view kIrcProbeToken = "tessarine-paced-";

// Each line written moves a clock of credit one line's time on (from now, when it lags
// behind); a line may go while that clock is less than a burst's worth ahead of now and the
// server has shown it handled all but the last few lines.
class IrcPacer {
  public:
    // The time from which the next line may go: `now` or later. An urgent line (a PONG, our
    // registration, QUIT) is paced but never waits for the server to catch up.
    int64_t NextAt(int64_t now, bool urgent = false) const;
    bool MayWrite(int64_t now, bool urgent = false) const { return NextAt(now, urgent) <= now; }
    void Wrote(int64_t now);
    // After a line: the token of the PING to write now (not paced, not counted), or empty.
    std::string Probe(int64_t now);
    // The server answered a PING with `token` (one of ours or not).
    void Answered(std::string_view token);
    // The server answered something that shows every line so far handled (its welcome).
    void AllHandled() {
        handled_ = written_;
        probes_.clear();
    }
    // The server said we write too fast (RPL_TRYAGAIN, ERR_TARGETTOOFAST, a flood notice).
    void Warned(int64_t now);
    // The time between lines now.
    int64_t LineMillis(int64_t now) const;
    // A new connection starts with the whole burst and the usual pace.
    void Reset() { *this = IrcPacer{}; }

  private:
    struct Sent {
        int64_t lines;  // how many lines were written before it
        int64_t at;
    };
    int64_t credit_ = 0;
    int64_t written_ = 0;
    int64_t handled_ = 0;  // the lines the server has shown handled (or we gave up on)
    std::deque<Sent> probes_;
    int64_t line_millis_ = kIrcLineMillis;
    int64_t warned_at_ = 0;
    bool warned_ = false;
};

// The lines waiting to be written, oldest first. Beyond kIrcBacklogLines the oldest give way,
// counted until TakeDropped.
class IrcBacklog {
  public:
    void Push(std::string line);
    bool Empty() const { return lines_.empty(); }
    std::size_t Size() const { return lines_.size(); }
    std::string Pop();
    // How many lines were dropped since the last call.
    int TakeDropped();

  private:
    std::deque<std::string> lines_;
    int dropped_ = 0;
};

// Whether a line from the server says we write too fast: RPL_TRYAGAIN (263),
// ERR_TARGETTOOFAST (439), or a NOTICE from a server (not a user) about flooding or
// throttling. `verb` is the command or numeric, `source` the prefix, `text` the last
// parameter.
bool IsIrcFloodWarning(std::string_view verb, std::string_view source, std::string_view text);

// The wait before reconnection attempt `attempt` (0 for the first): 1 s doubling to 60 s,
// each taken down by up to a quarter at random (`unit` from 0 to 1), so that the bridges of a
// network that lost its server do not all come back in the same second.
int64_t IrcReconnectMillis(int attempt, double unit);
