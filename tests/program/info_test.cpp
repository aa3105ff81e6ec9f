// The information sheet: the InfoRequest's line and the InfoReply it earns, byte by byte,
// and the sheet (dialog 117) that an InfoReply for the user opens, during which the
// program goes on receiving and answering.

#include <sched.h>
#include <unistd.h>

#include <fstream>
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

// A host name of 40 characters: the reply carries its first 31.
const std::string kHostName = "host-name-of-forty-characters-0123456789";

// The total memory as the system reports it in /proc/meminfo, in the reply's form.
std::string TotalMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key, unit;
    unsigned long long kb = 0;
    while (meminfo >> key >> kb >> unit)
        if (key == "MemTotal:") return std::to_string(kb) + " Kb";
    return "?";
}

class ChatInfoTest : public ChatTest {
  protected:
    void SetUp() override {
        ChatTest::SetUp();
        if (IsSkipped()) return;
        // A host name of its own, in a namespace of its own; the program's threads, started
        // later, share it.
        if (unshare(CLONE_NEWUTS) != 0) GTEST_SKIP() << "needs CAP_SYS_ADMIN for a UTS namespace";
        ASSERT_EQ(kHostName.size(), 40u);
        ASSERT_EQ(sethostname(kHostName.data(), kHostName.size()), 0);
    }

    // The InfoReply this program sends to `to` in its present state.
    std::string Reply(const std::string& to, const std::string& channels,
                      const std::string& status) {
        return "G" + to + "\0Me\0"s + kHostName.substr(0, 31) + "\0PlainListener\0"s + "0 %\0"s +
               TotalMemory() + "\0"s + channels + "\0"s + status + "\0"s;
    }

    void Request(const std::string& to) {
        Peer(PacketType::InfoRequest, {{"To", to}, {"From", "Ann"}});
    }
};

// Which requests are answered is the chat's rule (tests/chat/info_test.cpp); here the reply's
// bytes, with this machine's names, and the line in the transcript.
TEST_F(ChatInfoTest, ARequestToTheUserIsNotedAndAnswered) {
    settings_["DNDMSG"] = "busy now";
    ASSERT_TRUE(StartChat());
    MainMenu(Id::ModeDnd);
    Settle();
    NewLines();
    Request("Me");
    std::vector<std::string> sent;
    for (const auto& p : Settle()) sent.push_back(Bytes(p));
    EXPECT_EQ(NewLines(), std::vector<std::string>{"Ann trying to look at your INFO."});
    EXPECT_EQ(sent, std::vector<std::string>{Reply("Ann", "#Main#", "busy now")});
}

class ChatSendInfoTest : public ChatInfoTest, public ::testing::WithParamInterface<const char*> {};

// Only exactly 1 allows the answer; the line is written in any case.
TEST_P(ChatSendInfoTest, TheAnswerNeedsSendInfo) {
    settings_["ISHOW"] = GetParam();
    ASSERT_TRUE(StartChat());
    Request("Me");
    const auto sent = Settle();
    EXPECT_EQ(NewLines(), std::vector<std::string>{"Ann trying to look at your INFO."});
    EXPECT_EQ(sent.size(), std::string(GetParam()) == "1" ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(ChatIshow, ChatSendInfoTest, ::testing::Values("1", "0", "2"));

TEST_F(ChatInfoTest, TheChannelListFollowsTheSlots) {
    ASSERT_TRUE(StartChat());
    TypeLine("/joinc a");    // slot 1
    TypeLine("/joinc b");    // slot 2
    TypeLine("/joinp Bob");  // slot 3
    TypeLine("/leavec a");
    TypeLine("/joinc c");  // slot 1 again
    Settle();
    Request("Me");
    auto replies = OfType(Settle(), PacketType::InfoReply);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_STREQ(replies[0].record.ChannelList, "#Main#c#bBob#");

    // Twenty partners of the longest nickname: 20 names of 51 and the "#" still fit.
    TypeLine("/leavec Main");
    TypeLine("/leavec b");
    TypeLine("/leavec c");
    TypeLine("/leavep Bob");
    std::string expected;
    for (int i = 0; i < 20; ++i) {
        const std::string nick = std::string(49, 'a' + i) + std::to_string(10 + i);
        TypeLine("/joinp " + nick);
        expected += nick;
    }
    expected += "#";
    Settle();
    Request("Me");
    replies = OfType(Settle(), PacketType::InfoReply);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(std::string(replies[0].record.ChannelList), expected);
    EXPECT_EQ(expected.size(), 1021u);
}

TEST_F(ChatInfoTest, AnAskedForReplyOpensTheSheetAndReceivingGoesOn) {
    ASSERT_TRUE(StartChat());
    const auto reply = [this](const char* to, const char* host = "annhost") {
        Peer(PacketType::InfoReply, {{"To", to},
                                     {"From", "Ann"},
                                     {"HostName", host},
                                     {"UserName", "PlainListener"},
                                     {"UsedMemory", "0 %"},
                                     {"TotalMemory", "65536 Kb"},
                                     {"ChannelList", "#Main#tea#Bob#"},
                                     {"StatusText", "out for lunch"}});
    };
    reply("Bob");
    reply("me");
    EXPECT_TRUE(Settle().empty());
    EXPECT_TRUE(Dialogs(Id::InfoSheetDialog).empty()) << "a reply for someone else opens nothing";
    reply("Me");
    Settle();
    EXPECT_TRUE(Dialogs(Id::InfoSheetDialog).empty()) << "nor does one the user did not ask for";
    TypeLine("/info Bob");
    Settle();
    reply("Me");
    Settle();
    EXPECT_TRUE(Dialogs(Id::InfoSheetDialog).empty()) << "nor one from someone else than asked";

    TypeLine("/info Ann");
    Settle();
    reply("Me");
    Settle();
    const auto sheets = Dialogs(Id::InfoSheetDialog);
    ASSERT_EQ(sheets.size(), 1u);
    const HWND sheet = sheets[0];
    WinSnapshot frame;
    ASSERT_TRUE(WinQuerySnapshot(sheet, frame));
    EXPECT_EQ(frame.text, "Information about 'Ann'");
    EXPECT_FALSE(frame.modal) << "the user goes on typing in the main window";
    EXPECT_EQ(frame.owner, MainWindow);
    EXPECT_NE(WinQueryActiveWindow(HWND_DESKTOP), sheet) << "it takes no keystrokes";
    const std::pair<ULONG, std::string> shown[] = {
        {Id::InfoUserName, "User Name: PlainListener"}, {Id::InfoHostName, "Host Name: annhost"},
        {Id::InfoTotalRam, "Total RAM: 65536 Kb"},      {Id::InfoUsedRam, "Used RAM: 0 %"},
        {Id::InfoAddress, "IP address: 127.0.0.1"},  // where it came from
        {Id::InfoChannels, "#Main, #tea, #Bob"},        {Id::InfoAutoAnswer, "out for lunch"},
    };
    for (const auto& [id, text] : shown) EXPECT_EQ(DialogText(sheet, id), text) << id;
    // A later reply from Ann refreshes her sheet instead of opening another.
    reply("Me", "annhost2");
    Settle();
    EXPECT_EQ(Dialogs(Id::InfoSheetDialog), std::vector<HWND>{sheet});
    EXPECT_EQ(DialogText(sheet, Id::InfoHostName), "Host Name: annhost2");
    for (const ULONG id : {Id::InfoChannels, Id::InfoAutoAnswer}) {
        WinSnapshot field;
        ASSERT_TRUE(WinQuerySnapshot(WinWindowFromID(sheet, id), field));
        EXPECT_TRUE(field.readonly) << id;
        EXPECT_FALSE(field.changed) << id;
    }

    // While the sheet is open, requests are answered at once: Settle() itself depends on
    // it, and so does the read receipt.
    Peer(PacketType::WhoRequest, {{"From", "Cid"}});
    Peer(PacketType::PersonalMessage, {{"From", "Cid"}, {"To", "Me"}, {"Text", "hi"}});
    std::vector<std::string> sent;
    for (const auto& p : Settle()) sent.push_back(Bytes(p));
    EXPECT_EQ(sent, (std::vector<std::string>{"1Cid\0Me\0"
                                              "00"s,
                                              "70Cid\0Me\0"
                                              "0\0"s}));
    // The user goes on typing meanwhile.
    TypeLine("still here");
    EXPECT_EQ(OfType(Settle(), PacketType::ChannelText).size(), 1u);
    ASSERT_TRUE(driver_.Target(sheet));
    ASSERT_TRUE(driver_.Click(Id::InfoOkButton));
    driver_.Target(NULLHANDLE);
    EXPECT_TRUE(Dialogs(Id::InfoSheetDialog).empty());
    TypeLine("/who");
    EXPECT_EQ(OfType(Settle(), PacketType::WhoRequest).size(), 1u) << "the main window is back";
    reply("Me");
    Settle();
    EXPECT_TRUE(Dialogs(Id::InfoSheetDialog).empty()) << "the request has been answered";
}

TEST_F(ChatInfoTest, ManyUnaskedRepliesOpenNothingAndTheProgramGoesOn) {
    ASSERT_TRUE(StartChat());
    // In rounds, so that the socket's queue holds each round.
    for (int i = 0; i < 20000; ++i) {
        Peer(PacketType::InfoReply, {{"To", "Me"}, {"From", "Ann" + std::to_string(i % 50)}});
        if (i % 1000 == 999) Settle();
    }
    EXPECT_TRUE(Dialogs(Id::InfoSheetDialog).empty());
    EXPECT_TRUE(NewLines().empty()) << "dropped without a line";
    TypeLine("still here");
    EXPECT_TRUE(AwaitTranscript("<Me>: still here"));
}

}  // namespace
