// The words of every event: each kind the chat reports becomes the line a person reads, in
// the short and the long form where a line has both.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chat/info.h"
#include "chat/roster.h"
#include "ui/event_text.h"

namespace {

using Lines = std::vector<std::string>;

std::string Line(const ChatEvent& e) {
    char line[kLineBuffer];
    return EventLineText(e, line) ? line : "<none>";
}

struct LineCase {
    ChatEvent event;
    std::string line;
};

// Whole lines are compared, so a change of wording, spacing or punctuation in any of them fails
// here and has to be made in both places.
TEST(EventText, EachEventWithALineHasItsWords) {
    using event::Finding;
    using event::NoticeKind;
    // Some fields choose the words. Modes '0' to '3' read Available, DND, Away and Offline; an
    // unknown mode reads as nine question marks in a mode change but two in a receipt. "#Main"
    // stands for the chat itself, so joining it "enters the chat". A notice's number depends on
    // its kind: for NicknameRefused it picks the reason (1 empty, 2 a leading slash, 3 control
    // characters), while elsewhere it is a count of slots, seconds or characters. NoSuchCommand
    // adds the slash to its name, and UnknownCommand expects it there already.
    const LineCase cases[] = {
        {event::Join{"Ann", "#Main"}, "Ann enters the chat."},
        {event::Join{"Ann", "#tea"}, "Ann join channel: #tea."},
        {event::Leave{"Ann", "#Main"}, "Ann exit chat."},
        {event::Leave{"Ann", "#tea"}, "Ann leave's channel: #tea."},
        {event::Rename{"Bob", "Rob"}, "Bob renames Rob"},
        {event::ModeChange{"Bob", '1', "busy"}, "Bob changes mode to DND (busy)"},
        {event::ModeChange{"Bob", '0', " "}, "Bob changes mode to Available ( )"},
        {event::ModeChange{"Bob", '9', ""}, "Bob changes mode to ????????? ()"},
        {event::Receipt{"Bob", '1', "busy"}, "Bob readed you message in DND mode (busy)"},
        {event::Receipt{"Bob", '0', ""}, "Bob readed you message in Available mode ()"},
        {event::Receipt{"Bob", '2', "out"}, "Bob readed you message in Away mode (out)"},
        {event::Receipt{"Bob", '3', "busy"}, "Bob readed you message in Offline mode (busy)"},
        {event::Receipt{"Bob", '7', "busy"}, "Bob readed you message in ?? mode (busy)"},
        {event::Message{"Ann", "192.0.2.10", "hello", false},
         "Message from Ann (IP192.0.2.10) received."},
        {event::Message{"Bob", "192.0.2.10", "hello", true},
         "Message from Bob (IP192.0.2.10) received; too many message windows are open, so it "
         "waits here:"},
        {event::Watch{.finding = Finding::NotBack,
                      .destinations = "255.255.255.255",
                      .port = 8167,
                      .seconds = 2},
         "Nobody can hear you: what you send to 255.255.255.255, port 8167, has not come back in "
         "2 seconds. Check that this machine is on a network, that no firewall drops UDP port "
         "8167, and that BCAST in TS2.INI names its broadcast address."},
        {event::Watch{.finding = Finding::SendFails,
                      .destinations = "255.255.255.255",
                      .port = 8167,
                      .reason = "Network is unreachable"},
         "Nobody can hear you: sending to 255.255.255.255, port 8167, fails (Network is "
         "unreachable). Check that this machine is on a network and that BCAST in TS2.INI names "
         "its broadcast address."},
        {event::Watch{.finding = Finding::BackAgain, .port = 8167},
         "What you send comes back now: others on port 8167 can hear you."},
        {event::Watch{.finding = Finding::Alone, .port = 8167},
         "No one else answers on port 8167. Others may use another port (\"/port N\" moves "
         "yours), or nobody else is on this network."},
        {event::Watch{.finding = Finding::Answered, .port = 8167, .nick = "Ann"},
         "Ann answers on port 8167: you are not alone there any more."},
        {event::Notice{.kind = NoticeKind::PrivateOpened, .name = "Ann"}, "Ann open private"},
        {event::Notice{.kind = NoticeKind::PrivateClosed, .name = "Ann"}, "Ann close private"},
        {event::Notice{.kind = NoticeKind::InfoLookedAt, .name = "Ann"},
         "Ann trying to look at your INFO."},
        {event::Notice{.kind = NoticeKind::NotInChannel, .name = "tea"},
         "You are not in channel tea."},
        {event::Notice{.kind = NoticeKind::NoPrivate, .name = "Ann"},
         "No private conversation with Ann is open."},
        {event::Notice{.kind = NoticeKind::TableFull, .name = "#full", .number = 20},
         "Can't open #full: all 20 conversations are in use; leave a channel or close a private "
         "conversation first."},
        {event::Notice{.kind = NoticeKind::NotSent},
         "Not sent: no conversation is selected. Choose one in the selector, or join a channel "
         "with /joinc."},
        {event::Notice{.kind = NoticeKind::NotOpen, .name = "#tea"},
         "Not sent: #tea is not open. Join the channel with /joinc or open the private "
         "conversation with /joinp first."},
        {event::Notice{.kind = NoticeKind::CantOpenSocket}, "Can't open SOCKET."},
        {event::Notice{.kind = NoticeKind::NoChannelHere},
         "No channel to leave here: /part CHANNEL names one, and /leavep NICKNAME closes a "
         "private conversation."},
        {event::Notice{.kind = NoticeKind::NoTopic}, "No topic is set; /topic TEXT sets one."},
        {event::Notice{.kind = NoticeKind::TopicIs, .text = "tea at five (Neo)"},
         "Topic: tea at five (Neo)"},
        {event::Notice{.kind = NoticeKind::HelpHeading}, "Commands (/help COMMAND shows one):"},
        {event::Notice{.kind = NoticeKind::HelpEntry,
                       .name = "/joinc CHANNEL",
                       .text = "joins the channel #CHANNEL"},
         "/joinc CHANNEL - joins the channel #CHANNEL"},
        {event::Notice{.kind = NoticeKind::NoSuchCommand, .name = "x"},
         "No command /x. Type /help for the commands."},
        {event::Notice{.kind = NoticeKind::UnknownCommand, .name = "/joinx"},
         "Unknown command /joinx. Type /help for the commands."},
        {event::Notice{.kind = NoticeKind::Unconfirmed, .name = "Bob", .number = 60},
         "Your message to Bob has not been confirmed: no read receipt came within 60 seconds."},
        {event::Notice{.kind = NoticeKind::NicknameCut, .name = "nnn", .number = 51},
         "Your nickname is cut to its first 51 characters, as many as the network carries: nnn"},
        {event::Notice{.kind = NoticeKind::NicknameRefused, .name = "Me", .number = 1},
         "A nickname cannot be empty; yours stays Me."},
        {event::Notice{.kind = NoticeKind::NicknameRefused, .name = "Neo", .number = 2},
         "A nickname cannot start with \"/\", which starts a command; yours stays Neo."},
        {event::Notice{.kind = NoticeKind::NicknameRefused, .name = "Morpheus", .number = 3},
         "A nickname cannot hold control characters (such as a tab or a line end); yours stays "
         "Morpheus."},
        {event::Notice{.kind = NoticeKind::Usage, .name = "/tnew", .text = "/tnew TEXT"},
         "Usage: /tnew TEXT"},
        {event::Notice{.kind = NoticeKind::MessageCut, .name = "Ann", .number = 2039},
         "Your message to Ann was cut to its first 2039 characters to fit one packet."},
        {event::Notice{.kind = NoticeKind::NicknameInUse, .name = "Me", .text = "192.0.2.7"},
         "Somebody at 192.0.2.7 also uses your nickname Me; choose another so that others can "
         "tell you apart."},
        {event::Notice{.kind = NoticeKind::KeptForOwn, .name = "p20", .number = 4},
         "Can't open p20: the last 4 free conversations are kept for the ones you open; close a "
         "private conversation first."},
        {event::Notice{.kind = NoticeKind::GaveWay, .name = "p01", .text = "p16"},
         "The private conversation with p01 was closed to make room for p16; /joinp p01 opens "
         "it again."},
        {event::Notice{.kind = NoticeKind::AnswersHeldBack, .number = 50},
         "The network asks for more than 50 answers a second; the rest are not sent. If this "
         "goes on, someone on the network is flooding the chat."},
        // Lines of conversations have two forms, and the rest no line at all.
        {event::ChannelLine{"#tea", "Ann", "hi"}, "<none>"},
        {event::Topic{"Tea"}, "<none>"},
        {event::ConversationOpened{"#tea", 0}, "<none>"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Line(c.event), c.line);
    }
}

TEST(EventText, ConversationLinesHaveAShortAndALongForm) {
    // The expected forms also fix the order of the marks: "(not heard) " comes first, then the
    // star of an action, then the names. The long private form shows the nickname of the speaker
    // and not the partner, so a line from Me to Ann starts with "[Me private]".
    const struct {
        ChatEvent event;
        std::string short_form, long_form;
    } cases[] = {
        {event::ChannelLine{"#tea", "Ann", "hi"}, "<Ann>: hi", "[#tea] <Ann>: hi"},
        {event::ChannelLine{"#tea", "Ann", "waves", true}, "*<Ann>: waves", "*[#tea] <Ann>: waves"},
        {event::PrivateLine{"Ann", "Ann", "psst"}, "<Ann>: psst", "[Ann private]: psst"},
        {event::PrivateLine{"Ann", "Me", "psst", true, true}, "*<Me>: psst", "*[Me private]: psst"},
        // The user's own line that has not come back.
        {event::ChannelLine{"#tea", "Me", "hello", false, false, true}, "(not heard) <Me>: hello",
         "(not heard) [#tea] <Me>: hello"},
        {event::ChannelLine{"#tea", "Me", "waves", true, false, true}, "(not heard) *<Me>: waves",
         "(not heard) *[#tea] <Me>: waves"},
        {event::PrivateLine{"Ann", "Me", "hi", false, true, true}, "(not heard) <Me>: hi",
         "(not heard) [Me private]: hi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.long_form);
        char short_line[kLineBuffer], long_line[kLineBuffer];
        // The flags of the two functions have opposite senses: true asks ChannelLineText for the
        // long form but PrivateLineText for the short one. Swapping them by analogy would exchange
        // the two results.
        if (const auto* line = std::get_if<event::ChannelLine>(&c.event)) {
            ChannelLineText(*line, false, short_line);
            ChannelLineText(*line, true, long_line);
        } else {
            const auto& p = std::get<event::PrivateLine>(c.event);
            PrivateLineText(p, true, short_line);
            PrivateLineText(p, false, long_line);
        }
        EXPECT_EQ(std::string(short_line), c.short_form);
        EXPECT_EQ(std::string(long_line), c.long_form);
    }
}

// The channel and private lines, once made with printf, are put together from their parts:
// every form of every kind of line reads as its format made it, and its nickname's place is
// where the text before it ends.
TEST(EventText, ConversationLinesAreThoseTheirFormatsMade) {
    const std::string long_nick(51, 'N');
    const std::string long_channel = "#" + std::string(30, 'c');
    // Longer than a whole line buffer, so every form made with this text has to be cut.
    const std::string long_text(2047, 't');
    // "[#tea] <Ann>: " is 14 bytes: texts that end the long form 1 short of the cut, at it,
    // and 1 and 2 over.
    const std::string t1009(1009, 'x'), t1010(1010, 'x'), t1011(1011, 'x'), t1012(1012, 'x');
    // The entries point into the strings above, which must therefore outlive the table. With 1009
    // characters the long channel form is 14 + 1009 = 1023 bytes and just fits; with 1010 it is
    // 1024 and gets cut. The short form has only 7 bytes before the text, so without marks it
    // stays whole for all four lengths. The long private form, "[Ann private]: ", takes 15 and is
    // cut from 1009 on.
    const struct {
        const char *channel, *nick, *text;
    } parts[] = {
        {"#tea", "Ann", "hi"},
        {"#tea", "Ann", ""},
        {"#Main", "", ""},
        {long_channel.c_str(), long_nick.c_str(), "a long nickname in a long channel"},
        {"#tea", "Ann", long_text.c_str()},
        {"#tea", "Ann", t1009.c_str()},
        {"#tea", "Ann", t1010.c_str()},
        {"#tea", "Ann", t1011.c_str()},
        {"#tea", "Ann", t1012.c_str()},
        {"#tea", long_nick.c_str(), long_text.c_str()},
        {"#tea", "Ann", "100% %s %d %n"},  // no format is read in a text
        {"#tea", "\x8f\xe0\xa8", "\xa2\xa5\xe2 \xad\xa0 866"},
    };
    // `before`: what the format puts before the nickname.
    const auto expect_same = [](const char* made, const NickPlace& place, const std::string& before,
                                const char* format, const auto&... args) {
        char expected[kLineBuffer];
        // The format is the reference here: FormatLine builds the same line from it, cut included,
        // and the composed line must match it byte for byte.
        FormatLine(expected, format, args...);
        EXPECT_EQ(std::string(made), std::string(expected)) << format;
        // The place begins at the byte offset of the nickname's first character. For "*[#tea]
        // <Ann>: hi" the text before it is "*[#tea] <", so the offset is 9.
        EXPECT_EQ(place.begin, before.size()) << format;
    };
    for (const auto& p : parts) {
        // Names the failing entry by its channel, the first 10 bytes of its nickname and the
        // length of its text, because the long texts would flood the report.
        SCOPED_TRACE(std::string(p.channel) + " " + std::string(p.nick).substr(0, 10) + " " +
                     std::to_string(std::strlen(p.text)));
        // Each entry goes through the four combinations of the two marks, and each combination
        // through both forms of both kinds of line, which makes 16 lines an entry.
        for (const bool action : {false, true})
            for (const bool unheard : {false, true}) {
                // Builds the expected start apart from the format, because the offset of the
                // nickname depends on it. With both marks it is "(not heard) *", 13 bytes, to
                // which each form adds its own bracket.
                const std::string mark = unheard ? "(not heard) " : "";
                const std::string star = mark + (action ? "*" : "");
                char made[kLineBuffer];
                const event::ChannelLine channel{p.channel, p.nick, p.text, action, false, unheard};
                NickPlace place = ChannelLineText(channel, false, made);
                expect_same(made, place, star + "<", action ? "%s*<%s>: %s" : "%s<%s>: %s",
                            mark.c_str(), p.nick, p.text);
                // The full length holds even for lines that are cut. The longest start here is 48
                // bytes and the longest nickname 51, so the name ends long before the cut.
                EXPECT_EQ(place.length, std::strlen(p.nick));
                // The colour depends on the nickname alone, so it is checked on one form and not
                // repeated for the others.
                EXPECT_EQ(place.colour, NickColour(p.nick));
                place = ChannelLineText(channel, true, made);
                expect_same(made, place, star + "[" + p.channel + "] <",
                            action ? "%s*[%s] <%s>: %s" : "%s[%s] <%s>: %s", mark.c_str(),
                            p.channel, p.nick, p.text);
                // The channel's name fills the partner's place. Neither private form prints the
                // partner, so it appears in none of the expected texts below.
                const event::PrivateLine line{p.channel, p.nick, p.text, action, false, unheard};
                place = PrivateLineText(line, true, made);
                expect_same(made, place, star + "<", action ? "%s*<%s>: %s" : "%s<%s>: %s",
                            mark.c_str(), p.nick, p.text);
                // In the long private form the nickname follows the opening bracket directly, so
                // the start ends in "[" and not in "<".
                place = PrivateLineText(line, false, made);
                expect_same(made, place, star + "[",
                            action ? "%s*[%s private]: %s" : "%s[%s private]: %s", mark.c_str(),
                            p.nick, p.text);
                EXPECT_EQ(place.length, std::strlen(p.nick));
            }
    }
}

TEST(EventText, ComposedPartsAreCutAsTheFormatCutsThem) {
    // Three bytes short of the 1023 that a line can hold, so the small parts added in the cases
    // decide on which side of the limit the total falls.
    const std::string a(1020, 'a');
    // The total passes the limit in different parts: in the third (a, "bc", "de"), inside the
    // first (a + a), or right after a part that fills the line exactly. The dots need room as
    // well: for a, "bc", "de" the result is the 1020 letters and "...", so the "bc" that would
    // have fitted gives way too.
    const struct {
        std::string first, second, third;
    } cases[] = {
        {"", "", ""},        {"one", "", "three"}, {a, "bc", ""},  // 1022
        {a, "bc", "d"},                                            // 1023: fits
        {a, "bc", "de"},                                           // 1024: cut
        {a + "bcd", "", ""}, {a + "bcd", "", "e"}, {a + a, "x", "y"}, {"", a + "xyz", "!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.size() + c.second.size() + c.third.size());
        char composed[kLineBuffer], formatted[kLineBuffer];
        ComposeLine(composed, {c.first, c.second, c.third});
        // Formats the same three parts with printf rules to get the expected text, so the test
        // holds no cut strings of its own.
        FormatLine(formatted, "%s%s%s", c.first.c_str(), c.second.c_str(), c.third.c_str());
        EXPECT_EQ(std::string(composed), std::string(formatted));
    }
}

// A minus sign counts towards the width, so -5 in width 3 is "-05". The width is a minimum and
// cuts nothing: 12345 in width 2 keeps its five digits. The last value is the lowest of a 32-bit
// integer, whose positive counterpart does not fit in 32 bits, so turning the sign round before
// writing the digits needs care.
TEST(EventText, PaddedNumbersAreWhatPrintfWrites) {
    for (const long value : {0L, 5L, 9L, 10L, 59L, 99L, 100L, 1999L, 12345L, -1L, -5L, -42L, -1000L,
                             2147483647L, -2147483648L})
        for (const int width : {0, 1, 2, 3, 4}) {
            SCOPED_TRACE(std::to_string(value) + " in " + std::to_string(width));
            char written[48], expected[48];
            std::snprintf(expected, sizeof expected, "%0*ld", width, value);
            // The string's extent comes from what WritePadded returns, so the check does not rely
            // on a terminating zero in the buffer.
            EXPECT_EQ(std::string(written, WritePadded(written, value, width)), expected);
        }
}

// A cut before a CR LF pair keeps the pair whole; the "..." then ends the text, with
// nothing of what the buffer held before after it.
TEST(EventText, ACutBeforeALineEndEndsAtItsDots) {
    // The text is 13 bytes and the buffer 10. After the terminator and the three dots 6 bytes
    // remain, which would end between the CR and the LF. The cut moves back before the pair,
    // leaving five letters and the dots.
    const std::string text = std::string(5, 'a') + "\r\n" + "bbbbbb";
    char out[10];
    // The filler makes leftovers visible: if the end of the string stayed where a full buffer has
    // it, a 'Z' would follow the dots.
    std::memset(out, 'Z', sizeof out);
    const std::size_t n = CopyCutWithEllipsis(out, sizeof out, text.data(), text.size());
    EXPECT_EQ(std::string(out), "aaaaa...");
    // The result is the length really written, 8, and not the 9 that the buffer could hold.
    EXPECT_EQ(n, 8u);
    std::memset(out, 'Z', sizeof out);
    // A text that fits is copied whole, without dots, and its own length comes back.
    EXPECT_EQ(CopyCutWithEllipsis(out, sizeof out, "short", 5), 5u);
    EXPECT_EQ(std::string(out), "short");
}

// One cut line with the start it must keep. The name serves only to identify the case when it
// fails.
struct CutCase {
    const char* name;
    std::string shown;  // the line as written
    std::string start;  // what it starts with
};

// A line longer than the line buffer keeps its start, fills the buffer and ends in "...".
TEST(EventText, ALineTooLongIsCutAndSaysSo) {
    const std::string text(2000, 't');
    // As long as a full line by itself, so the words put before the status are certain to push the
    // line over the limit.
    const std::string status(1023, 's');
    char long_line[kLineBuffer], short_line[kLineBuffer];
    ChannelLineText(event::ChannelLine{"#tea", "Ann", text.c_str()}, true, long_line);
    ChannelLineText(event::ChannelLine{"#Main", "Ann", text.c_str()}, false, short_line);
    // The closing parenthesis of the mode change and the receipt comes after the status, so the
    // cut removes it and the lines end in dots.
    const CutCase cases[] = {
        {"a channel line, long form", long_line, "[#tea] <Ann>: ttt"},
        {"a channel line, short form", short_line, "<Ann>: ttt"},
        {"a mode change", Line(event::ModeChange{"Ann", '1', status.c_str()}),
         "Ann changes mode to DND (sss"},
        {"a receipt", Line(event::Receipt{"Bob", '1', status.c_str()}),
         "Bob readed you message in DND mode (sss"},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A cut line uses the whole buffer except the byte for the terminating zero.
        EXPECT_EQ(c.shown.size(), kLineBuffer - 1);
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(c.shown.rfind(c.start, 0), 0u);
        EXPECT_EQ(c.shown.substr(c.shown.size() - 3), "...");
    }
}

// Gathers the lines given to the callback, copying each into a string so that the result does not
// depend on the pointer after the call.
Lines Quoted(const char* text) {
    Lines lines;
    ForEachQuotedLine(text, [&](const char* line) { lines.emplace_back(line); });
    return lines;
}

// CR LF, LF and CR each end a line, and CR LF counts as one end, not two. An end at the very end
// of the text opens no further line, yet an empty text still gives one quoted line, so a message
// without text remains visible.
TEST(EventText, AMessagesTextFollowsLineByLine) {
    EXPECT_EQ(Quoted("hello"), Lines{"| hello"});
    EXPECT_EQ(Quoted("first\r\nsecond\nthird\rfourth"),
              (Lines{"| first", "| second", "| third", "| fourth"}));
    EXPECT_EQ(Quoted("ends\n"), Lines{"| ends"}) << "no empty line after the last end";
    EXPECT_EQ(Quoted(""), Lines{"| "});
}

TEST(EventText, AnInformationSheetAsLines) {
    // Starts with every field zeroed, so each array is a valid empty string before the ones used
    // here are filled.
    InfoSheet sheet{};
    std::snprintf(sheet.from, sizeof sheet.from, "Bob");
    std::snprintf(sheet.user_name, sizeof sheet.user_name, "bob");
    std::snprintf(sheet.host_name, sizeof sheet.host_name, "box");
    std::snprintf(sheet.total_memory, sizeof sheet.total_memory, "100 Kb");
    // The doubled percent sign is for snprintf; the field itself holds "0 %".
    std::snprintf(sheet.used_memory, sizeof sheet.used_memory, "0 %%");
    std::snprintf(sheet.sender_address, sizeof sheet.sender_address, "192.0.2.5");
    std::snprintf(sheet.channel_list, sizeof sheet.channel_list, "#Main#");
    // The status holds a line end, which must not break the quoting. Its first line follows the
    // label, and the next gets the bar and an indent in place of a label.
    std::snprintf(sheet.status_text, sizeof sheet.status_text, "out\r\nback at five");
    Lines lines;
    ForEachInfoSheetLine(sheet, [&](const char* line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, (Lines{"Information about 'Bob':", "| User Name: bob", "| Host Name: box",
                            "| Total RAM: 100 Kb", "| Used RAM: 0 %", "| IP address: 192.0.2.5",
                            "| Channels: #Main#", "| Auto-answer: out", "|   back at five"}));
}

// The mode names in the list are padded to nine characters, the length of "Available", so "Away"
// gets five blanks. An unknown mode fills the same width with question marks.
TEST(EventText, ListEntriesAndLabels) {
    for (const auto& [mode, text] :
         {std::pair{'0', "Ann [Available]"}, std::pair{'2', "Ann [Away     ]"},
          std::pair{'5', "Ann [?????????]"}}) {
        // The roster is shared by the whole program, and listing a nickname again gives it the new
        // mode. Find has an entry to return because Ann was listed just before.
        Users.List("Ann", mode);
        EXPECT_EQ(UserEntryText(*Users.Find("Ann")), text);
    }
    // Empties the shared roster so that Ann does not turn up in later tests.
    Users.Clear();
    // A count of 0 leaves the bare name; any other count here follows in parentheses, with a star
    // behind it when the last argument is true.
    EXPECT_EQ(ConversationLabel("#tea", 0, false), "#tea");
    EXPECT_EQ(ConversationLabel("#tea", 3, false), "#tea (3)");
    EXPECT_EQ(ConversationLabel("Bob", 2, true), "Bob (2*)");
}

TEST(EventText, TheRecordOfAMessageSentIsItsFirstLineCutShort) {
    // Up to 60 characters are shown whole, and 61 become 60 and the dots. A text of several lines
    // gets the dots after its first line however short that is, since something was left out.
    const std::pair<std::string, std::string> cases[] = {
        {"hi", "hi"},
        {"", ""},
        {"first\r\nsecond", "first..."},
        {std::string(60, 'a'), std::string(60, 'a')},
        {std::string(61, 'a'), std::string(60, 'a') + "..."},
    };
    for (const auto& [text, shown] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Line(event::Notice{
                      .kind = event::NoticeKind::MessageSent, .name = "Ann", .text = text.c_str()}),
                  "Message to Ann sent: " + shown);
    }
}

// "/names" lists the roster as it is, in the list's order, in one line however long.
TEST(EventText, NamesIsOneLineHoweverLongTheList) {
    // Another test may have left entries in the shared roster, and the first check needs it empty.
    Users.Clear();
    EXPECT_EQ(Line(event::Notice{.kind = event::NoticeKind::Names}),
              "Users (0): nobody is listed; /who asks everybody");
    // Bob is listed before Ann but expected after her, so the line follows the order the roster
    // keeps and not the order of arrival. Unlike the list entries, the mode names here are not
    // padded.
    Users.List("Bob", '1');
    Users.List("Ann", '0');
    EXPECT_EQ(Line(event::Notice{.kind = event::NoticeKind::Names, .number = 2}),
              "Users (2): Ann (Available), Bob (DND)");
    Users.Clear();
    // Counting from 1000 gives every name eight characters, so the number order and the
    // alphabetical order agree. An entry such as "user1000 (Offline)" takes 18 bytes, 20 with its
    // separator, so 300 of them come to about 6000 bytes, far more than one line holds.
    for (int i = 0; i < 300; ++i) Users.List("user" + std::to_string(1000 + i), '3');
    const std::string line = Line(event::Notice{.kind = event::NoticeKind::Names, .number = 300});
    // The heading takes 13 bytes, the first entry and its separator 20, and 12 more reach into the
    // second entry, which makes the 45 compared.
    EXPECT_EQ(line.substr(0, 45), "Users (300): user1000 (Offline), user1001 (Of");
    // The cut line fills all 1023 bytes, and its last three, from offset 1020, are the dots.
    EXPECT_EQ(line.size(), 1023u);
    EXPECT_EQ(line.substr(1020), "...");
    // Leaves the roster empty for tests that run after this one.
    Users.Clear();
}

}  // namespace
