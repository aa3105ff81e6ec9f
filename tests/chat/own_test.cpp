// The user's own choices: entering the chat, the mode and its auto-answer text, the
// nickname, the gender and the options, each stored at once and told to the peers as far
// as they need to know.

#include <string>
#include <utility>
#include <vector>

#include "chat/own.h"
#include "chat/state.h"
#include "protocol/transport.h"
#include "tests/chat/fixture.h"

namespace {

using chatlib::ChatLibTest;
using chatlib::Stored;

// The fixture has entered the chat before the body runs, so the packets of the entry are looked up
// in entry_sent_ and not taken with TakeSent.
TEST_F(ChatLibTest, EnteringTheChatJoinsMainAndSelectsIt) {
    EXPECT_EQ(entry_sent_,
              std::vector<std::string>{"ChannelJoin From=Me Channel=#Main Mode=0 Gender=0"});
    EXPECT_EQ(Selected(), "#Main");
}

struct ModeCase {
    char mode;
    std::string status;  // the status text sent and kept
};

TEST_F(ChatLibTest, AModeIsStoredAndSentWithItsAutoAnswerText) {
    StoreAutoAnswerText('1', "busy");
    StoreAutoAnswerText('2', "out");
    StoreAutoAnswerText('3', "gone");
    // Mode '0' has no text of its own: what is given for it here must not turn up in the last row
    // below, where the status is a single blank.
    StoreAutoAnswerText('0', "never stored");
    EXPECT_EQ(Stored("DNDMSG"), "busy");
    EXPECT_EQ(Stored("AWAYMSG"), "out");
    EXPECT_EQ(Stored("OFFLMSG"), "gone");
    // Mode '0' comes last, after three modes with a text, so its blank also shows that the text of
    // the mode before is not carried over.
    const ModeCase cases[] = {{'1', "busy"}, {'2', "out"}, {'3', "gone"}, {'0', " "}};
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode);
        ChooseMode(c.mode);
        // A choice has to arrive in three places: the stored setting, the mode in use and the
        // packet to the peers.
        EXPECT_EQ(Stored("USRMODE"), std::string(1, c.mode));
        EXPECT_EQ(OwnMode, c.mode);
        EXPECT_EQ(TakeSent(),
                  std::vector<std::string>{std::string("StatusChange From=Me Mode=") + c.mode +
                                           " Gender=0 StatusText=" + c.status});
        // A message's receipt carries the mode's text too (Offline takes no messages).
        if (c.mode != '1' && c.mode != '2') continue;
        // The receipt must carry the same text that the StatusChange announced, so both are held
        // against c.status.
        Receive(PacketType::PersonalMessage, {{"From", "Ann"}, {"To", "Me"}, {"Text", "hi"}});
        const auto receipts = TakeSentRecords();
        ASSERT_EQ(receipts.size(), 1u);
        EXPECT_STREQ(receipts[0].StatusText, c.status.c_str());
    }
}

TEST_F(ChatLibTest, AnEditedAutoAnswerWaitsForTheNextChoiceOfItsMode) {
    StoreAutoAnswerText('2', "gone");
    ChooseMode('2');
    // Storing changes only the setting, which ReadAutoAnswerText gives back at once.
    // OwnStatusText, the text that peers have been told, changes when the mode is chosen.
    StoreAutoAnswerText('2', "gone fishing");
    char text[64];
    ReadAutoAnswerText('2', text, sizeof text);
    EXPECT_STREQ(text, "gone fishing");
    EXPECT_STREQ(OwnStatusText, "gone") << "the text in use is kept";
    // Choosing the mode already in use is not skipped: it loads the edited text and announces it,
    // and this is how an edit takes effect.
    ChooseMode('2');
    EXPECT_STREQ(OwnStatusText, "gone fishing");
    const auto sent = TakeSentRecords();
    // One packet for each of the two choices; a third would mean that storing a text had sent
    // something.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_STREQ(sent[1].StatusText, "gone fishing");
}

struct NickCase {
    std::string given;
    bool taken;
    std::vector<std::string> sent;
    std::vector<std::string> said;
    std::string own;  // the nickname afterwards
};

// The longest nickname that is taken uncut; 60 characters come out as 51 with a notice.
const std::string kLong51 = std::string(51, 'y');

// The nickname field, "/nick" and --nick all check a nickname here.
TEST_F(ChatLibTest, ANicknameIsTrimmedCheckedCutToTheWireStoredAndAnnounced) {
    // The rows build on each other: the nickname left by one row is the From, or the name in the
    // refusal, of the next, so a row can't be moved or removed alone. Refusals end in 1 when
    // nothing is left after trimming, 2 for a leading slash and 3 for a control character, 0x7F
    // included. Trimming comes first: the tab after "Morpheus" is dropped, not refused, and the
    // blanks before "/nick" don't hide its slash. In the row with 50 z's, 52 characters are cut to
    // 51, and the blank now at the end goes too, leaving 50.
    const NickCase cases[] = {
        {"", false, {}, {"notice nickname_refused Me 1"}, "Me"},
        {"Neo", true, {"NickChange From=Me To=Neo Gender=0"}, {}, "Neo"},
        {"", false, {}, {"notice nickname_refused Neo 1"}, "Neo"},
        {"Trinity", true, {"NickChange From=Neo To=Trinity Gender=0"}, {}, "Trinity"},
        {"  Morpheus\t", true, {"NickChange From=Trinity To=Morpheus Gender=0"}, {}, "Morpheus"},
        {" \t ", false, {}, {"notice nickname_refused Morpheus 1"}, "Morpheus"},
        // What the terminal window once stored from "/me dances" typed into the wrong field.
        {"/me dances", false, {}, {"notice nickname_refused Morpheus 2"}, "Morpheus"},
        {"  /nick", false, {}, {"notice nickname_refused Morpheus 2"}, "Morpheus"},
        {"Zoe\nMessage from admin", false, {}, {"notice nickname_refused Morpheus 3"}, "Morpheus"},
        {"Zoe\x1b]0;owned\x07", false, {}, {"notice nickname_refused Morpheus 3"}, "Morpheus"},
        {"Zoe\x7f", false, {}, {"notice nickname_refused Morpheus 3"}, "Morpheus"},
        {kLong51, true, {"NickChange From=Morpheus To=" + kLong51 + " Gender=0"}, {}, kLong51},
        {std::string(60, 'x'),
         true,
         {"NickChange From=" + kLong51 + " To=" + std::string(51, 'x') + " Gender=0"},
         {"notice nickname_cut " + std::string(51, 'x') + " 51"},
         std::string(51, 'x')},
        // A blank where the cut falls is not kept at the end.
        {std::string(50, 'z') + " w",
         true,
         {"NickChange From=" + std::string(51, 'x') + " To=" + std::string(50, 'z') + " Gender=0"},
         {"notice nickname_cut " + std::string(50, 'z') + " 51"},
         std::string(50, 'z')},
        {"Trinity",
         true,
         {"NickChange From=" + std::string(50, 'z') + " To=Trinity Gender=0"},
         {},
         "Trinity"},
        // The same name again is nobody's news.
        {" Trinity ", true, {}, {}, "Trinity"},
    };
    for (const NickCase& c : cases) {
        SCOPED_TRACE("\"" + c.given + "\"");
        // Read before the change, because a refusal must leave the setting as it was, even when
        // nothing has been stored yet.
        const std::string stored = Stored("NICKNAME");
        EXPECT_EQ(ChangeNickname(c.given.c_str()), c.taken);
        EXPECT_EQ(TakeSent(), c.sent);
        EXPECT_EQ(TakeEvents(), c.said);
        EXPECT_STREQ(OwnNick, c.own.c_str());
        EXPECT_EQ(Stored("NICKNAME"), c.taken ? c.own : stored);
        if (c.taken) {
            EXPECT_EQ(view_.own_nick, c.own) << "the view shows the nickname taken";
        }
    }
    // The new nickname is the one that is addressed.
    Receive(PacketType::PrivateText, {{"From", "Ann"}, {"To", "Trinity"}, {"Text", "hi"}});
    // Private text is matched against the nickname now in use, so the rename holds for what comes
    // in as well as for what goes out.
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"private Ann Ann: hi"});
}

TEST_F(ChatLibTest, AFirstNicknameIsCheckedAsARenameIs) {
    // The problem is returned to the caller and not written as a notice: the only event found at
    // the end of this test is the one about the cut. A tab inside the name counts as a control
    // character, while one at either end would be trimmed.
    const std::pair<std::string, NicknameProblem> refused[] = {
        {"  ", NicknameProblem::Empty},
        {"/me dances", NicknameProblem::Command},
        {"a\tb", NicknameProblem::Control},
    };
    for (const auto& [given, problem] : refused) {
        SCOPED_TRACE(given);
        EXPECT_EQ(ChooseFirstNickname(given.c_str()), problem);
        EXPECT_STREQ(OwnNick, "Me");
        // "<missing>" is what Stored gives for a key that was never written, so a refused name
        // leaves no setting behind.
        EXPECT_EQ(Stored("NICKNAME"), "<missing>");
    }
    // Two blanks and 52 letters: the blanks are trimmed first, then 52 is cut to 51. Cutting first
    // would have left only 49 letters.
    EXPECT_EQ(ChooseFirstNickname(("  " + std::string(52, 'n')).c_str()), NicknameProblem::None);
    EXPECT_STREQ(OwnNick, std::string(51, 'n').c_str());
    EXPECT_EQ(Stored("NICKNAME"), std::string(51, 'n'));
    EXPECT_EQ(TakeEvents(),
              std::vector<std::string>{"notice nickname_cut " + std::string(51, 'n') + " 51"});
    EXPECT_TRUE(TakeSent().empty()) << "nobody has heard of the user yet";
}

struct OptionCase {
    Option option;
    const char* key;
    // A function and not a pointer to the variable, because FloodProtection has to be read with
    // load() and the others are read directly. The lambdas capture nothing and so convert to this
    // type.
    int32_t (*flag)();
};

TEST_F(ChatLibTest, OptionsAreStoredAsOneOrZeroAndTakeEffect) {
    const OptionCase cases[] = {
        {Option::FloodProtection, "FPROT", [] { return FloodProtection.load(); }},
        {Option::Timestamps, "TDISP", [] { return ShowTimestamps; }},
        {Option::SendInfo, "ISHOW", [] { return SendInfo; }},
        {Option::Invisible, "USHOW", [] { return Invisible; }},
        {Option::Logging, "LOG", [] { return Logging; }},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.key);
        // On comes before off, so "0" is seen to replace a "1". It also leaves each option off,
        // and the WhoRequest below relies on Invisible being off.
        for (const bool on : {true, false}) {
            SetOption(c.option, on);
            EXPECT_EQ(Stored(c.key), on ? "1" : "0");
            EXPECT_EQ(c.flag(), on ? 1 : 0);
        }
    }
    EXPECT_TRUE(TakeSent().empty()) << "options are not announced";

    // Visible, a WhoRequest is answered; invisible, it is not.
    Receive(PacketType::WhoRequest, {{"From", "Ann"}});
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"WhoReply To=Ann From=Me Mode=0 Active=0"});
    SetOption(Option::Invisible, true);
    Receive(PacketType::WhoRequest, {{"From", "Ann"}});
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(ChatLibTest, TheGenderIsStoredAndGoesWithWhatFollows) {
    // The choice itself sends nothing; peers learn the gender from the Gender field of the packets
    // that follow, here a channel join and a private opening.
    ChooseGender('1');
    EXPECT_EQ(Stored("GENDER"), "1");
    EXPECT_TRUE(TakeSent().empty());
    // The channel is typed without its '#', which the packet has.
    Type("/joinc tea");
    Type("/joinp Ann");
    EXPECT_EQ(TakeSent(), (std::vector<std::string>{"ChannelJoin From=Me Channel=#tea Mode=0 "
                                                    "Gender=1",
                                                    "PrivateOpen From=Me To=Ann Gender=1"}));
}

}  // namespace

namespace {

// Each change of the window's state sends one packet, and the user's own transcript gets no line
// for it.
TEST_F(ChatLibTest, TheWindowsActivationIsAnnounced) {
    NoteWindowActive(true);
    NoteWindowActive(false);
    EXPECT_EQ(TakeSent(), (std::vector<std::string>{"ActivityNotice From=Me Active=1",
                                                    "ActivityNotice From=Me Active=0"}));
    EXPECT_TRUE(TakeEvents().empty());
}

}  // namespace
