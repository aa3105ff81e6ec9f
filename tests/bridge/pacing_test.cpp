// The pacer against a model of a server that handles our lines in order, each after its
// penalty, and answers a PING when it reaches it; and against servers that say we flood.

#include "bridge/pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>

namespace {

// At most 3 lines a second, and `penalty` ms for each of ours (a PING costs no penalty).
struct ModelServer {
    int64_t penalty = 0;
    struct Item {
        int64_t written_at;
        std::string probe;  // empty: a line
    };
    std::deque<Item> queue;
    int64_t busy_until = 0;
    int64_t longest_wait = 0;  // the longest a line waited before the server handled it
    int handled = 0;

    void Run(int64_t now, IrcPacer& pacer) {
        while (!queue.empty() && busy_until <= now) {
            const Item item = queue.front();
            queue.pop_front();
            busy_until = std::max(busy_until, now) +
                         (item.probe.empty() ? std::max<int64_t>(penalty, 333) : 333);
            if (!item.probe.empty()) {
                pacer.Answered(item.probe);
                continue;
            }
            longest_wait = std::max(longest_wait, now - item.written_at);
            ++handled;
        }
    }
};

struct PacedRun {
    int64_t last_written;
    int64_t longest_wait;
};

// `lines` lines given at once at time 0, written as the pacer lets them go, stepping 10 ms.
PacedRun Paced(int64_t penalty, int lines) {
    IrcPacer pacer;
    ModelServer server;
    server.penalty = penalty;
    int written = 0;
    int64_t last = 0;
    for (int64_t now = 0; server.handled < lines && now < 1000000; now += 10) {
        while (written < lines && pacer.MayWrite(now)) {
            pacer.Wrote(now);
            server.queue.push_back({now, {}});
            const std::string probe = pacer.Probe(now);
            if (!probe.empty()) server.queue.push_back({now, probe});
            ++written;
            last = now;
        }
        server.Run(now, pacer);
    }
    EXPECT_EQ(server.handled, lines) << "penalty " << penalty;
    return {last, server.longest_wait};
}

TEST(IrcPacing, TheServerNeverFallsFarBehindWhateverItsPenalties) {
    struct Case {
        int64_t penalty;
        int64_t longest_wait;  // at most, at the server
    };
    // A server without penalties keeps up with 2 lines a second; one that charges 2 s a line
    // (ngircd's for a rename) would, at 2 lines a second, have 60 lines wait a minute and more.
    const Case cases[] = {{0, 2000}, {1000, 8000}, {2000, 15000}};
    for (const Case& c : cases) {
        const PacedRun run = Paced(c.penalty, 60);
        EXPECT_LE(run.longest_wait, c.longest_wait) << "penalty " << c.penalty;
    }
    // Where the server keeps up, the pace is the usual one: a burst of 5, then 2 a second.
    EXPECT_EQ(Paced(0, 60).last_written, (60 - 5) * kIrcLineMillis);
}

TEST(IrcPacing, APingTheServerDoesNotAnswerIsGivenUpOnAfterHalfAMinute) {
    IrcPacer pacer;
    int64_t now = 1000;
    int written = 0;
    while (pacer.MayWrite(now) || pacer.NextAt(now) < now + 1000) {
        now = pacer.NextAt(now);
        pacer.Wrote(now);
        pacer.Probe(now);
        ++written;
    }
    // The first PING went with line 3 at 1000; nothing answers.
    EXPECT_EQ(written, kIrcUnhandledLines);
    EXPECT_EQ(pacer.NextAt(now), 1000 + kIrcProbeGiveUpMillis);
    // Answers that are not to our PINGs open nothing.
    for (const char* token : {"tessarine", "tessarine-paced-", "tessarine-paced-3x", "irc.test"}) {
        pacer.Answered(token);
        EXPECT_EQ(pacer.NextAt(now), 1000 + kIrcProbeGiveUpMillis) << token;
    }
    // Its answer leaves only the pace to keep.
    pacer.Answered("tessarine-paced-3");
    EXPECT_EQ(pacer.NextAt(now), now + kIrcLineMillis);
    // An urgent line (a PONG) never waits for the server to catch up.
    IrcPacer stuck;
    for (int i = 0; i < kIrcUnhandledLines; ++i) {
        stuck.Wrote(0);
        stuck.Probe(0);
    }
    EXPECT_GT(stuck.NextAt(5000), 5000);
    EXPECT_EQ(stuck.NextAt(5000, true), 5000);
}

TEST(IrcPacing, AServerThatSaysWeFloodSlowsUsDownUntilItIsCalm) {
    struct Case {
        int warnings;
        int64_t gap;  // between lines after them
    };
    const Case cases[] = {{1, 1000}, {2, 2000}, {3, 4000}, {6, kIrcSlowestLineMillis}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warnings);
        IrcPacer pacer;
        int64_t now = 1000;
        for (int i = 0; i < c.warnings; ++i) pacer.Warned(now);
        // What was left of the burst is gone: each line waits its gap.
        for (int i = 1; i <= 3; ++i) {
            EXPECT_EQ(pacer.NextAt(now), now + c.gap);
            now = pacer.NextAt(now);
            pacer.Wrote(now);
            pacer.AllHandled();
        }
        // A minute after the last warning the usual pace and the burst are back.
        now = 1000 + kIrcCalmMillis + 10 * kIrcSlowestLineMillis;
        EXPECT_EQ(pacer.LineMillis(now), kIrcLineMillis);
        int burst = 0;
        while (pacer.MayWrite(now)) {
            pacer.Wrote(now);
            pacer.AllHandled();
            ++burst;
        }
        EXPECT_EQ(burst, kIrcBurstLines);
    }
}

TEST(IrcPacing, FloodWarningsAreTheServersWordsNotAUsers) {
    struct Case {
        const char* verb;
        const char* source;
        const char* text;
        bool warning;
    };
    const Case cases[] = {
        {"263", "irc.test", "Please wait a while and try again.", true},
        {"439", "irc.test", "Target change too fast. Please wait 10 seconds.", true},
        {"NOTICE", "irc.test", "*** Message to #tea throttled due to flooding", true},
        {"NOTICE", "", "You are sending Too Fast", true},
        {"NOTICE", "irc.test", "*** Looking up your hostname", false},
        {"NOTICE", "mallory!m@host", "stop the flood!", false},
        {"PRIVMSG", "irc.test", "flood", false},
        {"ERROR", "", "Closing Link: (Excess Flood)", false},  // too late: the link is gone
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsIrcFloodWarning(c.verb, c.source, c.text), c.warning)
            << c.verb << " " << c.text;
}

}  // namespace
