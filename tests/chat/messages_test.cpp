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

// The event for a "hello" from Ann whose window was asked for and opened; a message that gets no
// window leaves the same text with " (waits)" at its end.
const std::string kArrival = "message Ann 192.0.2.10: hello";
// The receipt turns the message's addresses round: To is the sender and From the user. Mode=0 fits
// a test that has chosen no mode, so this constant can't be used after ChooseMode with another
// one.
const std::string kReceiptToAnn = "ReadReceipt Mode=0 To=Ann From=Me Gender=0 StatusText=";

class ChatLibMessageTest : public ChatLibTest {
  protected:
    // Feeds one packet in as if it came from a peer. The defaults make it a PersonalMessage to the
    // user, so a test names only what it varies.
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
    // The one handled case stands last because view_.messages is never emptied between cases: the
    // refused ones before it can expect no window at all, and it can expect exactly one. The
    // comparison is exact, so another case, a trailing blank or a longer name is someone else.
    const AddresseeCase cases[] = {
        {"me", false}, {"ME", false}, {"Me ", false}, {"Mex", false}, {"", false}, {"Me", true},
    };
    for (const AddresseeCase& c : cases) {
        SCOPED_TRACE(std::string("to \"") + c.to + "\"");
        Message("Ann", "hello", PacketType::PersonalMessage, c.to);
        if (!c.handled) {
            // Each of the three effects is checked by itself, since a message for another user
            // must leave no receipt, no line and no window.
            EXPECT_TRUE(TakeSent().empty());
            EXPECT_TRUE(TakeEvents().empty());
            EXPECT_TRUE(view_.messages.empty());
            continue;
        }
        EXPECT_EQ(TakeSent(), std::vector<std::string>{kReceiptToAnn});
        EXPECT_EQ(TakeEvents(), std::vector<std::string>{kArrival});
        // An ASSERT, because the next lines read element 0, which an empty vector does not have.
        ASSERT_EQ(view_.messages.size(), 1u);
        EXPECT_STREQ(view_.messages[0].from, "Ann");
        EXPECT_STREQ(view_.messages[0].text, "hello");
    }
}

struct ModeCase {
    char mode;
    bool message;  // a PersonalMessage reaches the user
    bool notice;   // a PersonalNotice does
};

TEST_F(ChatLibMessageTest, TheModeDecidesWhichMessagesReachTheUser) {
    // Mode '0' comes after '3', which keeps both types away, so the last row also shows that
    // messages get through again. The rows open 2 + 1 + 0 + 2 = 5 windows, well under the bound of
    // sixteen, which therefore plays no part here.
    const ModeCase cases[] = {
        {'1', true, true},
        {'2', true, false},
        {'3', false, false},
        {'0', true, true},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode);
        ChooseMode(c.mode);
        // Choosing a mode sends a StatusChange; it is dropped here so that the count below holds
        // receipts alone.
        TakeSent();
        for (const int32_t type : {PacketType::PersonalMessage, PacketType::PersonalNotice}) {
            const bool handled = type == PacketType::PersonalMessage ? c.message : c.notice;
            // Windows add up over the whole test, so each packet is judged by the growth from this
            // count.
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
    // The loop runs to the constant while the check after it names 16, so a change of the bound
    // has to be made here as well.
    for (int i = 0; i < kMaxMessageWindows; ++i) Message("Ann", "window " + std::to_string(i));
    ASSERT_EQ(view_.messages.size(), 16u);
    TakeSent();
    TakeEvents();

    // Line breaks reach the transcript as they came, and an empty text still gets its line and its
    // receipt.
    Message("Bob", "first\r\nsecond\nthird");
    Message("Bob", "");
    EXPECT_EQ(view_.messages.size(), 16u) << "no window is asked for";
    EXPECT_EQ(TakeSent().size(), 2u) << "every message is still acknowledged";
    EXPECT_EQ(TakeEvents(),
              (std::vector<std::string>{"message Bob 192.0.2.10: first\r\nsecond\nthird (waits)",
                                        "message Bob 192.0.2.10:  (waits)"}));

    // A window closed gives its place to the next message, and only to one.
    MessageWindowClosed();
    // Ann takes the place just given back and Cid finds all sixteen taken again. view_.messages
    // counts the windows asked for, not those open, hence 17 although one was closed.
    Message("Ann", "hello");
    Message("Cid", "hello");
    EXPECT_EQ(view_.messages.size(), 17u);
    EXPECT_STREQ(view_.messages.back().from, "Ann");
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{kArrival,
                                                      "message Cid 192.0.2.10: hello "
                                                      "(waits)"}));
}

TEST_F(ChatLibMessageTest, AWindowThatCannotOpenTakesNoPlace) {
    view_.messages_open = false;
    // Twenty failures are more than the sixteen places, so if a failed opening kept its place, the
    // messages sent after this would have to wait.
    for (int i = 0; i < 20; ++i) Message("Ann", "lost " + std::to_string(i));
    EXPECT_EQ(view_.messages.size(), 20u) << "each was asked for";
    view_.messages_open = true;
    for (int i = 0; i < kMaxMessageWindows; ++i) Message("Ann", "shown " + std::to_string(i));
    // 20 failed requests and 16 good ones make 36; the next message finds the places full and adds
    // none.
    EXPECT_EQ(view_.messages.size(), 36u);
    TakeEvents();
    Message("Ann", "one too many");
    EXPECT_EQ(view_.messages.size(), 36u);
    EXPECT_EQ(TakeEvents(),
              std::vector<std::string>{"message Ann 192.0.2.10: one too many (waits)"});
}

struct CutCase {
    std::size_t length;
    std::size_t sent;
    bool said;
};

// Type, From and To share the datagram's 2048 bytes with the text: "Me" to "Ann" leaves
// 2048 - 1 - 3 - 4 - 1 = 2039 characters.
TEST_F(ChatLibMessageTest, AMessageTooLongForOnePacketIsCutAndSent) {
    // The first length just fits, the second is one character over, and the third is far over;
    // both long ones end at the same 2039.
    const CutCase cases[] = {{2039, 2039, false}, {2040, 2039, true}, {4000, 2039, true}};
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.length);
        std::string text(c.length, 'q');
        // With a first character unlike the rest, a text that lost its start instead of its end
        // would not compare equal.
        text[0] = 'A';
        SendMessageTo("Ann", text.c_str());
        const auto sent = TakeSentRecords();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].type, PacketType::PersonalMessage);
        EXPECT_STREQ(sent[0].To, "Ann");
        EXPECT_EQ(std::string(sent[0].Text), text.substr(0, c.sent)) << "its start, whole";
        std::vector<std::string> said;
        // The cut is told before the sending, and the message_sent line repeats the text as it
        // went out, not as it was typed.
        if (c.said) said.push_back("notice message_cut Ann 2039");
        said.push_back("notice message_sent Ann " + text.substr(0, c.sent));
        EXPECT_EQ(TakeEvents(), said);
    }
}

struct ReceiptCase {
    char mode;
    const char* to;
    std::vector<std::string> lines;
};

TEST_F(ChatLibMessageTest, AReceiptForTheUserWritesItsLine) {
    // The mode is written as received, even a '7', which is none of the user's own modes. As with
    // messages, "me" is not "Me", so that receipt leaves no line.
    const ReceiptCase cases[] = {
        {'1', "Me", {"receipt Bob 1 (busy)"}},
        {'3', "Me", {"receipt Bob 3 (busy)"}},
        {'7', "Me", {"receipt Bob 7 (busy)"}},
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
        EXPECT_EQ(TakeEvents(), c.lines);
        // A receipt is not answered; two chats answering each other's receipts would never stop.
        EXPECT_TRUE(TakeSent().empty());
    }
}

}  // namespace
