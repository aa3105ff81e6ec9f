// The dispatcher's own conditions: the packets it drops, the Invisible setting for
// WhoRequests, and the user's mode as the menu sets it.

#include <string>
#include <vector>

#include "tests/program/chat_fixture.h"

namespace {

using namespace std::string_literals;
using chattest::Bytes;
using chattest::ChatTest;
using chattest::Fields;
using chattest::OfType;

// Starts the chat program through the ChatTest fixture, feeds it packets as another peer would,
// and checks what comes back: packets sent, transcript lines, the lists and open dialogs. Settle
// lets pending traffic be handled and returns what the program sent, while NewLines returns the
// lines written since it was last called. The tests therefore drain both before the step they
// examine, so that leftovers from starting up aren't counted. Settings go into settings_ before
// the program starts.
struct DroppedCase {
    const char* name;
    std::string bytes;
};

TEST_F(ChatTest, DroppedPacketsLeaveNoTrace) {
    // A literal is split after \0 when a digit follows, since "\01" would be read as a single
    // octal escape. The s suffix keeps the embedded NULs, which a plain C string would end at.
    const DroppedCase cases[] = {
        {"ActivityNotice",
         "MAnn\0"
         "1"s},
        {"H0Packet", "H0Me\0Ann\0"s},
        {"H1Packet",
         "H1Me\0Ann\0"
         "1"s},
        {"a type outside the catalogue", "ZMe\0Ann\0"s},
        {"J with a digit outside 0 to 3", "J7Ann\0Me\0hi\0"s},
    };
    ASSERT_TRUE(StartChat());
    // A topic that isn't empty makes a dropped packet that cleared or replaced it show up.
    Peer(PacketType::TopicChange, {{"Text", "tea"}});
    Settle();
    NewLines();
    // Taken once, before the loop, so a change left behind by one case also fails the cases after
    // it.
    const auto users = Users();
    const auto conversations = Conversations();
    for (const DroppedCase& c : cases) {
        SCOPED_TRACE(c.name);
        PeerBytes(std::vector<unsigned char>(c.bytes.begin(), c.bytes.end()));
        EXPECT_TRUE(Settle().empty()) << "no reply";
        EXPECT_TRUE(NewLines().empty());
        EXPECT_EQ(Users(), users);
        EXPECT_EQ(Conversations(), conversations);
        EXPECT_EQ(Topic(), "tea");
        EXPECT_TRUE(Dialogs(Id::ReceivedMessageDialog).empty());
        EXPECT_TRUE(Dialogs(Id::InfoSheetDialog).empty());
    }
}

class ChatInvisibleTest : public ChatTest, public ::testing::WithParamInterface<const char*> {};

// Invisible counts as off only at exactly 0.
TEST_P(ChatInvisibleTest, WhoRequestIsAnsweredOnlyWhenVisibleButAJoinAlways) {
    settings_["USHOW"] = GetParam();
    const bool visible = std::string(GetParam()) == "0";
    ASSERT_TRUE(Start());
    Settle(true);
    NewLines();

    Peer(PacketType::WhoRequest, {{"From", "Ann"}});
    Peer(PacketType::ChannelJoin,
         {{"From", "Bob"}, {"Channel", "#tea"}, {"Mode", "0"}, {"Gender", "0"}});
    Peer(PacketType::ChannelText, {{"Channel", "#Main"}, {"From", "Bob"}, {"Text", "hi"}});
    const auto sent = Settle(true);
    std::vector<std::string> replies;
    // Compared as whole packets in sending order: Ann's request comes before Bob's join, so with
    // "0" her reply is expected first, and with "1" or "2" Bob's is the only one.
    for (const auto& p : OfType(sent, PacketType::WhoReply)) replies.push_back(Bytes(p));
    if (visible)
        EXPECT_EQ(replies, (std::vector<std::string>{"1Ann\0Me\0"
                                                     "00"s,
                                                     "1Bob\0Me\0"
                                                     "00"s}));
    else
        EXPECT_EQ(replies, std::vector<std::string>{"1Bob\0Me\0"
                                                    "00"s});
    const auto lines = NewLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Bob join channel: #tea.");
    EXPECT_EQ(lines[1], "<Bob>: hi") << "everything else is handled as usual";
}

// The value "2" tells a test for exactly 0 from a test for exactly 1.
INSTANTIATE_TEST_SUITE_P(ChatUshow, ChatInvisibleTest, ::testing::Values("0", "1", "2"));

struct ModeCase {
    ULONG menu;
    char mode;
};

// Which messages reach the user in each mode is the chat's rule (tests/chat/messages_test.cpp);
// here each mode's menu item puts the user in it, as the StatusChange on the wire says.
TEST_F(ChatTest, EachModeOfTheMenuIsTakenAndSaid) {
    // Normal comes last, so it is chosen from Offline and each choice differs from the one before.
    const ModeCase cases[] = {
        {Id::ModeDnd, '1'},
        {Id::ModeAway, '2'},
        {Id::ModeOffline, '3'},
        {Id::ModeNormal, '0'},
    };
    ASSERT_TRUE(StartChat());
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode);
        MainMenu(c.menu);
        const auto said = OfType(Settle(), PacketType::StatusChange);
        // One choice must give exactly one StatusChange; the check also guards the indexing below.
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].record.Mode, c.mode);
        EXPECT_STREQ(said[0].record.From, "Me");
    }
}

}  // namespace
