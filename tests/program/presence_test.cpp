// Presence: the UserList, the arrival, departure, rename and mode lines, and the WhoReply
// answers, for packets from a peer. The user is "Me", Available.

#include <algorithm>
#include <string>
#include <vector>

#include "tests/program/chat_fixture.h"

namespace {

using namespace std::string_literals;
using chattest::Bytes;
using chattest::ChatTest;
using chattest::Fields;

struct Step {
    int32_t type;
    Fields fields;
};

Step Who(const std::string& from, const std::string& to, const std::string& mode) {
    return {PacketType::WhoReply, {{"From", from}, {"To", to}, {"Mode", mode}, {"Active", "0"}}};
}
Step Join(const std::string& from, const std::string& channel, const std::string& mode) {
    return {PacketType::ChannelJoin,
            {{"From", from}, {"Channel", channel}, {"Mode", mode}, {"Gender", "1"}}};
}
Step Status(const std::string& from, const std::string& mode, const std::string& text) {
    return {PacketType::StatusChange,
            {{"From", from}, {"Mode", mode}, {"Gender", "0"}, {"StatusText", text}}};
}

// The WhoReply the program answers `to` with.
std::string ReplyTo(const std::string& to) {
    return "1" + to + "\0Me\0"s + "00";
}

const std::string kMe = "Me [Available]";

struct PresenceCase {
    const char* name;
    std::vector<Step> given;  // brought about before, on a list holding only the user
    Step packet;
    std::vector<std::string> lines;
    std::vector<std::string> users;  // the whole list afterwards
    std::vector<std::string> sent;   // the packets sent, as bytes
};

// The list's rules are the chat's and are tested at its seam (tests/chat/presence_test.cpp),
// the window's list following the roster's changes at ui's (tests/ui/chat_view_test.cpp) and
// the lines' words at event_text's; these cases need the whole program: a packet's bytes through
// the socket and the receive thread (an empty byte field, a slot a packet type leaves alone), the
// window's list with the user's own entry, the transcript's words and the reply's bytes on the
// wire.
TEST_F(ChatTest, PresencePacketsUpdateListAndTranscript) {
    const PresenceCase cases[] = {
        {"arrival in #Main",
         {},
         Join("Ann", "#Main", "0"),
         {"Ann enters the chat."},
         {"Ann [Available]", kMe},
         {ReplyTo("Ann")}},
        {"join with mode byte 0",
         {},
         Join("Zed", "#Main", ""),
         {"Zed enters the chat."},
         {kMe, "Zed [?????????]"},
         {ReplyTo("Zed")}},
        {"mode change with mode byte 0",
         {Who("Ann", "Me", "0")},
         Status("Ann", "", "zz"),
         {},
         {"Ann [Available]", kMe},
         {}},
        {"who-reply with mode byte 0", {}, Who("Ann", "Me", ""), {}, {kMe}, {}},
        // A WhoReply has no status text: the slot's last content must not show.
        {"who-reply with an empty To",
         {Status("Bob", "1", "stale")},
         Who("Ann", "", "2"),
         {"Ann changes mode to Away ()"},
         {"Bob [DND      ]", kMe},
         {}},
    };
    ASSERT_TRUE(StartChat());
    EXPECT_EQ(Users(), std::vector<std::string>{kMe}) << "the user lists themself on arrival";
    for (const PresenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to a list of the user alone: "/who", which only the user answers.
        TypeLine("/who");
        Settle();
        Settle();
        ASSERT_EQ(Users(), std::vector<std::string>{kMe});
        for (const Step& s : c.given) Peer(s.type, s.fields);
        Settle();
        NewLines();

        Peer(c.packet.type, c.packet.fields);
        std::vector<std::string> sent;
        for (const auto& p : Settle()) sent.push_back(Bytes(p));
        EXPECT_EQ(NewLines(), c.lines);
        EXPECT_EQ(Users(), c.users);
        EXPECT_EQ(sent, c.sent);
    }
}

// Past 32,767 entries the list still finds, replaces and removes each user; and it is
// bounded: at 65,536 the user heard from longest ago gives way.
TEST_F(ChatTest, AListOfAnySizeHoldsEachUserOnceAndIsBounded) {
    ASSERT_TRUE(StartChat());
    constexpr int kUsers = 65536 + 100;
    const auto nick = [](int i) { return "u" + std::to_string(100000 + i); };
    for (int i = 0; i < kUsers; ++i) {
        Peer(PacketType::WhoReply,
             {{"From", nick(i)}, {"To", "Me"}, {"Mode", "0"}, {"Active", "0"}});
        if (i % 2000 == 1999) Settle();
    }
    Settle();
    auto users = Users();
    EXPECT_EQ(users.size(), 65536u);
    // The user's own packets keep the user heard from.
    ASSERT_GE(users.size(), 2u);
    EXPECT_EQ(users[0], kMe);
    EXPECT_EQ(users[1], nick(101) + " [Available]") << "the first 101 heard have given way";
    // The same join again and again adds nothing; a departure removes the one entry.
    const std::string last = nick(kUsers - 1);
    for (int i = 0; i < 50; ++i)
        Peer(PacketType::ChannelJoin, {{"From", last}, {"Channel", "#Main"}, {"Mode", "1"}});
    Settle();
    users = Users();
    EXPECT_EQ(users.size(), 65536u);
    EXPECT_EQ(std::count(users.begin(), users.end(), last + " [Available]"), 1);
    Peer(PacketType::ChannelLeave, {{"From", last}, {"Channel", "#Main"}});
    Settle();
    users = Users();
    EXPECT_EQ(users.size(), 65535u);
    EXPECT_EQ(std::count(users.begin(), users.end(), last + " [Available]"), 0);
}

TEST_F(ChatTest, WhoRebuildsTheListFromTheAnswers) {
    ASSERT_TRUE(StartChat());
    Peer(PacketType::WhoReply, {{"From", "Ann"}, {"To", "Me"}, {"Mode", "0"}, {"Active", "0"}});
    Peer(PacketType::WhoReply, {{"From", "Bob"}, {"To", "Me"}, {"Mode", "2"}, {"Active", "0"}});
    Settle();
    ASSERT_EQ(Users(), (std::vector<std::string>{"Ann [Available]", "Bob [Away     ]", kMe}));

    TypeLine("/who");
    const auto sent = Settle();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(Bytes(sent[0]), "0Me\0"s);
    Settle();  // the user's own answer has come back
    EXPECT_EQ(Users(), std::vector<std::string>{kMe}) << "only those who answer are listed";
    Peer(PacketType::WhoReply, {{"From", "Bob"}, {"To", "Me"}, {"Mode", "1"}, {"Active", "0"}});
    Settle();
    EXPECT_EQ(Users(), (std::vector<std::string>{"Bob [DND      ]", kMe}));
    EXPECT_TRUE(NewLines().empty()) << "who-replies write no line";
}

}  // namespace
