// Personal messages: the read receipt, the arrival line and the window of a message to the
// user; the modes that keep messages away; the bound on open windows; the user's own
// message cut to one packet; and the receipt lines.

#include <string>
#include <vector>

#include "chat/messages.h"
#include "chat/own.h"
#include "tests/chat/fixture.h"

namespace {

using chatlib::ChatLibTest;

const std::string kArrival = "Message from Ann (IP192.0.2.10) received.";
const std::string kReceiptToAnn = "ReadReceipt Mode=0 To=Ann From=Me Gender=0 StatusText=";

class ChatLibMessageTest : public ChatLibTest {
  protected:
    void Message(const std::string& from, const std::string& text,
                 int32_t type = PacketType::PersonalMessage, const std::string& to = "Me") {
        Receive(type, {{"From", from}, {"To", to}, {"Text", text}});
    }
};

struct AddresseeCase {
    const char* to;
    bool handled;
};

TEST_F(ChatLibMessageTest, AMessageToTheUserIsAcknowledgedAndShown) {
    const AddresseeCase cases[] = {
        {"me", false},
        {"Me ", false},
        {"", false},
        {"Me", true},
    };
    for (const AddresseeCase& c : cases) {
        SCOPED_TRACE(std::string("to \"") + c.to + "\"");
        Message("Ann", "hello", PacketType::PersonalMessage, c.to);
        if (!c.handled) {
            EXPECT_TRUE(TakeSent().empty());
            EXPECT_TRUE(TakeLines().empty());
            EXPECT_TRUE(view_.messages.empty());
            EXPECT_TRUE(view_.attention.empty());
            continue;
        }
        EXPECT_EQ(TakeSent(), std::vector<std::string>{kReceiptToAnn});
        EXPECT_EQ(TakeLines(), (std::vector<std::string>{kArrival, "| hello"}))
            << "the text stays in the transcript";
        ASSERT_EQ(view_.messages.size(), 1u);
        EXPECT_STREQ(view_.messages[0].from, "Ann");
        EXPECT_STREQ(view_.messages[0].text, "hello");
        EXPECT_EQ(view_.attention, std::vector<std::string>{kArrival});
    }
}

struct ModeCase {
    char mode;
    bool message;  // a PersonalMessage reaches the user
    bool notice;   // a PersonalNotice does
};

TEST_F(ChatLibMessageTest, TheModeDecidesWhichMessagesReachTheUser) {
    const ModeCase cases[] = {
        {'1', true, true},
        {'2', true, false},
        {'3', false, false},
        {'0', true, true},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode);
        ChooseMode(c.mode);
        TakeSent();
        for (const int32_t type : {PacketType::PersonalMessage, PacketType::PersonalNotice}) {
            const bool handled = type == PacketType::PersonalMessage ? c.message : c.notice;
            const std::size_t shown = view_.messages.size();
            Message("Ann", "note", type);
            const auto receipts = TakeSentRecords();
            ASSERT_EQ(receipts.size(), handled ? 1u : 0u) << type;
            if (handled) {
                EXPECT_EQ(receipts[0].Mode, c.mode) << "the receipt names the mode";
            }
            EXPECT_EQ(view_.messages.size(), shown + (handled ? 1 : 0)) << type;
        }
    }
}

TEST_F(ChatLibMessageTest, PastSixteenWindowsAMessageWaitsInTheTranscript) {
    for (int i = 0; i < kMaxMessageWindows; ++i) Message("Ann", "window " + std::to_string(i));
    ASSERT_EQ(view_.messages.size(), 16u);
    TakeSent();
    TakeLines();
    view_.attention.clear();

    const std::string waits =
        "Message from Bob (IP192.0.2.10) received; too many message windows are open, so it "
        "waits here:";
    Message("Bob", "first\r\nsecond\nthird");
    Message("Bob", "");
    EXPECT_EQ(view_.messages.size(), 16u) << "no window is asked for";
    EXPECT_EQ(TakeSent().size(), 2u) << "every message is still acknowledged";
    EXPECT_EQ(TakeLines(),
              (std::vector<std::string>{waits, "| first", "| second", "| third", waits, "| "}));
    EXPECT_EQ(view_.attention, (std::vector<std::string>{waits, waits}));

    // A window closed gives its place to the next message, and only to one.
    MessageWindowClosed();
    Message("Ann", "hello");
    Message("Cid", "hello");
    EXPECT_EQ(view_.messages.size(), 17u);
    EXPECT_STREQ(view_.messages.back().from, "Ann");
    const auto lines = TakeLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], kArrival);
    EXPECT_EQ(lines[2].rfind("Message from Cid (IP192.0.2.10) received; too many", 0), 0u);
}

TEST_F(ChatLibMessageTest, AWindowThatCannotOpenTakesNoPlace) {
    view_.messages_open = false;
    for (int i = 0; i < 20; ++i) Message("Ann", "lost " + std::to_string(i));
    EXPECT_EQ(view_.messages.size(), 20u) << "each was asked for";
    view_.messages_open = true;
    for (int i = 0; i < kMaxMessageWindows; ++i) Message("Ann", "shown " + std::to_string(i));
    EXPECT_EQ(view_.messages.size(), 36u);
    TakeLines();
    Message("Ann", "one too many");
    EXPECT_EQ(view_.messages.size(), 36u);
    EXPECT_EQ(TakeLines().size(), 2u) << "the waiting line and the text";
}

struct CutCase {
    std::size_t length;
    std::size_t sent;
    bool said;
};

// Type, From and To share the datagram's 2048 bytes with the text: "Me" to "Ann" leaves
// 2048 - 1 - 3 - 4 - 1 = 2039 characters.
TEST_F(ChatLibMessageTest, AMessageTooLongForOnePacketIsCutAndSent) {
    const CutCase cases[] = {{2039, 2039, false}, {2040, 2039, true}, {4000, 2039, true}};
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.length);
        std::string text(c.length, 'q');
        text[0] = 'A';
        SendMessageTo("Ann", text.c_str());
        const auto sent = TakeSentRecords();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].type, PacketType::PersonalMessage);
        EXPECT_STREQ(sent[0].To, "Ann");
        EXPECT_EQ(std::string(sent[0].Text), text.substr(0, c.sent)) << "its start, whole";
        std::vector<std::string> said;
        if (c.said)
            said.push_back(
                "Your message to Ann was cut to its first 2039 characters to fit one "
                "packet.");
        said.push_back("Message to Ann sent: A" + std::string(59, 'q') + "...");
        EXPECT_EQ(TakeLines(), said);
    }
}

struct ReceiptCase {
    char mode;
    const char* to;
    std::vector<std::string> lines;
};

TEST_F(ChatLibMessageTest, AReceiptForTheUserWritesItsLine) {
    const ReceiptCase cases[] = {
        {'1', "Me", {"Bob readed you message in DND mode (busy)"}},
        {'3', "Me", {"Bob readed you message in Offline mode (busy)"}},
        {'7', "Me", {"Bob readed you message in ?? mode (busy)"}},
        {'1', "me", {}},
        {'1', "Ann", {}},
    };
    for (const ReceiptCase& c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode + " to " + c.to);
        Receive(PacketType::ReadReceipt, {{"Mode", std::string(1, c.mode)},
                                          {"To", c.to},
                                          {"From", "Bob"},
                                          {"Gender", "1"},
                                          {"StatusText", "busy"}});
        EXPECT_EQ(TakeLines(), c.lines);
        EXPECT_TRUE(TakeSent().empty());
    }
}

}  // namespace
