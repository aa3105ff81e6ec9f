// Information sheets: a peer's request and the reply it earns, and which replies open or
// refresh a sheet: only one the user asked for, so no peer can open windows at will.

#include <string>
#include <vector>

#include "chat/info.h"
#include "chat/own.h"
#include "tests/chat/fixture.h"

namespace {

using chatlib::ChatLibTest;

// Drives the chat with typed commands and injected packets and checks what becomes of information
// requests and replies. A typed "/info" makes one reply from that nickname welcome; the reply that
// uses it up reaches the view as a new sheet. NoteInfoSheet then tells the chat whether the sheet
// is on screen, which decides if later replies refresh it or are dropped. The last test turns the
// roles round: a peer asks, and the user's settings and conversations shape the answer.
class ChatLibInfoTest : public ChatLibTest {
  protected:
    // The host name is a parameter so that a test sending several replies can tell which of them
    // reached the view.
    void Reply(const std::string& from, const std::string& to = "Me",
               const std::string& host = "annhost") {
        Receive(PacketType::InfoReply, {{"To", to},
                                        {"From", from},
                                        {"HostName", host},
                                        {"UserName", "PlainListener"},
                                        {"UsedMemory", "0 %"},
                                        {"TotalMemory", "65536 Kb"},
                                        {"ChannelList", "#Main#tea#"},
                                        {"StatusText", "out for lunch"}});
    }
    // Neither opened nor refreshed a sheet, and wrote no line.
    void ExpectNothingShown() {
        // The view's two lists grow for the whole test, so this holds only until the first sheet
        // opens. TakeEvents also empties the events, which lets a later check start afresh.
        EXPECT_TRUE(view_.sheets.empty());
        EXPECT_TRUE(view_.refreshed.empty());
        EXPECT_TRUE(TakeEvents().empty());
    }
};

TEST_F(ChatLibInfoTest, OnlyAReplyTheUserAskedForOpensASheet) {
    Reply("Ann");
    ExpectNothingShown();

    Type("/info Ann");
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"InfoRequest To=Ann From=Me"});
    // Three near misses while Ann's reply is awaited: another sender, another recipient, and the
    // user's own name in the wrong case. None may use up the request, or the proper reply below
    // would open nothing.
    Reply("Bob");
    Reply("Ann", "Bob");
    Reply("Ann", "me");
    ExpectNothingShown();

    Reply("Ann");
    ASSERT_EQ(view_.sheets.size(), 1u);
    const InfoSheet& sheet = view_.sheets[0];
    EXPECT_STREQ(sheet.from, "Ann");
    EXPECT_STREQ(sheet.host_name, "annhost");
    EXPECT_STREQ(sheet.user_name, "PlainListener");
    EXPECT_STREQ(sheet.used_memory, "0 %");
    EXPECT_STREQ(sheet.total_memory, "65536 Kb");
    EXPECT_STREQ(sheet.channel_list, "#Main#tea#");
    EXPECT_STREQ(sheet.status_text, "out for lunch");
    EXPECT_STREQ(sheet.sender_address, chatlib::kPeerAddress);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"info Ann"});
    EXPECT_TRUE(TakeSent().empty()) << "a reply is not answered";
}

TEST_F(ChatLibInfoTest, ALaterReplyRefreshesTheOpenSheetAndClosingFreesIt) {
    Type("/info Ann");
    Reply("Ann");
    ASSERT_EQ(view_.sheets.size(), 1u);
    // The view has the sheet, but NoteInfoSheet has not yet reported it open. A reply in this gap
    // is dropped: it neither opens a second sheet nor counts as a refresh.
    Reply("Ann", "Me", "before it opened");
    EXPECT_EQ(view_.sheets.size(), 1u) << "one sheet is about to open already";
    EXPECT_TRUE(view_.refreshed.empty());

    NoteInfoSheet("Ann", true);
    Reply("Ann", "Me", "annhost2");
    EXPECT_EQ(view_.sheets.size(), 1u);
    ASSERT_EQ(view_.refreshed.size(), 1u);
    EXPECT_STREQ(view_.refreshed[0].host_name, "annhost2");
    // Covers everything since the test began, so the reply dropped in the gap must have left no
    // event either.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"info Ann", "info refresh Ann"}));

    NoteInfoSheet("Ann", false);
    Reply("Ann");
    EXPECT_EQ(view_.sheets.size(), 1u) << "closed: the reply was answered";
    EXPECT_EQ(view_.refreshed.size(), 1u);

    Type("/info Ann");
    Reply("Ann", "Me", "annhost3");
    ASSERT_EQ(view_.sheets.size(), 2u) << "asked again";
    EXPECT_STREQ(view_.sheets[1].host_name, "annhost3");
}

TEST_F(ChatLibInfoTest, ManyUnaskedRepliesOpenNothing) {
    // The names run from Ann0 to Ann49, each heard 400 times, so Ann7 below has already sent many
    // unasked replies when the user asks for it.
    for (int i = 0; i < 20000; ++i) Reply("Ann" + std::to_string(i % 50));
    ExpectNothingShown();
    // The one asked for still opens.
    Type("/info Ann7");
    Reply("Ann7");
    ASSERT_EQ(view_.sheets.size(), 1u);
    EXPECT_STREQ(view_.sheets[0].from, "Ann7");
}

struct RequestCase {
    const char* to;
    bool send_info;
    bool noted;     // the line is written
    bool answered;  // an InfoReply is sent
};

TEST_F(ChatLibInfoTest, ARequestToTheUserIsNotedAndAnsweredWhenAllowed) {
    const RequestCase cases[] = {
        {"Me", true, true, true},    {"Me", false, true, false},  {"me", true, false, false},
        {"Me ", true, false, false}, {"Bob", true, false, false},
    };
    StoreAutoAnswerText('1', "busy now");
    ChooseMode('1');
    // A second conversation gives the reply's channel list something to order. The packets this
    // setup sent are then thrown away, so that the first case counts only its own.
    Type("/joinp Bob");
    TakeSent();
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(std::string("to ") + c.to + (c.send_info ? ", answering" : ", silent"));
        SetOption(Option::SendInfo, c.send_info);
        Receive(PacketType::InfoRequest, {{"To", c.to}, {"From", "Ann"}});
        EXPECT_EQ(TakeEvents(), c.noted ? std::vector<std::string>{"notice info_asked Ann"}
                                        : std::vector<std::string>{});
        const auto sent = TakeSentRecords();
        ASSERT_EQ(sent.size(), c.answered ? 1u : 0u);
        if (!c.answered) continue;
        const PacketRecord& reply = sent[0];
        EXPECT_EQ(reply.type, PacketType::InfoReply);
        EXPECT_STREQ(reply.To, "Ann");
        EXPECT_STREQ(reply.From, "Me");
        EXPECT_STREQ(reply.UserName, "PlainListener");
        EXPECT_STREQ(reply.UsedMemory, "0 %");
        // A channel brings its own leading "#", a private conversation is written bare, and one
        // "#" ends the list: "#Main", then "Bob", then "#".
        EXPECT_STREQ(reply.ChannelList, "#MainBob#") << "the conversations in slot order";
        EXPECT_STREQ(reply.StatusText, "busy now") << "the auto-answer text of the mode";
    }
}

}  // namespace
