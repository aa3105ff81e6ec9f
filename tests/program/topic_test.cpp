// The topic: what TopicChange and TopicNotice do to the TopicView, and what "/tnew" and
// "/tadd" compose and send, long compositions included.

#include <string>
#include <vector>

#include "chat/state.h"
#include "tests/program/chat_fixture.h"
#include "ui/windows.h"
#include "ui/winsys/driver.h"

namespace {

using namespace std::string_literals;
using chattest::Bytes;
using chattest::ChatTest;
using chattest::OfType;

struct TopicCase {
    const char* name;
    int32_t type;
    const char* to;  // TopicNotice only
    std::string text;
    std::string shown;  // the TopicView afterwards
};

// Which topics reach the view is the chat's rule (tests/chat/topic_test.cpp); these cases
// need the socket and the window's field: a topic of each size through the receive thread,
// shown as it came, line ends and all.
TEST_F(ChatTest, TopicPacketsReplaceTheTopicView) {
    const TopicCase cases[] = {
        {"a TopicChange is applied", PacketType::TopicChange, "", "Tea at five (Ann)",
         "Tea at five (Ann)"},
        {"a TopicNotice to the user is", PacketType::TopicNotice, "Me", "Cake (Bob)", "Cake (Bob)"},
        {"line ends are taken as they come", PacketType::TopicChange, "", "one\r\ntwo",
         "one\r\ntwo"},
        {"the longest topic a TopicChange carries", PacketType::TopicChange, "",
         std::string(2046, 'L'), std::string(2046, 'L')},
        {"an empty topic replaces one", PacketType::TopicChange, "", "", ""},
    };
    ASSERT_TRUE(StartChat());
    EXPECT_EQ(Topic(), "") << "no topic at start";
    for (const TopicCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.type == PacketType::TopicNotice)
            Peer(c.type, {{"To", c.to}, {"Text", c.text}});
        else
            Peer(c.type, {{"Text", c.text}});
        EXPECT_TRUE(Settle().empty());
        EXPECT_EQ(Topic(), c.shown);
        EXPECT_TRUE(NewLines().empty()) << "a topic writes no line";
    }
}

TEST_F(ChatTest, TheSameTopicAgainLeavesALocalEditAlone) {
    ASSERT_TRUE(StartChat());
    Peer(PacketType::TopicChange, {{"Text", "Tea at five (Ann)"}});
    Settle();
    ASSERT_EQ(Topic(), "Tea at five (Ann)");
    ASSERT_TRUE(driver_.Target(MainWindow));
    ASSERT_TRUE(driver_.Focus(Id::TopicView));
    ASSERT_TRUE(driver_.Key(VK_END));
    ASSERT_TRUE(driver_.Type(Id::TopicView, "!"));
    ASSERT_TRUE(driver_.Target(NULLHANDLE));
    ASSERT_EQ(Topic(), "Tea at five (Ann)!");

    Peer(PacketType::TopicChange, {{"Text", "Tea at five (Ann)"}});
    Settle();
    EXPECT_EQ(Topic(), "Tea at five (Ann)!") << "an unchanged topic is not redrawn";

    // "/tadd" starts from what the view shows, the edit included.
    TypeLine("/tadd ok");
    const auto sent = Settle();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Bytes(sent[0]), "BTea at five (Ann)! ok (Me)\0"s);
    EXPECT_EQ(Topic(), "Tea at five (Ann)! ok (Me)");

    // Channels have nothing to do with the topic.
    TypeLine("/joinc tea");
    TypeLine("/leavec tea");
    Settle();
    EXPECT_EQ(Topic(), "Tea at five (Ann)! ok (Me)");
}

// What "/tnew" and "/tadd" compose is tested at the chat's seam; the InputLine's longest
// line is the window's.
TEST_F(ChatTest, ALongArgumentKeepsTheNickname) {
    const std::string nick(51, 'N');
    settings_["NICKNAME"] = nick;
    ASSERT_TRUE(Start());
    Peer(PacketType::TopicChange, {{"Text", "old"}});
    Settle();
    // The longest line the InputLine takes; the piece alone would pass the working text.
    const std::string argument(1023 - 6, 'a');
    TypeLine("/tnew " + argument);
    TypeLine("/tadd " + argument.substr(1));
    const auto sent = OfType(Settle(), PacketType::TopicChange);
    ASSERT_EQ(sent.size(), 2u);
    const std::string suffix = " (" + nick + ")";
    const std::string kept(1023 - suffix.size(), 'a');
    EXPECT_EQ(Bytes(sent[0]), "B" + kept + suffix + '\0');
    EXPECT_EQ(Bytes(sent[1]), "B " + kept.substr(1) + suffix + '\0')
        << "the argument's end goes, and nothing of the old topic finds room";
}

}  // namespace
