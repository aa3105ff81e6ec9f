// The typed line: the ten commands in table order with their argument positions,
// conversation text, "/me", and "/port" moving the program to another port at once.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "chat/state.h"
#include "protocol/codec.h"
#include "protocol/transport.h"
#include "tests/program/chat_fixture.h"
#include "tests/protocol/netns.h"
#include "ui/windows.h"

namespace {

using namespace std::string_literals;
using chattest::Bytes;
using chattest::ChatTest;

struct CommandCase {
    std::string line;
    std::vector<std::string> sent;
    // The Transcript lines that follow: the user's own packets coming back, and what the
    // command says of itself (a usage, or that there was nothing to leave).
    std::vector<std::string> lines;
};

// The WhoReply the user sends themself when their own WhoRequest or ChannelJoin returns.
const std::string kSelfReply =
    "1Me\0Me\0"
    "00"s;

// What each line does is the chat's (tests/chat/commands_test.cpp, conversations_test.cpp);
// here each kind of packet a typed line sends goes through the socket with its bytes, comes
// back, and writes its line in the transcript, and what a command says of itself is shown.
TEST_F(ChatTest, CommandsAndTextSendWhatTheLineSays) {
    const CommandCase cases[] = {
        // The user's own request comes back and is answered like anyone's.
        {"/who", {"0Me\0"s, kSelfReply}, {}},
        {"/info Ann", {"FAnn\0Me\0"s}, {}},
        {"/joinc tea",
         {"4Me\0#tea\0"
          "00"s,
          kSelfReply},
         {"Me join channel: #tea."}},
        {"/leavec tea",
         {"5Me\0#tea\0"
          "0"s},
         {"Me leave's channel: #tea."}},
        {"/leavec tea", {}, {"You are not in channel tea."}},
        {"/joinp Ann",
         {"J0Me\0Ann\0"
          "0"s},
         {}},
        {"/leavep Ann",
         {"J1Me\0Ann\0"
          "0"s},
         {}},
        {"/joinc", {}, {"Usage: /joinc CHANNEL"}},
        {"/tnew new topic", {"Bnew topic (Me)\0"s}, {}},
        {"/me waves", {"A#Main\0Me\0waves\0"s}, {"*<Me>: waves"}},
        {"/ME waves", {}, {"Unknown command /ME. Type /help for the commands."}},
        {"/help joinc", {}, {"/joinc CHANNEL - joins the channel #CHANNEL"}},
        {"hello", {"2#Main\0Me\0hello\0"s}, {"<Me>: hello"}},
    };
    ASSERT_TRUE(StartChat());
    for (const CommandCase& c : cases) {
        SCOPED_TRACE("line \"" + c.line + "\"");
        TypeLine(c.line);
        EXPECT_EQ(ControlText(Id::InputLine), "") << "the field is emptied first";
        std::vector<std::string> sent;
        for (const auto& p : Settle()) sent.push_back(Bytes(p));
        Settle();  // what came back has been handled
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(NewLines(), c.lines);
    }
}

TEST_F(ChatTest, TextAndActionsNeedASelectedConversation) {
    ASSERT_TRUE(StartChat());
    TypeLine("/leavec #Main");
    Settle();
    ASSERT_EQ(ControlText(Id::ChannelSelector), "");
    Peer(PacketType::PrivateOpen, {{"From", "Ann"}, {"To", "Me"}, {"Gender", "0"}});
    Settle();  // opened by a peer: open, but not selected
    ASSERT_EQ(Conversations(), std::vector<std::string>{"Ann"});
    ASSERT_EQ(ControlText(Id::ChannelSelector), "");
    NewLines();
    TypeLine("hello");
    TypeLine("/me waves");
    EXPECT_TRUE(Settle().empty());
    const std::string not_sent =
        "Not sent: no conversation is selected. Choose one in the selector, or join a channel "
        "with /joinc.";
    EXPECT_EQ(NewLines(), (std::vector<std::string>{not_sent, not_sent}));
}

// A peer on another port: its socket and what it sends and hears there.
class OtherPort {
  public:
    explicit OtherPort(int port) : port_(port), fd_(testnet::PeerSocket(port)) {}
    ~OtherPort() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    void Send(const PacketRecord& record) {
        unsigned char buffer[2048];
        const int length = BuildPacket(record, buffer, sizeof buffer);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port_));
        to.sin_addr.s_addr = inet_addr("127.255.255.255");
        sendto(fd_, buffer, static_cast<std::size_t>(length), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to);
    }
    // The next packet of `type` heard on the port whose From is `from`.
    bool Await(int32_t type, const char* from, PacketRecord& out) {
        std::vector<unsigned char> bytes;
        for (int i = 0; i < 100 && testnet::ReceiveWithin(fd_, 2000, bytes); ++i) {
            if (ParsePacket(bytes.data(), static_cast<int>(bytes.size()), out) != 0) continue;
            if (out.type == type && std::string(out.From) == from) return true;
        }
        return false;
    }

  private:
    int port_;
    int fd_;
};

TEST_F(ChatTest, ALineOfTheFieldsWholeLengthIsTakenWhole) {
    ASSERT_TRUE(StartChat());
    const std::string full(1024, 'Z');
    TypeLine(full);
    TypeLine("/joinc tea");
    const auto sent = Settle();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(Bytes(sent[0]), "2#Main\0Me\0"s + full + '\0');
    EXPECT_EQ(Bytes(sent[1]),
              "4Me\0#tea\0"
              "00"s)
        << "nothing of the long line stays behind";
}

TEST_F(ChatTest, AnEmptyNicknameIsRefused) {
    ASSERT_TRUE(StartChat());
    ASSERT_TRUE(driver_.Target(MainWindow));
    ASSERT_TRUE(driver_.Focus(Id::NicknameField));
    ASSERT_TRUE(driver_.Key(VK_END));
    ASSERT_TRUE(driver_.Key(VK_BACKSPACE));
    ASSERT_TRUE(driver_.Key(VK_BACKSPACE));
    ASSERT_EQ(ControlText(Id::NicknameField), "");
    ASSERT_TRUE(driver_.Key(VK_NEWLINE));
    driver_.Target(NULLHANDLE);
    EXPECT_TRUE(chattest::OfType(Settle(), PacketType::NickChange).empty());
    EXPECT_EQ(ControlText(Id::NicknameField), "Me") << "the field shows the nickname again";
    EXPECT_EQ(Stored("NICKNAME"), "Me");
    EXPECT_STREQ(OwnNick, "Me");
}

struct FieldNickCase {
    std::string typed;
    std::string field;  // what the field shows afterwards, and the nickname
    std::vector<std::string> lines;
};

// The field is checked as "/nick" is, and both show the nickname taken in the field and in
// the title.
TEST_F(ChatTest, TheNicknameFieldAndNickAreCheckedAndShowTheNicknameTaken) {
    ASSERT_TRUE(StartChat());
    const FieldNickCase cases[] = {
        {"/me dances",
         "Me",
         {"A nickname cannot start with \"/\", which starts a command; yours stays Me."}},
        {"   ", "Me", {"A nickname cannot be empty; yours stays Me."}},
        {"  Zoe ", "Zoe", {"Me renames Zoe"}},
    };
    for (const FieldNickCase& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(driver_.Target(MainWindow));
        ASSERT_TRUE(driver_.Focus(Id::NicknameField));
        ASSERT_TRUE(driver_.Key(VK_END));
        while (!ControlText(Id::NicknameField).empty()) ASSERT_TRUE(driver_.Key(VK_BACKSPACE));
        ASSERT_TRUE(driver_.Type(Id::NicknameField, c.typed));
        ASSERT_TRUE(driver_.Key(VK_NEWLINE));
        driver_.Target(NULLHANDLE);
        Settle();
        Settle();  // the rename has come back
        EXPECT_EQ(NewLines(), c.lines);
        EXPECT_EQ(ControlText(Id::NicknameField), c.field);
        EXPECT_STREQ(OwnNick, c.field.c_str());
    }
    EXPECT_EQ(DialogText(MainWindow, 0), "Zoe - Tessarine/2 v1.6");
    TypeLine("/nick  Neo");
    EXPECT_EQ(chattest::OfType(Settle(), PacketType::NickChange).size(), 1u);
    EXPECT_EQ(ControlText(Id::NicknameField), "Neo");
    EXPECT_EQ(DialogText(MainWindow, 0), "Neo - Tessarine/2 v1.6");
    EXPECT_EQ(Stored("NICKNAME"), "Neo");
}

TEST_F(ChatTest, PortMovesSendingAndListeningAtOnce) {
    ASSERT_TRUE(StartChat());
    const int port = testprog::kPort + 1;
    OtherPort other(port);
    ASSERT_TRUE(other.ok());
    TypeLine("/port " + std::to_string(port));
    EXPECT_EQ(Stored("PORT"), std::to_string(port));
    EXPECT_EQ(ChatPort.load(), port);
    // The old port hears the user leave, the new one the user join, so both list right.
    PacketRecord heard{};
    testprog::Packet left;
    ASSERT_TRUE(Await(PacketType::ChannelLeave, left));
    EXPECT_EQ(Bytes(left), std::string("5Me\0#Main\0"
                                       "0",
                                       11));
    ASSERT_TRUE(other.Await(PacketType::ChannelJoin, "Me", heard));
    EXPECT_STREQ(heard.Channel, "#Main");
    EXPECT_TRUE(AwaitTranscript("Me enters the chat."));

    // The user hears themself on the new port.
    TypeLine("hello");
    ASSERT_TRUE(other.Await(PacketType::ChannelText, "Me", heard));
    EXPECT_STREQ(heard.Text, "hello");
    EXPECT_TRUE(AwaitTranscript("<Me>: hello"));

    // A peer there is heard and answered there; one on the old port is not heard at all.
    Inject(testprog::Record(PacketType::ChannelText,
                            {{"Channel", "#Main"}, {"From", "Ann"}, {"Text", "lost"}}));
    other.Send(testprog::Record(PacketType::WhoRequest, {{"From", "Bob"}}));
    // The answer to the user's own join there may come first, late on a loaded machine.
    do ASSERT_TRUE(other.Await(PacketType::WhoReply, "Me", heard));
    while (std::string(heard.To) == "Me");
    EXPECT_STREQ(heard.To, "Bob");
    other.Send(testprog::Record(PacketType::ChannelText,
                                {{"Channel", "#Main"}, {"From", "Bob"}, {"Text", "found"}}));
    ASSERT_TRUE(AwaitTranscript("<Bob>: found"));
    const auto lines = NewLines();
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Me enters the chat.", "<Me>: hello", "<Bob>: found"}));
}

TEST_F(ChatTest, PortThatCannotBeUsedChangesNothing) {
    // A port held by a socket without address reuse cannot be bound again.
    const int held = testprog::kPort + 2;
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(held));
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

    // Numbers that are no port are refused before any socket is tried: the chat's rule
    // (tests/chat/commands_test.cpp). This one is tried, and fails at the socket.
    const std::string cases[] = {"/port " + std::to_string(held)};
    ASSERT_TRUE(StartChat());
    const std::string stored = Stored("PORT");
    int round = 0;
    for (const std::string& line : cases) {
        SCOPED_TRACE(line);
        TypeLine(line);
        EXPECT_EQ(Stored("PORT"), stored) << "nothing is stored";
        EXPECT_EQ(ChatPort.load(), testprog::kPort) << "sending stays where listening is";
        // Still listening, and still heard, on the old port.
        const std::string text = "still here " + std::to_string(++round);
        Peer(PacketType::ChannelText, {{"Channel", "#Main"}, {"From", "Ann"}, {"Text", text}});
        ASSERT_TRUE(AwaitTranscript("<Ann>: " + text));
        EXPECT_EQ(NewLines(), (std::vector<std::string>{"Can't open SOCKET.", "<Ann>: " + text}));
        TypeLine("heard " + std::to_string(round));
        ASSERT_TRUE(AwaitTranscript("<Me>: heard " + std::to_string(round)));
        Settle();
        NewLines();
    }
    close(holder);
    // And back: the port in use can be taken again.
    TypeLine("/port " + std::to_string(testprog::kPort));
    EXPECT_TRUE(Settle().empty());
    EXPECT_TRUE(NewLines().empty()) << "no complaint";
}

}  // namespace

namespace chattest {
namespace {

// The InputLine remembers what was sent (Up, Down) and completes nicknames of the user list
// (Tab), cycling on repeated Tabs.
TEST_F(ChatTest, TheInputLineRecallsLinesAndCompletesNicknames) {
    ASSERT_TRUE(StartChat());
    Peer(PacketType::WhoReply, {{"From", "Maria"}, {"To", "Me"}, {"Mode", "0"}, {"Active", "0"}});
    Settle();
    TypeLine("first");
    TypeLine("second");
    Settle();
    ASSERT_TRUE(driver_.Target(MainWindow));
    const auto key = [this](USHORT vk) { ASSERT_TRUE(driver_.Key(vk)); };
    key(VK_UP);
    EXPECT_EQ(ControlText(Id::InputLine), "second");
    key(VK_UP);
    EXPECT_EQ(ControlText(Id::InputLine), "first");
    key(VK_DOWN);
    key(VK_DOWN);
    EXPECT_EQ(ControlText(Id::InputLine), "") << "back to what was being typed";

    ASSERT_TRUE(driver_.Type(Id::InputLine, "m"));
    key(VK_TAB);
    EXPECT_EQ(ControlText(Id::InputLine), "Maria, ");
    key(VK_TAB);
    EXPECT_EQ(ControlText(Id::InputLine), "Me, ") << "the next nickname of the list";
    ASSERT_TRUE(driver_.Type(Id::InputLine, "hi"));
    ASSERT_TRUE(driver_.Key(VK_NEWLINE));
    driver_.Target(NULLHANDLE);
    const auto sent = OfType(Settle(), PacketType::ChannelText);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_STREQ(sent[0].record.Text, "Me, hi");
}

}  // namespace
}  // namespace chattest
