// The program from start to stop: start-up order, the failure paths, the main window's
// commands and keys, and the orderly stop, seen at the wire and in the window.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/settings.h"
#include "app/startup.h"
#include "chat/state.h"
#include "protocol/transport.h"
#include "tests/protocol/netns.h"
#include "tests/support/program.h"
#include "ui/ids.h"
#include "ui/mainwindow.h"
#include "ui/windows.h"

namespace {

using namespace std::string_literals;
using testprog::Packet;
using testprog::ProgramTest;

std::string Bytes(const Packet& p) {
    return std::string(p.bytes.begin(), p.bytes.end());
}

TEST_F(ProgramTest, StartsShowsItselfAndJoinsMain) {
    settings_["GENDER"] = "1";
    settings_["USRMODE"] = "0";
    ASSERT_TRUE(Start());
    Packet first, second;
    ASSERT_TRUE(Await(-1, first));
    ASSERT_TRUE(Await(-1, second));
    EXPECT_EQ(Bytes(first),
              "MMe\0"
              "1"s)
        << "the window's activation comes first";
    EXPECT_EQ(Bytes(second),
              "4Me\0#Main\0"
              "01"s);

    WinSnapshot frame;
    ASSERT_TRUE(WinQuerySnapshot(Main(), frame));
    EXPECT_TRUE(frame.visible);
    EXPECT_EQ(frame.text, "Me - Tessarine/2 v1.6") << "the nickname names the window";
    EXPECT_EQ(frame.switch_title, "Tessarine/2 v1.6");
    EXPECT_EQ(frame.menu_id, Id::MainMenu);
    EXPECT_EQ(frame.icon_id, Id::ProgramIcon);
    EXPECT_EQ(ControlText(Id::NicknameField), "Me");
    EXPECT_EQ(ControlText(Id::ConversationGroup), "Win:");
    EXPECT_EQ(ListItems(Id::ChannelSelector), std::vector<std::string>{"#Main"});
    EXPECT_EQ(ControlText(Id::ChannelSelector), "#Main") << "#Main is selected";
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), WinWindowFromID(Main(), Id::InputLine));

    WinSnapshot input, nick, transcript;
    WinQuerySnapshot(WinWindowFromID(Main(), Id::InputLine), input);
    WinQuerySnapshot(WinWindowFromID(Main(), Id::NicknameField), nick);
    WinQuerySnapshot(Ctl(Id::Transcript), transcript);
    EXPECT_EQ(input.text_limit, 1024);
    EXPECT_EQ(nick.text_limit, 52);
    EXPECT_EQ(transcript.text_limit, 1024);
    EXPECT_EQ(Stop(), 0);
}

TEST_F(ProgramTest, StopSaysGoodbyeAndEndsAtOnce) {
    ASSERT_TRUE(Start());
    Drain();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(Stop(), 0);
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, std::chrono::seconds(1)) << "the stop must not wait for traffic";
    Packet leave;
    ASSERT_TRUE(Await(PacketType::ChannelLeave, leave));
    EXPECT_EQ(Bytes(leave),
              "5Me\0#Main\0"
              "0"s);
}

TEST_F(ProgramTest, StopAfterMainWasLeftSendsNoSecondLeave) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(driver_.Type(Id::InputLine, "/leavec Main\n"));
    Packet leave;
    ASSERT_TRUE(Await(PacketType::ChannelLeave, leave));
    EXPECT_EQ(Stop(), 0);
    EXPECT_FALSE(Await(PacketType::ChannelLeave, leave, 300));
}

TEST_F(ProgramTest, WithoutProfileTakesTheDefaultsAndThePeersPort) {
    settings_.clear();
    // Nothing to hear in this namespace: the default destination has no route here.
    testing::internal::CaptureStdout();
    Launch();
    ASSERT_TRUE(AwaitWindow());
    const int status = Stop();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ChatPort.load(), 8167);
    EXPECT_STREQ(OwnNick, "");
    EXPECT_EQ(OwnGender, '0');
    EXPECT_EQ(OwnMode, '2');
    EXPECT_STREQ(OwnStatusText, "");
    EXPECT_EQ(FloodProtection.load(), 0);
    EXPECT_EQ(ShowTimestamps, 0);
    EXPECT_EQ(SendInfo, 1);
    EXPECT_EQ(Invisible, 1);
    EXPECT_EQ(Logging, 0);
    EXPECT_FALSE(std::ifstream(kProfileFileName).good()) << "TS2.INI is not written for it";
}

// A first start has no nickname: the window asks for one before it joins, refuses an empty
// one, and stores what the user gives.
TEST_F(ProgramTest, AFirstStartAsksForANicknameBeforeJoining) {
    settings_.erase("NICKNAME");
    settings_.erase("USHOW");
    WriteSettings();
    Launch();
    ASSERT_TRUE(AwaitWindow());
    HWND asking = NULLHANDLE;
    for (int i = 0; i < 200 && !asking; ++i) {
        WinSnapshot s;
        for (HWND w : WinQueryTopWindows())
            if (WinQuerySnapshot(w, s) && s.dlg_id == Id::NicknameDialog && s.visible) asking = w;
        if (!asking) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(asking, NULLHANDLE) << "no nickname dialog";
    ASSERT_TRUE(driver_.Target(asking));
    ASSERT_TRUE(driver_.Click(DID_OK));  // nothing typed
    EXPECT_TRUE(WinIsWindowVisible(asking)) << "an empty nickname is refused";
    for (const Packet& p : Collect(100))
        EXPECT_NE(p.type(), PacketType::ChannelJoin) << "joined without a nickname";
    ASSERT_TRUE(driver_.Type(Id::NicknameEntry, "Zoe"));
    // It asks too whether to answer who-requests: not, unless the user says so.
    const HWND answer = WinWindowFromID(asking, Id::NicknameAnswer);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(answer, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)), 1);
    ASSERT_TRUE(driver_.Select(Id::NicknameAnswer, 0));
    ASSERT_TRUE(driver_.Click(DID_OK));
    driver_.Target(NULLHANDLE);
    Packet join;
    ASSERT_TRUE(Await(PacketType::ChannelJoin, join));
    EXPECT_STREQ(join.record.From, "Zoe");
    EXPECT_EQ(Stored("NICKNAME"), "Zoe");
    EXPECT_EQ(Stored("USHOW"), "0");
    WinSnapshot frame;
    ASSERT_TRUE(WinQuerySnapshot(Main(), frame));
    EXPECT_EQ(frame.text, "Zoe - Tessarine/2 v1.6");
    EXPECT_EQ(ControlText(Id::NicknameField), "Zoe");
    EXPECT_EQ(Stop(), 0);
}

TEST_F(ProgramTest, SocketFailureShowsOneBoxAndExitsWithOne) {
    // A port held by a socket without address reuse cannot be bound again.
    close(peer_);
    peer_ = -1;
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(testprog::kPort);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_FALSE(Start());
    EXPECT_EQ(Stop(), 1);
    close(holder);
    const auto boxes = driver_.BoxesShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Can't open SOCKET.\n");
    EXPECT_EQ(boxes[0].id, Id::StartupMessageBox);
    EXPECT_EQ(boxes[0].style, MB_OK | MB_ERROR);
    EXPECT_EQ(MainWindow, NULLHANDLE) << "no window exists";
}

TEST_F(ProgramTest, ThreadFailureShowsItsBoxAndNeverShowsTheWindow) {
    FailNextThreadCreation();
    EXPECT_FALSE(Start());
    EXPECT_EQ(Stop(), 1);
    const auto boxes = driver_.BoxesShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Can't create thread!");
    Packet any;
    EXPECT_FALSE(Await(-1, any, 200)) << "the window was never shown, nothing was sent";
}

struct MenuCase {
    ULONG command;
    const char* key;     // the setting written, or nullptr
    const char* stored;  // its new value
    std::string packet;  // the bytes sent, or empty for none
};

TEST_F(ProgramTest, MenuCommandsStoreAndSend) {
    settings_["DNDMSG"] = "busy";
    settings_["OFFLMSG"] = "gone";
    ASSERT_TRUE(Start());
    const MenuCase cases[] = {
        {Id::ModeDnd, "USRMODE", "1",
         "DMe\0"
         "10busy\0"s},
        {Id::ModeNormal, "USRMODE", "0",
         "DMe\0"
         "00 \0"s},
        {Id::ModeAway, "USRMODE", "2",
         "DMe\0"
         "20\0"s},  // no AWAYMSG: an empty text
        {Id::ModeOffline, "USRMODE", "3",
         "DMe\0"
         "30gone\0"s},
        {Id::GenderFemale, "GENDER", "1", ""},
        {Id::GenderMale, "GENDER", "0", ""},
        {Id::FloodOn, "FPROT", "1", ""},
        {Id::FloodOff, "FPROT", "0", ""},
        {Id::TimestampsOn, "TDISP", "1", ""},
        {Id::TimestampsOff, "TDISP", "0", ""},
        {Id::SendInfoNo, "ISHOW", "0", ""},
        {Id::SendInfoYes, "ISHOW", "1", ""},
        {Id::InvisibleYes, "USHOW", "1", ""},
        {Id::InvisibleNo, "USHOW", "0", ""},
        {Id::LoggingOn, "LOG", "1", ""},
        {Id::LoggingOff, "LOG", "0", ""},
    };
    for (const MenuCase& c : cases) {
        Drain();
        ASSERT_TRUE(driver_.Menu(c.command)) << c.command;
        if (c.key) {
            EXPECT_EQ(Stored(c.key), c.stored) << c.command;
        }
        const auto sent = Collect(150);
        if (c.packet.empty()) {
            EXPECT_TRUE(sent.empty()) << c.command << " sent " << sent.size();
        } else {
            ASSERT_EQ(sent.size(), 1u) << c.command;
            EXPECT_EQ(Bytes(sent[0]), c.packet) << c.command;
        }
    }
    EXPECT_EQ(Stored("USRMODE"), "3") << "a gender change leaves the mode alone";
}

TEST_F(ProgramTest, UpdateEmptiesTheListAndAsks) {
    ASSERT_TRUE(Start());
    ASSERT_FALSE(ListItems(Id::UserList).empty()) << "the user lists themself on arrival";
    Drain();
    ASSERT_TRUE(driver_.Click(Id::UpdateButton));
    Packet who;
    ASSERT_TRUE(Await(PacketType::WhoRequest, who));
    EXPECT_EQ(Bytes(who), "0Me\0"s);
}

TEST_F(ProgramTest, NicknameIsTakenOnlyByEnterInItsFieldAfterAChange) {
    ASSERT_TRUE(Start());
    Drain();
    // A change, then Enter in the InputLine: the line is processed, the nickname not taken,
    // and the changed state is spent.
    ASSERT_TRUE(driver_.Type(Id::NicknameField, "X"));
    ASSERT_TRUE(driver_.Type(Id::InputLine, "hello\n"));
    Packet text;
    ASSERT_TRUE(Await(PacketType::ChannelText, text));
    ASSERT_TRUE(driver_.Focus(Id::NicknameField));
    ASSERT_TRUE(driver_.Key(VK_NEWLINE));
    for (const Packet& p : Collect(150)) EXPECT_NE(p.type(), PacketType::NickChange);
    EXPECT_EQ(Stored("NICKNAME"), "Me");

    // A change and Enter in the field itself.
    ASSERT_TRUE(driver_.Type(Id::NicknameField, "Y\n"));
    Packet nick;
    ASSERT_TRUE(Await(PacketType::NickChange, nick));
    EXPECT_EQ(Bytes(nick),
              "3Me\0MeXY\0"
              "0"s);
    EXPECT_EQ(Stored("NICKNAME"), "MeXY");
    ASSERT_TRUE(driver_.Type(Id::InputLine, "again\n"));
    ASSERT_TRUE(Await(PacketType::ChannelText, text));
    EXPECT_STREQ(text.record.From, "MeXY");
}

TEST_F(ProgramTest, EnterInTheInputLineClearsItFirst) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(driver_.Type(Id::InputLine, "/nonsense\n"));
    EXPECT_EQ(ControlText(Id::InputLine), "");
    ASSERT_TRUE(driver_.Type(Id::InputLine, "kept"));
    ASSERT_TRUE(driver_.Key(VK_TAB));
    ASSERT_TRUE(driver_.Key(VK_ESC));
    EXPECT_EQ(ControlText(Id::InputLine), "kept") << "Tab and Esc have no effect";
}

TEST_F(ProgramTest, DoubleClickOnALongNicknameAddressesTheWholeOfIt) {
    ASSERT_TRUE(Start());
    const std::string nick(51, 'n');
    Inject(testprog::Record(PacketType::WhoReply,
                            {{"To", "Me"}, {"From", nick}, {"Mode", "0"}, {"Active", "0"}}));
    ASSERT_TRUE(AwaitListed(nick));
    const auto items = ListItems(Id::UserList);
    LONG index = -1;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].rfind(nick, 0) == 0) index = static_cast<LONG>(i);
    ASSERT_GE(index, 0);
    ASSERT_TRUE(driver_.DoubleClick(Id::UserList, index));
    const HWND dialog = driver_.TargetWindow();
    WinSnapshot s;
    ASSERT_TRUE(WinQuerySnapshot(dialog, s));
    EXPECT_EQ(s.dlg_id, Id::PostMessageDialog);
    EXPECT_EQ(s.text, "Message for '" + nick + "'");
    ASSERT_TRUE(driver_.Click(DID_CANCEL));
}

}  // namespace

namespace {

TEST_F(ProgramTest, QuitWithoutTheStopStillEndsTheReceiveThread) {
    ASSERT_TRUE(Start());
    // As when the system asks the program to end: the loop ends without the StopSequence.
    WinPostMsg(Main(), WM_QUIT, MPVOID, MPVOID);
    EXPECT_EQ(Stop(), 0);
    testprog::Packet leave;
    EXPECT_FALSE(Await(PacketType::ChannelLeave, leave, 200)) << "no goodbye without the stop";
}

}  // namespace

namespace {

TEST_F(ProgramTest, PersonalLinesAskForAttentionOnlyWhileTheWindowIsInactive) {
    ASSERT_TRUE(Start());
    Inject(testprog::Record(PacketType::PrivateText,
                            {{"From", "Ann"}, {"To", "Me"}, {"Text", "seen"}}));
    ASSERT_TRUE(AwaitTranscript("[Ann private]: seen"));
    EXPECT_TRUE(driver_.AttentionRequests().empty()) << "the user is looking at the window";

    ASSERT_TRUE(driver_.Deactivate());
    Inject(testprog::Record(PacketType::PrivateText,
                            {{"From", "Ann"}, {"To", "Me"}, {"Text", "psst"}}));
    Inject(testprog::Record(PacketType::PersonalMessage,
                            {{"From", "Bob"}, {"To", "Me"}, {"Text", "letter"}}));
    ASSERT_TRUE(AwaitTranscript("Message from Bob (IP127.0.0.1) received."));
    driver_.Run("echo");
    EXPECT_EQ(driver_.AttentionRequests(),
              (std::vector<std::string>{"[Ann private]: psst",
                                        "Message from Bob (IP127.0.0.1) received."}));
}

}  // namespace

namespace {

TEST_F(ProgramTest, ScriptWaitsUntilAControlShowsAText) {
    ASSERT_TRUE(Start());
    std::ostringstream out;
    driver_.AddScript("wait 3 102 <Bob>: late\necho seen\nwait 0 102 never\ntype 105 after", &out);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Inject(testprog::Record(PacketType::ChannelText,
                            {{"Channel", "#Main"}, {"From", "Bob"}, {"Text", "late"}}));
    ASSERT_TRUE(AwaitTranscript("<Bob>: late"));
    // The script's last line shows when it has run through.
    for (int i = 0; i < 200 && ControlText(Id::InputLine) != "after"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(out.str(), "seen\nerror: wait 0 102 never: not shown within 0 s\n");
}

}  // namespace

namespace {

TEST_F(ProgramTest, ACloseAskedForBeforeTheWindowExistsClosesInOrderOnceItDoes) {
    // As a signal that comes while the settings are read: there is no window to close yet.
    RequestClose();
    WriteSettings();
    Launch();
    for (int i = 0; i < 300 && Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(Running()) << "the close request was lost";
    EXPECT_EQ(exit_status_, 0);
    // It arrived, and then said goodbye.
    Packet join, leave;
    ASSERT_TRUE(Await(PacketType::ChannelJoin, join));
    ASSERT_TRUE(Await(PacketType::ChannelLeave, leave));
    EXPECT_EQ(Bytes(leave),
              "5Me\0#Main\0"
              "0"s);
}

TEST_F(ProgramTest, AnUnreadableProfileIsSaidInTheTranscriptAtStart) {
    // Without its settings the program sends to the default destination, which has no
    // route in this namespace; it runs all the same.
    ASSERT_EQ(mkdir(kProfileFileName, 0755), 0);
    testing::internal::CaptureStderr();
    Launch();
    ASSERT_TRUE(AwaitWindow());
    const std::string transcript = TranscriptText();
    EXPECT_EQ(Stop(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string said = "Cannot read TS2.INI: Is a directory.";
    EXPECT_EQ(transcript.rfind(said, 0), 0u) << transcript;
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(ChatPort.load(), 8167);
}

TEST_F(ProgramTest, ABcastEntryLeftOutIsSaidInTheTranscriptAtStart) {
    settings_["BCAST"] = "127.255.255.255, bogus";
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Start());
    const std::string transcript = TranscriptText();
    EXPECT_EQ(Stop(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string said =
        "BCAST in TS2.INI: \"bogus\" is not an IPv4 address and is ignored; sending to "
        "127.255.255.255";
    EXPECT_EQ(transcript.rfind(said + "\n", 0), 0u) << transcript;
    EXPECT_NE(err.find("tessarine: " + said + "\n"), std::string::npos) << err;
}

// With BCAST=auto, a subnet that goes away changes the destinations: the reachability watch
// starts again on the change, so that the failing sends to what is left are said, although
// own packets had come back before.
TEST_F(ProgramTest, DestinationsThatChangeStartTheReachabilityWatchAgain) {
    ASSERT_TRUE(
        testnet::Run("ip link add ts1 type bridge && ip addr add 10.201.1.1/24 brd + "
                     "dev ts1 && ip link set ts1 up"));
    settings_["BCAST"] = "auto";
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Start());  // its own join came back by the subnet's broadcast
    PacketRecord bob{};
    bob.type = PacketType::ChannelText;
    std::strcpy(bob.Channel, "#Main");
    std::strcpy(bob.From, "Bob");
    std::strcpy(bob.Text, "hi");
    Inject(bob);
    ASSERT_TRUE(AwaitTranscript("<Bob>: hi"));
    ASSERT_TRUE(testnet::Run("ip link del ts1"));
    // The first send that fails looks at the interfaces again and finds none; a second one
    // is there in case the first came too soon after the last look.
    for (const char* line : {"one\n", "two\n"}) {
        ASSERT_TRUE(driver_.Type(Id::InputLine, line));
        std::this_thread::sleep_for(std::chrono::milliseconds(kFailedLookMillis + 50));
    }
    EXPECT_TRUE(AwaitTranscript("Nobody can hear you: sending to 255.255.255.255, port " +
                                    std::to_string(testprog::kPort) +
                                    ", fails (Network is unreachable)",
                                3000))
        << TranscriptText();
    EXPECT_EQ(Stop(), 0);
    testing::internal::GetCapturedStderr();
}

std::vector<LONG> PlaceOf(HWND frame) {
    SWP swp;
    if (!WinQueryWindowPos(frame, &swp)) return {};
    return {swp.x, swp.y, swp.cx, swp.cy};
}

std::vector<LONG> TemplatePlace() {
    const DlgItem& frame = WinQueryDlgTemplate(Id::MainDialog)->frame;
    return {frame.x, frame.y, frame.cx, frame.cy};
}

// A desktop driver reports where the user puts the window; the program stores the last
// place at the end and opens there the next time.
TEST_F(ProgramTest, TheMainWindowOpensWhereTheUserLeftItAndItsPlaceIsStoredAtTheEnd) {
    settings_["WINPOS"] = "30 -40 250 180";
    ASSERT_TRUE(Start());
    EXPECT_EQ(PlaceOf(Main()), (std::vector<LONG>{30, -40, 250, 180}));
    WinReportWindowPos(Main(), 5, 6, 260, 190);
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(Stored("WINPOS"), "5 6 260 190");
}

// What does not read as a place (the cases are those of WINPOS's parser, tests/ui) leaves the
// window at the template's, and a front end that never moves the window (this one) stores
// nothing over it.
class ProgramPlaceTest : public ProgramTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ProgramPlaceTest, AStoredPlaceThatDoesNotReadLeavesTheTemplatesPlace) {
    settings_["WINPOS"] = GetParam();
    ASSERT_TRUE(Start());
    EXPECT_EQ(PlaceOf(Main()), TemplatePlace());
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(Stored("WINPOS"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Unreadable, ProgramPlaceTest, ::testing::Values("", "1 2 40000 5"));

}  // namespace
