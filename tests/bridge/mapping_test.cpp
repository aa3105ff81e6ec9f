// What crosses between the LAN and IRC: texts, nicknames, and the pace and waits of a
// connection, worked out without a network.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/nick.h"
#include "bridge/pacing.h"
#include "bridge/text.h"
#include "protocol/codepage.h"

namespace {

// Writes the LAN side of a case in readable UTF-8 and turns it into code page 866. The
// conversion's result is not checked here, so cases should use only characters that page has.
std::string Lan(const std::string& utf8) {
    std::string out;
    Utf8ToCp866(utf8, out);
    return out;
}

TEST(IrcText, FromIrcFormattingAndControlsGoAndTheTextBecomesTheLansCodePage) {
    struct Case {
        std::string irc;
        std::string lan_utf8;  // what the LAN bytes show
    };
    // Literals are split after some escapes because \x takes every hex digit that follows: "\x02"
    // joined to "bold" would read as \x02b. A colour takes up to two digits, then a comma and a
    // background; a comma with no foreground before it stays text, as in ",5comma".
    const Case cases[] = {
        {"plain", "plain"},
        {"\x02"
         "bold\x02 \x1ditalic\x1d \x1funder\x1f \x1estrike\x1e \x11mono\x11 \x16rev\x16",
         "bold italic under strike mono rev"},
        {"\x03"
         "4red\x03 \x03"
         "04,12both\x0f \x03"
         "99,1x \x03,5comma",
         "red both x ,5comma"},
        {"\x03"
         "123",
         "3"},  // two digits at most
        {"\x04"
         "FF00aaHEX\x04 \x04"
         "ff00aa,000000both \x04"
         "12short",
         "HEX both 12short"},
        {"tab\there", "tab here"},
        {"bell\x07 del\x7f ctcp\x01", "bell del ctcp"},
        {"привет, Ёж", "привет, Ёж"},
        {"emoji \xF0\x9F\x98\x80 and \xE2\x82\xAC", "emoji ? and ?"},
        // Not UTF-8: read as code page 1251 ("Привет").
        {"\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.irc);
        // Compared in UTF-8 so that a failure is readable. A character the code page lacks becomes
        // one question mark, however many bytes it had: the four-byte emoji gives a single "?".
        EXPECT_EQ(Cp866ToUtf8(IrcTextToLan(c.irc)), c.lan_utf8);
    }
}

TEST(IrcText, ToIrcOneLinePerLineCutAtACharacterOrANearBlank) {
    struct Case {
        std::string lan_utf8;
        std::size_t room;
        std::vector<std::string> lines;
    };
    // `room` counts UTF-8 bytes. With 8, the blank at offset 6 of "aaaaaa bbbbbbb" lies in the
    // last quarter and ends the piece, while the one at offset 1 of "a bbbbbbbbbbb" does not. With
    // 5, two Cyrillic letters take 4 bytes and a third would need 6. Empty lines give no piece.
    const Case cases[] = {
        {"hello", 100, {"hello"}},
        {"one\r\ntwo\rthree\n\nfour", 100, {"one", "two", "three", "four"}},
        {"", 100, {}},
        {"\r\n", 100, {}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        // The blank in the piece's final quarter ends it and is dropped.
        {"aaaaaa bbbbbbb", 8, {"aaaaaa", "bbbbbbb"}},
        // A blank right after a full piece too.
        {"aaaaaaaa bbb", 8, {"aaaaaaaa", "bbb"}},
        // A blank far from the end does not: the word is cut.
        {"a bbbbbbbbbbb", 8, {"a bbbbbb", "bbbbb"}},
        // Cyrillic is two bytes a letter: never cut in half.
        {"жжжжж", 5, {"жж", "жж", "ж"}},
        {"tab\there", 100, {"tab here"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lan_utf8);
        EXPECT_EQ(LanTextToIrc(Lan(c.lan_utf8), c.room), c.lines);
    }
}

TEST(IrcText, ALongLineSplitsIntoPiecesThatJoinBackToIt) {
    std::string text;
    // 43 words of 11 bytes and 257 letters of 2 make 987 bytes, far over the room of 100, with
    // blanks at uneven distances from the cuts.
    for (int i = 0; i < 300; ++i) text += (i % 7 == 0 ? "слово " : "ж");
    const std::vector<std::string> pieces = LanTextToIrc(Lan(text), 100);
    ASSERT_GT(pieces.size(), 1u);
    std::string joined;
    for (const std::string& p : pieces) {
        EXPECT_LE(p.size(), 100u);
        std::string check;
        // Converting each piece by itself shows that no letter was split between two pieces.
        EXPECT_TRUE(Utf8ToCp866(p, check)) << p;
        joined += p;
    }
    // A blank at a cut is dropped and others are kept, so both sides are compared without blanks.
    std::string without_blanks = text;
    std::erase(without_blanks, ' ');
    std::erase(joined, ' ');
    EXPECT_EQ(joined, without_blanks);
}

TEST(IrcText, RoomLeavesSpaceForWhatTheServerPutsBefore) {
    // ":bob!tess@host.example PRIVMSG #tea :" is 37 bytes, the line end 2.
    EXPECT_EQ(IrcTextRoom("bob", "tess", "host.example", "#tea"), 510u - 37u);
    // With the host unknown, 63 bytes are set aside for it: the rest of the prefix takes 25, and
    // 25 + 63 = 88.
    EXPECT_EQ(IrcTextRoom("bob", "tess", "", "#tea"), 510u - 88u);
}

TEST(IrcNick, IsupportSetsTheLengthAndCaseMapping) {
    IrcServerInfo info;
    EXPECT_EQ(info.nicklen, 9);
    // The first parameter is the client's own nickname and the last is the closing text; the
    // settings stand between them.
    ApplyIsupport({{}, "s", "005", {"me", "NICKLEN=30", "CASEMAPPING=ascii", "NETWORK=Test", ":x"}},
                  info);
    EXPECT_EQ(info.nicklen, 30);
    EXPECT_EQ(info.casemapping, IrcCasemapping::Ascii);
    EXPECT_EQ(info.network, "Test");
    // Values out of reason are left alone.
    ApplyIsupport({{}, "s", "005", {"me", "NICKLEN=0", "NICKLEN=x", "CASEMAPPING=odd", "x"}}, info);
    // Still the values of the first call: zero, a non-number and an unknown mapping must not
    // replace them.
    EXPECT_EQ(info.nicklen, 30);
    EXPECT_EQ(info.casemapping, IrcCasemapping::Ascii);
}

TEST(IrcNick, ComparesAsTheServerCaseMapsThem) {
    struct Case {
        const char* a;
        const char* b;
        IrcCasemapping mapping;
        bool same;
    };
    const Case cases[] = {
        {"Bob", "bOB", IrcCasemapping::Ascii, true},
        {"a[b]\\", "A{B}|", IrcCasemapping::Rfc1459, true},
        {"a[b]\\", "A{B}|", IrcCasemapping::Ascii, false},
        {"x~", "x^", IrcCasemapping::Rfc1459, true},
        {"x~", "x^", IrcCasemapping::StrictRfc1459, false},
        {"bob", "bob_", IrcCasemapping::Rfc1459, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IrcSameNick(c.a, c.b, c.mapping), c.same) << c.a << " " << c.b;
}

TEST(IrcNick, ALanNicknameBecomesOneTheServerTakes) {
    struct Case {
        std::string lan;
        int nicklen;
        std::string irc;
    };
    // Cyrillic is spelled in Latin letters, so one letter can take several places (Щ gives
    // "Shch"). Characters a nickname cannot hold are dropped, a leading digit or dash gets "_"
    // before it, and a name with nothing left becomes "_".
    const Case cases[] = {
        {"bob", 9, "bob"},
        {"[away]bob", 9, "[away]bob"},
        {"борис", 9, "boris"},
        {"Щукин Жора", 30, "ShchukinZhora"},
        {"Юля-Ёлка", 30, "Yulya-Elka"},
        {"averyverylongname", 9, "averyvery"},
        {"александр", 9, "aleksandr"},
        {"9lives", 9, "_9lives"},
        {"-dash", 9, "_-dash"},
        {"!!!", 9, "_"},
        {"a b.c@d", 9, "abcd"},
        {"日本", 9, "_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lan);
        IrcServerInfo info;
        info.nicklen = c.nicklen;
        const std::string nick = IrcNickFor(c.lan, info);
        EXPECT_EQ(nick, c.irc);
        // Checks the result against the validator too, so the two functions cannot drift apart.
        EXPECT_TRUE(IsIrcNick(nick, info));
    }
}

TEST(IrcNick, ASuffixFitsInTheLength) {
    IrcServerInfo info;
    // The name gives way, never the number: with a length of 9, suffix 12 leaves seven letters,
    // "averyve12", and with a length of 2 only "b7" fits.
    EXPECT_EQ(IrcNickWithSuffix("bridge", 1, info), "bridge1");
    EXPECT_EQ(IrcNickWithSuffix("averyvery", 1, info), "averyver1");
    EXPECT_EQ(IrcNickWithSuffix("averyvery", 12, info), "averyve12");
    info.nicklen = 2;
    EXPECT_EQ(IrcNickWithSuffix("bob", 7, info), "b7");
}

TEST(IrcPacing, ABurstOfFiveThenOneLineEveryHalfSecond) {
    IrcPacer pacer;
    int64_t now = 1000;
    std::vector<int64_t> written;
    while (written.size() < 10) {
        // Time is a plain number moved on to whatever NextAt answers, so the test never sleeps.
        now = pacer.NextAt(now);
        pacer.Wrote(now);
        written.push_back(now);
    }
    EXPECT_EQ(written,
              (std::vector<int64_t>{1000, 1000, 1000, 1000, 1000, 1500, 2000, 2500, 3000, 3500}));
    // Quiet for long enough gives the whole burst again, and no more.
    now += 10000;
    // Ten quiet seconds at a line per half second would come to 20 lines, so this shows that the
    // allowance stops at the burst size.
    int burst = 0;
    while (pacer.MayWrite(now)) {
        pacer.Wrote(now);
        ++burst;
    }
    EXPECT_EQ(burst, kIrcBurstLines);
    // The burst was just used up at this same `now`, so only the reset can allow another line.
    pacer.Reset();
    EXPECT_TRUE(pacer.MayWrite(now));
}

TEST(IrcPacing, TheBacklogKeepsTheNewestThousandAndCountsTheRest) {
    IrcBacklog backlog;
    for (int i = 0; i < 1003; ++i) backlog.Push("line " + std::to_string(i));
    EXPECT_EQ(backlog.Size(), kIrcBacklogLines);
    EXPECT_EQ(backlog.TakeDropped(), 3);
    EXPECT_EQ(backlog.TakeDropped(), 0);
    EXPECT_EQ(backlog.Pop(), "line 3");
}

TEST(IrcPacing, ReconnectionWaitsDoubleFromOneSecondToAMinuteWithJitter) {
    // Doubles per attempt until the seventh, where 64000 is held at 60000.
    const int64_t base[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000};
    for (int attempt = 0; attempt < 9; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(IrcReconnectMillis(attempt, 0.0), base[attempt]);
        // The second argument runs from 0 to 1 and takes off up to a quarter: 4000 becomes 3000 at
        // most jitter, and 60000 becomes 45000.
        EXPECT_EQ(IrcReconnectMillis(attempt, 1.0), base[attempt] - base[attempt] / 4);
        const int64_t middle = IrcReconnectMillis(attempt, 0.5);
        EXPECT_LT(middle, base[attempt]);
        EXPECT_GT(middle, base[attempt] - base[attempt] / 4);
    }
    // Doubling a thousand times would overflow any integer here, so the limit has to hold for
    // large attempt numbers too.
    EXPECT_EQ(IrcReconnectMillis(1000, 0.0), 60000);
}

}  // namespace
