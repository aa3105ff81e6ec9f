// Whether anyone hears the user: the watch's lines from what comes back, what fails and
// what time it is, on a fake clock.

#include <cerrno>
#include <string>
#include <vector>

#include "chat/reach.h"
#include "chat/state.h"
#include "chat/ticks.h"
#include "protocol/packet.h"
#include "protocol/senders.h"
#include "protocol/transport.h"
#include "tests/chat/fixture.h"

namespace chatlib {
namespace {

int64_t FakeNow = 0;

enum class Event { Send, Own, Other, SendFails, Tick, Restart };

struct Step {
    int64_t at;  // milliseconds since the watch began
    Event event;
    std::vector<std::string> lines;  // the beginnings of the lines it writes
};

struct WatchCase {
    const char* name;
    std::vector<Step> steps;
    bool ticks_wanted_at_end;
};

const std::string kUnheard = "watch not_back 255.255.255.255 port 8167 2s";
const std::string kFailing = "watch send_fails 255.255.255.255 port 8167 (Network is unreachable)";
const std::string kHeardAgain = "watch back_again port 8167";
const std::string kAlone = "watch alone port 8167";
const std::string kNotAlone = "watch answered Ann port 8167";

class ChatLibReachTest : public ChatLibTest {
  protected:
    void SetUp() override {
        ChatLibTest::SetUp();
        ChatPort = 8167;
        SetBroadcastAddress("255.255.255.255");
        FakeNow = 0;
        SetChatClock([] { return FakeNow; });
        StartReachWatch();
    }
    void TearDown() override {
        SetChatClock(nullptr);
        ChatLibTest::TearDown();
    }
    void Run(Event event) {
        switch (event) {
            case Event::Send:
                // A packet that waits for nothing else ("/who" waits for its answers).
                SendWhoRequest(OwnNick);
                break;
            case Event::Own:
                // The answer to the own join: it writes no line of its own.
                Receive(PacketType::WhoReply,
                        {{"To", "Me"}, {"From", "Me"}, {"Mode", "0"}, {"Active", "0"}},
                        "127.0.0.1");
                break;
            case Event::Other:
                // Ann answers someone else: she is there, and it writes no line.
                Receive(PacketType::WhoReply,
                        {{"To", "Bob"}, {"From", "Ann"}, {"Mode", "0"}, {"Active", "0"}});
                break;
            case Event::SendFails:
                for (int i = 0; i < 50; ++i) NoteSent(ENETUNREACH);
                break;
            case Event::Tick:
                CheckReach();
                break;
            case Event::Restart:
                StartReachWatch();
                break;
        }
    }
};

TEST_F(ChatLibReachTest, EachConditionIsSaidOnceWhenItBeginsAndOnceWhenItEnds) {
    const WatchCase cases[] = {
        {"nothing comes back",
         {{0, Event::Send, {}},
          {1999, Event::Tick, {}},
          {2000, Event::Tick, {kUnheard}},
          {9000, Event::Tick, {}},
          {9100, Event::Own, {kHeardAgain}}},
         true},  // still waiting for someone else
        {"nothing sent: nothing to wait for, but nobody else either",
         {{1999, Event::Tick, {}},
          {5000, Event::Tick, {kAlone}},
          {5100, Event::Send, {}},
          {7099, Event::Tick, {}},
          {7100, Event::Tick, {kUnheard}}},
         false},
        {"only the own packets come back",
         {{0, Event::Send, {}},
          {100, Event::Own, {}},
          {4999, Event::Tick, {}},
          {5000, Event::Tick, {kAlone}},
          {7000, Event::Tick, {}},
          {8000, Event::Other, {kNotAlone}}},
         false},
        {"a peer shows up in time",
         {{0, Event::Send, {}},
          {100, Event::Own, {}},
          {300, Event::Other, {}},
          {6000, Event::Tick, {}}},
         false},
        {"a burst of failed sends",
         {{10, Event::SendFails, {}},
          {250, Event::Tick, {kFailing}},
          {3000, Event::Tick, {}},
          {3100, Event::Own, {kHeardAgain}}},
         true},
        {"moved away and back: the end of being alone is said after the restart",
         {{0, Event::Send, {}},
          {100, Event::Own, {}},
          {5000, Event::Tick, {kAlone}},
          {6000, Event::Restart, {}},
          {6100, Event::Other, {kNotAlone}},
          {6200, Event::Send, {}},
          {6300, Event::Own, {}},
          {6400, Event::Tick, {}}},
         false},
    };
    for (const WatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetReach();
        FakeNow = 0;
        StartReachWatch();
        TakeEvents();
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.at);
            FakeNow = step.at;
            Run(step.event);
            EXPECT_EQ(TakeEvents(), step.lines);
        }
        EXPECT_EQ(view_.ticks_wanted, c.ticks_wanted_at_end);
    }
    TakeSent();
}

}  // namespace
}  // namespace chatlib
