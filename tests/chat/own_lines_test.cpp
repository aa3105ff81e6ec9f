// The user's own lines and personal messages on the chat's clock: a line that does not come
// back in 2 seconds is shown, marked, and not again when it comes back late; a message with
// no receipt in 60 seconds is said to be unconfirmed. A fake clock and the chat's own tick.

#include <string>
#include <utility>
#include <vector>

#include "chat/commands.h"
#include "chat/messages.h"
#include "chat/own_lines.h"
#include "chat/reach.h"
#include "chat/ticks.h"
#include "protocol/packet.h"
#include "tests/chat/fixture.h"

namespace chatlib {
namespace {

int64_t FakeNow = 0;

// What happens at a step: the user types, the own packet comes back (from this machine),
// a peer sends the same, a read receipt comes, or the view's timer ticks.
enum class Event { Type, Back, Peer, Receipt, Tick };

struct Step {
    int64_t at;
    Event event;
    std::string what;  // the line typed; the text back; the receipt's sender
    std::vector<std::string> lines;
};

struct StepCase {
    const char* name;
    std::vector<Step> steps;
    bool ticks_wanted_at_end;
};

class ChatLibClockTest : public ChatLibTest {
  protected:
    void SetUp() override {
        ChatLibTest::SetUp();
        ForgetReach();  // its own waiting is another test's
        FakeNow = 0;
        SetChatClock([] { return FakeNow; });
    }
    void TearDown() override {
        SetChatClock(nullptr);
        ChatLibTest::TearDown();
    }

    void Run(const Step& step) {
        switch (step.event) {
            case Event::Type:
                Type(step.what);
                break;
            case Event::Back:
            case Event::Peer:
                Receive(PacketType::ChannelText,
                        {{"Channel", "#Main"}, {"From", "Me"}, {"Text", step.what}},
                        step.event == Event::Back ? "127.0.0.1" : kPeerAddress);
                break;
            case Event::Receipt:
                Receive(PacketType::ReadReceipt, {{"Mode", "0"},
                                                  {"To", "Me"},
                                                  {"From", step.what},
                                                  {"Gender", "0"},
                                                  {"StatusText", ""}});
                break;
            case Event::Tick:
                ChatTick();
                break;
        }
    }

    void Play(const StepCase& c) {
        SCOPED_TRACE(c.name);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.at);
            FakeNow = step.at;
            Run(step);
            EXPECT_EQ(TakeEvents(), step.lines);
        }
        EXPECT_EQ(view_.ticks_wanted, c.ticks_wanted_at_end);
        TakeSent();
    }
};

const std::string kUnconfirmed = "notice unconfirmed Bob 60";
const std::string kReceipt = "receipt Bob 0 ()";

TEST_F(ChatLibClockTest, AnOwnLineThatDoesNotComeBackIsShownOnceMarkedAsNotHeard) {
    const StepCase cases[] = {
        {"back in time: shown when it comes, and nothing more",
         {{0, Event::Type, "hello", {}},
          {100, Event::Back, "hello", {"line #Main Me: hello"}},
          {2500, Event::Tick, "", {}}},
         false},
        {"never back",
         {{0, Event::Type, "hello", {}},
          {1999, Event::Tick, "", {}},
          {2000, Event::Tick, "", {"line #Main Me: hello (unheard)"}},
          {9000, Event::Tick, "", {}}},
         false},
        {"back late: not shown twice",
         {{0, Event::Type, "hello", {}},
          {2000, Event::Tick, "", {"line #Main Me: hello (unheard)"}},
          {3000, Event::Back, "hello", {}},
          // Another one later is new.
          {4000, Event::Back, "hello", {"line #Main Me: hello"}}},
         false},
        {"someone else's same words are theirs",
         {{0, Event::Type, "hello", {}},
          {2000, Event::Tick, "", {"line #Main Me: hello (unheard)"}},
          {2100, Event::Peer, "hello", {"line #Main Me: hello"}}},
         false},
        {"of two alike, the one on its way is the one that comes back",
         {{0, Event::Type, "ok", {}},
          {2000, Event::Tick, "", {"line #Main Me: ok (unheard)"}},
          {2100, Event::Type, "ok", {}},
          {2200, Event::Back, "ok", {"line #Main Me: ok"}},
          {4200, Event::Tick, "", {}},
          {4300, Event::Back, "ok", {}}},
         false},
        {"an action, and one of two lines lost",
         {{0, Event::Type, "/me waves", {}},
          {10, Event::Type, "first", {}},
          {20, Event::Type, "second", {}},
          {30, Event::Back, "second", {"line #Main Me: second"}},
          {1000, Event::Tick, "", {}},
          {2010,
           Event::Tick,
           "",
           {"action #Main Me: waves (unheard)", "line #Main Me: first (unheard)"}}},
         false},
        // Code page 866's box drawing has no place in 1251: it comes back as '?'.
        {"what the wire's code page lacks comes back changed, and is still known",
         {{0, Event::Type, "a\xB0", {}},
          {100, Event::Back, "a\xB0", {"line #Main Me: a?"}},
          {2500, Event::Tick, "", {}}},
         false},
        {"still waiting", {{0, Event::Type, "hello", {}}, {1500, Event::Tick, "", {}}}, true},
    };
    for (const StepCase& c : cases) {
        ForgetOwnLines();
        Play(c);
    }
}

// A bot may send faster than lines come back: what is remembered is bounded, and a line
// pushed out of it is neither marked nor shown twice.
TEST_F(ChatLibClockTest, AFloodOfOwnLinesShowsEachOnceWhenTheyComeBack) {
    const int count = kOwnLinesKept + 1;
    for (int i = 0; i < count; ++i) Type("line " + std::to_string(i));
    EXPECT_TRUE(TakeEvents().empty());
    FakeNow = 1000;
    for (int i = 0; i < count; ++i) Run({1000, Event::Back, "line " + std::to_string(i), {}});
    const auto lines = TakeEvents();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) EXPECT_EQ(lines[i], "line #Main Me: line " + std::to_string(i));
    FakeNow = 5000;
    ChatTick();
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_FALSE(view_.ticks_wanted);
    TakeSent();
}

TEST_F(ChatLibClockTest, APersonalMessageWithoutAReceiptIsSaidToBeUnconfirmed) {
    const StepCase cases[] = {
        {"confirmed in time",
         {{0, Event::Tick, "", {}},
          {30000, Event::Receipt, "Bob", {kReceipt}},
          {60000, Event::Tick, "", {}}},
         false},
        {"never confirmed: said once",
         {{59999, Event::Tick, "", {}},
          {60000, Event::Tick, "", {kUnconfirmed}},
          {120000, Event::Tick, "", {}}},
         false},
        {"a receipt from someone else confirms nothing",
         {{1000, Event::Receipt, "Ann", {"receipt Ann 0 ()"}},
          {60000, Event::Tick, "", {kUnconfirmed}}},
         false},
        {"a receipt too late is still shown, and the message was said to be unconfirmed",
         {{60000, Event::Tick, "", {kUnconfirmed}}, {61000, Event::Receipt, "Bob", {kReceipt}}},
         false},
        {"still waiting", {{59000, Event::Tick, "", {}}}, true},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetReceipts();
        FakeNow = 0;
        SendMessageTo("Bob", "hello");
        ASSERT_EQ(TakeEvents(), std::vector<std::string>{"notice message_sent Bob hello"});
        Play(c);
    }
}

TEST_F(ChatLibClockTest, EachOfTwoMessagesWaitsForAReceiptOfItsOwn) {
    SendMessageTo("Bob", "one");
    FakeNow = 10000;
    SendMessageTo("Bob", "two");
    TakeEvents();
    Play({"the first receipt confirms the first message",
          {{20000, Event::Receipt, "Bob", {kReceipt}},
           {60000, Event::Tick, "", {}},
           {70000, Event::Tick, "", {kUnconfirmed}}},
          false});
}

}  // namespace
}  // namespace chatlib
