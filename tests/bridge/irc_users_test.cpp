// The IRC users of the bridged channels as the LAN sees them: which packets each received line
// calls for, the topic both ways, information sheets, and the check for another bridge.

#include "bridge/irc_users.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "protocol/codepage.h"

namespace {

IrcMessage Line(const std::string& text) {
    IrcMessage m;
    EXPECT_EQ(ParseIrcMessage(text, m), IrcParse::Ok) << text;
    return m;
}

std::string Cp866(const std::string& utf8) {
    std::string out;
    Utf8ToCp866(utf8, out);
    return out;
}

// What one call asked for, in UTF-8, separated by " | ": "+#Main nick 0" (join in a mode),
// "-#Main nick", "old>new", "~nick 2 text" (mode, away text), "#Main <nick> text", "#Main *nick
// text", "topic: text", "info nick>asker host user channels: sheet", "irc: WHO x".
std::string Shown(const IrcUsersOutput& out) {
    std::vector<std::string> parts;
    for (const LanAct& a : out.lan) {
        const std::string nick = Cp866ToUtf8(a.nick);
        const std::string channel = Cp866ToUtf8(a.channel);
        const std::string text = Cp866ToUtf8(a.text);
        switch (a.kind) {
            case LanAct::Join:
                parts.push_back("+" + channel + " " + nick + " " + a.mode);
                break;
            case LanAct::Leave:
                parts.push_back("-" + channel + " " + nick);
                break;
            case LanAct::Rename:
                parts.push_back(nick + ">" + Cp866ToUtf8(a.to));
                break;
            case LanAct::Mode:
                parts.push_back("~" + nick + " " + a.mode + (text.empty() ? "" : " " + text));
                break;
            case LanAct::Line:
                parts.push_back(channel + " <" + nick + "> " + text);
                break;
            case LanAct::Action:
                parts.push_back(channel + " *" + nick + " " + text);
                break;
            case LanAct::Topic:
                parts.push_back("topic: " + text);
                break;
            case LanAct::Info:
                parts.push_back("info " + nick + ">" + a.to + " " + a.host + " " + a.user + " " +
                                a.channels + ": " + text);
                break;
            case LanAct::WhoReply:
                parts.push_back("who " + nick + ">" + a.to);
                break;
        }
    }
    for (const IrcMessage& m : out.irc) {
        std::string line = "irc: " + m.verb;
        for (const std::string& p : m.params) line += " " + p;
        parts.push_back(line);
    }
    std::string joined;
    for (const std::string& p : parts) joined += (joined.empty() ? "" : " | ") + p;
    return joined;
}

// A bridge "br" on the LAN of Anna and carol, with its own puppet "annapup", bridging #tea.
struct World {
    IrcServerInfo info;  // rfc1459 case mapping
    IrcLanUsers users{"#tea", "br"};
    std::set<std::string> lan{"Anna", "carol"};
    IrcUsersHooks hooks;
    World() {
        hooks.lan_nick_taken = [this](const std::string& n) { return lan.count(n) != 0; };
        hooks.own_puppet = [](std::string_view n) { return n == "annapup"; };
        hooks.own_realname = "Tessarine bridge of Anna";
        hooks.lan_channel = [this](std::string_view c) {
            return LanChannelForIrc(c, "#tea", info.casemapping);
        };
    }
    // Each line's output, and the WHOIS its joiners call for (the bridge takes them a
    // moment later) unless `gather` holds them for a later Ask.
    bool gather = false;
    std::string Take(const std::string& line) {
        IrcUsersOutput out = users.Apply(Line(line), info, hooks);
        if (!gather)
            for (IrcMessage& m : users.TakeQuestions(hooks.now_ms)) out.irc.push_back(m);
        return Shown(out);
    }
    std::string Ask() {
        IrcUsersOutput out;
        out.irc = users.TakeQuestions(hooks.now_ms);
        return Shown(out);
    }
    std::string Expire(int64_t now_ms) {
        hooks.now_ms = now_ms;
        return Shown(users.Expire(info, hooks));
    }
};

struct Step {
    const char* line;
    const char* shown;
};

void Steps(World& w, const std::vector<Step>& steps) {
    for (const Step& s : steps) EXPECT_EQ(w.Take(s.line), s.shown) << s.line;
}

// A case of steps, each in a World of its own that `setup` makes.
struct Case {
    const char* what;
    std::vector<Step> steps;
};

template <typename Check>
void EachCase(const std::vector<Case>& cases, void (*setup)(World&), Check after) {
    for (const Case& c : cases) {
        World w;
        setup(w);
        for (const Step& s : c.steps)
            EXPECT_EQ(w.Take(s.line), s.shown) << c.what << ": " << s.line;
        after(w, c);
    }
}

TEST(IrcLanUsers, EachLineShowsTheChannelsUsersOnTheLan) {
    World w;
    EXPECT_EQ(Shown(w.users.Follow("#tea", w.info)), "irc: WHO #tea");
    Steps(w, {
                 // Shown once WHO tells the real name: another bridge's puppet keeps its LAN name.
                 {":irc.test 353 br = #tea :@br alice +boris annapup", ""},
                 {":irc.test 352 br #tea ~a host irc.test alice H@ :0 Alice", "+#Main alice 0"},
                 // Away: its text asked of its own server.
                 {":irc.test 352 br #tea ~b host irc.test boris G :0 [tessarine] борис",
                  "+#Main борис 2 | irc: WHOIS irc.test boris"},
                 {":irc.test 352 br #tea ~p host irc.test annapup H :0 [tessarine] Anna", ""},
                 {":br1!b@h JOIN #tea",
                  "irc: WHOIS br1"},  // a connection of ours the server still holds
                 {":irc.test 352 br * b h irc.test br1 H :0 Tessarine bridge of Anna", ""},
                 {":br1!b@h PRIVMSG #tea :<Anna> an old line", ""},
                 {":irc.test 315 br #tea :End of WHO list", ""},
                 {":irc.test 318 br boris :End of WHOIS list",
                  ""},  // no text
                        // A joiner is asked for; a line before the answer waits for it. carol is a
                        // LAN user's name already.
                 {":carol!c@h JOIN #tea", "irc: WHOIS carol"},
                 {":carol!c@h PRIVMSG #tea :hi", ""},
                 {":irc.test 311 br carol c h * :Carol", ""},
                 {":irc.test 318 br carol :End of WHOIS list",
                  "+#Main carol_2 0 | #Main <carol_2> hi"},
                 {":alice!a@h NICK alicia", "alice>alicia"},
                 {":irc.test 352 br #tea ~a host irc.test alicia G :0 Alice",
                  "irc: WHOIS irc.test alicia"},
                 {":irc.test 301 br alicia :at lunch", "~alicia 2 at lunch"},
                 {":irc.test 352 br #tea ~a host irc.test ALICIA H :0 Alice", "~alicia 0  "},
                 {":boris!b@h PRIVMSG #tea :\x01"
                  "ACTION waves\x01",
                  "#Main *борис waves"},
                 {":boris!b@h PRIVMSG #tea :\x01VERSION\x01", ""},
                 {":boris!b@h PRIVMSG #tea :\x02"
                  "bold\x02\x07 and \x03"
                  "4red",
                  "#Main <борис> bold and red"},
                 {":annapup!p@h PRIVMSG #tea :our own", ""},
                 {":stranger!s@h PRIVMSG #tea :not in the channel", ""},
                 {":br!b@h PRIVMSG #tea :the bridge itself", ""},
                 {":boris!b@h PRIVMSG #elsewhere :not bridged", ""},
                 // Gone before the real name came: never shown, never left.
                 {":dave!d@h JOIN #tea", "irc: WHOIS dave"},
                 {":dave!d@h QUIT :Quit: bye", ""},
                 {":boris!b@h QUIT :irc1.test irc2.test", "-#Main борис"},
                 {":carol!c@h PART #tea", "-#Main carol_2"},
                 {":op!o@h KICK #tea alicia :out", "-#Main alicia"},
                 {":alicia!a@h PRIVMSG #tea :after the kick", ""},
             });
    EXPECT_EQ(w.users.Count(), 2u);  // annapup and br1
}

// The bridge in #tea and #tea-x, with alice in both and bob in #tea-x only.
void InTwoChannels(World& w) {
    w.users.Follow("#tea", w.info);
    w.users.Follow("#tea-x", w.info);
    Steps(w,
          {
              {":irc.test 353 br = #tea :br alice", ""},
              {":irc.test 353 br = #tea-x :br alice bob", ""},
              {":irc.test 352 br #tea a h irc.test alice H :0 A", "+#Main alice 0 | +#x alice 0"},
              {":irc.test 352 br #tea-x b h irc.test bob H :0 B", "+#x bob 0"},
          });
}

TEST(IrcLanUsers, ChannelsBesidesMainAndALostConnection) {
    World w;
    InTwoChannels(w);
    Steps(w, {
                 {":alice!a@h PRIVMSG #tea-x :in x", "#x <alice> in x"},
                 {":alice!a@h PART #tea-x", "-#x alice"},
                 {":alice!a@h JOIN #tea-x", "+#x alice 0"},
                 {":dave!d@h JOIN #tea-x", "irc: WHOIS dave"},
                 {":irc.test 352 br * d h irc.test dave H :0 D", "+#x dave 0"},
                 {":bob!b@h QUIT :bye", "-#x bob"},
                 {":carol!c@h JOIN #tea", "irc: WHOIS carol"},
                 {":irc.test 352 br * c h irc.test carol H :0 C", "+#Main carol_2 0"},
                 // A quit leaves "#Main" last, as the loss of the connection does.
                 {":alice!a@h QUIT :irc.test irc2.test", "-#x alice | -#Main alice"},
                 // Waiting when the connection goes: shown for its line only.
                 {":erin!e@h JOIN #tea", "irc: WHOIS erin"},
                 {":erin!e@h PRIVMSG #tea :last", ""},
                 {":frank!f@h JOIN #tea", "irc: WHOIS frank"},
             });
    EXPECT_EQ(Shown(w.users.Lost(w.info, w.hooks)),
              "+#Main erin 0 | #Main <erin> last | -#Main carol_2 | -#x dave | -#Main erin");
    EXPECT_EQ(w.Take(":alice!a@h PRIVMSG #tea :nobody follows"), "");
    EXPECT_EQ(w.users.Count(), 0u);
}

TEST(IrcLanUsers, TheBridgeOutOfAChannelAndARenameOntoANicknameInUse) {
    World w;
    InTwoChannels(w);
    Steps(w, {
                 // Only a confused server renames onto a nickname in use: the renamed one goes.
                 {":bob!b@h NICK alice", "-#x bob"},
                 {":alice!b@h NICK bob", "alice>bob"},
                 // The bridge kicked out of a channel: its users leave it on the LAN.
                 {":op!o@h KICK #tea-x br :out", "-#x bob"},
                 {":bob!b@h PRIVMSG #tea-x :unfollowed", ""},
                 {":carol!c@h JOIN #tea", "irc: WHOIS carol"},
                 {":carol!c@h PRIVMSG #tea :followed", ""},
             });
    EXPECT_EQ(w.users.Count(), 2u);
    // No answer: after the wait, carol shows with what is known.
    EXPECT_EQ(w.users.NextExpiry(), kRealNameWaitMillis);
    EXPECT_EQ(w.Expire(kRealNameWaitMillis - 1), "");
    EXPECT_EQ(w.Expire(kRealNameWaitMillis), "+#Main carol_2 0 | #Main <carol_2> followed");
    EXPECT_EQ(w.users.NextExpiry(), INT64_MAX);
}

// alice in #tea, shown, before the steps.
void WithAlice(World& w) {
    w.users.Follow("#tea", w.info);
    Steps(w, {
                 {":irc.test 353 br = #tea :br alice", ""},
                 {":irc.test 315 br #tea :End of WHO list", "+#Main alice 0"},
             });
}

TEST(IrcLanUsers, AJoinersLinesWaitForItsRealNameAndWhatFollowsWaitsBehindThem) {
    const std::vector<Case> cases = {
        {"another bridge's puppet speaks before its answer: it and its line come with the name "
         "in its real name, alice's later line after them",
         {
             {":boris!b@h JOIN #tea", "irc: WHOIS boris"},
             {":boris!b@h PRIVMSG #tea :привет", ""},
             {":alice!a@h PRIVMSG #tea :after", ""},
             {":irc.test 311 br boris ~tessarine h * :[tessarine] борис", ""},
             {":irc.test 318 br boris :End of WHOIS list",
              "+#Main борис 0 | #Main <борис> привет | #Main <alice> after"},
             {":alice!a@h PRIVMSG #tea :now", "#Main <alice> now"},
         }},
        {"renamed before its answer (a clash's number): asked again under the new nickname, "
         "whose answer names it",
         {
             {":boris!b@h JOIN #tea", "irc: WHOIS boris"},
             {":boris!b@h PRIVMSG #tea :one", ""},
             {":boris!b@h NICK boris2", "irc: WHOIS boris2"},
             {":boris2!b@h PRIVMSG #tea :two", ""},
             {":irc.test 401 br boris :No such nick", ""},
             {":irc.test 318 br boris :End of WHOIS list", ""},
             {":irc.test 311 br boris2 ~tessarine h * :[tessarine] борис", ""},
             {":irc.test 301 br boris2 :on the phone", ""},
             {":irc.test 318 br boris2 :End of WHOIS list",
              "+#Main борис 2 | #Main <борис> one | #Main <борис> two | "
              "irc: WHOIS boris2 boris2"},
         }},
        {"gone before its answer: shown with what is known, its lines, then its leave",
         {
             {":boris!b@h JOIN #tea", "irc: WHOIS boris"},
             {":boris!b@h PRIVMSG #tea :bye", ""},
             {":irc.test 311 br boris ~tessarine h * :[tessarine] борис", ""},
             {":boris!b@h QUIT :gone", "+#Main борис 0 | #Main <борис> bye | -#Main борис"},
         }},
        {"joiners together are asked for together, three to a WHOIS as the server answers; "
         "our own puppet is not asked for",
         {
             {":u1!u@h JOIN #tea", "irc: WHOIS u1"},
             {":u2!u@h JOIN #tea", "irc: WHOIS u2"},
             {":annapup!p@h JOIN #tea", ""},
             {":annapup!p@h PRIVMSG #tea :ours", ""},
         }},
    };
    EachCase(cases, WithAlice, [](World&, const Case&) {});
    World w;
    WithAlice(w);
    w.gather = true;
    for (const char* nick : {"u1", "u2", "u3", "u1"})
        EXPECT_EQ(w.Take(std::string(":") + nick + "!u@h JOIN #tea"), "");
    EXPECT_EQ(w.Ask(), "irc: WHOIS u1,u2,u3");
    EXPECT_EQ(w.Ask(), "");
    Steps(w, {
                 {":u3!u@h PRIVMSG #tea :early", ""},
                 {":irc.test 311 br u1 ~u h * :U1", ""},
                 {":irc.test 311 br u2 ~u h * :U2", ""},
                 {":irc.test 301 br u2 :away", ""},
                 {":irc.test 311 br u3 ~u h * :U3", ""},
                 {":irc.test 318 br u1,u2,u3 :End of WHOIS list",
                  "+#Main u1 0 | +#Main u2 2 | +#Main u3 0 | #Main <u3> early"},
             });
}

TEST(IrcLanUsers, MoreJoinersThanOneWhoisAsksForAreAskedForByASmallChannelsWho) {
    const auto four_join = [](World& w) {
        w.gather = true;
        for (const char* nick : {"u1", "u2", "u3", "u4"})
            EXPECT_EQ(w.Take(std::string(":") + nick + "!u@h JOIN #tea"), "");
        return w.Ask();
    };
    World w;
    WithAlice(w);
    EXPECT_EQ(four_join(w), "irc: WHO #tea");
    Steps(w,
          {
              {":u4!u@h PRIVMSG #tea :early", ""},
              {":irc.test 352 br #tea ~u h irc.test u4 H :0 U4", "+#Main u4 0 | #Main <u4> early"},
              {":irc.test 352 br #tea ~u h irc.test u1 G :0 U1", "+#Main u1 2"},
              {":irc.test 352 br #tea ~a h irc.test alice H :0 A", ""},
              {":irc.test 315 br #tea :End of WHO list", "+#Main u2 0 | +#Main u3 0"},
          });
    // In a large channel, the WHOIS of three at a time.
    World large;
    large.users.Follow("#tea", large.info);
    std::string names = ":irc.test 353 br = #tea :br";
    for (std::size_t i = 0; i < kSmallChannelUsers; ++i) names += " n" + std::to_string(i);
    large.Take(names);
    large.Take(":irc.test 315 br #tea :End of WHO list");
    EXPECT_EQ(four_join(large), "irc: WHOIS u1,u2,u3 | irc: WHOIS u4");
    // Many at once, as after a netsplit: the WHO again.
    for (std::size_t i = 0; i < 30; ++i) large.Take(":v" + std::to_string(i) + "!v@h JOIN #tea");
    EXPECT_EQ(large.Ask(), "irc: WHO #tea");
}

// bob on irc2.test, shown, and the bridge on irc1.test: linked servers pass on only that a user
// is away, and the bridge's server says "Away" for a user on another.
void WithBob(World& w) {
    w.users.Follow("#tea", w.info);
    Steps(w, {
                 {":irc1.test 353 br = #tea :br bob", ""},
                 {":irc1.test 352 br #tea b h irc2.test bob H :1 Bob", "+#Main bob 0"},
             });
}

TEST(IrcLanUsers, AnAwayIsToldWithTheTextFromTheUsersOwnServer) {
    const std::string found_away = ":irc1.test 352 br #tea b h irc2.test bob G :1 Bob";
    const std::vector<Case> cases = {
        {"the mode waits for the text its server tells",
         {
             {found_away.c_str(), "irc: WHOIS irc2.test bob"},
             {":irc1.test 301 br bob :Away", ""},  // not its server: it knows no text
             {":irc2.test 311 br bob b h * :Bob", ""},
             {":irc2.test 312 br bob irc2.test :site two", ""},
             {":irc2.test 301 br bob :out for lunch", "~bob 2 out for lunch"},
             {":irc2.test 318 br bob :End of WHOIS list", ""},
             {found_away.c_str(), ""},  // still away: nothing new
             {":irc1.test 352 br #tea b h irc2.test bob H :1 Bob", "~bob 0  "},
         }},
        {"its server knows no text: the mode alone",
         {
             {found_away.c_str(), "irc: WHOIS irc2.test bob"},
             {":irc1.test 318 br bob :End of WHOIS list", ""},  // not its server
             {":irc2.test 318 br bob :End of WHOIS list", "~bob 2"},
         }},
        {"its server gone meanwhile: the mode alone",
         {
             {found_away.c_str(), "irc: WHOIS irc2.test bob"},
             {":irc1.test 402 br irc2.test :No such server", "~bob 2"},
             {":irc2.test 301 br bob :late", ""},
         }},
        {"back before the answer: the LAN never saw the away, and sees no back",
         {
             {found_away.c_str(), "irc: WHOIS irc2.test bob"},
             {":irc1.test 352 br #tea b h irc2.test bob H :1 Bob", ""},
             {":irc2.test 301 br bob :out for lunch", ""},
             {":irc2.test 318 br bob :End of WHOIS list", ""},
         }},
        {"renamed before the answer: asked again under the new nickname",
         {
             {found_away.c_str(), "irc: WHOIS irc2.test bob"},
             {":bob!b@h NICK bobby", "bob>bobby | irc: WHOIS irc2.test bobby"},
             {":irc2.test 301 br bobby :out", "~bobby 2 out"},
         }},
        {"gone before the answer: nothing",
         {
             {found_away.c_str(), "irc: WHOIS irc2.test bob"},
             {":bob!b@h PART #tea", "-#Main bob"},
             {":irc2.test 301 br bob :out", ""},
         }},
    };
    // Nothing waits once answered.
    EachCase(cases, WithBob,
             [](World& w, const Case& c) { EXPECT_EQ(w.users.NextExpiry(), INT64_MAX) << c.what; });

    // No answer: the mode goes without its text after the wait.
    World w;
    WithBob(w);
    w.hooks.now_ms = 1000;
    EXPECT_EQ(w.Take(found_away), "irc: WHOIS irc2.test bob");
    EXPECT_EQ(w.users.NextExpiry(), 1000 + kAwayTextWaitMillis);
    EXPECT_EQ(w.Expire(1000 + kAwayTextWaitMillis - 1), "");
    EXPECT_EQ(w.Expire(1000 + kAwayTextWaitMillis), "~bob 2");
    EXPECT_EQ(w.Take(":irc2.test 301 br bob :too late"), "");
}

TEST(IrcLanUsers, AwayWhenFirstShownItsTextFollowsTheJoin) {
    World w;
    w.users.Follow("#tea", w.info);
    w.gather = true;
    // Found away together: asked of their servers together, three to a line, three lines at
    // a time.
    std::string names = ":irc1.test 353 br = #tea :br";
    for (int i = 0; i < 11; ++i) names += " u" + std::to_string(i);
    Steps(w, {{names.c_str(), ""}});
    std::string joins;
    for (int i = 0; i < 11; ++i) {
        const std::string nick = "u" + std::to_string(i);
        const std::string server = i == 1 || i == 5 ? "irc1.test" : "irc2.test";
        EXPECT_EQ(w.Take(":irc1.test 352 br #tea u h " + server + " " + nick + " G :1 U"),
                  "+#Main " + nick + " 2");
    }
    EXPECT_EQ(w.Take(":irc1.test 315 br #tea :End of WHO list"), "");
    EXPECT_EQ(w.Ask(),
              "irc: WHOIS irc2.test u0,u2,u3 | irc: WHOIS irc1.test u1,u5 | "
              "irc: WHOIS irc2.test u4,u6,u7");
    EXPECT_EQ(w.Ask(), "");
    Steps(w, {
                 {":irc2.test 301 br u0 :zero", "~u0 2 zero"},
                 // Shown away already: no text, no change.
                 {":irc2.test 318 br u0,u2,u3 :End of WHOIS list", ""},
                 {":irc1.test 301 br u5 :five", "~u5 2 five"},
                 {":irc1.test 318 br u1,u5 :End of WHOIS list", ""},
             });
    EXPECT_EQ(w.Ask(), "");
    EXPECT_EQ(w.Take(":irc2.test 318 br u4,u6,u7 :End of WHOIS list"), "");
    EXPECT_EQ(w.Ask(), "irc: WHOIS irc2.test u8,u9,u10");

    // A joiner whose WHOIS its own server answers: its text at once, asked no more.
    World j;
    WithBob(j);
    Steps(j,
          {
              {":dora!d@h JOIN #tea", "irc: WHOIS dora"},
              {":irc1.test 311 br dora d h * :Dora", ""},
              {":irc1.test 312 br dora irc1.test :site one", ""},
              {":irc1.test 301 br dora :in a meeting", ""},
              {":irc1.test 318 br dora :End of WHOIS list", "+#Main dora 2 | ~dora 2 in a meeting"},
          });
}

TEST(IrcLanUsers, AWaitIsBoundedInTimeAndInSize) {
    World w;
    WithAlice(w);
    w.hooks.now_ms = 1000;
    Steps(w, {
                 {":boris!b@h JOIN #tea", "irc: WHOIS boris"},
                 {":boris!b@h PRIVMSG #tea :hi", ""},
             });
    EXPECT_EQ(w.users.NextExpiry(), 1000 + kRealNameWaitMillis);
    // No answer in time: its IRC nickname it is, until the answer comes after all.
    EXPECT_EQ(w.Expire(1000 + kRealNameWaitMillis), "+#Main boris 0 | #Main <boris> hi");
    EXPECT_EQ(w.Take(":irc.test 311 br boris ~tessarine h * :[tessarine] борис"), "boris>борис");

    Steps(w, {{":carol!c@h JOIN #tea", "irc: WHOIS carol"}});
    for (std::size_t i = 0; i < kMostHeldActs; ++i)
        EXPECT_EQ(w.Take(":carol!c@h PRIVMSG #tea :line " + std::to_string(i)), "");
    const std::string all = w.Take(":carol!c@h PRIVMSG #tea :one too many");
    EXPECT_EQ(all.substr(0, all.find(" | ")), "+#Main carol_2 0");
    EXPECT_EQ(all.substr(all.rfind(" | ") + 3), "#Main <carol_2> one too many");
}

TEST(IrcLanUsers, APuppetsRenameShowsWhatItsRealNameAndNewNicknameTell) {
    World w;
    w.users.Follow("#tea", w.info);
    Steps(
        w,
        {
            {":irc.test 353 br = #tea :br boris Dora", ""},
            {":irc.test 352 br #tea ~t h irc.test boris H :0 [tessarine] борис", "+#Main борис 0"},
            {":irc.test 352 br #tea ~t h irc.test Dora H :0 [tessarine] Dora", "+#Main Dora 0"},
            {":irc.test 315 br #tea :End of WHO list", ""},
            // A number for a clash, or back: still the name its real name holds.
            {":boris!t@h NICK boris2", ""},
            {":boris2!t@h PRIVMSG #tea :same", "#Main <борис> same"},
            {":boris2!t@h NICK boris", ""},
            // Its LAN user renamed: the new nickname is all IRC tells of the new name, and
            // the real name that still names the old one changes nothing.
            {":Dora!t@h NICK Dorothy", "Dora>Dorothy"},
            {":irc.test 352 br #tea ~t h irc.test Dorothy H :0 [tessarine] Dora", ""},
            {":Dorothy!t@h PRIVMSG #tea :new name", "#Main <Dorothy> new name"},
            {":Dorothy!t@h NICK Dora", "Dorothy>Dora"},
        });
}

TEST(IrcLanUsers, TheTopicGoesToTheLanOnlyWhenTheLanLacksIt) {
    World w;
    w.users.Follow("#tea", w.info);
    EXPECT_EQ(w.Take(":irc.test 332 br #tea :tea at five"), "topic: tea at five");
    // Connected again: a new table, told what the LAN had.
    World again;
    again.users.SetLanTopic(w.users.LanTopic());
    again.users.Follow("#tea", again.info);
    EXPECT_EQ(again.Take(":irc.test 332 br #tea :tea at five"), "");
    EXPECT_EQ(again.Take(":alice!a@h TOPIC #tea :cake at six"), "topic: cake at six");
    // A topic set on the LAN meanwhile is the LAN's: IRC bringing the same one adds nothing.
    IrcMessage topic;
    EXPECT_TRUE(again.users.TopicForIrc("scones", topic));
    EXPECT_EQ(again.users.LanTopic(), "scones");
    World third;
    third.users.SetLanTopic(again.users.LanTopic());
    third.users.Follow("#tea", third.info);
    EXPECT_EQ(third.Take(":irc.test 332 br #tea :scones"), "");
    EXPECT_EQ(third.Take(":irc.test 332 br #tea :tea at five"), "topic: tea at five");
}

TEST(IrcLanUsers, OurTopicsComingBackLateFromTheLanAreNoNewOnes) {
    World w;
    w.users.Follow("#tea", w.info);
    EXPECT_EQ(w.Take(":irc.test 332 br #tea :tea at five"), "topic: tea at five");
    EXPECT_EQ(w.Take(":alice!a@h TOPIC #tea :cake at six"), "topic: cake at six");
    IrcMessage topic;
    EXPECT_FALSE(w.users.TopicForIrc("tea at five", topic));
    EXPECT_FALSE(w.users.TopicForIrc("cake at six", topic));
    EXPECT_EQ(w.users.LanTopic(), "cake at six");
    // Once back, the same text from the LAN is a LAN user's.
    EXPECT_EQ(w.Take(":alice!a@h TOPIC #tea :scones"), "topic: scones");
    ASSERT_TRUE(w.users.TopicForIrc("cake at six", topic));
    EXPECT_EQ(FormatIrcMessage(topic), "TOPIC #tea :cake at six");
}

TEST(IrcLanUsers, WhileQuietNothingGoesToTheLanAndAfterwardsEverybodyIsShown) {
    World w;
    EXPECT_EQ(Shown(w.users.SetQuiet(true, w.info, w.hooks)), "");
    w.users.Follow("#tea", w.info);
    Steps(w, {
                 {":irc.test 332 br #tea :tea at five", ""},
                 {":irc.test 353 br = #tea :br alice", ""},
                 {":irc.test 352 br #tea a h irc.test alice G :0 A", ""},
                 {":irc.test 315 br #tea :End", ""},
                 {":alice!a@h PRIVMSG #tea :unheard", ""},
             });
    EXPECT_EQ(Shown(w.users.SetQuiet(false, w.info, w.hooks)),
              "topic: tea at five | +#Main alice 2");
    EXPECT_EQ(Shown(w.users.SetQuiet(true, w.info, w.hooks)), "-#Main alice");
}

TEST(IrcLanUsers, TheTopicFollowsBothWaysWithoutItsEcho) {
    World w;
    w.users.Follow("#tea", w.info);
    IrcMessage topic;
    EXPECT_EQ(w.Take(":irc.test 332 br #tea :tea at five"), "topic: tea at five");
    EXPECT_FALSE(w.users.TopicForIrc("tea at five", topic));  // ours, come back from the LAN
    ASSERT_TRUE(w.users.TopicForIrc(Cp866("чай (Anna)"), topic));
    EXPECT_EQ(FormatIrcMessage(topic), "TOPIC #tea :чай (Anna)");
    EXPECT_EQ(w.Take(":br!b@h TOPIC #tea :чай (Anna)"), "");        // ours, come back from IRC
    EXPECT_FALSE(w.users.TopicForIrc(Cp866("чай (Anna)"), topic));  // IRC has it
    EXPECT_EQ(w.Take(":alice!a@h TOPIC #tea :scones"), "topic: scones");
    EXPECT_EQ(w.Take(":alice!a@h TOPIC #tea-x :not the LAN's"), "");
    ASSERT_TRUE(w.users.TopicForIrc("two\r\nlines\x01", topic));
    EXPECT_EQ(FormatIrcMessage(topic), "TOPIC #tea :two lines");
}

TEST(IrcLanUsers, AnInformationRequestIsAnsweredFromWhois) {
    World w;
    w.users.Follow("#tea", w.info);
    w.Take(":irc.test 353 br = #tea :br alice");
    w.Take(":irc.test 352 br #tea ~al host.example irc.test alice G :0 Alice A.");
    EXPECT_EQ(Shown(w.users.AskInfo("nobody", "Anna")), "");
    // Asked of alice's own server, the one that knows her away text.
    EXPECT_EQ(Shown(w.users.AskInfo("alice", "Anna")), "irc: WHOIS irc.test alice");
    EXPECT_EQ(Shown(w.users.AskInfo("alice", "carol")), "");  // one WHOIS answers both
    Steps(w, {
                 {":irc.test 311 br alice ~al host.example * :Alice A.", ""},
                 {":irc.test 312 br alice irc.test :the server", ""},
                 {":irc.test 319 br alice :@#tea #other", ""},
                 {":irc.test 301 br alice :at lunch", "~alice 2 at lunch"},
                 {":irc.test 318 br alice :End of WHOIS list",
                  "info alice>Anna host.example ~al #Main#: IRC user alice (Alice A.), "
                  "~al@host.example, "
                  "on irc.test, in #tea #other; away: at lunch | "
                  "info alice>carol host.example ~al #Main#: IRC user alice (Alice A.), "
                  "~al@host.example, "
                  "on irc.test, in #tea #other; away: at lunch"},
                 {":irc.test 318 br alice :End of WHOIS list", ""},
             });
}

TEST(IrcLanUsers, AChannelOfAnySizeIsKeptBounded) {
    World w;
    w.users.Follow("#tea", w.info);
    const std::size_t names = kMostIrcChannelUsers + 50;
    for (std::size_t at = 0; at < names; at += 50) {
        std::string line = ":irc.test 353 br = #tea :";
        for (std::size_t i = at; i < at + 50; ++i) line += " u" + std::to_string(i);
        w.Take(line);
    }
    EXPECT_EQ(w.users.Count(), kMostIrcChannelUsers);
    EXPECT_EQ(w.users.TakeLeftOut(), 50u);
}

TEST(IrcLanUsers, AnotherBridgesPuppetsAreTheMarkedUsersThatAreNotOurs) {
    World w;
    w.users.Follow("#tea", w.info);
    Steps(w, {
                 {":irc.test 353 br = #tea :br annapup carol1 alice", ""},
                 {":irc.test 352 br #tea p h irc.test annapup H :0 [tessarine] Anna", ""},
                 {":irc.test 352 br #tea c h irc.test carol1 H :0 [tessarine] carol",
                  "+#Main carol_2 0"},
                 {":irc.test 352 br #tea a h irc.test alice H :0 Alice", "+#Main alice 0"},
             });
    EXPECT_EQ(w.users.OtherPuppets(w.hooks), std::vector<std::string>{"carol"});
    EXPECT_EQ(w.users.PlainUsers(w.hooks), std::vector<std::string>{"alice"});
    // A lingering connection of ours: the marked users with it are our puppets, lingering.
    w.Take(":br_old!b@h JOIN #tea");
    w.Take(":irc.test 352 br * b h irc.test br_old H :0 Tessarine bridge of Anna");
    EXPECT_EQ(w.users.OtherPuppets(w.hooks), std::vector<std::string>{});
}

// After the bridge's machine lost power or its network, the server keeps the puppets of its
// earlier run until they time out: from the host it shows for our own connection they are
// ours, not another bridge's, and must not make the restarted bridge passive.
TEST(IrcLanUsers, PuppetsFromOurOwnHostAreOurGhostsNotAnotherBridge) {
    struct Case {
        const char* what;
        std::vector<std::string> own;  // the lines that show our own host
        const char* puppets_host;
        std::vector<std::string> other;
        BridgeRole role;
    };
    const std::vector<Case> cases = {
        {"ghosts, our host from our JOIN",
         {":br!~tessarine@10.0.1.2 JOIN #tea"},
         "10.0.1.2",
         {},
         BridgeRole::Active},
        {"ghosts, our host from our WHO line",
         {":irc.test 352 br #tea ~tessarine 10.0.1.2 irc.test br H :0 Tessarine bridge of Anna"},
         "10.0.1.2",
         {},
         BridgeRole::Active},
        {"another bridge's puppets",
         {":br!~tessarine@10.0.1.2 JOIN #tea"},
         "10.0.1.3",
         {"Anna", "carol"},
         BridgeRole::Passive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        w.users.Follow("#tea", w.info);
        const std::string host = c.puppets_host;
        const bool ghosts = c.other.empty();
        // Shown on the LAN only when they are another bridge's (carol is a LAN name already).
        const std::string carol_shown = ghosts ? "" : "+#Main carol_2 0";
        const std::string anna_shown = ghosts ? "" : "+#Main Anna_2 0";
        for (const std::string& line : c.own) w.Take(line);
        Steps(w, {
                     {":irc.test 353 br = #tea :br Anna carol annapup", ""},
                     {(":irc.test 352 br #tea ~tessarine " + host +
                       " irc.test Anna H :0 [tessarine] Anna")
                          .c_str(),
                      anna_shown.c_str()},
                     {(":irc.test 352 br #tea ~tessarine " + host +
                       " irc.test carol H :0 [tessarine] carol")
                          .c_str(),
                      carol_shown.c_str()},
                     {":irc.test 315 br #tea :End of WHO list", ""},
                 });
        const std::vector<std::string> other = w.users.OtherPuppets(w.hooks);
        EXPECT_EQ(other, c.other);
        EXPECT_EQ(
            DecideBridgeRole(true, true, {"Anna", "carol"}, other, w.users.PlainUsers(w.hooks)),
            c.role);
    }
}

TEST(OtherBridgeSpeaksForLan, MostOfTheLanIsAnotherBridgesPuppets) {
    struct Case {
        std::vector<std::string> lan, puppets, plain;
        bool passive;
    };
    const Case cases[] = {
        {{"Anna", "Bob"}, {"Anna", "Bob"}, {}, true},
        {{"Anna", "Bob"}, {"Bob"}, {}, true},            // the other bridge has not made Anna's yet
        {{"Anna", "Bob", "Carol"}, {"Bob"}, {}, false},  // a site with one name in common
        {{"Anna", "alice", "bert"}, {"Anna"}, {"alice", "bert"}, true},  // IRC users not counted
        {{"Anna"}, {}, {"Anna"}, false},
        {{}, {"Anna"}, {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OtherBridgeSpeaksForLan(c.lan, c.puppets, c.plain), c.passive)
            << c.lan.size() << " " << c.puppets.size();
}

TEST(DecideBridgeRole, NoDecisionBeforeTheChannelWasListedAndTheLanHeard) {
    struct Case {
        bool listed, heard;
        std::vector<std::string> lan, puppets;
        BridgeRole role;
    };
    const Case cases[] = {
        // The server answered at once, the LAN not yet: an empty roster decides nothing.
        {true, false, {}, {"Anna"}, BridgeRole::Undecided},
        {false, true, {"Anna"}, {}, BridgeRole::Undecided},
        {true, true, {"Anna"}, {"Anna"}, BridgeRole::Passive},
        {true, true, {"Anna"}, {}, BridgeRole::Active},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecideBridgeRole(c.listed, c.heard, c.lan, c.puppets, {}), c.role)
            << c.listed << c.heard << " " << c.lan.size();
}

TEST(BridgedChannels, LanAndIrcNamesMapBothWays) {
    const std::string longest(30, 'y');
    struct Case {
        std::string irc;
        std::string lan;  // UTF-8
    };
    const Case to_lan[] = {
        {"#tea", "#Main"},
        {"#TEA", "#Main"},
        {"#tea-x", "#x"},
        {"#Tea-X", "#X"},
        {"#tea-чай", "#чай"},
        {"#teax", ""},
        {"#tea-", ""},
        {"#coffee", ""},
        {"#tea-\x01x", ""},
        {"#tea-" + longest, "#" + longest},
        {"#tea-" + longest + "y", ""},
        {"#tea-Main", ""},
        {"#te", ""},
    };
    for (const Case& c : to_lan)
        EXPECT_EQ(Cp866ToUtf8(LanChannelForIrc(c.irc, "#tea", IrcCasemapping::Rfc1459)), c.lan)
            << c.irc;
    const Case to_irc[] = {
        {"#tea", "#Main"}, {"#tea-x", "#x"}, {"#tea-чай", "#чай"}, {"", "x"},
        {"", "#"},         {"", "#a b"},     {"", "#a,b"},
    };
    for (const Case& c : to_irc) EXPECT_EQ(IrcChannelForLan(Cp866(c.lan), "#tea"), c.irc) << c.lan;
}

}  // namespace
