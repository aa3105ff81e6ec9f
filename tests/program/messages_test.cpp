// Personal messages: the read receipt, the arrival line and dialog 130 for a message to the
// user; the receipt line; dialogs 107 (writing) and 130 (Quote) with the title rule; and the
// Auto-Answer dialog 128 with the stored texts.

#include <string>
#include <vector>

#include "app/settings.h"
#include "chat/state.h"
#include "tests/program/chat_fixture.h"
#include "ui/windows.h"
#include "ui/winsys/driver.h"

namespace {

using namespace std::string_literals;
using chattest::Bytes;
using chattest::ChatTest;
using chattest::OfType;

// Plays a correspondent's side of personal messages and the user's side of the dialogs they open,
// then compares the bytes sent, the transcript lines and the dialogs' contents. A message goes in
// through Message, Settle lets the program handle it and returns what it sent, and only then are
// the dialogs looked up. Press and TypeAtEnd aim the shared driver at one dialog and then release
// it, so that later typing goes to the main window again. Settle and NewLines hand over their
// results once, so a test drains them before the step it measures.
class ChatMessageTest : public ChatTest {
  protected:
    void Message(const std::string& from, const std::string& to, const std::string& text) {
        Peer(PacketType::PersonalMessage, {{"From", from}, {"To", to}, {"Text", text}});
    }
    // Presses a button of a dialog.
    void Press(HWND dialog, ULONG button) {
        ASSERT_TRUE(driver_.Target(dialog));
        // The result is kept so that the target is released before the assertion, which would
        // leave the function at once on failure. The assertion ends only this helper; the calling
        // test runs on, marked as failed.
        const ActionResult pressed = driver_.Click(button);
        driver_.Target(NULLHANDLE);
        ASSERT_TRUE(pressed) << pressed.error;
    }
    // Types into a control of a dialog, at the end of its text.
    void TypeAtEnd(HWND dialog, ULONG id, const std::string& text) {
        ASSERT_TRUE(driver_.Target(dialog));
        ASSERT_TRUE(driver_.Focus(id));
        // The End key puts the cursor behind the text already in the field, so that typing adds to
        // it.
        ASSERT_TRUE(driver_.Key(VK_END));
        const ActionResult typed = driver_.Type(id, text);
        driver_.Target(NULLHANDLE);
        ASSERT_TRUE(typed) << typed.error;
    }
    // The PersonalMessages sent since the last Settle, as bytes.
    std::vector<std::string> MessagesSent() {
        std::vector<std::string> out;
        // Calls Settle itself, so other packets sent in the meantime, such as read receipts, are
        // consumed and lost to the caller. A test that needs them has to call Settle directly.
        for (const auto& p : OfType(Settle(), PacketType::PersonalMessage)) out.push_back(Bytes(p));
        return out;
    }
    // The one dialog 130 that opened since `before` of them were open.
    HWND NewestReceived(std::size_t before) {
        const auto open = Dialogs(Id::ReceivedMessageDialog);
        // EXPECT is used because ASSERT can't be used in a function that returns a value. Callers
        // test for NULLHANDLE instead. The last entry is taken as the newest, which relies on
        // Dialogs listing them in the order they opened.
        EXPECT_EQ(open.size(), before + 1);
        return open.empty() ? NULLHANDLE : open.back();
    }
};

// Which messages are answered is the chat's rule (tests/chat/messages_test.cpp); this one
// needs the wire's bytes and the dialog the window opens.
TEST_F(ChatMessageTest, AMessageToTheUserIsAnsweredNotedAndShown) {
    // Both values differ from what an unset program sends, "0" and an empty text, so the receipt's
    // "1busy" proves that they were read from the settings.
    settings_["GENDER"] = "1";
    settings_["DNDMSG"] = "busy";
    ASSERT_TRUE(StartChat());
    MainMenu(Id::ModeDnd);
    // Drains whatever the mode change sent and wrote, so that the exact comparisons below see the
    // message alone.
    Settle();
    NewLines();
    Message("Ann", "Me", "hello");
    std::vector<std::string> receipts;
    for (const auto& p : OfType(Settle(), PacketType::ReadReceipt)) receipts.push_back(Bytes(p));
    // The receipt: Mode first, then To, From, Gender and the auto-answer text.
    EXPECT_EQ(receipts, std::vector<std::string>{"71Ann\0Me\0"
                                                 "1busy\0"s});
    EXPECT_EQ(NewLines(),
              (std::vector<std::string>{"Message from Ann (IP127.0.0.1) received.", "| hello"}));
    const auto dialogs = Dialogs(Id::ReceivedMessageDialog);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(DialogText(dialogs[0], 0), "Message from 'Ann'");
    WinSnapshot field;
    ASSERT_TRUE(WinQuerySnapshot(WinWindowFromID(dialogs[0], Id::ReceivedMessageText), field));
    EXPECT_EQ(field.text, "hello\n ") << "the text, a line end and a blank";
    // "hello" is 5 characters, the line end counts as one and the blank as one, which makes 7.
    // Anchor and cursor are equal, so nothing is selected and the first key typed can't replace
    // the text.
    EXPECT_EQ(field.sel_anchor, 7);
    EXPECT_EQ(field.sel_cursor, 7) << "the cursor waits at the end";
}

TEST_F(ChatMessageTest, AMessageToOneself) {
    ASSERT_TRUE(StartChat());
    // With nobody else in the list, row 0 is the user, so the double click below addresses the
    // message to "Me".
    ASSERT_EQ(Users(), std::vector<std::string>{"Me [Available]"});
    ASSERT_TRUE(driver_.DoubleClick(Id::UserList, 0));
    const auto writing = Dialogs(Id::PostMessageDialog);
    ASSERT_EQ(writing.size(), 1u);
    EXPECT_EQ(DialogText(writing[0], 0), "Message for 'Me'");
    TypeAtEnd(writing[0], Id::PostMessageText, "hi");
    Press(writing[0], DID_OK);
    const auto sent = Settle();
    // The first Settle returns the message and the receipt it earned; the second gives the program
    // time to handle that receipt, whose line is the last one expected in the transcript.
    Settle();  // the receipt has come back
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Bytes(sent[0]), "6Me\0Me\0hi\0"s);
    // Read as type 7, mode 0, To "Me", From "Me", gender 0 and an empty auto-answer text. That
    // empty text is what stands between the brackets of the transcript's last line.
    EXPECT_EQ(Bytes(sent[1]),
              "70Me\0Me\0"
              "0\0"s);
    EXPECT_EQ(NewLines(), (std::vector<std::string>{
                              "Message to Me sent: hi", "Message from Me (IP127.0.0.1) received.",
                              "| hi", "Me readed you message in Available mode ()"}));
    EXPECT_TRUE(Dialogs(Id::PostMessageDialog).empty());
    const auto shown = Dialogs(Id::ReceivedMessageDialog);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(DialogText(shown[0], Id::ReceivedMessageText), "hi\n ");
}

struct PostCase {
    const char* name;
    std::string typed;  // into field 116 ('\n' is Enter)
    ULONG button;
    // A list, so that no packet at all (cancelled) differs from one packet with an empty text
    // (nothing typed).
    std::vector<std::string> sent;
};

TEST_F(ChatMessageTest, PostMessageDialogSendsTheFieldWithCrLf) {
    const PostCase cases[] = {
        {"one line", "see you", DID_OK, {"6Me\0Ann\0see you\0"s}},
        {"two lines", "line1\nline2", DID_OK, {"6Me\0Ann\0line1\r\nline2\0"s}},
        {"nothing typed", "", DID_OK, {"6Me\0Ann\0\0"s}},
        {"cancelled", "never", DID_CANCEL, {}},
    };
    ASSERT_TRUE(StartChat());
    // Puts Ann into the list, where she stands before "Me"; row 0 in the double clicks below is
    // therefore Ann.
    Peer(PacketType::WhoReply, {{"From", "Ann"}, {"To", "Me"}, {"Mode", "0"}, {"Active", "0"}});
    Settle();
    ASSERT_EQ(Users(), (std::vector<std::string>{"Ann [Available]", "Me [Available]"}));
    for (const PostCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(driver_.Target(MainWindow));
        ASSERT_TRUE(driver_.DoubleClick(Id::UserList, 0));
        driver_.Target(NULLHANDLE);
        const auto writing = Dialogs(Id::PostMessageDialog);
        ASSERT_EQ(writing.size(), 1u);
        WinSnapshot frame;
        ASSERT_TRUE(WinQuerySnapshot(writing[0], frame));
        EXPECT_EQ(frame.text, "Message for 'Ann'");
        EXPECT_TRUE(frame.modal);
        // The "nothing typed" case must leave the field untouched, so not even the End key is
        // sent.
        if (!c.typed.empty()) TypeAtEnd(writing[0], Id::PostMessageText, c.typed);
        Press(writing[0], c.button);
        EXPECT_EQ(MessagesSent(), c.sent);
        EXPECT_TRUE(Dialogs(Id::PostMessageDialog).empty());
    }
}

// The correspondent is read back from the title: after the first apostrophe from the 11th
// character on, up to the title's last character, whatever the nickname holds.
TEST_F(ChatMessageTest, TitlesGiveBackNicknamesWithApostrophes) {
    // An apostrophe inside, one alone, a pair with another at the very end beside the closing
    // quote, and a nickname of 25 + 26 = 51 characters. In "Message for 'O'Neil'" the first
    // apostrophe from the 11th character on is the 13th character; what lies between it and the
    // last character is O'Neil.
    const std::string nicks[] = {"O'Neil", "'", "a''b'",
                                 std::string(25, '\'') + std::string(26, 'x')};
    ASSERT_TRUE(StartChat());
    for (const std::string& nick : nicks) {
        SCOPED_TRACE(nick);
        // Dialog 130 and Quote.
        const std::size_t before = Dialogs(Id::ReceivedMessageDialog).size();
        Message(nick, "Me", "q");
        Settle();
        const HWND received = NewestReceived(before);
        ASSERT_NE(received, NULLHANDLE);
        EXPECT_EQ(DialogText(received, 0), "Message from '" + nick + "'");
        Press(received, Id::QuoteButton);
        EXPECT_EQ(MessagesSent(), std::vector<std::string>{"6Me\0"s + nick + "\0q\r\n \0"s});

        // Dialog 107 from the UserList.
        TypeLine("/who");
        Settle();
        Peer(PacketType::WhoReply, {{"From", nick}, {"To", "Me"}, {"Mode", "0"}, {"Active", "0"}});
        Settle();
        const auto users = Users();
        ASSERT_EQ(users.size(), 2u);
        // A nickname can stand before or after "Me", so its row is looked up rather than assumed.
        const LONG index = users[0] == "Me [Available]" ? 1 : 0;
        ASSERT_TRUE(driver_.Target(MainWindow));
        ASSERT_TRUE(driver_.DoubleClick(Id::UserList, index));
        driver_.Target(NULLHANDLE);
        const auto writing = Dialogs(Id::PostMessageDialog);
        ASSERT_EQ(writing.size(), 1u);
        EXPECT_EQ(DialogText(writing[0], 0), "Message for '" + nick + "'");
        TypeAtEnd(writing[0], Id::PostMessageText, "w");
        Press(writing[0], DID_OK);
        EXPECT_EQ(MessagesSent(), std::vector<std::string>{"6Me\0"s + nick + "\0w\0"s});
    }
}

struct QuoteCase {
    const char* name;
    std::string received;
    std::string typed;
    std::string sent;  // the reply's Text
};

// The reply's text is the received text, CR LF, a blank, and then what the user typed: "hi there"
// answered with "ok" gives "hi there\r\n ok". An empty message still yields the three added
// characters.
TEST_F(ChatMessageTest, QuoteSendsTheReceivedTextBack) {
    const QuoteCase cases[] = {
        {"untouched", "hi there", "", "hi there\r\n "},
        {"with an answer", "hi there", "ok", "hi there\r\n ok"},
        {"several lines", "one\r\ntwo", "", "one\r\ntwo\r\n "},
        {"an empty message", "", "", "\r\n "},
    };
    ASSERT_TRUE(StartChat());
    for (const QuoteCase& c : cases) {
        SCOPED_TRACE(c.name);
        Message("Ann", "Me", c.received);
        Settle();
        // Zero is right in each round because Quote closes the dialog, which the end of the loop
        // checks.
        const HWND dialog = NewestReceived(0);
        ASSERT_NE(dialog, NULLHANDLE);
        if (!c.typed.empty()) TypeAtEnd(dialog, Id::ReceivedMessageText, c.typed);
        Press(dialog, Id::QuoteButton);
        EXPECT_EQ(MessagesSent(), std::vector<std::string>{"6Me\0Ann\0"s + c.sent + '\0'});
        EXPECT_TRUE(Dialogs(Id::ReceivedMessageDialog).empty());
    }
}

// Type, From and To share the datagram's 2048 bytes with the text: "Me" to "Ann" leaves
// 2048 - 1 - 3 - 4 - 1 = 2039 characters.
TEST_F(ChatMessageTest, ATextTooLongForOnePacketIsCutAndStillSent) {
    ASSERT_TRUE(StartChat());
    // The incoming message fills its packet exactly as well: 1 for the type, 4 for "Ann" and 3 for
    // "Me" with their NULs, 2039 of text and the final NUL make 2048.
    Message("Ann", "Me", std::string(2039, 'q'));  // the quote adds CR LF and a blank
    Settle();
    const HWND dialog = NewestReceived(0);
    ASSERT_NE(dialog, NULLHANDLE);
    NewLines();
    Press(dialog, Id::QuoteButton);
    // The quote comes to 2039 + 3 = 2042 characters, 3 too many, so precisely the added CR LF and
    // blank fall away and the received text goes back whole.
    EXPECT_EQ(MessagesSent(),
              std::vector<std::string>{"6Me\0Ann\0"s + std::string(2039, 'q') + '\0'});
    // The notice about the cut comes before the usual line, which shows only the first 60
    // characters of a long text.
    EXPECT_EQ(NewLines(),
              (std::vector<std::string>{
                  "Your message to Ann was cut to its first 2039 characters to fit one packet.",
                  "Message to Ann sent: " + std::string(60, 'q') + "..."}));
}

TEST_F(ChatMessageTest, PastSixteenWindowsAMessageWaitsInTheTranscript) {
    ASSERT_TRUE(StartChat());
    for (int i = 0; i < 16; ++i) Message("Ann", "Me", "window " + std::to_string(i));
    Settle();
    ASSERT_EQ(Dialogs(Id::ReceivedMessageDialog).size(), 16u);
    NewLines();

    // Mixes CR LF with a bare line feed; both must start a new "| " line in the transcript. The
    // empty message after it must still give one "| " line of its own.
    Message("Bob", "Me", "first\r\nsecond\nthird");
    Message("Bob", "Me", "");
    const auto receipts = OfType(Settle(), PacketType::ReadReceipt);
    EXPECT_EQ(receipts.size(), 2u) << "every message is still answered";
    EXPECT_EQ(Dialogs(Id::ReceivedMessageDialog).size(), 16u);
    const std::string waits =
        "Message from Bob (IP127.0.0.1) received; too many message windows are open, so it "
        "waits here:";
    EXPECT_EQ(NewLines(),
              (std::vector<std::string>{waits, "| first", "| second", "| third", waits, "| "}));

    // A window closed gives its place to the next message.
    Press(Dialogs(Id::ReceivedMessageDialog)[0], DID_OK);
    Settle();
    Message("Cid", "Me", "hello");
    Settle();
    EXPECT_EQ(Dialogs(Id::ReceivedMessageDialog).size(), 16u);
    // The ordinary arrival line, without the "waits here" wording, shows that the message got a
    // window: 16 - 1 + 1 = 16.
    EXPECT_EQ(NewLines(),
              (std::vector<std::string>{"Message from Cid (IP127.0.0.1) received.", "| hello"}));
}

// Nothing the user types goes astray: after a message is written, the next line goes to the
// conversation; a message window that comes while the user types takes no keystroke, and
// when the user turns to it, keys go into its text and none of them closes it.
TEST_F(ChatMessageTest, TypingNeverGoesIntoAMessageWindowByChance) {
    ASSERT_TRUE(StartChat());
    ASSERT_TRUE(driver_.DoubleClick(Id::UserList, 0));
    const auto writing = Dialogs(Id::PostMessageDialog);
    ASSERT_EQ(writing.size(), 1u);
    Press(writing[0], DID_CANCEL);
    // Closing the dialog must put the focus back on the input line rather than leave it on the
    // user list, where the double click was made.
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), WinWindowFromID(MainWindow, Id::InputLine));
    TypeLine("hello");
    EXPECT_EQ(OfType(Settle(), PacketType::ChannelText).size(), 1u);
    EXPECT_TRUE(Dialogs(Id::PostMessageDialog).empty()) << "no second message dialog";

    Message("Ann", "Me", "hi");
    Settle();
    const auto shown = Dialogs(Id::ReceivedMessageDialog);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), MainWindow) << "the typing goes on there";
    ASSERT_TRUE(driver_.Activate(shown[0]));
    const HWND text = WinWindowFromID(shown[0], Id::ReceivedMessageText);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), text);
    // Space and Enter would press a button that had the focus. Here they must land in the text
    // field, so the dialog stays open and the focus stays put.
    for (const USHORT key : {VK_SPACE, VK_NEWLINE}) ASSERT_TRUE(driver_.Key(key));
    EXPECT_EQ(Dialogs(Id::ReceivedMessageDialog), shown) << "still open";
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), text);
}

TEST_F(ChatMessageTest, OkayAndCancelSendNothingMore) {
    ASSERT_TRUE(StartChat());
    for (const ULONG button : {DID_OK, DID_CANCEL}) {
        Message("Ann", "Me", "hello");
        // This Settle also takes the receipt away, so the empty result after the button is pressed
        // speaks for the button alone.
        ASSERT_EQ(OfType(Settle(), PacketType::ReadReceipt).size(), 1u);
        const HWND dialog = NewestReceived(0);
        ASSERT_NE(dialog, NULLHANDLE);
        Press(dialog, button);
        EXPECT_TRUE(Settle().empty()) << button;
        EXPECT_TRUE(Dialogs(Id::ReceivedMessageDialog).empty()) << button;
    }
}

TEST_F(ChatMessageTest, EachDialogShowsItsOwnMessage) {
    ASSERT_TRUE(StartChat());
    // A burst: the later messages are handled while the first dialogs are still to open
    // (how many depends on the timing; the posted requests wait behind the handling).
    const char* senders[] = {"Ann", "Bob", "Cid", "Dee"};
    for (const char* from : senders) Message(from, "Me", std::string("from ") + from);
    Settle();
    // The loop matches open[i] with senders[i], so the windows must open in the order the messages
    // came, however the burst is interleaved.
    const auto open = Dialogs(Id::ReceivedMessageDialog);
    ASSERT_EQ(open.size(), 4u);
    for (std::size_t i = 0; i < open.size(); ++i) {
        EXPECT_EQ(DialogText(open[i], 0), std::string("Message from '") + senders[i] + "'");
        EXPECT_EQ(DialogText(open[i], Id::ReceivedMessageText),
                  std::string("from ") + senders[i] + "\n ");
    }
    // The longest text a PersonalMessage carries is shown whole.
    const std::string longest(2048 - 7, 'z');
    Message("A", "Me", longest);
    Settle();
    // The four dialogs of the burst are still open, so this one must be the fifth.
    const HWND dialog = NewestReceived(4);
    ASSERT_NE(dialog, NULLHANDLE);
    EXPECT_EQ(DialogText(dialog, Id::ReceivedMessageText), longest + "\n ");
}

struct AutoAnswerCase {
    ULONG menu;
    const char* key;
};

TEST_F(ChatMessageTest, AutoAnswerDialogStoresTheTextOfItsMode) {
    const AutoAnswerCase cases[] = {
        {Id::AutoAnswerDnd, "DNDMSG"},
        {Id::AutoAnswerAway, "AWAYMSG"},
        {Id::AutoAnswerOffline, "OFFLMSG"},
    };
    // Each text names its own key, so a menu item that opened or stored another mode's text would
    // be noticed.
    settings_["DNDMSG"] = "stored DNDMSG";
    settings_["AWAYMSG"] = "stored AWAYMSG";
    settings_["OFFLMSG"] = "stored OFFLMSG";
    ASSERT_TRUE(StartChat());
    // Expects exactly one dialog, so each step below has to close its own, with OK or Cancel,
    // before the next call.
    const auto open = [this](ULONG menu) {
        MainMenu(menu);
        const auto dialogs = Dialogs(Id::AutoAnswerDialog);
        EXPECT_EQ(dialogs.size(), 1u);
        return dialogs.empty() ? NULLHANDLE : dialogs[0];
    };
    for (const AutoAnswerCase& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string stored = std::string("stored ") + c.key;
        HWND dialog = open(c.menu);
        ASSERT_NE(dialog, NULLHANDLE);
        WinSnapshot field;
        ASSERT_TRUE(WinQuerySnapshot(WinWindowFromID(dialog, Id::AutoAnswerText), field));
        EXPECT_EQ(field.text, stored);
        EXPECT_EQ(field.text_limit, 1024);
        TypeAtEnd(dialog, Id::AutoAnswerText, " and more");
        Press(dialog, DID_CANCEL);
        // Read from the store itself, since the dialog closes either way and wouldn't show the
        // difference.
        EXPECT_EQ(Stored(c.key), stored) << "Cancel stores nothing";

        dialog = open(c.menu);
        ASSERT_NE(dialog, NULLHANDLE);
        TypeAtEnd(dialog, Id::AutoAnswerText, " and more");
        Press(dialog, DID_OK);
        EXPECT_EQ(Stored(c.key), stored + " and more");

        // Emptied, the text is stored as an empty value, which reads back as missing.
        dialog = open(c.menu);
        ASSERT_NE(dialog, NULLHANDLE);
        ASSERT_TRUE(driver_.Focus(Id::AutoAnswerText));
        ASSERT_TRUE(driver_.Key(VK_END));
        // The field holds the stored text plus " and more", which is 9 characters: for "stored
        // DNDMSG" that is 13 + 9 = 22 backspaces from the end.
        for (std::size_t i = 0; i < stored.size() + 9; ++i) ASSERT_TRUE(driver_.Key(VK_BACKSPACE));
        EXPECT_EQ(DialogText(dialog, Id::AutoAnswerText), "");
        Press(dialog, DID_OK);
        EXPECT_EQ(ReadProfileValue(c.key), std::nullopt);
        // Opened once more to show that the emptied text stays empty and the earlier one doesn't
        // return.
        dialog = open(c.menu);
        ASSERT_NE(dialog, NULLHANDLE);
        EXPECT_EQ(DialogText(dialog, Id::AutoAnswerText), "");
        Press(dialog, DID_CANCEL);
    }
    // Settle isn't called inside the loop, so this one check covers all three modes and each OK
    // and Cancel.
    EXPECT_TRUE(Settle().empty()) << "editing a text sends nothing";
}

// A mode's text is taken when the mode is chosen, not when a receipt is written. An edit made
// while Away is on is stored at once but leaves the receipts at "gone" until Away is chosen again.
TEST_F(ChatMessageTest, AnEditedTextWaitsForTheNextChoiceOfItsMode) {
    settings_["AWAYMSG"] = "gone";
    ASSERT_TRUE(StartChat());
    MainMenu(Id::ModeAway);
    Settle();
    MainMenu(Id::AutoAnswerAway);
    const auto dialogs = Dialogs(Id::AutoAnswerDialog);
    ASSERT_EQ(dialogs.size(), 1u);
    TypeAtEnd(dialogs[0], Id::AutoAnswerText, " fishing");
    Press(dialogs[0], DID_OK);
    ASSERT_EQ(Stored("AWAYMSG"), "gone fishing");

    Message("Ann", "Me", "there?");
    auto receipts = OfType(Settle(), PacketType::ReadReceipt);
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_STREQ(receipts[0].record.StatusText, "gone") << "the mode's text in use is kept";
    // Choosing the mode that is already on must still load its text anew.
    MainMenu(Id::ModeAway);
    Message("Ann", "Me", "there?");
    // Choosing the mode may send packets of its own into this Settle; the filter leaves only the
    // receipt to be counted.
    receipts = OfType(Settle(), PacketType::ReadReceipt);
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_STREQ(receipts[0].record.StatusText, "gone fishing");
}

}  // namespace
