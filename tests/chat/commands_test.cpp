// Typed lines: the usage of a command without its argument, names taken without the blanks
// around them, "/port" with a port that cannot be used, and text for the selected
// conversation.

#include <string>
#include <utility>
#include <vector>

#include "chat/commands.h"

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
        {"/leavep ", "Usage: /leavep NICKNAME"},
        {"/leavep \t", "Usage: /leavep NICKNAME"},
        {"/info", "Usage: /info NICKNAME"},
        {"/port", "Usage: /port NUMBER (1 to 65535)"},
        {"/port ", "Usage: /port NUMBER (1 to 65535)"},
        {"/tnew ", "Usage: /tnew TEXT"},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.line);
        Type(c.line);
        const std::string keyword = c.line.substr(0, c.line.find_first_of(" \t"));
        EXPECT_EQ(TakeEvents(),
                  std::vector<std::string>{"notice usage " + keyword + " " + c.usage.substr(7)});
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
        EXPECT_TRUE(TakeEvents().empty());
    }
}

// A command is known by its keyword at the start of the line; the one character after the
// keyword is passed over, whatever it is, and the argument is cut to its packet's field.
TEST_F(ChatLibTest, ACommandIsKnownByItsStartAndPassesOverOneCharacter) {
    const SentCase cases[] = {
        {"", {}},
        {"/whoever", {"WhoRequest From=Me"}},
        {"/info:Ann", {"InfoRequest To=Ann From=Me"}},
        {"/message", {"ChannelAction Channel=#Main From=Me Text=sage"}},
        {"/joinc#chat", {"ChannelJoin From=Me Channel=#chat Mode=0 Gender=0"}},
        {"/info " + std::string(60, 'x'), {"InfoRequest To=" + std::string(51, 'x') + " From=Me"}},
    };
    for (const SentCase& c : cases) {
        SCOPED_TRACE(c.line);
        Type(c.line);
        EXPECT_EQ(TakeSent(), c.sent);
        EXPECT_TRUE(TakeEvents().empty());
    }
}

TEST_F(ChatLibTest, APortThatCannotBeUsedChangesNothing) {
    ChatPort = 8167;
    const std::string unusable[] = {"/port 0", "/port 65536", "/port abc", "/port -1",
                                    "/port 99999999999"};
    for (const std::string& line : unusable) {
        SCOPED_TRACE(line);
        Type(line);
        EXPECT_EQ(TakeEvents(), std::vector<std::string>{"notice cant_open_socket"});
        EXPECT_EQ(ChatPort.load(), 8167) << "sending stays where listening is";
        EXPECT_EQ(Stored("PORT"), "<missing>");
        EXPECT_EQ(SocketRequests(), 0) << "not even tried";
    }
    // A good number whose socket cannot be had (this fixture refuses every socket).
    socket_requests_expected_ = 1;
    Type("/port 8200");
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"notice cant_open_socket"});
    EXPECT_EQ(ChatPort.load(), 8167);
    EXPECT_EQ(Stored("PORT"), "<missing>");
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(ChatLibTest, LinesWithNoConversationSelectedAreNotSent) {
    const std::vector<std::string> not_sent(2, "notice not_sent");
    SelectConversation("", kKindChannel);
    Type("hello");
    Type("/me waves");
    EXPECT_EQ(TakeEvents(), not_sent);
    EXPECT_TRUE(TakeSent().empty());

    // Once the last conversation is left, nothing is selected; what a peer opens is not.
    Select("#Main");
    Type("/leavec Main");
    Receive(PacketType::PrivateOpen, {{"From", "Ann"}, {"To", "Me"}, {"Gender", "0"}});
    ASSERT_EQ(ShownConversations(), std::vector<std::string>{"Ann"});
    ASSERT_EQ(Selected(), "");
    TakeSent();
    TakeEvents();
    Type("hello");
    Type("/me waves");
    EXPECT_EQ(TakeEvents(), not_sent);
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
        EXPECT_TRUE(TakeEvents().empty()) << "own lines show when they come back";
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

TEST_F(ChatLibTest, AnUnknownCommandIsSaidInOneLineAndSendsNothing) {
    const std::pair<std::string, std::string> cases[] = {
        {"/x", "notice unknown_command /x"},
        {"/ME waves", "notice unknown_command /ME"},
        {"/", "notice unknown_command /"},
        // An alias is a whole word: what only begins like one is no command.
        {"/joinx tea", "notice unknown_command /joinx"},
        {"/msgBob hi", "notice unknown_command /msgBob"},
        {"/helpme", "notice unknown_command /helpme"},
        {"/help x", "notice no_such_command x"},
    };
    for (const auto& [line, said] : cases) {
        SCOPED_TRACE(line);
        Type(line);
        EXPECT_EQ(TakeEvents(), std::vector<std::string>{said});
        EXPECT_TRUE(TakeSent().empty());
    }
}

TEST_F(ChatLibTest, HelpListsEveryCommandAndShowsOne) {
    Type("/help");
    const std::vector<std::string> listed = TakeEvents();
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed[0], "notice help_heading");
    const std::string entry = "notice help ";
    std::vector<std::string> keywords;
    for (std::size_t i = 1; i < listed.size(); ++i) {
        const std::string& line = listed[i];
        SCOPED_TRACE(line);
        ASSERT_EQ(line.substr(0, entry.size()), entry);
        const std::string keyword =
            line.substr(entry.size(), line.find(' ', entry.size()) - entry.size());
        keywords.push_back(keyword);
        // Each one alone, with or without its "/", is the very entry the list shows.
        Type("/help " + keyword);
        EXPECT_EQ(TakeEvents(), std::vector<std::string>{line});
        Type("/help " + keyword.substr(1));
        EXPECT_EQ(TakeEvents(), std::vector<std::string>{line});
    }
    EXPECT_EQ(keywords,
              (std::vector<std::string>{"/who",    "/port",  "/tnew",   "/tadd", "/info", "/joinc",
                                        "/leavec", "/joinp", "/leavep", "/me",   "/join", "/part",
                                        "/query",  "/msg",   "/nick",   "/away", "/back", "/topic",
                                        "/names",  "/clear", "/quit",   "/help"}));
    EXPECT_EQ(listed[6], "notice help /joinc CHANNEL joins the channel #CHANNEL");
    EXPECT_TRUE(TakeSent().empty());
}

struct AliasCase {
    std::string line;
    std::vector<std::string> sent;
    std::vector<std::string> said;
    std::string selected;  // afterwards
};

TEST_F(ChatLibTest, IrcStyleCommandsDoWhatTheirOriginalsDo) {
    Receive(PacketType::WhoReply, {{"From", "Bob"}, {"To", "Me"}, {"Mode", "1"}});
    Receive(PacketType::WhoReply, {{"From", "Ann"}, {"To", "Me"}, {"Mode", "0"}});
    TakeSent();
    const AliasCase cases[] = {
        {"/join tea", {"ChannelJoin From=Me Channel=#tea Mode=0 Gender=0"}, {}, "#tea"},
        {"/join #tea", {}, {}, "#tea"},
        {"/part", {"ChannelLeave From=Me Channel=#tea Gender=0"}, {}, "#Main"},
        {"/part tea", {}, {"notice not_in_channel tea"}, "#Main"},
        {"/join", {}, {"notice usage /join /join CHANNEL"}, "#Main"},
        {"/join dev", {"ChannelJoin From=Me Channel=#dev Mode=0 Gender=0"}, {}, "#dev"},
        {"/part #dev", {"ChannelLeave From=Me Channel=#dev Gender=0"}, {}, "#Main"},
        {"/query Ann", {"PrivateOpen From=Me To=Ann Gender=0"}, {}, "Ann"},
        {"/part", {}, {"notice no_channel_here"}, "Ann"},
        // Opened when needed, and the selection stays.
        {"/msg Bob hi there ",
         {"PrivateOpen From=Me To=Bob Gender=0", "PrivateText From=Me To=Bob Text=hi there "},
         {},
         "Ann"},
        {"/msg  Bob  again", {"PrivateText From=Me To=Bob Text=again"}, {}, "Ann"},
        {"/msg Bob", {}, {"notice usage /msg /msg NICKNAME TEXT"}, "Ann"},
        {"/away gone fishing",
         {"StatusChange From=Me Mode=2 Gender=0 StatusText=gone fishing"},
         {},
         "Ann"},
        {"/away", {"StatusChange From=Me Mode=2 Gender=0 StatusText=gone fishing"}, {}, "Ann"},
        {"/back", {"StatusChange From=Me Mode=0 Gender=0 StatusText= "}, {}, "Ann"},
        {"/topic", {}, {"notice no_topic"}, "Ann"},
        {"/topic tea at five", {"TopicChange Text=tea at five (Me)"}, {}, "Ann"},
        {"/names", {}, {"notice names 2"}, "Ann"},
        {"/nick Neo", {"NickChange From=Me To=Neo Gender=0"}, {}, "Ann"},
        {"/nick /me dances", {}, {"notice nickname_refused Neo 2"}, "Ann"},
        {"/nick", {}, {"notice usage /nick /nick NICKNAME"}, "Ann"},
    };
    for (const AliasCase& c : cases) {
        SCOPED_TRACE(c.line);
        Type(c.line);
        EXPECT_EQ(TakeSent(), c.sent);
        EXPECT_EQ(TakeEvents(), c.said);
        EXPECT_EQ(Selected(), c.selected);
    }
    EXPECT_EQ(Stored("AWAYMSG"), "gone fishing") << "as the Autoanswer dialog stores it";
    EXPECT_EQ(Stored("USRMODE"), "0");
    EXPECT_EQ(Stored("NICKNAME"), "Neo");

    Receive(PacketType::TopicChange, {{"Text", "tea at five (Neo)"}});
    Type("/topic");
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"notice topic_is tea at five (Neo)"});

    EXPECT_TRUE(view_.cleared.empty());
    Type("/clear");
    ProcessInputLineIn("Bob", kKindPrivate, "/clear");
    EXPECT_EQ(view_.cleared, (std::vector<std::string>{"", "Bob"}));
    EXPECT_EQ(view_.quit_wanted, 0);
    Type("/quit");
    EXPECT_EQ(view_.quit_wanted, 1);
    EXPECT_TRUE(TakeSent().empty()) << "the goodbye goes out as the program closes";
}

TEST_F(ChatLibTest, PartInAConversationsWindowLeavesThatChannel) {
    Type("/joinc tea");
    Select("#Main");
    TakeSent();
    ProcessInputLineIn("#tea", kKindChannel, "/part");
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"ChannelLeave From=Me Channel=#tea Gender=0"});
    EXPECT_EQ(ShownConversations(), std::vector<std::string>{"#Main"});
}

TEST_F(ChatLibTest, NamesCountsTheUsersListed) {
    Type("/names");
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"notice names"}) << "nobody";
    for (int i = 0; i < 300; ++i)
        Receive(PacketType::WhoReply,
                {{"From", "user" + std::to_string(1000 + i)}, {"To", "Me"}, {"Mode", "3"}});
    Type("/names");
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"notice names 300"});
}

}  // namespace
