// Channels and private conversations: what joining, leaving, opening and closing send, the
// table's 20 slots, which conversation is selected, partners' renames, and the lines of
// channel and private traffic.

#include <algorithm>
#include <string>
#include <vector>

#include "chat/conversations.h"
#include "chat/own.h"
#include "chat/settings.h"
#include "chat/state.h"
#include "protocol/codec.h"
#include "tests/chat/fixture.h"

namespace {

using chatlib::ChatLibTest;
using chatlib::kPeerAddress;

using Names = std::vector<std::string>;

// One typed line and all that must be seen after it. The rows of a table run in order on one chat,
// so each row starts from the conversations and the selection the previous row left.
struct TypedCase {
    std::string line;
    // Packets in Describe's form: the type's name, then Field=value for the fields of that type in
    // template order.
    std::vector<std::string> sent;
    // Events in DescribeEvent's form. Opened, closed, renamed, selected and asked conversations
    // are not among them, because RecordingView keeps those in conversation_events.
    std::vector<std::string> lines;
    Names conversations;  // as the selector lists them afterwards
    std::string selected;
};

// Channels are typed with or without "#": "/joinc tea" and "/joinc #tea" name the same
// conversation, so the second one sends nothing and only moves the selection back from Ann. A
// leave that finds nothing open gives a notice and no packet.
TEST_F(ChatLibTest, JoiningLeavingOpeningAndClosingSendTheirPackets) {
    // One "#" and 30 letters make 31 characters. Typing 40 letters must give this same name in the
    // packet, in the list and again for "/leavec", or the channel joined could not be left by the
    // name the user typed.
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
        {"/leavec tea", {}, {"notice not_in_channel tea"}, {"#Main", "Ann"}, "Ann"},
        {"/leavep Ann", {"PrivateClose From=Me To=Ann Gender=0"}, {}, {"#Main"}, "#Main"},
        {"/leavep Ann", {}, {"notice no_private Ann"}, {"#Main"}, "#Main"},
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
    // Reordering the rows breaks them: the second "/leavec tea" gives its notice only because the
    // row before it has already left the channel.
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Taken before the line is typed, since the last check of the row compares the list and
        // the selection before and after it.
        const Names before = ShownConversations();
        const std::string selected = Selected();
        view_.conversation_events.clear();
        Type(c.line);
        EXPECT_EQ(TakeSent(), c.sent);
        EXPECT_EQ(TakeEvents(), c.lines);
        EXPECT_EQ(ShownConversations(), c.conversations);
        EXPECT_EQ(Selected(), c.selected);
        // Both sides are booleans: some conversation event came exactly when the list or the
        // selection differs. "/joinc #tea" leaves the list alone but moves the selection from Ann
        // to #tea, so it must report; the second "/leavec tea" changes neither and must stay
        // silent.
        EXPECT_EQ(!view_.conversation_events.empty(),
                  before != c.conversations || selected != c.selected)
            << "every change is reported and only then";
    }
}

// One PrivateOpen or PrivateClose from Ann, addressed to the given nickname, with the events, the
// answer and the list expected after it.
struct PeerCase {
    int32_t type;
    const char* to;
    std::vector<std::string> lines;
    std::vector<std::string> sent;
    Names conversations;
};

// An open or close is answered only when it changes something here, which is what ends the
// exchange between two sides that answer each other. Its notice comes each time, changed or not.
// Packets to "Bob" or to "me" are passed over: the addressee must match the nickname "Me" with its
// case.
TEST_F(ChatLibTest, APeersOpenAndCloseAreAnswered) {
    const PeerCase cases[] = {
        {PacketType::PrivateOpen,
         "Me",
         {"notice private_opened Ann"},
         {"PrivateOpen From=Me To=Ann Gender=0"},
         {"#Main", "Ann"}},
        // Ann sees the answer and stops; this side finds the conversation open.
        {PacketType::PrivateOpen, "Me", {"notice private_opened Ann"}, {}, {"#Main", "Ann"}},
        {PacketType::PrivateClose, "Bob", {}, {}, {"#Main", "Ann"}},
        {PacketType::PrivateClose, "me", {}, {}, {"#Main", "Ann"}},
        {PacketType::PrivateClose,
         "Me",
         {"notice private_closed Ann"},
         {"PrivateClose From=Me To=Ann Gender=0"},
         {"#Main"}},
        {PacketType::PrivateClose, "Me", {"notice private_closed Ann"}, {}, {"#Main"}},
        {PacketType::PrivateOpen, "Bob", {}, {}, {"#Main"}},
        {PacketType::PrivateOpen, "me", {}, {}, {"#Main"}},
    };
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(std::string(c.type == PacketType::PrivateOpen ? "open to " : "close to ") +
                     c.to);
        // Ann's Gender is 1 while the expected answers carry 0, so a field merely copied back from
        // her packet would show up.
        Receive(c.type, {{"From", "Ann"}, {"To", c.to}, {"Gender", "1"}});
        EXPECT_EQ(TakeEvents(), c.lines);
        EXPECT_EQ(TakeSent(), c.sent);
        EXPECT_EQ(ShownConversations(), c.conversations);
        EXPECT_EQ(Selected(), "#Main") << "what a peer opens is not selected";
    }
}

// The notices among the events since the last look.
std::vector<std::string> Notices(std::vector<std::string> events) {
    // With a start position of 0, rfind can match only at the beginning, so this keeps the strings
    // that start with "notice " and drops the others. The vector came by value, so the caller's
    // list is not touched.
    std::erase_if(events, [](const std::string& e) { return e.rfind("notice ", 0) != 0; });
    return events;
}

// Lets a crossing of packets be written as a list of short strings, played one at a time through
// the fixture's Type, Wait and Receive.
class HandshakeTest : public ChatLibTest {
  protected:
    // One step of a sequence: a line typed ("/..."), "wait MILLIS", "nick NAME" (the user
    // renames), or a received "Open FROM>TO" or "Close FROM>TO", from a peer's address or,
    // after "local ", from this machine.
    void Step(std::string step) {
        // The line goes in whole, slash included, as the user would type it.
        if (step[0] == '/') return Type(step);
        // Moves the chat's clock only. Nothing is received or sent by the step itself.
        if (step.rfind("wait ", 0) == 0) return Wait(std::stoi(step.substr(5)));
        if (step.rfind("nick ", 0) == 0) {
            // An ASSERT leaves Step alone and not the test that called it, so after a failure the
            // remaining steps of the sequence still run.
            ASSERT_TRUE(ChangeNickname(step.substr(5).c_str()));
            return;
        }
        const char* address = kPeerAddress;
        if (step.rfind("local ", 0) == 0) {
            address = "127.0.0.1";
            // Drops the six characters of "local ", so that what remains parses like a packet from
            // a peer.
            step = step.substr(6);
        }
        // In "Open Bob>Me" the blank is at 4 and the arrow at 8: the kind is the first 4
        // characters, the sender is the 8 - 4 - 1 = 3 characters from 5, "Bob", and the addressee
        // is all that follows the arrow, "Me".
        const std::size_t blank = step.find(' '), arrow = step.find('>');
        ASSERT_TRUE(blank != std::string::npos && arrow != std::string::npos) << step;
        const std::string kind = step.substr(0, blank);
        // A misspelt kind fails here; without this check it would be received as a close.
        ASSERT_TRUE(kind == "Open" || kind == "Close") << step;
        Receive(kind == "Open" ? PacketType::PrivateOpen : PacketType::PrivateClose,
                {{"From", step.substr(blank + 1, arrow - blank - 1)},
                 {"To", step.substr(arrow + 1)},
                 {"Gender", "0"}},
                address);
    }
};

// A sequence in Step's notation and its outcome. The packets of all steps are compared as one
// list, so their order across steps counts too.
struct HandshakeCase {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> sent;  // all of it, in order
    Names conversations;            // afterwards
};

// An open or close that comes soon after the user's own is taken as the answer to it and not as a
// new request. After "/joinp Bob" and "/leavep Bob", Bob's late Open must neither reopen the
// conversation nor be answered, or the two sides could go on opening and closing in turn. With
// "wait 3000" in between, the same Open counts as Bob's own step: it opens the conversation and is
// answered, which gives the third packet of that row.
TEST_F(HandshakeTest, CrossedOpensAndClosesSettleInTheLastStepsState) {
    const std::string open = "PrivateOpen From=Me To=Bob Gender=0";
    const std::string close = "PrivateClose From=Me To=Bob Gender=0";
    const HandshakeCase cases[] = {
        {"two packets naming the user at both ends", {"Open Me>Me", "Close Me>Me"}, {}, {"#Main"}},
        {"the user opens and closes quickly; the answers cross",
         {"/joinp Bob", "/leavep Bob", "Open Bob>Me", "Close Bob>Me"},
         {open, close},
         {"#Main"}},
        // Two packets from a third machine in Bob's name do the same at Bob's and here.
        {"the partner opens and closes quickly and answers the answers",
         {"Open Bob>Me", "Close Bob>Me", "Open Bob>Me", "Close Bob>Me"},
         {open, close},
         {"#Main"}},
        {"open, close and open again quickly; the partner takes the last open as the answer to "
         "its own",
         {"/joinp Bob", "/leavep Bob", "/joinp Bob", "Open Bob>Me", "Close Bob>Me"},
         {open, close, open},
         {"#Main", "Bob"}},
        {"the user's own packet, addressed to the nickname taken since",
         {"/joinp Bob", "nick Bob", "local Open Me>Bob", "local Close Me>Bob"},
         {open, "NickChange From=Me To=Bob Gender=0"},
         {"#Main", "Bob"}},
        {"the handshake at a normal pace",
         {"/joinp Bob", "Open Bob>Me", "wait 5000", "/leavep Bob", "Close Bob>Me", "wait 5000",
          "Open Bob>Me", "Open Bob>Me", "wait 5000", "Close Bob>Me"},
         {open, close, open, close},
         {"#Main"}},
        // Nobody answered: later the partner's own step is followed and answered.
        {"an answer is not waited for for ever",
         {"/joinp Bob", "/leavep Bob", "wait 3000", "Open Bob>Me"},
         {open, close, open},
         {"#Main", "Bob"}},
    };
    for (const HandshakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already called SetUp for the first row and will call TearDown after
        // the last, so only the rows in between need the pair here. It also puts the nickname back
        // to "Me" after the row that changes it to "Bob".
        if (&c != cases) {  // each sequence from a fresh start
            TearDown();
            SetUp();
        }
        std::vector<std::string> sent;
        for (const std::string& step : c.steps) {
            Step(step);
            // Taken after every step, so that a packet is charged to the step that caused it.
            // TakeSent also lets delayed answers out, which would otherwise turn up under a later
            // step.
            const std::vector<std::string> now = TakeSent();
            // Typed lines and renames are the user's own doing and are left out of this limit. For
            // a received packet or a wait, one packet is the most that may go out.
            if (step[0] != '/' && step.rfind("nick ", 0) != 0) {
                EXPECT_LE(now.size(), 1u) << "more than one answer to " << step;
            }
            sent.insert(sent.end(), now.begin(), now.end());
        }
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(ShownConversations(), c.conversations);
    }
}

// The allowance is a burst of 200 answers that refills at 50 a second by the chat's clock. That
// gives 5 after 100 ms, and 4 seconds fill all 200 again.
TEST_F(ChatLibTest, AnswersToTheNetworkAreLimitedAndTheLimitIsSaidOnce) {
    const std::string said = "notice answers_held_back 50";
    Invisible = 0;  // who-requests are answered
    // Sends the same request the given number of times and returns how many packets went out in
    // reply, so the difference from the argument is what was held back.
    const auto ask = [&](int times) {
        for (int i = 0; i < times; ++i) Receive(PacketType::WhoRequest, {{"From", "Ann"}});
        return TakeSent().size();
    };
    // 200 of the 210 are answered and 10 are dropped, yet the next check wants a single notice and
    // not ten.
    EXPECT_EQ(ask(210), 200u);
    EXPECT_EQ(Notices(TakeEvents()), std::vector<std::string>{said});
    // Typed while the allowance is used up, so it would be lost if the user's packets were counted
    // against it.
    Type("/who");
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"WhoRequest From=Me"})
        << "the user's own packets are not held back";
    Wait(100);  // room for 5 more
    // Five of these ten are held back again. The allowance never filled up in between, so this
    // belongs to the same spell and brings no second notice.
    EXPECT_EQ(ask(10), 5u);
    EXPECT_TRUE(Notices(TakeEvents()).empty()) << "said once while it goes on";
    Wait(4000);  // the whole burst again
    EXPECT_EQ(ask(200), 200u);
    // The 200 before it used the refilled allowance to the last, so this single request starts a
    // new spell and a new notice.
    EXPECT_EQ(ask(1), 0u);
    EXPECT_EQ(Notices(TakeEvents()), std::vector<std::string>{said})
        << "said again after the allowance was full again";
}

// The notice for a conversation that finds no slot. The 20 is the event's number, the size of the
// table.
std::string Refused(const std::string& name) {
    return "notice table_full " + name + " 20";
}

// "#Main", 18 channels and Ann make 20. All of them but "#Main" were asked for by the user, so a
// peer's open finds nothing here that could give way and is refused like the user's own.
TEST_F(ChatLibTest, TheTwentyFirstConversationIsRefusedWithItsLine) {
    for (int i = 1; i <= 18; ++i) Type("/joinc c" + std::to_string(i));
    Type("/joinp Ann");
    ASSERT_EQ(ShownConversations().size(), 20u);
    // Drops the packets of the 19 conversations just opened, so that the check for silence further
    // down sees only the refused ones.
    TakeSent();

    Type("/joinc full");
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{Refused("#full")});
    Type("/joinp Bob");
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{Refused("Bob")});
    // The peer's open is still reported first and the refusal second, so the user learns who
    // tried.
    Receive(PacketType::PrivateOpen, {{"From", "Cid"}, {"To", "Me"}, {"Gender", "0"}});
    EXPECT_EQ(TakeEvents(),
              (std::vector<std::string>{"notice private_opened Cid", Refused("Cid")}));
    EXPECT_TRUE(TakeSent().empty()) << "a refused conversation is not announced";
    EXPECT_EQ(ShownConversations().size(), 20u);

    // A slot given back is taken again.
    Type("/leavec c5");
    Type("/joinc again");
    // Only the leave and the new join are sent: the three names refused before are not tried again
    // when a slot comes free.
    EXPECT_EQ(TakeSent(), (std::vector<std::string>{"ChannelLeave From=Me Channel=#c5 Gender=0",
                                                    "ChannelJoin From=Me Channel=#again Mode=0 "
                                                    "Gender=0"}));
    EXPECT_TRUE(TakeEvents().empty());
    // FindConversation gives a slot's index, 0 or more, or -1 when the name is not open in that
    // kind.
    EXPECT_GE(FindConversation("#again", kKindChannel), 0);
}

// Peers may fill the table up to 16 of its 20 slots. Past that, each new one replaces the oldest
// conversation that a peer opened and the user has neither written in nor asked for. If there is
// no such conversation, the newcomer is refused.
TEST_F(ChatLibTest, PeersNeverTakeTheLastFourSlotsAndTheirOldestGivesWay) {
    const auto peer_opens = [&](const std::string& nick) {
        Receive(PacketType::PrivateOpen, {{"From", nick}, {"To", "Me"}, {"Gender", "0"}});
    };
    // Names the conversation closed first and the one that took its place second.
    const auto gave_way = [](const std::string& closed, const std::string& opened) {
        return "notice gave_way " + closed + " " + opened;
    };
    // #Main and 15 that peers opened leave the 4 kept for the user's own.
    for (int i = 1; i <= 15; ++i) peer_opens("p" + std::to_string(i));
    // The limit for peers is reached exactly here, so the very next open has to push something
    // out.
    ASSERT_EQ(ShownConversations().size(), 16u);
    TakeEvents();
    TakeSent();

    // The user writes in p1 and asks for p2 again: neither gives way.
    Select("p1");
    // Goes to the selected p1 as a private line. Writing is enough to keep the conversation, with
    // no "/joinp" for it.
    Type("hi");
    Type("/joinp p2");
    TakeSent();
    // p1 and p2 are older but now count as the user's, so p3 is the oldest left to give way.
    peer_opens("q1");
    EXPECT_EQ(Notices(TakeEvents()),
              (std::vector<std::string>{"notice private_opened q1", gave_way("p3", "q1")}));
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"PrivateOpen From=Me To=q1 Gender=0"});
    // With "#Main", p1 and p2 fixed, 16 - 3 = 13 slots are left to turn over among peers. After
    // q30 they hold the last 13, q18 to q30, which is why q17 is the newest one gone.
    for (int i = 2; i <= 30; ++i) peer_opens("q" + std::to_string(i));
    TakeSent();
    TakeEvents();
    EXPECT_EQ(FindConversation("p3", kKindPrivate), -1);
    EXPECT_GE(FindConversation("p1", kKindPrivate), 0) << "the user wrote there";
    EXPECT_GE(FindConversation("p2", kKindPrivate), 0) << "the user asked for it";
    EXPECT_GE(FindConversation("q30", kKindPrivate), 0) << "the newest stays";
    EXPECT_EQ(FindConversation("q17", kKindPrivate), -1) << "the oldest went first";
    EXPECT_EQ(ShownConversations().size(), 16u);

    // The 4 slots are the user's.
    for (int i = 1; i <= 4; ++i) Type("/joinc c" + std::to_string(i));
    // Four joins sent and no notice: the user's channels take the free slots and push no peer's
    // conversation out.
    EXPECT_EQ(TakeSent().size(), 4u);
    EXPECT_TRUE(Notices(TakeEvents()).empty());
    EXPECT_EQ(ShownConversations().size(), 20u);

    // Once the user has asked for every conversation peers opened, a peer's is refused.
    for (const std::string& name : Names(ShownConversations())) {
        // Channels have no private conversation of their name and are skipped. For the others
        // "/joinp" opens nothing new, but marks the conversation as asked for.
        if (FindConversation(name.c_str(), kKindPrivate) < 0) continue;
        Type("/joinp " + name);
    }
    // Leaves 19 of 20 in use. There is a free slot, but it is one of the four kept back, so the
    // refusal that follows is kept_for_own and not table_full.
    Type("/leavec c4");
    TakeSent();
    peer_opens("late");
    EXPECT_EQ(Notices(TakeEvents()), (std::vector<std::string>{"notice private_opened late",
                                                               "notice kept_for_own late 4"}));
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_EQ(FindConversation("late", kKindPrivate), -1);
}

// A line typed while a given conversation is selected, and which one is selected after it.
struct SelectionCase {
    const char* select;  // selected before the line; "" keeps the selection
    std::string line;
    std::string selected;  // afterwards
    Names conversations;
};

// Leaving a conversation moves the selection only if it was the selected one: "/leavec Main" with
// #abc selected keeps #abc. Once "#Main" is gone, leaving #tea falls back to the first in the
// list, #abc, and leaving the last one leaves an empty selection.
TEST_F(ChatLibTest, LeavingTheSelectedConversationSelectsMainOrElseTheFirst) {
    Type("/joinc abc");
    Type("/joinc tea");
    Type("/joinp Bob");
    // The list ignores case, so #abc comes before #Main, and "#" sorts before letters, so channels
    // come before Bob. The rows below depend on this order for what "the first" is.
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
        // Selecting happens before the events are cleared, so what the check at the end of the row
        // sees comes from the typed line alone.
        if (c.select[0] != '\0') Select(c.select);
        view_.conversation_events.clear();
        Type(c.line);
        EXPECT_EQ(ShownConversations(), c.conversations);
        EXPECT_EQ(Selected(), c.selected);
        EXPECT_FALSE(view_.conversation_events.empty());
    }
}

// Conversations open before Bob changes his nickname, and how the list and the selection must look
// after it.
struct RenameCase {
    const char* name;
    Names open;  // private conversations opened besides "#Main"
    const char* select;
    const char* to;  // Bob's new nickname
    Names conversations;
    std::string selected;
};

// The selection has to follow the conversation and not its place in the list. With "!bob" the
// entry moves from second to first, and an index kept from before would point at the wrong one.
// Renaming Bob to Robert while Robert is open too leaves one entry of that name.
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
        // Each "/joinp" also selects what it opens, so the row's own selection is made after all
        // of them.
        for (const std::string& partner : c.open) Type("/joinp " + partner);
        Select(c.select);
        TakeSent();
        const Names before = ShownConversations();
        view_.conversation_events.clear();
        Receive(PacketType::NickChange, {{"From", "Bob"}, {"To", c.to}, {"Gender", "0"}});
        EXPECT_EQ(ShownConversations(), c.conversations);
        // One event for a rename that changes the list, even where two conversations become one,
        // and none when the renamed user has no conversation here.
        EXPECT_EQ(view_.conversation_events.size(), before == c.conversations ? 0u : 1u);
        EXPECT_EQ(Selected(), c.selected);
        EXPECT_TRUE(TakeSent().empty()) << "a rename is not answered";
        // A line typed now goes to the conversation under its new name.
        Type("still there?");
        // "#Main" as the selection means a channel line is expected; any other name here is a
        // private partner and becomes the To of the packet.
        const std::string to = c.selected == "#Main" ? "" : c.selected;
        EXPECT_EQ(TakeSent(),
                  std::vector<std::string>{
                      to.empty() ? "ChannelText Channel=#Main From=Me Text=still there?"
                                 : "PrivateText From=Me To=" + to + " Text=still there?"});
        // The rows share one chat, so each closes what it opened and hands the next one "#Main"
        // alone. The loop walks a copy of the names, as "/leavep" changes the list meanwhile.
        for (const std::string& name : Names(ShownConversations()))
            if (name != "#Main") Type("/leavep " + name);
        Select("#Main");
        TakeSent();
        TakeEvents();
    }
}

// A line or action from Ann in a channel, and the events it must give; an empty list means it is
// dropped.
struct ChannelLineCase {
    int32_t type;
    const char* channel;
    std::vector<std::string> events;
};

// Only channels the user has joined are heard, and the name must match with its case: "#TEA" is
// not the joined "#tea", although the list sorts without regard to case.
TEST_F(ChatLibTest, LinesOfJoinedChannelsAreReportedWithTheirChannel) {
    const auto text = PacketType::ChannelText;
    const auto action = PacketType::ChannelAction;
    const ChannelLineCase cases[] = {
        {text, "#Main", {"line #Main Ann: hello"}},
        {action, "#Main", {"action #Main Ann: hello"}},
        {text, "#tea", {"line #tea Ann: hello"}},
        {action, "#tea", {"action #tea Ann: hello"}},
        {text, "#coffee", {}},
        {action, "#coffee", {}},
        {text, "#TEA", {}},
        {action, "#TEA", {}},
    };
    Type("/joinc tea");
    // Joining selected #tea. Moving back shows that its lines are reported while another
    // conversation is selected.
    Select("#Main");
    for (const ChannelLineCase& c : cases) {
        SCOPED_TRACE(c.channel);
        Receive(c.type, {{"Channel", c.channel}, {"From", "Ann"}, {"Text", "hello"}});
        EXPECT_EQ(TakeEvents(), c.events);
    }
}

// "meet at home" holds "me" twice, but only inside longer words, so it is no mention. The "me"
// inside "time" does not count either, which leaves TEA as the reason for that row.
TEST_F(ChatLibTest, AChannelLineThatSpeaksToTheUserIsAMention) {
    WatchedWords = {"tea"};
    const struct {
        const char* from;
        const char* text;
        bool mention;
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
        EXPECT_EQ(TakeEvents(),
                  std::vector<std::string>{std::string("line #Main ") + c.from + ": " + c.text +
                                           (c.mention ? " (mention)" : "")});
    }
    // Undoes the assignment at the top, since SetUp does not itself touch WatchedWords.
    WatchedWords.clear();
}

// With conversation windows on, every conversation but "#Main" has a window of its own:
// asking for one again brings that window forward, and the selection stays.
TEST_F(ChatLibTest, WithConversationWindowsAConversationAskedForAgainKeepsTheSelection) {
    Type("/joinc tea");
    // Switched on after #tea was joined and selected, so the second "/joinc tea" meets a
    // conversation that is already open. The option is written to the profile at once.
    SetOption(Option::ConversationWindows, true);
    EXPECT_EQ(chatlib::Stored("CONVWIN"), "1");
    view_.conversation_events.clear();
    Type("/joinc tea");
    // Asking again gives "asked" in place of "selected", and the one event is all there is.
    EXPECT_EQ(view_.conversation_events, Names{"asked #tea"});
    EXPECT_EQ(Selected(), "#tea") << "as the first /joinc, before the windows, left it";
    view_.conversation_events.clear();
    Type("/joinp Ann");
    // A new conversation is reported as opened first and asked for second, so a view has made the
    // window before it is told to bring it forward.
    EXPECT_EQ(view_.conversation_events, (Names{"opened Ann (private)", "asked Ann (private)"}));
    EXPECT_EQ(Selected(), "#tea");
    view_.conversation_events.clear();
    Type("/joinc Main");
    EXPECT_EQ(view_.conversation_events, Names{"selected #Main"}) << "#Main has no window";
    TakeSent();
}

// With conversation windows, the channels joined are kept in the order joined, and the next
// start joins them again.
TEST_F(ChatLibTest, ConversationWindowsRememberTheirChannels) {
    SetOption(Option::ConversationWindows, true);
    Type("/joinc tea");
    // The channel name is the rest of the line, blank included. In the stored list the comma
    // separates the names.
    Type("/joinc my room");
    Type("/joinc dev");
    Type("/leavec tea");
    EXPECT_EQ(chatlib::Stored("CHANNELS"), "#my room,#dev");
    TakeSent();
    // InitializeChat is called directly because SetUp would empty the stored profile first, and
    // CHANNELS with it.
    InitializeChat();  // the next start, with the settings as stored
    // Set in memory, without a further write to the profile, before EnterChat, which joins the
    // stored channels.
    ConversationWindows = 1;
    CopyBounded(OwnNick, "Me", sizeof OwnNick);
    view_.conversation_events.clear();
    EnterChat();
    // The list is sorted, so #dev comes first here, while the events below show the order of
    // joining, with #my room first.
    EXPECT_EQ(ShownConversations(), (Names{"#dev", "#Main", "#my room"}));
    EXPECT_EQ(view_.conversation_events,
              (Names{"opened #Main", "selected #Main", "opened #my room", "opened #dev"}))
        << "in the order they were joined";
    TakeSent();
    TakeEvents();
}

// Joining the stored channels again at start writes nothing: a program killed at any
// moment of its start leaves CHANNELS whole. Each change the user makes afterwards writes
// the whole list once.
TEST_F(ChatLibTest, RejoiningTheStoredChannelsAtStartLeavesThemAsStored) {
    std::string stored;
    // Gives "#c1,#c2" and so on to "#c19". Together with "#Main" they fill the table's 20 slots.
    for (int i = 1; i <= 19; ++i) stored += (i > 1 ? ",#c" : "#c") + std::to_string(i);
    SetOption(Option::ConversationWindows, true);
    WriteSetting(setting::Channels, stored.c_str());
    TakeSent();
    InitializeChat();  // the next start, with the settings as stored
    ConversationWindows = 1;
    CopyBounded(OwnNick, "Me", sizeof OwnNick);
    // Drops the writes made so far, so that the next look shows those of EnterChat alone.
    chatlib::TakeWrites();
    view_.conversation_events.clear();
    EnterChat();
    EXPECT_EQ(chatlib::TakeWrites(), Names{}) << "each write a shorter list than stored";
    // The prefix "opened #c" leaves out "opened #Main", so the count is of the 19 stored channels.
    EXPECT_EQ(std::count_if(view_.conversation_events.begin(), view_.conversation_events.end(),
                            [](const std::string& e) { return e.rfind("opened #c", 0) == 0; }),
              19);
    EXPECT_EQ(chatlib::Stored("CHANNELS"), stored);

    Type("/leavec c3");
    Type("/leavec c19");
    EXPECT_EQ(chatlib::TakeWrites().size(), 2u) << "one write for each change";
    Type("/leavec c4");
    Type("/joinc c3");
    // c3, c19 and c4 are gone, which leaves 16 of the 19. A channel joined again goes to the end
    // of the list and not back to its old place, hence ",#c3" after #c18.
    const std::string left =
        "CHANNELS=#c1,#c2,#c5,#c6,#c7,#c8,#c9,#c10,#c11,#c12,#c13,#c14,#c15,"
        "#c16,#c17,#c18";
    EXPECT_EQ(chatlib::TakeWrites(), (Names{left, left + ",#c3"}));
    TakeSent();
    TakeEvents();
}

// A private line or action between two nicknames and the events it must give.
struct PrivateLineCase {
    int32_t type;
    const char* from;
    const char* to;
    std::vector<std::string> events;
};

// The partner is the other side of the line: the sender when it is addressed to the user, the
// addressee when the user sent it. Lines between two others, or to "ME" in another case than the
// nickname, are dropped.
TEST_F(ChatLibTest, PrivateLinesOfTheUserAreReportedWithTheirPartner) {
    const PrivateLineCase cases[] = {
        {PacketType::PrivateText, "Ann", "Me", {"private Ann Ann: hi"}},
        {PacketType::PrivateAction, "Ann", "Me", {"private action Ann Ann: hi"}},
        // The user's own line, coming back.
        {PacketType::PrivateText, "Me", "Ann", {"private Ann Me: hi (outgoing)"}},
        {PacketType::PrivateAction, "Me", "Ann", {"private action Ann Me: hi (outgoing)"}},
        {PacketType::PrivateText, "Ann", "Bob", {}},
        {PacketType::PrivateAction, "Ann", "Bob", {}},
        {PacketType::PrivateText, "Ann", "ME", {}},
        {PacketType::PrivateAction, "Ann", "ME", {}},
    };
    for (const PrivateLineCase& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        Receive(c.type, {{"From", c.from}, {"To", c.to}, {"Text", "hi"}});
        EXPECT_EQ(TakeEvents(), c.events);
    }
    EXPECT_EQ(ShownConversations(), Names{"#Main"}) << "no conversation needs to be open";
}

// With conversation windows, a peer's private line opens its conversation here when it is
// not open (the peer may have kept it open over this side's restart), so that the line has
// its window; the user's own line and an open conversation open nothing.
TEST_F(ChatLibTest, WithConversationWindowsAPeersPrivateLineOpensItsConversation) {
    SetOption(Option::ConversationWindows, true);
    struct Case {
        const char* from;
        const char* to;
        Names opened;
        std::vector<std::string> sent;
    };
    // The rows run in order: Ann's second line opens nothing because her first one did. The line
    // from Cid to Bob has neither end here and must not open a conversation for either.
    const Case cases[] = {
        // Ann has it open, as her line shows: nothing goes back to the network.
        {"Ann", "Me", {"opened Ann (private)"}, {}},
        {"Ann", "Me", {}, {}},
        {"Me", "Bob", {}, {}},
        {"Cid", "Bob", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        view_.conversation_events.clear();
        Receive(PacketType::PrivateText, {{"From", c.from}, {"To", c.to}, {"Text", "hi"}});
        EXPECT_EQ(view_.conversation_events, c.opened);
        EXPECT_EQ(TakeSent(), c.sent);
    }
    // Neither Bob nor Cid was added, and the list keeps Ann although nothing was sent to her.
    EXPECT_EQ(ShownConversations(), (Names{"#Main", "Ann"}));
    EXPECT_EQ(Selected(), "#Main") << "what a peer opens is not selected";
    TakeEvents();
}

}  // namespace
