#pragma once

// Output pacing and backlog for one IRC connection: a server disconnects a client that
// writes faster than it allows (the usual allowance is a burst of 5 lines, then 2 a second).

#include <cstdint>
#include <deque>
#include <string>

inline constexpr int kIrcBurstLines = 5;
inline constexpr int64_t kIrcLineMillis = 500;
inline constexpr std::size_t kIrcBacklogLines = 1000;

// Each line written moves a clock of credit 500 ms on (from now, when it lags behind); a line
// may go while that clock is less than a burst's worth (5 lines) ahead of now.
class IrcPacer {
  public:
    // The time from which the next line may go: `now` or later.
    int64_t NextAt(int64_t now) const;
    bool MayWrite(int64_t now) const { return NextAt(now) <= now; }
    void Wrote(int64_t now);
    // A new connection starts with the whole burst.
    void Reset() { credit_ = 0; }

  private:
    int64_t credit_ = 0;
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

// The wait before reconnection attempt `attempt` (0 for the first): 1 s doubling to 60 s,
// each taken down by up to a quarter at random (`unit` from 0 to 1), so that the bridges of a
// network that lost its server do not all come back in the same second.
int64_t IrcReconnectMillis(int attempt, double unit);
