// Keeping the user list whole on a large or lossy LAN: answers spread over a delay, speakers
// listed again, lost datagrams said and the list asked for again once it is quiet, and the
// count of answers to "/who".

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "chat/list_repair.h"
#include "chat/own.h"
#include "chat/presence.h"
#include "chat/reach.h"
#include "chat/roster.h"
#include "chat/state.h"
#include "chat/ticks.h"
#include "protocol/transport.h"
#include "protocol/transport_internal.h"
#include "tests/chat/fixture.h"

namespace chatlib {
namespace {

int64_t FakeNow = 0;

class ListRepairTest : public ChatLibTest {
  protected:
    void SetUp() override {
        ChatLibTest::SetUp();
        FakeNow = 0;
        SetChatClock([] { return FakeNow; });
        CountDrops(0);  // whatever an earlier socket counted
        ForgetListRepair();
        // The watch of the join waits too; these tests wait only for the list.
        ForgetReach();
        WantTicks(Waiter::Reach, false);
        Invisible = 0;
    }
    void TearDown() override {
        SetChatClock(nullptr);
        ChatLibTest::TearDown();
    }
    // `users` answer the user's "/who", each from a machine of its own unless `one_machine`.
    void List(int users, bool one_machine = false) {
        for (int i = 0; i < users; ++i) {
            const std::string address =
                one_machine ? "192.0.2.1"
                            : "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
            Receive(PacketType::WhoReply,
                    {{"From", "u" + std::to_string(i)}, {"To", "Me"}, {"Mode", "0"}},
                    address.c_str());
        }
        TakeSent();
    }
    void Said(const std::string& nick, const std::string& text = "hi") {
        Receive(PacketType::ChannelText, {{"Channel", "#Main"}, {"From", nick}, {"Text", text}});
    }
    void TickAt(int64_t at) {
        FakeNow = at;
        ChatTick();
    }
};

struct SpreadCase {
    const char* name;
    int listed;        // answers to "/who" before the requests
    bool one_machine;  // all from one machine
    bool who_by_all;   // the list was emptied by "/who" just before they ask
    int64_t most;      // the longest delay allowed; 0: answered at once
};

TEST_F(ListRepairTest, AnswersWaitARandomDelayThatGrowsWithTheMachinesHeard) {
    const int few = static_cast<int>(kSpreadFromUsers) - 1;  // with the askers' machine
    const SpreadCase cases[] = {
        {"a small LAN is answered at once", few, false, false, 0},
        {"a few milliseconds for each machine", 100, false, false, 101 * kReplySpreadPerUserMillis},
        {"one machine with many nicknames is one machine", 100, true, false, 0},
        {"after a /who by everyone the machines still count", 100, false, true,
         101 * kReplySpreadPerUserMillis},
        {"never more than two seconds", 3000, false, false, kMostReplySpreadMillis},
    };
    for (const SpreadCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNow += 3600 * 1000;  // what came before is long past
        RefreshUserList();
        List(c.listed, c.one_machine);
        if (c.who_by_all) {
            RefreshUserList();
            TakeSent();
        }
        std::vector<std::string> expected;
        for (int i = 0; i < 40; ++i) {
            const std::string nick = "asker" + std::to_string(i);
            Receive(PacketType::WhoRequest, {{"From", nick}});
            expected.push_back("WhoReply To=" + nick + " From=Me Mode=0 Active=0");
        }
        const std::vector<int64_t> delays = DeferredDelays();
        if (c.most == 0) {
            EXPECT_TRUE(delays.empty());
        } else {
            ASSERT_EQ(delays.size(), 40u);
            EXPECT_GE(*std::min_element(delays.begin(), delays.end()), 0);
            EXPECT_LE(*std::max_element(delays.begin(), delays.end()), c.most);
            // Forty draws: spread over the window, not bunched at its start.
            EXPECT_GT(*std::max_element(delays.begin(), delays.end()), c.most / 2);
            EXPECT_GT(std::set<int64_t>(delays.begin(), delays.end()).size(), 20u);
        }
        // Later or not, each answer is the one a WhoRequest always gets.
        std::vector<std::string> sent = TakeSent();
        std::sort(sent.begin(), sent.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sent, expected);
    }
}

// Many programs starting together: nobody is listed yet, but their joins come all at once.
TEST_F(ListRepairTest, JoinsThatComeTogetherAreAnsweredSpread) {
    const int joins = 3 * static_cast<int>(kSpreadFromUsers);
    for (int i = 0; i < joins; ++i)
        Receive(PacketType::ChannelJoin,
                {{"From", "j" + std::to_string(i)}, {"Channel", "#Main"}, {"Mode", "0"}},
                ("10.2.0." + std::to_string(i + 1)).c_str());
    const std::vector<int64_t> delays = DeferredDelays();
    // The first are answered at once: there are few yet.
    EXPECT_GE(delays.size(), static_cast<std::size_t>(joins) - kSpreadFromUsers - 1);
    EXPECT_LE(*std::max_element(delays.begin(), delays.end()),
              (joins + 1) * kReplySpreadPerUserMillis);
    EXPECT_EQ(TakeSent().size(), static_cast<std::size_t>(joins));
}

struct SpeakerCase {
    const char* name;
    std::vector<std::pair<int32_t, Fields>> given;  // on an empty list
    std::pair<int32_t, Fields> packet;
    std::vector<std::string> users;  // the list afterwards
};

TEST_F(ListRepairTest, WhoeverIsHeardIsListedInTheModeLastKnown) {
    const auto who = [](const char* nick, const char* mode) {
        return std::pair<int32_t, Fields>{PacketType::WhoReply,
                                          {{"From", nick}, {"To", "Me"}, {"Mode", mode}}};
    };
    const auto leave = [](const char* nick) {
        return std::pair<int32_t, Fields>{PacketType::ChannelLeave,
                                          {{"From", nick}, {"Channel", "#Main"}}};
    };
    const auto text = [](const char* nick) {
        return std::pair<int32_t, Fields>{PacketType::ChannelText,
                                          {{"From", nick}, {"Channel", "#tea"}, {"Text", "x"}}};
    };
    const SpeakerCase cases[] = {
        {"a line in any channel: Available when nothing is known",
         {},
         text("Zed"),
         {"Zed [Available]"}},
        {"in the mode last known",
         {who("Ann", "2"), leave("Ann")},
         text("Ann"),
         {"Ann [Away     ]"}},
        {"a private line",
         {},
         {PacketType::PrivateText, {{"From", "Zed"}, {"To", "Me"}, {"Text", "x"}}},
         {"Zed [Available]"}},
        {"a personal message",
         {},
         {PacketType::PersonalMessage, {{"From", "Zed"}, {"To", "Me"}, {"Text", "x"}}},
         {"Zed [Available]"}},
        {"a read receipt, in its mode",
         {},
         {PacketType::ReadReceipt,
          {{"From", "Zed"}, {"To", "Bob"}, {"Mode", "1"}, {"StatusText", "busy"}}},
         {"Zed [DND      ]"}},
        {"an answer to somebody else, in its mode",
         {},
         {PacketType::WhoReply, {{"From", "Zed"}, {"To", "Bob"}, {"Mode", "2"}}},
         {"Zed [Away     ]"}},
        {"a who-request lists nobody: a probe, or an invisible user, asks",
         {},
         {PacketType::WhoRequest, {{"From", "Zed"}}},
         {}},
        {"an activity notice lists nobody",
         {},
         {PacketType::ActivityNotice, {{"From", "Zed"}, {"Active", "1"}}},
         {}},
        {"a line of someone listed leaves the entry as it is",
         {who("Ann", "1")},
         text("Ann"),
         {"Ann [DND      ]"}},
    };
    for (const SpeakerCase& c : cases) {
        SCOPED_TRACE(c.name);
        RefreshUserList();
        for (const auto& [type, fields] : c.given) Receive(type, fields);
        Receive(c.packet.first, c.packet.second);
        EXPECT_EQ(Listed(), c.users);
        TakeSent();
        TakeEvents();
    }
}

TEST_F(ListRepairTest, LostDatagramsAreSaidAndTheListIsAskedForOnceItIsQuiet) {
    Receive(PacketType::WhoReply, {{"From", "Ann"}, {"To", "Me"}, {"Mode", "0"}});
    TakeEvents();
    CountDrops(5);
    Said("Ann");  // the datagram that tells of the drops
    EXPECT_EQ(TakeEvents(),
              (std::vector<std::string>{"line #Main Ann: hi", "notice datagrams_lost 5"}));
    EXPECT_TRUE(view_.ticks_wanted);

    TickAt(900);  // not quiet yet
    EXPECT_TRUE(TakeSent().empty());
    TickAt(kQuietMillis + kQuietSpreadMillis);
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"WhoRequest From=Me"});
    EXPECT_EQ(Listed(), std::vector<std::string>{"Ann [Available]"}) << "the list stays";
    TickAt(4000);
    EXPECT_TRUE(TakeSent().empty()) << "once";

    // More lost: said only a minute after the first line, asked for only 30 s after.
    FakeNow = 5000;
    CountDrops(9);
    Said("Ann", "again");
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"line #Main Ann: again"});
    TickAt(20000);
    EXPECT_TRUE(TakeSent().empty());
    TickAt(kQuietMillis + kQuietSpreadMillis + kRepairRequestMillis);
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"WhoRequest From=Me"});
    TickAt(kDropLineMillis - 1);
    EXPECT_TRUE(TakeEvents().empty());
    TickAt(kDropLineMillis);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"notice datagrams_lost 4"});
    EXPECT_FALSE(view_.ticks_wanted) << "nothing more to wait for";
}

TEST_F(ListRepairTest, SomebodyElsesRequestAfterTheDropsRepairsTheListToo) {
    CountDrops(3);
    Said("Ann");
    TakeEvents();
    FakeNow = 100;
    Receive(PacketType::WhoRequest, {{"From", "Bob"}});  // every answer to Bob is heard here
    TakeSent();
    TickAt(10000);
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_FALSE(view_.ticks_wanted);
}

TEST_F(ListRepairTest, TwoSecondsAfterWhoALineSaysHowManyAnswered) {
    Type("/who");
    TakeSent();
    for (const char* nick : {"Ann", "Bob", "Ann"})
        Receive(PacketType::WhoReply, {{"From", nick}, {"To", "Me"}, {"Mode", "0"}});
    Receive(PacketType::WhoReply, {{"From", "Cid"}, {"To", "Bob"}, {"Mode", "0"}});
    TakeEvents();
    TickAt(kWhoCountMillis - 1);
    EXPECT_TRUE(TakeEvents().empty());
    TickAt(kWhoCountMillis);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"notice who_answered 2"});
    EXPECT_FALSE(view_.ticks_wanted);
}

}  // namespace
}  // namespace chatlib
