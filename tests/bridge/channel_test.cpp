// The IRC channel's users as the server's lines change them, and the lines the program
// shows for the connection's events.

#include "bridge/channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/report.h"
#include "bridge/text.h"
#include "protocol/codepage.h"

namespace {

IrcMessage Line(const std::string& text) {
    IrcMessage m;
    EXPECT_EQ(ParseIrcMessage(text, m), IrcParse::Ok) << text;
    return m;
}

// The changes as "+nick", "-nick", "-nick(split)", "old>new".
std::string Shown(const std::vector<IrcUserChange>& changes) {
    std::string text;
    for (const IrcUserChange& c : changes) {
        if (!text.empty()) text += " ";
        switch (c.kind) {
            case IrcUserChangeKind::Joined:
                text += "+" + c.nick;
                break;
            case IrcUserChangeKind::Left:
                text += "-" + c.nick + (c.netsplit ? "(split)" : "");
                break;
            case IrcUserChangeKind::Renamed:
                text += c.nick + ">" + c.new_nick;
                break;
        }
    }
    return text;
}

TEST(IrcChannelUsers, EachLineChangesWhoIsThere) {
    IrcServerInfo info;  // rfc1459 case mapping
    IrcChannelUsers users("#tea", "bridge");
    struct Step {
        const char* line;
        const char* changes;
    };
    const Step steps[] = {
        {":irc.test 353 bridge = #tea :@bridge @op +voice plain", "+op +voice +plain"},
        {":irc.test 353 bridge = #other :someone", ""},
        {":irc.test 353 bridge = #TEA :Plain newbie!u@h", "+newbie"},  // Plain is plain
        {":alice!al@host.example JOIN #tea", "+alice"},
        {":alice!al@host.example JOIN #coffee", ""},
        {":bridge!b@h JOIN #tea", ""},
        {":op!o@h PART #tea :bye", "-op"},
        {":op!o@h PART #tea :again", ""},
        {":voice!v@h NICK :v[1]", "voice>v[1]"},
        {":V{1}!v@h NICK newvoice", "v[1]>newvoice"},  // the same nickname, as rfc1459 folds
        {":plain!p@h NICK alice", "-plain"},           // onto one already there
        {":irc.test KICK #tea newbie :out", "-newbie"},
        {":newvoice!v@h QUIT :irc1.test irc2.test", "-newvoice(split)"},
        {":alice!al@h QUIT :Quit: leaving", "-alice"},
        {":bridge!b@h NICK bridge2", ""},
        {":bridge2!b@h PART #tea", ""},
        {":irc.test 353 bridge2 = #tea :bridge2 last", "+last"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line);
        EXPECT_EQ(Shown(users.Apply(Line(s.line), info)), s.changes);
    }
    EXPECT_EQ(users.Count(), 1u);
    EXPECT_EQ(Shown(users.Clear()), "-last");
    EXPECT_EQ(users.Count(), 0u);
}

TEST(IrcChannelUsers, AJoinCarriesTheUserAndHost) {
    IrcServerInfo info;
    IrcChannelUsers users("#tea", "bridge");
    const std::vector<IrcUserChange> c = users.Apply(Line(":bob!~bo@10.0.0.2 JOIN :#tea"), info);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].user, "~bo");
    EXPECT_EQ(c[0].host, "10.0.0.2");
}

TEST(IrcChannelUsers, AHugeChannelIsKeptToItsLimitAndTheRestCounted) {
    IrcServerInfo info;
    IrcChannelUsers users("#tea", "bridge");
    std::size_t joined = 0;
    for (int block = 0; block < 110; ++block) {
        std::string names;
        for (int i = 0; i < 100; ++i) names += "u" + std::to_string(block * 100 + i) + " ";
        joined += users.Apply(Line(":irc.test 353 bridge = #tea :" + names), info).size();
    }
    EXPECT_EQ(joined, kMostIrcChannelUsers);
    EXPECT_EQ(users.Count(), kMostIrcChannelUsers);
    EXPECT_EQ(users.TakeLeftOut(), 11000u - kMostIrcChannelUsers);
    EXPECT_EQ(users.TakeLeftOut(), 0u);
}

TEST(IrcChannelUsers, NetsplitReasonsNameTwoServers) {
    struct Case {
        const char* reason;
        bool split;
    };
    const Case cases[] = {
        {"irc1.test irc2.test", true},
        {"*.net *.split", true},
        {"Quit: irc1.test irc2.test", false},
        {"irc1.test", false},
        {"leaving now", false},
        {"irc1.test irc2.test extra", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsNetsplitReason(c.reason), c.split) << c.reason;
}

TEST(IrcText, ActionsAndPuppetNamesRoundTrip) {
    std::string text;
    EXPECT_TRUE(ParseIrcAction(IrcAction("waves"), text));
    EXPECT_EQ(text, "waves");
    EXPECT_TRUE(
        ParseIrcAction("\x01"
                       "ACTION no end",
                       text));
    EXPECT_EQ(text, "no end");
    EXPECT_FALSE(ParseIrcAction("\x01VERSION\x01", text));
    EXPECT_FALSE(ParseIrcAction("ACTION plain", text));

    std::string nick;
    EXPECT_TRUE(PuppetNickFromRealName(PuppetRealName("борис"), nick));
    EXPECT_EQ(nick, "борис");
    EXPECT_FALSE(PuppetNickFromRealName("Boris Someone", nick));
    EXPECT_FALSE(PuppetNickFromRealName(PuppetRealName(""), nick));
}

TEST(IrcText, AnIrcUserGetsALanNicknameThatNoLanUserHas) {
    const std::vector<std::string> lan = {"bob", "борис", "борис_2", std::string(51, 'x')};
    const auto taken = [&](const std::string& cp866) {
        for (const std::string& n : lan) {
            std::string mine;
            Utf8ToCp866(n, mine);
            if (mine == cp866) return true;
        }
        return false;
    };
    struct Case {
        const char* irc;
        std::string realname;
        std::string lan_utf8;
    };
    const Case cases[] = {
        {"alice", "Alice Liddell", "alice"},
        {"bob", "", "bob_2"},
        // Another site's puppet keeps its LAN nickname; here it clashes twice.
        {"boris", PuppetRealName("борис"), "борис_3"},
        {"ann", PuppetRealName("Анна"), "Анна"},
        {"x", PuppetRealName(std::string(60, 'x')), std::string(49, 'x') + "_2"},
        {"cmd", PuppetRealName("/port 1"), "port 1"},
        {"ctl",
         PuppetRealName("\x02"
                        "bold\x03"
                        "4red"),
         "boldred"},
        {"slash", PuppetRealName("//"), "slash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.irc);
        EXPECT_EQ(Cp866ToUtf8(LanNickForIrcUser(c.irc, c.realname, taken)), c.lan_utf8);
    }
}

TEST(IrcReport, EachEventTheUserShouldKnowOfHasItsLine) {
    struct Case {
        IrcEventKind kind;
        std::string text;
        int64_t number;
        std::string line;
    };
    const Case cases[] = {
        {IrcEventKind::Registered, "bridge", 0, "IRC: connected to irc.test:6697 as bridge"},
        {IrcEventKind::Joined, "#tea", 0, "IRC: joined #tea"},
        {IrcEventKind::Lost, "Connection refused", 0,
         "IRC: connection to irc.test:6697 lost (Connection refused)"},
        {IrcEventKind::Reconnecting, "", 750, "IRC: reconnecting in 1 s"},
        {IrcEventKind::Reconnecting, "", 60000, "IRC: reconnecting in 60 s"},
        {IrcEventKind::Dropped, "", 1,
         "IRC: 1 line not relayed: more than 1000 were waiting for "
         "the server"},
        {IrcEventKind::Dropped, "the connection ended before they could go", 2,
         "IRC: 2 lines not relayed: the connection ended before they could go"},
        {IrcEventKind::Refused, "", 3,
         "IRC: 3 lines from the server left out: over 512 bytes, "
         "holding NUL or CR, or not IRC at all"},
        {IrcEventKind::Connected, "irc.test:6697", 0, ""},
        {IrcEventKind::Message, "", 0, ""},
    };
    for (const Case& c : cases) {
        IrcEvent e;
        e.kind = c.kind;
        e.text = c.text;
        e.number = c.number;
        EXPECT_EQ(IrcEventReport(e, "irc.test:6697"), c.line);
    }
}

}  // namespace
