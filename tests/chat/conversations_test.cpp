// Channels and private conversations: what joining, leaving, opening and closing send, the
// table's 20 slots, which conversation is selected, partners' renames, and the lines of
// channel and private traffic.

#include <string>
#include <vector>

#include "chat/conversations.h"
#include "chat/own.h"
#include "chat/profile.h"
#include "chat/state.h"
#include "protocol/codec.h"
#include "tests/chat/fixture.h"

namespace {

using chatlib::ChatLibTest;

using Names = std::vector<std::string>;

struct TypedCase {
    std::string line;
    std::vector<std::string> sent;
    std::vector<std::string> lines;
    Names conversations;  // as the selector lists them afterwards
    std::string selected;
};

TEST_F(ChatLibTest, JoiningLeavingOpeningAndClosingSendTheirPackets) {
    const std::string cut = "#" + std::string(30, 'c');  // the wire's 31 characters
    // What the user opens, or asks for again, is where the next line goes.
    const TypedCase cases[] = {
        {"/joinc tea",
         {"ChannelJoin From=Me Channel=#tea Mode=0 Gender=0"},
         {},
         {"#Main", "#tea"},
         "#tea"},
        {"/joinp Ann",
         {"PrivateOpen From=Me To=Ann Gender=0"},
         {},
         {"#Main", "#tea", "Ann"},
         "Ann"},
        {"/joinc #tea", {}, {}, {"#Main", "#tea", "Ann"}, "#tea"},
        {"/joinp Ann", {}, {}, {"#Main", "#tea", "Ann"}, "Ann"},
        {"/leavec tea",
         {"ChannelLeave From=Me Channel=#tea Gender=0"},
         {},
         {"#Main", "Ann"},
         "Ann"},
        {"/leavec tea", {}, {"You are not in channel tea."}, {"#Main", "Ann"}, "Ann"},
        {"/leavep Ann", {"PrivateClose From=Me To=Ann Gender=0"}, {}, {"#Main"}, "#Main"},
        {"/leavep Ann", {}, {"No private conversation with Ann is open."}, {"#Main"}, "#Main"},
        {"/joinc " + std::string(40, 'c'),
         {"ChannelJoin From=Me Channel=" + cut + " Mode=0 Gender=0"},
         {},
         {cut, "#Main"},
         cut},
        {"/leavec " + std::string(40, 'c'),
         {"ChannelLeave From=Me Channel=" + cut + " Gender=0"},
         {},
         {"#Main"},
         "#Main"},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.line);
        const Names before = ShownConversations();
        const std::string selected = Selected();
        view_.conversations_changed = 0;
        Type(c.line);
        EXPECT_EQ(TakeSent(), c.sent);
        EXPECT_EQ(TakeLines(), c.lines);
        EXPECT_EQ(ShownConversations(), c.conversations);
        EXPECT_EQ(Selected(), c.selected);
        EXPECT_EQ(view_.conversations_changed > 0,
                  before != c.conversations || selected != c.selected)
            << "the view is told of every change and only then";
    }
}

struct PeerCase {
    int32_t type;
    const char* to;
    std::vector<std::string> lines;
    std::vector<std::string> sent;
    Names conversations;
};

TEST_F(ChatLibTest, APeersOpenAndCloseAreAnswered) {
    const PeerCase cases[] = {
        {PacketType::PrivateOpen,
         "Me",
         {"Ann open private"},
         {"PrivateOpen From=Me To=Ann Gender=0"},
         {"#Main", "Ann"}},
        // Ann sees the answer and stops; this side finds the conversation open.
        {PacketType::PrivateOpen, "Me", {"Ann open private"}, {}, {"#Main", "Ann"}},
        {PacketType::PrivateClose, "Bob", {}, {}, {"#Main", "Ann"}},
        {PacketType::PrivateClose, "me", {}, {}, {"#Main", "Ann"}},
        {PacketType::PrivateClose,
         "Me",
         {"Ann close private"},
         {"PrivateClose From=Me To=Ann Gender=0"},
         {"#Main"}},
        {PacketType::PrivateClose, "Me", {"Ann close private"}, {}, {"#Main"}},
        {PacketType::PrivateOpen, "Bob", {}, {}, {"#Main"}},
    };
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(std::string(c.type == PacketType::PrivateOpen ? "open to " : "close to ") +
                     c.to);
        Receive(c.type, {{"From", "Ann"}, {"To", c.to}, {"Gender", "1"}});
        EXPECT_EQ(TakeLines(), c.lines);
        EXPECT_EQ(TakeSent(), c.sent);
        EXPECT_EQ(ShownConversations(), c.conversations);
        EXPECT_EQ(Selected(), "#Main") << "what a peer opens is not selected";
    }
}

std::string Refused(const std::string& name) {
    return "Can't open " + name +
           ": all 20 conversations are in use; leave a channel or close a private "
           "conversation first.";
}

TEST_F(ChatLibTest, TheTwentyFirstConversationIsRefusedWithItsLine) {
    for (int i = 1; i <= 18; ++i) Type("/joinc c" + std::to_string(i));
    Type("/joinp Ann");
    ASSERT_EQ(ShownConversations().size(), 20u);
    TakeSent();

    Type("/joinc full");
    EXPECT_EQ(TakeLines(), std::vector<std::string>{Refused("#full")});
    Type("/joinp Bob");
    EXPECT_EQ(TakeLines(), std::vector<std::string>{Refused("Bob")});
    Receive(PacketType::PrivateOpen, {{"From", "Cid"}, {"To", "Me"}, {"Gender", "0"}});
    EXPECT_EQ(TakeLines(), (std::vector<std::string>{"Cid open private", Refused("Cid")}));
    EXPECT_TRUE(TakeSent().empty()) << "a refused conversation is not announced";
    EXPECT_EQ(ShownConversations().size(), 20u);

    // A slot given back is taken again.
    Type("/leavec c5");
    Type("/joinc again");
    EXPECT_EQ(TakeSent(), (std::vector<std::string>{"ChannelLeave From=Me Channel=#c5 Gender=0",
                                                    "ChannelJoin From=Me Channel=#again Mode=0 "
                                                    "Gender=0"}));
    EXPECT_TRUE(TakeLines().empty());
    EXPECT_GE(FindConversation("#again", kKindChannel), 0);
}

struct SelectionCase {
    const char* select;  // selected before the line; "" keeps the selection
    std::string line;
    std::string selected;  // afterwards
    Names conversations;
};

TEST_F(ChatLibTest, LeavingTheSelectedConversationSelectsMainOrElseTheFirst) {
    Type("/joinc abc");
    Type("/joinc tea");
    Type("/joinp Bob");
    ASSERT_EQ(ShownConversations(), (Names{"#abc", "#Main", "#tea", "Bob"}));
    const SelectionCase cases[] = {
        {"#tea", "/leavec tea", "#Main", {"#abc", "#Main", "Bob"}},
        {"Bob", "/leavep Bob", "#Main", {"#abc", "#Main"}},
        {"#abc", "/leavec Main", "#abc", {"#abc"}},
        {"", "/joinc tea", "#tea", {"#abc", "#tea"}},
        {"", "/joinc zoo", "#zoo", {"#abc", "#tea", "#zoo"}},
        {"#tea", "/leavec tea", "#abc", {"#abc", "#zoo"}},
        {"#abc", "/leavec abc", "#zoo", {"#zoo"}},
        {"#zoo", "/leavec zoo", "", {}},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.line + " with " + c.select + " selected");
        if (c.select[0] != '\0') Select(c.select);
        view_.conversations_changed = 0;
        Type(c.line);
        EXPECT_EQ(ShownConversations(), c.conversations);
        EXPECT_EQ(Selected(), c.selected);
        EXPECT_GT(view_.conversations_changed, 0);
    }
}

struct RenameCase {
    const char* name;
    Names open;  // private conversations opened besides "#Main"
    const char* select;
    const char* to;  // Bob's new nickname
    Names conversations;
    std::string selected;
};

TEST_F(ChatLibTest, APartnersRenameRenamesTheConversationAndKeepsTheSelection) {
    const RenameCase cases[] = {
        {"the selected partner", {"Bob"}, "Bob", "Robert", {"#Main", "Robert"}, "Robert"},
        // "!" sorts before "#": the renamed entry moves in front of the selected one.
        {"another partner moving before the selection",
         {"Bob"},
         "#Main",
         "!bob",
         {"!bob", "#Main"},
         "#Main"},
        {"the selected partner moving to the front",
         {"Bob"},
         "Bob",
         "!bob",
         {"!bob", "#Main"},
         "!bob"},
        {"a partner renamed onto another open one",
         {"Bob", "Robert"},
         "Robert",
         "Robert",
         {"#Main", "Robert"},
         "Robert"},
        {"someone else's rename", {"Ann"}, "Ann", "Robert", {"#Main", "Ann"}, "Ann"},
    };
    for (const RenameCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& partner : c.open) Type("/joinp " + partner);
        Select(c.select);
        TakeSent();
        const Names before = ShownConversations();
        view_.conversations_changed = 0;
        Receive(PacketType::NickChange, {{"From", "Bob"}, {"To", c.to}, {"Gender", "0"}});
        EXPECT_EQ(ShownConversations(), c.conversations);
        EXPECT_EQ(view_.conversations_changed, before == c.conversations ? 0 : 1);
        EXPECT_EQ(Selected(), c.selected);
        EXPECT_TRUE(TakeSent().empty()) << "a rename is not answered";
        // A line typed now goes to the conversation under its new name.
        Type("still there?");
        const std::string to = c.selected == "#Main" ? "" : c.selected;
        EXPECT_EQ(TakeSent(),
                  std::vector<std::string>{
                      to.empty() ? "ChannelText Channel=#Main From=Me Text=still there?"
                                 : "PrivateText From=Me To=" + to + " Text=still there?"});
        for (const std::string& name : Names(ShownConversations()))
            if (name != "#Main") Type("/leavep " + name);
        Select("#Main");
        TakeSent();
        TakeLines();
    }
}

struct ChannelLineCase {
    const char* selected;
    int32_t type;
    const char* channel;
    std::vector<std::string> lines;
};

TEST_F(ChatLibTest, ChannelLinesAreShortInTheSelectedChannelAndLongInAnother) {
    const auto text = PacketType::ChannelText;
    const auto action = PacketType::ChannelAction;
    const ChannelLineCase cases[] = {
        {"#Main", text, "#Main", {"<Ann>: hello"}},
        {"#Main", action, "#Main", {"*<Ann>: hello"}},
        {"#Main", text, "#tea", {"[#tea] <Ann>: hello"}},
        {"#Main", action, "#tea", {"*[#tea] <Ann>: hello"}},
        {"#Main", text, "#coffee", {}},
        {"#Main", action, "#TEA", {}},
        {"#tea", text, "#tea", {"<Ann>: hello"}},
        {"#tea", action, "#Main", {"*[#Main] <Ann>: hello"}},
    };
    Type("/joinc tea");
    for (const ChannelLineCase& c : cases) {
        SCOPED_TRACE(std::string(c.channel) + " with " + c.selected + " selected");
        Select(c.selected);
        Receive(c.type, {{"Channel", c.channel}, {"From", "Ann"}, {"Text", "hello"}});
        EXPECT_EQ(TakeLines(), c.lines);
    }
    EXPECT_TRUE(view_.attention.empty()) << "channel lines ask for no attention";
}

TEST_F(ChatLibTest, AChannelLineThatSpeaksToTheUserAsksForAttention) {
    WatchedWords = {"tea"};
    const struct {
        const char* from;
        const char* text;
        bool attention;
    } cases[] = {
        {"Ann", "me: look here", true},  // the nickname, folded, as a whole word
        {"Ann", "time for TEA", true},   // a watched word
        {"Ann", "meet at home", false},  // neither as a whole word
        {"Me", "tea, me", false},        // the user's own line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Receive(PacketType::ChannelText,
                {{"Channel", "#Main"}, {"From", c.from}, {"Text", c.text}});
        const auto lines = TakeLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(view_.attention, c.attention ? lines : std::vector<std::string>{});
        EXPECT_EQ(view_.emphasised, c.attention ? std::vector<std::string>{": " + lines[0]}
                                                : std::vector<std::string>{});
        view_.attention.clear();
        view_.emphasised.clear();
    }
    WatchedWords.clear();
}

// With conversation windows on, every conversation but "#Main" has a window of its own that
// opens, renames and closes with it, and its lines go there in the short form.
TEST_F(ChatLibTest, ConversationWindowsFollowTheirConversations) {
    Type("/joinc tea");
    SetOption(Option::ConversationWindows, true);
    EXPECT_EQ(chatlib::Stored("CONVWIN"), "1");
    Type("/joinc tea");  // asked for again: its window comes forward, the selector stays
    EXPECT_EQ(view_.shown_windows, Names{"#tea"});
    EXPECT_EQ(Selected(), "#tea") << "as the first /joinc, before the windows, left it";
    EXPECT_EQ(view_.windows, Names{"#tea"}) << "the one already joined";
    Receive(PacketType::PrivateOpen, {{"From", "Ann"}, {"To", "Me"}, {"Gender", "0"}});
    EXPECT_EQ(view_.windows, (Names{"#tea", "Ann (private)"}));
    TakeLines();

    Receive(PacketType::ChannelText, {{"Channel", "#tea"}, {"From", "Bob"}, {"Text", "hi"}});
    Receive(PacketType::PrivateText, {{"From", "Ann"}, {"To", "Me"}, {"Text", "psst"}});
    Receive(PacketType::ChannelText, {{"Channel", "#Main"}, {"From", "Bob"}, {"Text", "all"}});
    EXPECT_EQ(view_.window_lines,
              (Names{"#tea: (unread from here)", "#tea: <Bob>: hi | [#tea] <Bob>: hi",
                     "Ann (private): (unread from here)",
                     "Ann (private): <Ann>: psst | [Ann private]: psst"}));
    EXPECT_EQ(TakeLines(), Names{"<Bob>: all"}) << "only #Main stays in the transcript";

    Receive(PacketType::NickChange, {{"From", "Ann"}, {"To", "Anne"}, {"Gender", "0"}});
    EXPECT_EQ(view_.windows, (Names{"#tea", "Anne (private)"}));
    Type("/leavec tea");
    EXPECT_EQ(view_.windows, Names{"Anne (private)"});
    SetOption(Option::ConversationWindows, false);
    EXPECT_TRUE(view_.windows.empty());
    view_.window_lines.clear();
    TakeLines();
    Receive(PacketType::PrivateText, {{"From", "Anne"}, {"To", "Me"}, {"Text", "back"}});
    EXPECT_TRUE(view_.window_lines.empty());
    EXPECT_EQ(TakeLines(), Names{"[Anne private]: back"}) << "off: as it always was";
    TakeSent();
}

// With conversation windows, the channels joined are kept in the order joined, and the next
// start joins them again.
TEST_F(ChatLibTest, ConversationWindowsRememberTheirChannels) {
    SetOption(Option::ConversationWindows, true);
    Type("/joinc tea");
    Type("/joinc my room");
    Type("/joinc dev");
    Type("/leavec tea");
    EXPECT_EQ(chatlib::Stored("CHANNELS"), "#my room,#dev");
    TakeSent();
    view_.windows.clear();  // the windows went with the program
    InitializeChat();       // the next start, with the settings as stored
    ConversationWindows = 1;
    CopyBounded(OwnNick, "Me", sizeof OwnNick);
    EnterChat();
    EXPECT_EQ(ShownConversations(), (Names{"#dev", "#Main", "#my room"}));
    EXPECT_EQ(view_.windows, (Names{"#my room", "#dev"})) << "in the order they were joined";
    TakeSent();
    TakeLines();
}

// Joining the stored channels again at start writes nothing: a program killed at any
// moment of its start leaves CHANNELS whole. Each change the user makes afterwards writes
// the whole list once.
TEST_F(ChatLibTest, RejoiningTheStoredChannelsAtStartLeavesThemAsStored) {
    std::string stored;
    for (int i = 1; i <= 19; ++i) stored += (i > 1 ? ",#c" : "#c") + std::to_string(i);
    SetOption(Option::ConversationWindows, true);
    WriteProfileText("CHANNELS", stored.c_str());
    TakeSent();
    view_.windows.clear();
    InitializeChat();  // the next start, with the settings as stored
    ConversationWindows = 1;
    CopyBounded(OwnNick, "Me", sizeof OwnNick);
    chatlib::TakeWrites();
    EnterChat();
    EXPECT_EQ(chatlib::TakeWrites(), Names{}) << "each write a shorter list than stored";
    EXPECT_EQ(view_.windows.size(), 19u);
    EXPECT_EQ(chatlib::Stored("CHANNELS"), stored);

    Type("/leavec c3");
    Type("/leavec c19");
    EXPECT_EQ(chatlib::TakeWrites().size(), 2u) << "one write for each change";
    Type("/leavec c4");
    Type("/joinc c3");
    const std::string left =
        "CHANNELS=#c1,#c2,#c5,#c6,#c7,#c8,#c9,#c10,#c11,#c12,#c13,#c14,#c15,"
        "#c16,#c17,#c18";
    EXPECT_EQ(chatlib::TakeWrites(), (Names{left, left + ",#c3"}));
    TakeSent();
    TakeLines();
}

// Lines that come while the user looks elsewhere are counted; looking at the window reads
// them, and a private line or a mention marks the count.
TEST_F(ChatLibTest, UnreadLinesAreCountedUntilTheUserLooks) {
    SetOption(Option::ConversationWindows, true);
    Type("/joinc tea");
    Receive(PacketType::PrivateOpen, {{"From", "Ann"}, {"To", "Me"}, {"Gender", "0"}});
    const auto line = [this](const char* from, const char* text) {
        Receive(PacketType::ChannelText, {{"Channel", "#tea"}, {"From", from}, {"Text", text}});
    };
    line("Bob", "one");
    line("Bob", "two");
    EXPECT_EQ(ConversationLabel("#tea", kKindChannel), "#tea (2)");
    line("Bob", "me: three");  // a mention
    EXPECT_EQ(ConversationLabel("#tea", kKindChannel), "#tea (3*)");
    Receive(PacketType::PrivateText, {{"From", "Ann"}, {"To", "Me"}, {"Text", "psst"}});
    EXPECT_EQ(ConversationLabel("Ann", kKindPrivate), "Ann (1*)");
    EXPECT_EQ(ListedLabel(1), "#tea (3*)") << "the selector shows the same";

    view_.window_lines.clear();
    ConversationViewed("#tea", kKindChannel);
    EXPECT_EQ(ConversationLabel("#tea", kKindChannel), "#tea");
    line("Bob", "four");
    EXPECT_EQ(ConversationLabel("#tea", kKindChannel), "#tea") << "seen as it comes";
    EXPECT_EQ(view_.window_lines, Names{"#tea: <Bob>: four | [#tea] <Bob>: four"}) << "no mark";
    ConversationViewed("", kKindChannel);
    view_.window_lines.clear();
    line("Bob", "five");
    EXPECT_EQ(view_.window_lines.front(), "#tea: (unread from here)");
    EXPECT_EQ(ConversationLabel("#tea", kKindChannel), "#tea (1)");
    TakeLines();
    TakeSent();
}

struct PrivateLineCase {
    int32_t type;
    const char* from;
    const char* to;
    std::vector<std::string> lines;
    std::vector<std::string> attention;
};

TEST_F(ChatLibTest, PrivateLinesForTheUserAskForAttention) {
    const PrivateLineCase cases[] = {
        {PacketType::PrivateText, "Ann", "Me", {"[Ann private]: hi"}, {"[Ann private]: hi"}},
        {PacketType::PrivateAction, "Ann", "Me", {"*[Ann private]: hi"}, {"*[Ann private]: hi"}},
        // The user's own line, coming back.
        {PacketType::PrivateText, "Me", "Ann", {"[Me private]: hi"}, {}},
        {PacketType::PrivateText, "Ann", "Bob", {}, {}},
        {PacketType::PrivateAction, "Ann", "ME", {}, {}},
    };
    for (const PrivateLineCase& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        Receive(c.type, {{"From", c.from}, {"To", c.to}, {"Text", "hi"}});
        EXPECT_EQ(TakeLines(), c.lines);
        EXPECT_EQ(view_.attention, c.attention);
        view_.attention.clear();
    }
    EXPECT_EQ(ShownConversations(), Names{"#Main"}) << "no conversation needs to be open";
}

}  // namespace
