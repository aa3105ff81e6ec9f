// The main window's view of the chat: which window each reported line goes to and in which
// form, what stands out and asks for attention, how unread lines are counted and shown, and
// how the lists hand the user's choices back as nicknames and conversations. Events go in
// as the chat reports them; the controls are read as the user sees them.

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "chat/conversations.h"
#include "chat/roster.h"
#include "chat/state.h"
#include "chat/thread.h"
#include "chat/view.h"
#include "frontends/headless/headless.h"
#include "protocol/transport.h"
#include "ui/chat_view.h"
#include "ui/conversation_window.h"
#include "ui/ids.h"
#include "ui/mainwindow.h"
#include "ui/nick_colour.h"
#include "ui/templates.h"
#include "ui/transcript.h"
#include "ui/windows.h"
#include "ui/winsys/winsys.h"

namespace {

using Lines = std::vector<std::string>;

Lines LinesOf(HWND mle) {
    std::string text(1 << 20, '\0');  // room for a window's 10,000 lines
    text.resize(static_cast<std::size_t>(
        WinQueryWindowText(mle, static_cast<LONG>(text.size()), text.data())));
    Lines lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

Lines EmphasisedOf(HWND mle) {
    const Lines lines = LinesOf(mle);
    WinSnapshot snapshot;
    Lines out;
    if (!WinQuerySnapshot(mle, snapshot)) return out;
    for (const LONG i : snapshot.emphasised_lines)
        if (i >= 0 && static_cast<std::size_t>(i) < lines.size())
            out.push_back(lines[static_cast<std::size_t>(i)]);
    return out;
}

class ChatViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        driver_.Install();
        RegisterTemplates();
        BindChatThread();
        ConversationWindows = 0;
        // Its set-up waits in the queue, which nothing serves: the chat never starts.
        ASSERT_TRUE(OpenMainWindow());
    }
    void TearDown() override {
        ShowConversationWindows(false);
        ConversationWindows = 0;
        ShowProgramDialogsAsLines(false);
        CloseMainWindow();
        SetChatView(nullptr);
        WinDestroyMsgQueue(hmq_);
    }

    Lines Transcript() { return LinesOf(::Transcript); }
    Lines Window(const char* name, int32_t kind) {
        const HWND view = ConversationTranscriptOf(name, kind);
        return view ? LinesOf(view) : Lines{"<no window>"};
    }
    Lines Selector() {
        WinSnapshot snapshot;
        WinQuerySnapshot(WinWindowFromID(MainWindow, Id::ChannelSelector), snapshot);
        return snapshot.items;
    }
    Lines Users() {
        WinSnapshot snapshot;
        WinQuerySnapshot(UserList, snapshot);
        return snapshot.items;
    }
    void Open(const char* name, int32_t kind = kKindChannel) {
        Report(event::ConversationOpened{name, kind});
    }
    // With conversation windows on: "#Main", "#tea" and Ann's, "#Main" selected.
    void OpenWindowsWithMainSelected() {
        ConversationWindows = 1;
        Open("#Main");
        Open("#tea");
        Open("Ann", kKindPrivate);
        Report(event::ConversationSelected{"#Main", kKindChannel});
    }

    HeadlessDriver driver_;
    HAB hab_ = 0;
    HMQ hmq_ = 0;
};

struct FormCase {
    const char* selected;
    event::ChannelLine line;
    std::string shown;
};

TEST_F(ChatViewTest, ChannelLinesAreShortInTheSelectedChannelAndLongInAnother) {
    Open("#Main");
    Open("#tea");
    const FormCase cases[] = {
        {"#Main", {"#Main", "Ann", "hello"}, "<Ann>: hello"},
        {"#Main", {"#Main", "Ann", "hello", true}, "*<Ann>: hello"},
        {"#Main", {"#tea", "Ann", "hello"}, "[#tea] <Ann>: hello"},
        {"#Main", {"#tea", "Ann", "hello", true}, "*[#tea] <Ann>: hello"},
        {"#tea", {"#tea", "Ann", "hello"}, "<Ann>: hello"},
        {"#tea", {"#Main", "Ann", "hello", true}, "*[#Main] <Ann>: hello"},
        {"", {"#tea", "Ann", "hello"}, "[#tea] <Ann>: hello"},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(std::string(c.line.channel) + " with " + c.selected + " selected");
        Report(event::ConversationSelected{c.selected, kKindChannel});
        Report(c.line);
        EXPECT_EQ(Transcript().back(), c.shown);
    }
    EXPECT_TRUE(driver_.AttentionRequests().empty()) << "channel lines ask for no attention";
    EXPECT_TRUE(EmphasisedOf(::Transcript).empty());
}

TEST_F(ChatViewTest, AMentionStandsOutAndAsksForAttentionAsAPrivateLineDoes) {
    Open("#Main");
    Report(event::ConversationSelected{"#Main", kKindChannel});
    Report(event::ChannelLine{"#Main", "Ann", "me: look", false, true});
    Report(event::ChannelLine{"#Main", "Ann", "not you"});
    Report(event::PrivateLine{"Ann", "Ann", "psst"});
    Report(event::PrivateLine{"Ann", "Me", "back", false, true});  // the user's own
    EXPECT_EQ(Transcript(), (Lines{"<Ann>: me: look", "<Ann>: not you", "[Ann private]: psst",
                                   "[Me private]: back"}));
    EXPECT_EQ(EmphasisedOf(::Transcript), Lines{"<Ann>: me: look"});
    EXPECT_EQ(driver_.AttentionRequests(), (Lines{"<Ann>: me: look", "[Ann private]: psst"}));
}

TEST_F(ChatViewTest, AMessageIsItsArrivalLineWithItsTextAndAsksForAttention) {
    Report(event::Message{"Ann", "192.0.2.10", "one\r\ntwo"});
    EXPECT_EQ(Transcript(), (Lines{"Message from Ann (IP192.0.2.10) received.", "| one", "| two"}));
    EXPECT_EQ(driver_.AttentionRequests(), Lines{"Message from Ann (IP192.0.2.10) received."});
}

// With conversation windows on, every conversation but "#Main" has a window of its own that
// opens, renames and closes with it; its lines go there in the short form, and those that
// come while the user looks elsewhere are counted in the selector, after a mark.
TEST_F(ChatViewTest, ConversationWindowsTakeTheirLinesAndCountWhatWaits) {
    OpenWindowsWithMainSelected();
    EXPECT_EQ(Window("#Main", kKindChannel), Lines{"<no window>"});

    Report(event::ChannelLine{"#tea", "Bob", "hi"});
    Report(event::ChannelLine{"#tea", "Bob", "me: you", false, true});
    Report(event::PrivateLine{"Ann", "Ann", "psst"});
    Report(event::ChannelLine{"#Main", "Bob", "all"});
    EXPECT_EQ(Window("#tea", kKindChannel),
              (Lines{"----- unread -----", "<Bob>: hi", "<Bob>: me: you"}));
    EXPECT_EQ(EmphasisedOf(ConversationTranscriptOf("#tea", kKindChannel)),
              Lines{"<Bob>: me: you"});
    EXPECT_EQ(Window("Ann", kKindPrivate), (Lines{"----- unread -----", "<Ann>: psst"}));
    EXPECT_EQ(Transcript(), Lines{"<Bob>: all"}) << "only #Main stays in the transcript";
    EXPECT_EQ(Selector(), (Lines{"#Main", "#tea (2*)", "Ann (1*)"}));
    EXPECT_EQ(driver_.AttentionRequests(), (Lines{"<Bob>: me: you", "[Ann private]: psst"}));

    // Looking at a window reads what waits there, and what comes meanwhile is read as it comes.
    ConversationViewed("#tea", kKindChannel);
    Report(event::ChannelLine{"#tea", "Bob", "four"});
    EXPECT_EQ(Selector(), (Lines{"#Main", "#tea", "Ann (1*)"}));
    EXPECT_EQ(Window("#tea", kKindChannel).back(), "<Bob>: four");
    ConversationViewed("", kKindChannel);
    Report(event::ChannelLine{"#tea", "Bob", "five"});
    EXPECT_EQ(Selector(), (Lines{"#Main", "#tea (1)", "Ann (1*)"}));
    EXPECT_EQ(Window("#tea", kKindChannel), (Lines{"<Bob>: hi", "<Bob>: me: you", "<Bob>: four",
                                                   "----- unread -----", "<Bob>: five"}))
        << "one mark, where reading goes on";

    // The window follows its conversation's rename, and its count goes along.
    Report(event::ConversationRenamed{"Ann", "Anne"});
    EXPECT_EQ(Window("Ann", kKindPrivate), Lines{"<no window>"});
    EXPECT_EQ(Window("Anne", kKindPrivate), (Lines{"----- unread -----", "<Ann>: psst"}));
    EXPECT_EQ(Selector(), (Lines{"#Main", "#tea (1)", "Anne (1*)"}));
    Report(event::ConversationClosed{"#tea", kKindChannel});
    EXPECT_EQ(Window("#tea", kKindChannel), Lines{"<no window>"});
    EXPECT_EQ(Selector(), (Lines{"#Main", "Anne (1*)"}));

    ConversationWindows = 0;
    ShowConversationWindows(false);
    EXPECT_EQ(Window("Anne", kKindPrivate), Lines{"<no window>"});
    Report(event::PrivateLine{"Anne", "Anne", "back"});
    EXPECT_EQ(Transcript().back(), "[Anne private]: back") << "off: as it always was";
    ConversationWindows = 1;
    ShowConversationWindows(true);
    EXPECT_EQ(Window("Anne", kKindPrivate),
              (Lines{"----- unread -----", "<Ann>: psst", "<Anne>: back"}))
        << "on again: the window opens with its lines and its mark";
}

// In a batch of received packets a count changes line by line, but a conversation's title
// and selector entry are given a text once, the batch's last, at its end.
TEST_F(ChatViewTest, ABatchsCountsAreShownOnceAtItsEnd) {
    OpenWindowsWithMainSelected();
    const auto title = [](const char* name, int32_t kind) {
        char text[64] = {};
        WinQueryWindowText(ConversationFrameOf(name, kind), sizeof text, text);
        return std::string(text);
    };
    Report(event::ChannelLine{"#tea", "Bob", "before"});
    EXPECT_EQ(title("#tea", kKindChannel), "#tea (1)") << "outside a batch: at once";

    BeginTranscriptBatch();
    for (const char* text : {"one", "two", "three"})
        Report(event::ChannelLine{"#tea", "Bob", text});
    Report(event::PrivateLine{"Ann", "Ann", "psst"});
    Report(event::ConversationRenamed{"Ann", "Anne"});
    Report(event::PrivateLine{"Anne", "Anne", "it is me"});
    EXPECT_EQ(title("#tea", kKindChannel), "#tea (1)");
    EXPECT_EQ(Selector(), (Lines{"#Main", "#tea (1)", "Anne (1*)"}))
        << "a renamed entry is listed anew with its count of then";
    EndTranscriptBatch();

    EXPECT_EQ(title("#tea", kKindChannel), "#tea (4)");
    EXPECT_EQ(title("Anne", kKindPrivate), "Anne (2*)");
    EXPECT_EQ(Selector(), (Lines{"#Main", "#tea (4)", "Anne (2*)"}));
}

std::tm NoonClock() {
    std::tm t{};
    t.tm_hour = 12;
    return t;
}

// A window has one mark of where reading goes on, with no time stamp; the user's own lines
// are never unread, and writing in a window reads what waited there.
TEST_F(ChatViewTest, OneUnreadMarkMovesToWhereReadingGoesOn) {
    ConversationWindows = 1;
    ShowTimestamps = 1;
    SetTranscriptClock(NoonClock);
    std::strcpy(OwnNick, "Me");
    Open("#tea");
    Open("Ann", kKindPrivate);
    struct Step {
        ChatEvent event;
        const char* typed_in = nullptr;  // the user writes in this window first
    };
    const Step steps[] = {
        {event::ChannelLine{"#tea", "Bob", "one"}},
        {event::ChannelLine{"#tea", "Bob", "two"}},
        {event::ChannelLine{"#tea", "Me", "mine"}},
        {event::ChannelLine{"#tea", "Bob", "three"}},
        {event::ChannelLine{"#tea", "Bob", "four"}, "#tea"},
        {event::PrivateLine{"Ann", "Me", "hi", false, true}},
        {event::PrivateLine{"Ann", "Ann", "hello"}},
    };
    for (const Step& step : steps) {
        if (step.typed_in) ConversationTypedIn(step.typed_in, kKindChannel);
        Report(step.event);
    }
    EXPECT_EQ(Window("#tea", kKindChannel),
              (Lines{"[12:00:00] <Bob>: one", "[12:00:00] <Bob>: two", "[12:00:00] <Me>: mine",
                     "[12:00:00] <Bob>: three", "----- unread -----", "[12:00:00] <Bob>: four"}));
    EXPECT_EQ(Window("Ann", kKindPrivate),
              (Lines{"[12:00:00] <Me>: hi", "----- unread -----", "[12:00:00] <Ann>: hello"}));
    EXPECT_EQ(Selector(), (Lines{"#tea (1)", "Ann (1*)"}))
        << "own lines and what was read before writing are not counted";
    ShowTimestamps = 0;
    SetTranscriptClock(nullptr);
}

// With conversation windows on, the main window is "#Main"'s tab, called so, and what comes
// there while the user looks at another tab is counted as in any tab.
TEST_F(ChatViewTest, MainIsATabCalledMainThatCountsWhileAnotherIsLookedAt) {
    ConversationWindows = 1;
    Open("#Main");
    Open("#tea");
    const auto tab_title = [] {
        WinSnapshot snapshot;
        WinQuerySnapshot(MainWindow, snapshot);
        return snapshot.tab_title;
    };
    EXPECT_EQ(tab_title(), "#Main");
    Report(event::ChannelLine{"#Main", "Bob", "seen"});
    ConversationViewed("#tea", kKindChannel);
    Report(event::ChannelLine{"#Main", "Bob", "one"});
    Report(event::ChannelLine{"#Main", "Bob", "me: two", false, true});
    EXPECT_EQ(Selector(), (Lines{"#Main (2*)", "#tea"}));
    EXPECT_EQ(tab_title(), "#Main (2*)");
    EXPECT_EQ(Transcript(),
              (Lines{"<Bob>: seen", "----- unread -----", "<Bob>: one", "<Bob>: me: two"}));

    WinSendMsg(MainWindow, WM_ACTIVATE, MPFROMSHORT(1), MPVOID);  // the user comes back
    EXPECT_EQ(Selector(), (Lines{"#Main", "#tea"}));
    EXPECT_EQ(tab_title(), "#Main");
    Report(event::ChannelLine{"#Main", "Bob", "three"});
    EXPECT_EQ(Selector(), (Lines{"#Main", "#tea"})) << "read as it comes";
}

// A conversation's window opens with the latest lines of its conversation the program has
// (as many as the window keeps), as it would have shown them: a channel's lines shown in the
// main transcript before conversation windows were switched on are in its window then.
TEST_F(ChatViewTest, AWindowOpensWithTheLatestLinesOfItsConversation) {
    Open("#Main");
    Open("#tea");
    Report(event::ConversationSelected{"#Main", kKindChannel});
    Report(event::ChannelLine{"#tea", "Bob", "hi"});
    Report(event::ChannelLine{"#tea", "Bob", "me: you", false, true});
    Report(event::ChannelLine{"#Main", "Bob", "all"});
    EXPECT_EQ(Transcript(), (Lines{"[#tea] <Bob>: hi", "[#tea] <Bob>: me: you", "<Bob>: all"}));

    ConversationWindows = 1;
    ShowConversationWindows(true);
    EXPECT_EQ(Window("#tea", kKindChannel), (Lines{"<Bob>: hi", "<Bob>: me: you"}));
    EXPECT_EQ(EmphasisedOf(ConversationTranscriptOf("#tea", kKindChannel)),
              Lines{"<Bob>: me: you"});

    ConversationWindows = 0;
    ShowConversationWindows(false);
    for (long i = 0; i < kConversationTrimAtLines; ++i)
        Report(event::ChannelLine{"#tea", "Bob", std::to_string(i).c_str()});
    ConversationWindows = 1;
    ShowConversationWindows(true);
    const Lines kept = Window("#tea", kKindChannel);
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(kConversationTrimAtLines));
    EXPECT_EQ(kept.front(), "<Bob>: 0") << "the oldest go first";
    EXPECT_EQ(kept.back(), "<Bob>: 9999");
}

// A window that closes while its conversation goes on gives its lines back, and opens again
// with them as they were: the lines that came while it was open, their mentions, the mark.
TEST_F(ChatViewTest, AWindowClosedAndOpenedAgainShowsTheLinesThatCameWhileItWasOpen) {
    ConversationWindows = 1;
    Open("#Main");
    Open("#tea");
    Report(event::ChannelLine{"#tea", "Bob", "before"});
    ConversationViewed("#tea", kKindChannel);
    Report(event::ChannelLine{"#tea", "Bob", "read"});
    ConversationViewed("", kKindChannel);
    Report(event::ChannelLine{"#tea", "Bob", "Tester: unread", false, true});
    const Lines shown = Window("#tea", kKindChannel);
    ASSERT_EQ(shown, (Lines{"<Bob>: before", "<Bob>: read", "----- unread -----",
                            "<Bob>: Tester: unread"}));
    ConversationWindows = 0;
    ShowConversationWindows(false);
    ASSERT_EQ(Window("#tea", kKindChannel), Lines{"<no window>"});
    ConversationWindows = 1;
    ShowConversationWindows(true);
    EXPECT_EQ(Window("#tea", kKindChannel), shown);
    EXPECT_EQ(EmphasisedOf(ConversationTranscriptOf("#tea", kKindChannel)),
              Lines{"<Bob>: Tester: unread"});
}

std::vector<std::string> Sent;
void KeepSent(const unsigned char* data, int length) {
    Sent.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
}

// A peer's private line with no conversation open here opens its window, with the line in
// it, and leaves the keys where they were: the network does not take them from the user.
TEST_F(ChatViewTest, APrivateLineWithNoConversationOpenOpensItsWindowWithIt) {
    SetPacketSink(KeepSent);
    ConversationWindows = 1;
    std::strcpy(OwnNick, "Me");
    const HWND keys = WinQueryFocus(HWND_DESKTOP);
    HandlePrivateText("Ann", "Me", "psst");
    EXPECT_EQ(Window("Ann", kKindPrivate), (Lines{"----- unread -----", "<Ann>: psst"}));
    EXPECT_EQ(Selector(), Lines{"Ann (1*)"});
    EXPECT_TRUE(Transcript().empty());
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), keys);
    EXPECT_TRUE(Sent.empty()) << "the partner has it open: no answer to the network";
    ClosePrivate("Ann");
    SetPacketSink(nullptr);
    Sent.clear();
}

TEST_F(ChatViewTest, WithoutWindowsToOpenTheirLinesStayInTheTranscriptInTheLongForm) {
    ShowProgramDialogsAsLines(true);  // plain headless
    ConversationWindows = 1;
    Open("#Main");
    Open("#tea");
    Report(event::ConversationSelected{"#tea", kKindChannel});
    Report(event::ChannelLine{"#tea", "Bob", "hi"});
    Report(event::ChannelLine{"#Main", "Bob", "all"});
    EXPECT_EQ(Window("#tea", kKindChannel), Lines{"<no window>"});
    EXPECT_EQ(Transcript(), (Lines{"[#tea] <Bob>: hi", "<Bob>: all"}));
}

struct RosterCase {
    const char* name;
    std::vector<std::pair<std::string, char>> listed;  // on an empty roster
    std::pair<std::string, std::string> rename;
    Lines users;  // the window's list afterwards
};

// Each rename the roster reports lands in the window's list where the roster has it, the
// renames that merge two entries into one included.
TEST_F(ChatViewTest, TheUserListFollowsTheRostersRenames) {
    const RosterCase cases[] = {
        {"a rename keeps the entry's place",
         {{"Ann", '0'}, {"Bob", '0'}, {"Cid", '0'}},
         {"Ann", "Zoe"},
         {"Zoe [Available]", "Bob [Available]", "Cid [Available]"}},
        {"a rename onto a listed nickname leaves one entry",
         {{"Bob", '2'}, {"Robert", '0'}, {"Me", '0'}},
         {"Bob", "Robert"},
         {"Robert [Away     ]", "Me [Available]"}},
        {"the same onto a nickname listed before it",
         {{"Al", '0'}, {"Me", '0'}, {"Zed", '2'}},
         {"Zed", "Al"},
         {"Me [Available]", "Al [Away     ]"}},  // the renamed entry keeps its place
    };
    for (const RosterCase& c : cases) {
        SCOPED_TRACE(c.name);
        ::Users.Clear();
        for (const auto& [nick, mode] : c.listed) ::Users.List(nick, mode);
        ::Users.Rename(c.rename.first, c.rename.second);
        EXPECT_EQ(Users(), c.users);
    }
    ::Users.Clear();
}

TEST_F(ChatViewTest, TheListsHandBackNicknamesAndConversationsNotPositions) {
    // The roster reports each change to the main window's view.
    ::Users.Clear();
    ::Users.List("Bob", '0');
    ::Users.List("Ann", '2');
    EXPECT_EQ(Users(), (Lines{"Ann [Away     ]", "Bob [Available]"}));
    std::string nick;
    ASSERT_TRUE(ListedUser(1, nick));
    EXPECT_EQ(nick, "Bob");
    ::Users.List("Ann", '1');
    ::Users.Remove("Bob");
    EXPECT_EQ(Users(), Lines{"Ann [DND      ]"});
    EXPECT_FALSE(ListedUser(1, nick));
    ::Users.Rename("Ann", "Zoe");
    ASSERT_TRUE(ListedUser(0, nick));
    EXPECT_EQ(nick, "Zoe");
    EXPECT_EQ(Users(), Lines{"Zoe [DND      ]"});
    ::Users.Clear();
    EXPECT_TRUE(Users().empty());

    Open("#tea");
    Open("#Main");
    Open("Ann", kKindPrivate);
    std::string name;
    int32_t kind = -1;
    ASSERT_TRUE(ListedConversation(2, name, kind));
    EXPECT_EQ(name, "Ann");
    EXPECT_EQ(kind, kKindPrivate);
    ASSERT_TRUE(ListedConversation(0, name, kind));
    EXPECT_EQ(name, "#Main") << "listed in ascending order, whatever the order opened";
    EXPECT_FALSE(ListedConversation(3, name, kind));
}

}  // namespace

// ---- The state shown, and the nicknames' colours ----

std::vector<std::string> StatusOf(HWND frame) {
    WinSnapshot snapshot;
    WinQuerySnapshot(frame, snapshot);
    return snapshot.status_fields;
}

// The status line says what the events left: one's own nickname and mode, where typed lines
// go, how many users are listed, and whether others are heard.
TEST_F(ChatViewTest, TheStatusLineFollowsTheChatsEvents) {
    std::strcpy(OwnNick, "Olga");
    OwnMode = '2';
    ::Users.Clear();
    struct Step {
        const char* what;
        std::function<void()> happen;
        Lines fields;
    };
    const Step steps[] = {
        {"at start",
         [] { ShowChatStatus(); },
         {"Olga (Away)", "no conversation", "0 users", "listening for others"}},
        {"#Main selected",
         [] {
             Report(event::ConversationOpened{"#Main", kKindChannel});
             Report(event::ConversationSelected{"#Main", kKindChannel});
         },
         {"Olga (Away)", "#Main", "0 users", "listening for others"}},
        {"oneself listed",
         [] { ::Users.List("Olga", '2'); },
         {"Olga (Away)", "#Main", "1 user", "listening for others"}},
        {"someone else listed",
         [] { ::Users.List("Boris", '0'); },
         {"Olga (Away)", "#Main", "2 users", "others heard"}},
        {"own packets lost",
         [] { Report(event::Watch{.finding = event::Finding::NotBack, .port = 8167}); },
         {"Olga (Away)", "#Main", "2 users", "nobody hears you"}},
        {"back again",
         [] { Report(event::Watch{.finding = event::Finding::BackAgain, .port = 8167}); },
         {"Olga (Away)", "#Main", "2 users", "listening for others"}},
        {"nobody else",
         [] { Report(event::Watch{.finding = event::Finding::Alone, .port = 9000}); },
         {"Olga (Away)", "#Main", "2 users", "nobody else on port 9000"}},
        {"someone answers",
         [] { Report(event::Watch{.finding = event::Finding::Answered, .port = 9000}); },
         {"Olga (Away)", "#Main", "2 users", "others heard"}},
        {"one gone",
         [] { ::Users.Remove("Boris"); },
         {"Olga (Away)", "#Main", "1 user", "others heard"}},
        {"own mode",
         [] {
             OwnMode = '0';
             Report(event::ModeChange{"Olga", '0', ""});
         },
         {"Olga (Available)", "#Main", "1 user", "others heard"}},
        {"own nickname",
         [] {
             std::strcpy(OwnNick, "Olya");
             Report(event::OwnNickname{"Olya"});
         },
         {"Olya (Available)", "#Main", "1 user", "others heard"}},
        {"list emptied",
         [] { ::Users.Clear(); },
         {"Olya (Available)", "#Main", "0 users", "others heard"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.happen();
        EXPECT_EQ(StatusOf(MainWindow), step.fields);
    }
}

// With conversation windows, typed lines go to the tab in front; on the main window's own
// tab, to the conversation chosen in its selector.
TEST_F(ChatViewTest, TheStatusLineNamesTheConversationOfTheTabInFront) {
    ConversationWindows = 1;
    Open("#Main");
    Open("#tea");
    Report(event::ConversationSelected{"#Main", kKindChannel});
    ConversationViewed("#tea", kKindChannel);
    EXPECT_EQ(StatusOf(MainWindow).at(1), "#tea");
    ConversationViewed("#Main", kKindChannel);
    EXPECT_EQ(StatusOf(MainWindow).at(1), "#Main");
}

// The chat's one topic heads every channel's window, one opened later too; a private
// conversation's window has none.
TEST_F(ChatViewTest, TheTopicHeadsEveryChannelsWindow) {
    ConversationWindows = 1;
    Open("#tea");
    Open("Ann", kKindPrivate);
    const auto heading = [](const char* name, int32_t kind) {
        WinSnapshot snapshot;
        WinQuerySnapshot(ConversationFrameOf(name, kind), snapshot);
        return snapshot.heading;
    };
    EXPECT_EQ(heading("#tea", kKindChannel), "");
    Report(event::Topic{"release day (Bob)"});
    EXPECT_EQ(heading("#tea", kKindChannel), "Topic: release day (Bob)");
    EXPECT_EQ(heading("Ann", kKindPrivate), "");
    Open("#cake");
    EXPECT_EQ(heading("#cake", kKindChannel), "Topic: release day (Bob)");
}

// The part of each line that has a colour, as text, with the colour.
struct Colored {
    std::string text;
    LONG color;
    bool operator==(const Colored&) const = default;
};
std::vector<Colored> ColoredOf(HWND mle) {
    const Lines lines = LinesOf(mle);
    WinSnapshot snapshot;
    WinQuerySnapshot(mle, snapshot);
    std::vector<Colored> out;
    for (const LineColor& c : snapshot.line_colors)
        out.push_back(
            {lines.at(static_cast<std::size_t>(c.line))
                 .substr(static_cast<std::size_t>(c.begin), static_cast<std::size_t>(c.length)),
             c.color});
    return out;
}

// Each line's nickname is coloured where it stands in the line as shown (after a time
// stamp, with control characters made visible), and the line's bytes stay as they were.
TEST_F(ChatViewTest, EachLinesNicknameIsColouredWhereItStands) {
    std::strcpy(OwnNick, "Me");
    Open("#Main");
    Open("#tea");
    Report(event::ConversationSelected{"#Main", kKindChannel});
    struct Case {
        ChatEvent event;
        bool timestamps;
        std::string shown;
        std::string coloured;
        const char* nick;
    };
    const Case cases[] = {
        {event::ChannelLine{"#Main", "Ann", "hello"}, false, "<Ann>: hello", "Ann", "Ann"},
        {event::ChannelLine{"#Main", "Ann", "waves", true}, false, "*<Ann>: waves", "Ann", "Ann"},
        {event::ChannelLine{"#tea", "Ann", "hi"}, false, "[#tea] <Ann>: hi", "Ann", "Ann"},
        {event::ChannelLine{"#Main", "Ann", "hello"}, true, "[12:00:00] <Ann>: hello", "Ann",
         "Ann"},
        {event::ChannelLine{"#Main", "A\x01n", "x"}, false, "<A^An>: x", "A^An", "A\x01n"},
        {event::ChannelLine{"#t\x02", "Bob", "x"}, false, "[#t^B] <Bob>: x", "Bob", "Bob"},
        {event::ChannelLine{"#Main", "Me", "mine", false, false, true}, false,
         "(not heard) <Me>: mine", "Me", "Me"},
        {event::PrivateLine{"Bob", "Bob", "psst"}, false, "[Bob private]: psst", "Bob", "Bob"},
        {event::PrivateLine{"Bob", "Bob", "hops", true}, true, "[12:00:00] *[Bob private]: hops",
         "Bob", "Bob"},
    };
    SetTranscriptClock(NoonClock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        ClearTranscriptView(::Transcript);
        ShowTimestamps = c.timestamps ? 1 : 0;
        Report(c.event);
        EXPECT_EQ(Transcript(), Lines{c.shown});
        EXPECT_EQ(ColoredOf(::Transcript),
                  (std::vector<Colored>{{c.coloured, NickColour(c.nick)}}));
    }
    ShowTimestamps = 0;
    SetTranscriptClock(nullptr);
    // Lines that arrive in one batch go in together, each with its own colour.
    ClearTranscriptView(::Transcript);
    Report(event::Join{"Ann", "#Main"});
    BeginTranscriptBatch();
    for (const char* nick : {"Ann", "Bob", "Cyd"}) Report(event::ChannelLine{"#Main", nick, "hi"});
    EndTranscriptBatch();
    EXPECT_EQ(ColoredOf(::Transcript), (std::vector<Colored>{{"Ann", NickColour("Ann")},
                                                             {"Bob", NickColour("Bob")},
                                                             {"Cyd", NickColour("Cyd")}}));
}

// Switched off, no line and no tab shows a colour, and the text is the same; switched on
// again, every line shows its colour once more, a window's kept lines too.
TEST_F(ChatViewTest, NicknameColoursSwitchOffAndOnAgain) {
    ConversationWindows = 1;
    Open("#Main");
    Open("Bob", kKindPrivate);
    Report(event::ConversationSelected{"#Main", kKindChannel});
    Report(event::ChannelLine{"#Main", "Ann", "hello"});
    Report(event::PrivateLine{"Bob", "Bob", "psst"});
    const HWND bob = ConversationTranscriptOf("Bob", kKindPrivate);
    const auto tab_color = [] {
        WinSnapshot snapshot;
        WinQuerySnapshot(ConversationFrameOf("Bob", kKindPrivate), snapshot);
        return snapshot.tab_color;
    };
    const Lines text = Transcript(), bob_text = LinesOf(bob);
    EXPECT_EQ(tab_color(), NickColour("Bob"));
    ChooseNickColours(false);
    EXPECT_TRUE(ColoredOf(::Transcript).empty());
    EXPECT_TRUE(ColoredOf(bob).empty());
    EXPECT_EQ(tab_color(), 0);
    EXPECT_EQ(Transcript(), text);
    EXPECT_EQ(LinesOf(bob), bob_text);
    ChooseNickColours(true);
    EXPECT_EQ(ColoredOf(::Transcript), (std::vector<Colored>{{"Ann", NickColour("Ann")}}));
    EXPECT_EQ(ColoredOf(bob), (std::vector<Colored>{{"Bob", NickColour("Bob")}}));
    EXPECT_EQ(tab_color(), NickColour("Bob"));
    // A window that opens shows its kept lines coloured.
    ShowConversationWindows(false);
    ShowConversationWindows(true);
    EXPECT_EQ(ColoredOf(ConversationTranscriptOf("Bob", kKindPrivate)),
              (std::vector<Colored>{{"Bob", NickColour("Bob")}}));
}
