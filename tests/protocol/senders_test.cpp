// Every sender's datagram, byte for byte, as it arrives back on the chat socket.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/senders.h"
#include "protocol/transport.h"
#include "tests/protocol/netns.h"

namespace {

using namespace std::string_literals;
using testnet::Hex;
using testnet::ReceiveWithin;

// Checks the wire format the senders produce and that two threads can send at the same time. The
// fixture opens the chat socket and points broadcasts at loopback, so whatever a test sends comes
// back on the same port. One test walks a table of calls, reading each datagram before the next
// send; the other counts what a second socket received once both threads are done.
constexpr int kPort = 47300;

// Embedded zero bytes are kept, so "0x\0"s becomes 307800 and a mismatch prints legibly.
std::string HexOf(const std::string& s) {
    return Hex({s.begin(), s.end()});
}

class Senders : public ::testing::Test {
  protected:
    void SetUp() override {
        TESSARINE_REQUIRE_PRIVATE_NETWORK();
        // Sends go to ChatPort, so it must equal the port opened below or nothing would come back.
        ChatPort.store(kPort);
        ASSERT_EQ(OpenChatSocket(kPort), 1);
        ASSERT_TRUE(SetBroadcastAddress("127.255.255.255"));
    }
    void TearDown() override {
        CloseChatSocket();
        // The broadcast address outlives the fixture, so the default is put back for later tests.
        SetBroadcastAddress("255.255.255.255");
    }
};

TEST_F(Senders, EachSendsItsPacket) {
    const std::string n60(60, 'n'), n51(51, 'n'), h40(40, 'h'), h31(31, 'h');
    struct Case {
        const char* name;
        std::function<void()> send;
        // The s suffix keeps the zero bytes inside a literal. Literals are split where a digit
        // follows a zero byte: "\020" would be one octal escape, not a zero byte and the text 20.
        std::string bytes;
    } cases[] = {
        {"WhoRequest", [] { SendWhoRequest("anna"); }, "0anna\0"s},
        {"WhoReply", [] { SendWhoReply("bob", "anna", '2', '0'); },
         "1anna\0bob\0"
         "20"s},
        {"ChannelText", [] { SendChannelText("#Main", "anna", "hi"); }, "2#Main\0anna\0hi\0"s},
        {"NickChange", [] { SendNickChange("anna", "anya", '1'); },
         "3anna\0anya\0"
         "1"s},
        {"Activity", [] { SendActivity("anna", '1'); },
         "Manna\0"
         "1"s},
        {"StatusChange", [] { SendStatusChange("anna", '1', '1', "busy"); },
         "Danna\0"
         "11busy\0"s},
        {"ChannelJoin", [] { SendChannelJoin("#Main", "anna", '0', '1'); },
         "4anna\0#Main\0"
         "01"s},
        {"ChannelLeave", [] { SendChannelLeave("#Main", "anna", '1'); },
         "5anna\0#Main\0"
         "1"s},
        {"TopicChange", [] { SendTopicChange("news"); }, "Bnews\0"s},
        {"PersonalMessage", [] { SendPersonalMessage("anna", "bob", "hello"); },
         "6anna\0bob\0hello\0"s},
        // Mode comes first, and is the mode the caller passes (Away here).
        {"ReadReceipt", [] { SendReadReceipt("bob", "anna", '0', "out", '2'); },
         "72anna\0bob\0"
         "0out\0"s},
        {"ChannelAction", [] { SendChannelAction("#Main", "anna", "waves"); },
         "A#Main\0anna\0waves\0"s},
        {"InfoRequest", [] { SendInfoRequest("anna", "bob"); }, "Fbob\0anna\0"s},
        // Total before used in the arguments, used before total on the wire.
        {"InfoReply",
         [] { SendInfoReply("bob", "anna", "host", "bobby", "512 MB", "100 MB", "#Main", "here"); },
         "Ganna\0bob\0host\0bobby\0"
         "100 MB\0"
         "512 MB\0#Main\0here\0"s},
        {"PrivateOpen", [] { SendPrivateOpen("anna", "bob", '1'); },
         "J0anna\0bob\0"
         "1"s},
        {"PrivateClose", [] { SendPrivateClose("anna", "bob", '0'); },
         "J1anna\0bob\0"
         "0"s},
        {"PrivateText", [] { SendPrivateText("anna", "bob", "psst"); }, "J2anna\0bob\0psst\0"s},
        {"PrivateAction", [] { SendPrivateAction("anna", "bob", "nods"); }, "J3anna\0bob\0nods\0"s},
        // Slots of the InfoReply above do not leak into a smaller packet.
        {"WhoRequest after InfoReply", [] { SendWhoRequest("x"); }, "0x\0"s},
        {"a 60-character nickname goes as its first 51", [&] { SendWhoRequest(n60.c_str()); },
         "0" + n51 + "\0"s},
        {"a 40-character host name goes as its first 31",
         [&] { SendInfoReply("b", "a", h40.c_str(), "u", "t", "s", "", ""); },
         "Ga\0b\0"s + h31 + "\0u\0s\0t\0\0\0"s},
        {"Cyrillic goes as code page 1251",
         [] { SendChannelText("#Main", "anna", "\x8F\xE0\xA8"); }, "2#Main\0anna\0\xCF\xF0\xE8\0"s},
    };
    for (const Case& c : cases) {
        c.send();
        std::vector<unsigned char> d;
        // Stops at the first silence, since a late datagram would otherwise be taken for the next
        // case's.
        ASSERT_TRUE(ReceiveWithin(ChatSocketDescriptor(), 2000, d)) << c.name << ": nothing sent";
        EXPECT_EQ(Hex(d), HexOf(c.bytes)) << c.name;
    }
}

TEST_F(Senders, TwoThreadsAtOnceGiveCompleteUnmixedPackets) {
    constexpr int kEach = 300;
    // Different letters and lengths make a mixed or cut packet match neither expected one: whole
    // packets are 1512 and 1412 bytes.
    const std::string text_a(1500, 'a'), textB(1400, 'b');
    const std::string packet_a = "2#one\0anna\0"s + text_a + "\0"s;
    const std::string packet_b = "J2bob\0carl\0"s + textB + "\0"s;
    // Opened before the threads start, because a datagram is not kept for sockets bound later.
    // Nothing reads it until both finish, so its queue has to hold all 600 packets.
    const int receiver = testnet::PeerSocket(kPort);
    ASSERT_GE(receiver, 0);

    std::atomic<bool> go{false};
    // Holds both threads until go is set, so that one loop cannot finish before the other thread
    // has started.
    auto spin = [&] {
        while (!go.load()) std::this_thread::yield();
    };
    std::thread one([&] {
        spin();
        for (int i = 0; i < kEach; ++i) SendChannelText("#one", "anna", text_a.c_str());
    });
    std::thread two([&] {
        spin();
        for (int i = 0; i < kEach; ++i) SendPrivateText("bob", "carl", textB.c_str());
    });
    go.store(true);
    one.join();
    two.join();

    int a = 0, b = 0, other = 0;
    std::vector<unsigned char> d;
    // Ends after 500 ms of silence rather than at a fixed count, so surplus packets are counted
    // too.
    while (ReceiveWithin(receiver, 500, d)) {
        const std::string s(d.begin(), d.end());
        s == packet_a ? ++a : s == packet_b ? ++b : ++other;
    }
    close(receiver);
    // A lost packet lowers a or b and leaves other at 0; a mixed one raises other.
    EXPECT_EQ(other, 0);
    EXPECT_EQ(a, kEach);
    EXPECT_EQ(b, kEach);
}

}  // namespace
