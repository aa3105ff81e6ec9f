// Channels and private conversations: the ChannelSelector, the ChannelJoin, ChannelLeave,
// PrivateOpen and PrivateClose packets, the channel and private lines, and the private
// handshake between the program and a peer.

#include <string>
#include <vector>

#include "tests/program/chat_fixture.h"

namespace {

using namespace std::string_literals;
using chattest::Bytes;
using chattest::ChatTest;
using chattest::Fields;

// Keeps the order of the packets, so one comparison checks how many were sent, in which order and
// with which bytes. The NULs between the fields survive in each string, which is why the expected
// literals carry the s suffix: without it they would end at the first NUL.
std::vector<std::string> AllBytes(const std::vector<chattest::Packet>& packets) {
    std::vector<std::string> out;
    for (const auto& p : packets) out.push_back(Bytes(p));
    return out;
}

TEST_F(ChatTest, JoiningTeaAndHashTeaIsOneChannel) {
    // Must be set before StartChat(), which starts the program. The value is the last digit of the
    // join below: "01" here, where the same join without this setting ends in "00"
    // (commands_test.cpp).
    settings_["GENDER"] = "1";
    ASSERT_TRUE(StartChat());
    TypeLine("/joinc tea");
    // The literals are split after "\0" because a digit that follows directly would be read as
    // part of the octal escape: "\001" is one byte, not a NUL and "01". The parentheses around the
    // vector keep the comma inside its braces from separating macro arguments.
    EXPECT_EQ(AllBytes(Settle()), (std::vector<std::string>{"4Me\0#tea\0"
                                                            "01"s,
                                                            "1Me\0Me\0"
                                                            "00"s}))
        << "the join, and the answer to it when it comes back";
    EXPECT_EQ(NewLines(), std::vector<std::string>{"Me join channel: #tea."})
        << "the own join shows when it comes back";
    EXPECT_EQ(ControlText(Id::ChannelSelector), "#tea") << "what the user joins is selected";
    // Moves the selection away, so that the check at the end can tell that the second /joinc
    // selects "#tea" again even though it sends nothing.
    SelectConversation("#Main");
    TypeLine("/joinc #tea");
    EXPECT_TRUE(Settle().empty()) << "joined already: nothing is sent";
    EXPECT_EQ(Conversations(), (std::vector<std::string>{"#Main", "#tea"}));
    EXPECT_EQ(ControlText(Id::ChannelSelector), "#tea") << "and selected again";
}

// One packet from Ann with the text "hello", and the transcript lines it must add. Empty lines
// mean that the packet shows nothing.
struct LineCase {
    const char* name;
    int32_t type;
    const char* channel;
    std::vector<std::string> lines;
};

// What the user opens is where the next line goes; what a peer opens changes nothing.
TEST_F(ChatTest, AConversationTheUserOpensIsSelected) {
    ASSERT_TRUE(StartChat());
    TypeLine("/joinp Bob");
    Settle();
    EXPECT_EQ(ControlText(Id::ChannelSelector), "Bob");
    TypeLine("psst");
    const auto sent = Settle();
    EXPECT_EQ(chattest::OfType(sent, PacketType::PrivateText).size(), 1u);
    EXPECT_TRUE(chattest::OfType(sent, PacketType::ChannelText).empty()) << "nothing went to #Main";
    // Without a peer's open while "Bob" is selected, nothing here would tell a user's open from a
    // peer's.
    Peer(PacketType::PrivateOpen, {{"From", "Ann"}, {"To", "Me"}, {"Gender", "0"}});
    Settle();
    // Ann comes before Bob although her conversation was opened later. Bob's item thus moves from
    // index 1 to 2, and the selection has to follow the conversation rather than the index.
    EXPECT_EQ(Conversations(), (std::vector<std::string>{"#Main", "Ann", "Bob"}));
    EXPECT_EQ(ControlText(Id::ChannelSelector), "Bob");
    SelectConversation("#Main");
    TypeLine("/joinp Bob");  // open already: selected again
    EXPECT_EQ(chattest::OfType(Settle(), PacketType::PrivateOpen).size(), 0u);
    EXPECT_EQ(ControlText(Id::ChannelSelector), "Bob");
}

// Which lines are reported is the chat's rule (tests/chat/conversations_test.cpp) and their
// form ui's (tests/ui/chat_view_test.cpp, event_text_test.cpp); here the selection the
// window shows decides the form, and follows the user's leaving of it.
TEST_F(ChatTest, ChannelLinesTakeTheShortFormOnlyInTheCurrentChannel) {
    // These run with "#Main" selected and "#tea" joined as well. The selected channel's line has
    // no channel name, another joined channel's line names it as "[#tea]", and "#coffee", never
    // joined, gives no line.
    const LineCase selected[] = {
        {"text in the current channel", PacketType::ChannelText, "#Main", {"<Ann>: hello"}},
        {"action in another joined channel",
         PacketType::ChannelAction,
         "#tea",
         {"*[#tea] <Ann>: hello"}},
        {"text in a channel not joined", PacketType::ChannelText, "#coffee", {}},
    };
    // The selected "#Main" has been left: the selection moves on to "#tea".
    const LineCase moved_on[] = {
        {"text in the newly selected channel", PacketType::ChannelText, "#tea", {"<Ann>: hello"}},
        {"text in the channel left", PacketType::ChannelText, "#Main", {}},
    };
    ASSERT_TRUE(StartChat());
    TypeLine("/joinc tea");
    Settle();
    SelectConversation("#Main");  // the join selected "#tea"
    // Discards the line of the join, which would otherwise be counted as the first case's output.
    NewLines();
    // Settle() comes before NewLines(), so the packet has been handled when the transcript is
    // read. Reading also marks the lines as seen, so each case gets its own lines alone. The empty
    // Settle() shows that channel lines are not answered, whether or not they are shown.
    const auto run = [this](const LineCase& c) {
        SCOPED_TRACE(c.name);
        Peer(c.type, {{"Channel", c.channel}, {"From", "Ann"}, {"Text", "hello"}});
        EXPECT_TRUE(Settle().empty());
        EXPECT_EQ(NewLines(), c.lines);
    };
    for (const LineCase& c : selected) run(c);

    // The name is typed without "#", yet the packet carries "#Main". Leaving this channel is
    // reported as "Me exit chat.", not in the "leave's channel" form that "#tea" gets in
    // commands_test.cpp.
    TypeLine("/leavec Main");
    EXPECT_EQ(AllBytes(Settle()), std::vector<std::string>{"5Me\0#Main\0"
                                                           "0"s});
    EXPECT_EQ(NewLines(), std::vector<std::string>{"Me exit chat."});
    ASSERT_EQ(Conversations(), std::vector<std::string>{"#tea"});
    ASSERT_EQ(ControlText(Id::ChannelSelector), "#tea") << "a conversation left is not selected";
    // Runs only after the leave has settled, since the same two channels would give the opposite
    // results before it.
    for (const LineCase& c : moved_on) run(c);
}

TEST_F(ChatTest, PrivateHandshakeStartedByTheUser) {
    settings_["GENDER"] = "1";
    ASSERT_TRUE(StartChat());
    TypeLine("/joinp Ann");
    EXPECT_EQ(AllBytes(Settle()), std::vector<std::string>{"J0Me\0Ann\0"
                                                           "1"s});
    // The conversation is listed as soon as the user opens it, without waiting for Ann. Her answer
    // below therefore finds it open.
    EXPECT_EQ(Conversations(), (std::vector<std::string>{"#Main", "Ann"}));
    // Ann's program answers; this side finds the conversation open and stops.
    Peer(PacketType::PrivateOpen, {{"From", "Ann"}, {"To", "Me"}, {"Gender", "0"}});
    EXPECT_TRUE(Settle().empty());
    EXPECT_EQ(NewLines(), std::vector<std::string>{"Ann open private"});
    EXPECT_EQ(Conversations(), (std::vector<std::string>{"#Main", "Ann"}));

    // Text typed with the conversation selected goes to Ann and shows when it comes back.
    SelectConversation("Ann");
    TypeLine("hi there");
    // This literal needs no split, because neither "A" nor "h" is an octal digit that could extend
    // the "\0" before it.
    EXPECT_EQ(AllBytes(Settle()), std::vector<std::string>{"J2Me\0Ann\0hi there\0"s});
    EXPECT_EQ(NewLines(), std::vector<std::string>{"[Me private]: hi there"});
    TypeLine("/me waves");
    // The selected conversation decides the packet: the same "/me waves" goes out as "A#Main" when
    // the channel is selected, and as J3 to Ann here.
    EXPECT_EQ(AllBytes(Settle()), std::vector<std::string>{"J3Me\0Ann\0waves\0"s});
    EXPECT_EQ(NewLines(), std::vector<std::string>{"*[Me private]: waves"});

    TypeLine("/leavep Ann");
    EXPECT_EQ(AllBytes(Settle()), std::vector<std::string>{"J1Me\0Ann\0"
                                                           "1"s});
    EXPECT_EQ(Conversations(), std::vector<std::string>{"#Main"});
    // Ann's answering close finds nothing left to close, so it only writes its line. If it were
    // answered too, two programs would keep sending closes to each other.
    Peer(PacketType::PrivateClose, {{"From", "Ann"}, {"To", "Me"}, {"Gender", "0"}});
    EXPECT_TRUE(Settle().empty());
    EXPECT_EQ(NewLines(), std::vector<std::string>{"Ann close private"});
    TypeLine("/leavep Ann");
    EXPECT_TRUE(Settle().empty()) << "closed already: nothing is sent";
}

TEST_F(ChatTest, PrivateHandshakeStartedByAPeer) {
    ASSERT_TRUE(StartChat());
    Peer(PacketType::PrivateOpen, {{"From", "Ann"}, {"To", "Me"}, {"Gender", "1"}});
    // The last digit is the user's own gender, 0, and not an echo of the 1 that Ann sent.
    EXPECT_EQ(AllBytes(Settle()), std::vector<std::string>{"J0Me\0Ann\0"
                                                           "0"s});
    EXPECT_EQ(NewLines(), std::vector<std::string>{"Ann open private"});
    EXPECT_EQ(Conversations(), (std::vector<std::string>{"#Main", "Ann"}));
    // Ann sees the answer and stops; a repeated open only writes the line.
    Peer(PacketType::PrivateOpen, {{"From", "Ann"}, {"To", "Me"}, {"Gender", "1"}});
    EXPECT_TRUE(Settle().empty());
    EXPECT_EQ(NewLines(), std::vector<std::string>{"Ann open private"});
    EXPECT_EQ(Conversations(), (std::vector<std::string>{"#Main", "Ann"}));

    // Closing mirrors opening: the first close removes the entry and is answered once, and the
    // repeated one below only writes its line.
    Peer(PacketType::PrivateClose, {{"From", "Ann"}, {"To", "Me"}, {"Gender", "1"}});
    EXPECT_EQ(AllBytes(Settle()), std::vector<std::string>{"J1Me\0Ann\0"
                                                           "0"s});
    EXPECT_EQ(NewLines(), std::vector<std::string>{"Ann close private"});
    EXPECT_EQ(Conversations(), std::vector<std::string>{"#Main"});
    Peer(PacketType::PrivateClose, {{"From", "Ann"}, {"To", "Me"}, {"Gender", "1"}});
    EXPECT_TRUE(Settle().empty());
    EXPECT_EQ(NewLines(), std::vector<std::string>{"Ann close private"});
}

// "#Main" and "Main" differ only in the "#", so each leave must match both the kind and the name
// of the conversation, or it would remove the wrong entry.
TEST_F(ChatTest, ClosingPrivateMainLeavesTheChannelMainListed) {
    ASSERT_TRUE(StartChat());
    TypeLine("/joinp Main");
    Settle();
    ASSERT_EQ(Conversations(), (std::vector<std::string>{"#Main", "Main"}));
    TypeLine("/leavep Main");
    EXPECT_EQ(AllBytes(Settle()), std::vector<std::string>{"J1Me\0Main\0"
                                                           "0"s});
    EXPECT_EQ(Conversations(), std::vector<std::string>{"#Main"});
    // And the other way round: leaving the channel keeps the private entry.
    TypeLine("/joinp Main");
    TypeLine("/leavec Main");
    // One Settle() covers both commands, since it waits for everything sent before it.
    Settle();
    EXPECT_EQ(Conversations(), std::vector<std::string>{"Main"});
}

TEST_F(ChatTest, ALongPartnerNameIsKeptWhole) {
    ASSERT_TRUE(StartChat());
    const std::string nick(51, 'p');
    TypeLine("/joinp " + nick);
    // The nickname is joined in from a variable, so the NUL after it needs a string of its own. As
    // a plain "\0" it would add nothing, because appending a C string stops at its first NUL.
    EXPECT_EQ(AllBytes(Settle()), std::vector<std::string>{"J0Me\0"s + nick + "\0"s + "0"});
    ASSERT_EQ(Conversations(), (std::vector<std::string>{"#Main", nick}));
    SelectConversation(nick);
    TypeLine("hi");
    EXPECT_EQ(AllBytes(Settle()), std::vector<std::string>{"J2Me\0"s + nick + "\0hi\0"s});
    // The partner's own open, and the close, find the conversation by the whole name.
    Peer(PacketType::PrivateOpen, {{"From", nick}, {"To", "Me"}, {"Gender", "0"}});
    // Had the stored name been cut short, this open would look like a new partner's: it would be
    // answered with another open and listed as a second entry.
    EXPECT_TRUE(Settle().empty()) << "open already";
    TypeLine("/leavep " + nick);
    EXPECT_EQ(AllBytes(Settle()), std::vector<std::string>{"J1Me\0"s + nick + "\0"s + "0"});
    EXPECT_EQ(Conversations(), std::vector<std::string>{"#Main"});
}

TEST_F(ChatTest, ANameOfBothKindsGetsBothPackets) {
    ASSERT_TRUE(StartChat());
    TypeLine("/joinc tea");
    TypeLine("/joinp #tea");
    Settle();
    // The channel "tea" and the partner "#tea" give two items with the same text.
    // SelectConversation() takes the first match, index 1, and the line typed there still goes out
    // twice, first to the channel and then to the partner.
    ASSERT_EQ(Conversations(), (std::vector<std::string>{"#Main", "#tea", "#tea"}));
    SelectConversation("#tea");
    TypeLine("x");
    EXPECT_EQ(AllBytes(Settle()),
              (std::vector<std::string>{"2#tea\0Me\0x\0"s, "J2Me\0#tea\0x\0"s}));
}

}  // namespace

TEST_F(ChatTest, APartnersRenameRenamesTheOpenPrivateConversation) {
    ASSERT_TRUE(StartChat());
    TypeLine("/joinp Bob");
    Settle();
    SelectConversation("Bob");
    // In a NickChange, From is the old nickname and To the new one. The text and the close below
    // must both be addressed to "Robert", which shows that the conversation itself was renamed and
    // not just its item in the selector.
    Peer(PacketType::NickChange, {{"From", "Bob"}, {"To", "Robert"}, {"Gender", "0"}});
    Settle();
    EXPECT_EQ(Conversations(), (std::vector<std::string>{"#Main", "Robert"}));
    EXPECT_EQ(ControlText(Id::ChannelSelector), "Robert") << "the selection is kept";
    TypeLine("still there?");
    EXPECT_EQ(AllBytes(Settle()), std::vector<std::string>{"J2Me\0Robert\0still there?\0"s});
    TypeLine("/leavep Robert");
    EXPECT_EQ(AllBytes(Settle()), std::vector<std::string>{"J1Me\0Robert\0"
                                                           "0"s});
    EXPECT_EQ(Conversations(), std::vector<std::string>{"#Main"});
    EXPECT_EQ(ControlText(Id::ChannelSelector), "#Main") << "the selection moves on";
}

namespace chattest {
namespace {

// With conversation windows on, a joined channel has a window of its own: its lines go
// there, what is typed there goes to it, and closing the window leaves the channel.
TEST_F(ChatTest, AChannelsOwnWindowShowsItsLinesAndSendsToIt) {
    ASSERT_TRUE(StartChat());
    // Turned on before the join, so that "#tea" gets its window when it is joined.
    MainMenu(Id::ConversationWindowsOn);
    TypeLine("/joinc tea");
    Settle();
    const auto windows = Dialogs(Id::ConversationDialog);
    ASSERT_EQ(windows.size(), 1u);
    const HWND tea = windows[0];
    EXPECT_EQ(DialogText(tea, 0), "#tea");
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), tea) << "what the user joins comes forward";
    // The join left the "#tea" window active. A line is counted as unread only while the user
    // looks elsewhere, so the main window has to be active before Ann writes.
    ASSERT_TRUE(driver_.Activate(Main()));
    NewLines();
    Peer(PacketType::ChannelText, {{"Channel", "#tea"}, {"From", "Ann"}, {"Text", "hello"}});
    Settle();
    // The user looks at the main window: the line waits, counted, after a mark.
    EXPECT_EQ(DialogText(tea, Id::ConversationTranscript), "----- unread -----\n<Ann>: hello\n");
    EXPECT_EQ(DialogText(tea, 0), "#tea (1)");
    // The count is part of the item's text, so a lookup by the bare name "#tea" would not find the
    // item until the window has been looked at.
    EXPECT_EQ(Conversations(), (std::vector<std::string>{"#Main", "#tea (1)"}));
    EXPECT_TRUE(NewLines().empty()) << "not in the main window's transcript";
    ASSERT_TRUE(driver_.Activate(tea));
    EXPECT_EQ(DialogText(tea, 0), "#tea") << "looked at: read";

    // Control ids are looked up in the targeted window, so the input has to be aimed at this one;
    // TypeLine() would type into the main window. The target is reset afterwards, as the fixture's
    // own helpers do.
    ASSERT_TRUE(driver_.Target(tea));
    ASSERT_TRUE(driver_.Type(Id::ConversationInput, "tea time\n"));
    driver_.Target(NULLHANDLE);
    const auto sent = OfType(Settle(), PacketType::ChannelText);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_STREQ(sent[0].record.Channel, "#tea");
    EXPECT_STREQ(sent[0].record.Text, "tea time");

    // The handle in tea must not be used after this, so the checks below search for the dialogs
    // afresh.
    ASSERT_TRUE(driver_.Close(tea));
    EXPECT_EQ(OfType(Settle(), PacketType::ChannelLeave).size(), 1u);
    EXPECT_TRUE(Dialogs(Id::ConversationDialog).empty());
    EXPECT_EQ(Conversations(), std::vector<std::string>{"#Main"});
}

}  // namespace
}  // namespace chattest
