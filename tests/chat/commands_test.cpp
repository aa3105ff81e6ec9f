// Typed lines: the usage of a command without its argument, names taken without the blanks
// around them, "/port" with a port that cannot be used, and text for the selected
// conversation.

#include <string>
#include <vector>

#include "chat/conversations.h"
#include "chat/roster.h"
#include "protocol/transport.h"
#include "tests/chat/fixture.h"

namespace {

using chatlib::ChatLibTest;
using chatlib::Stored;

struct UsageCase {
    std::string line;
    std::string usage;
};

TEST_F(ChatLibTest, ACommandWithoutItsArgumentSaysItsUsageAndSendsNothing) {
    const UsageCase cases[] = {
        {"/joinc", "Usage: /joinc CHANNEL"},
        {"/joinc   ", "Usage: /joinc CHANNEL"},
        {"/leavec", "Usage: /leavec CHANNEL"},
        {"/joinp", "Usage: /joinp NICKNAME"},
        {"/leavep \t", "Usage: /leavep NICKNAME"},
        {"/info", "Usage: /info NICKNAME"},
        {"/port ", "Usage: /port NUMBER (1 to 65535)"},
        {"/tnew ", "Usage: /tnew TEXT"},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.line);
        Type(c.line);
        EXPECT_EQ(TakeLines(), std::vector<std::string>{c.usage});
        EXPECT_TRUE(TakeSent().empty());
        EXPECT_EQ(ShownConversations(), std::vector<std::string>{"#Main"});
    }
    EXPECT_EQ(Stored("PORT"), "<missing>");
}

struct SentCase {
    std::string line;
    std::vector<std::string> sent;
};

TEST_F(ChatLibTest, NamesAreTakenWithoutTheBlanksAroundThemAndTextsAsTyped) {
    const SentCase cases[] = {
        {"/joinc  tea\t", {"ChannelJoin From=Me Channel=#tea Mode=0 Gender=0"}},
        {"/leavec\ttea ", {"ChannelLeave From=Me Channel=#tea Gender=0"}},
        {"/joinp  Bob ", {"PrivateOpen From=Me To=Bob Gender=0"}},
        {"/leavep Bob\t", {"PrivateClose From=Me To=Bob Gender=0"}},
        {"/info  Ann ", {"InfoRequest To=Ann From=Me"}},
        {"/me  waves ", {"ChannelAction Channel=#Main From=Me Text= waves "}},
        {"/tnew  at five ", {"TopicChange Text= at five  (Me)"}},
    };
    for (const SentCase& c : cases) {
        SCOPED_TRACE(c.line);
        Type(c.line);
        EXPECT_EQ(TakeSent(), c.sent);
        EXPECT_TRUE(TakeLines().empty());
    }
}

TEST_F(ChatLibTest, APortThatCannotBeUsedChangesNothing) {
    ChatPort = 8167;
    const std::string unusable[] = {"/port 0", "/port 65536", "/port abc", "/port -1",
                                    "/port 99999999999"};
    for (const std::string& line : unusable) {
        SCOPED_TRACE(line);
        Type(line);
        EXPECT_EQ(TakeLines(), std::vector<std::string>{"Can't open SOCKET."});
        EXPECT_EQ(ChatPort.load(), 8167) << "sending stays where listening is";
        EXPECT_EQ(Stored("PORT"), "<missing>");
        EXPECT_EQ(SocketRequests(), 0) << "not even tried";
    }
    // A good number whose socket cannot be had (this fixture refuses every socket).
    socket_requests_expected_ = 1;
    Type("/port 8200");
    EXPECT_EQ(TakeLines(), std::vector<std::string>{"Can't open SOCKET."});
    EXPECT_EQ(ChatPort.load(), 8167);
    EXPECT_EQ(Stored("PORT"), "<missing>");
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(ChatLibTest, LinesWithNoConversationSelectedAreNotSent) {
    const std::vector<std::string> not_sent(
        2,
        "Not sent: no conversation is selected. Choose one in the selector, or join a channel "
        "with /joinc.");
    SelectConversation(-1);
    Type("hello");
    Type("/me waves");
    EXPECT_EQ(TakeLines(), not_sent);
    EXPECT_TRUE(TakeSent().empty());

    // Once the last conversation is left, nothing is selected; what a peer opens is not.
    Select("#Main");
    Type("/leavec Main");
    Receive(PacketType::PrivateOpen, {{"From", "Ann"}, {"To", "Me"}, {"Gender", "0"}});
    ASSERT_EQ(ShownConversations(), std::vector<std::string>{"Ann"});
    ASSERT_EQ(Selected(), "");
    TakeSent();
    TakeLines();
    Type("hello");
    Type("/me waves");
    EXPECT_EQ(TakeLines(), not_sent);
    EXPECT_TRUE(TakeSent().empty());
}

struct TextCase {
    const char* selected;
    std::string line;
    std::vector<std::string> sent;
};

TEST_F(ChatLibTest, TextAndActionsGoToTheSelectedConversation) {
    const TextCase cases[] = {
        {"#Main", "hello", {"ChannelText Channel=#Main From=Me Text=hello"}},
        {"#Main", " /who", {"ChannelText Channel=#Main From=Me Text= /who"}},
        {"#Main", "/me waves", {"ChannelAction Channel=#Main From=Me Text=waves"}},
        {"Ann", "hi", {"PrivateText From=Me To=Ann Text=hi"}},
        {"Ann", "/me waves", {"PrivateAction From=Me To=Ann Text=waves"}},
        // A channel and a private conversation of one name: both hear it.
        {"#tea",
         "x",
         {"ChannelText Channel=#tea From=Me Text=x", "PrivateText From=Me To=#tea Text=x"}},
    };
    Type("/joinp Ann");
    Type("/joinc tea");
    Type("/joinp #tea");
    TakeSent();
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.line + " in " + c.selected);
        Select(c.selected);
        Type(c.line);
        EXPECT_EQ(TakeSent(), c.sent);
        EXPECT_TRUE(TakeLines().empty()) << "own lines show when they come back";
    }
}

TEST_F(ChatLibTest, WhoEmptiesTheListAndAsksEverybody) {
    Receive(PacketType::WhoReply, {{"From", "Ann"}, {"To", "Me"}, {"Mode", "0"}});
    ASSERT_EQ(Listed(), std::vector<std::string>{"Ann [Available]"});
    Type("/who");
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"WhoRequest From=Me"});
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(Users.Find("Ann"), nullptr);
}

}  // namespace
