// The LAN's users on IRC: what each one's connection is told, given what the LAN and the
// puppets' servers said, without a network. Steps and orders are written as text:
//   list NICK MODE | unlist NICK | settle | join NICK CHANNEL | leave NICK CHANNEL
//   rename FROM TO | mode NICK MODE [TEXT] | told NICK MODE|- [TEXT] (a receipt or a sheet)
//   line NICK CHANNEL TEXT | action NICK CHANNEL TEXT
//   private NICK IRCNICK TEXT | personal NICK IRCNICK TEXT | passive 0/1 | stop
//   cleared KEEP | answered | registered ID NICK | lost ID | recv ID LINE | nicklen N
// LAN "#Main" is IRC "#tea", and "#NAME" is "#tea-NAME".

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/message.h"
#include "bridge/puppets.h"
#include "bridge/text.h"
#include "protocol/codepage.h"

namespace {

// The steps are written in UTF-8, but the table takes LAN nicknames, channels and texts in CP866,
// so they pass through here first. Nicknames that belong to IRC are handed over as they stand.
std::string Lan(const std::string& utf8) {
    std::string out;
    Utf8ToCp866(utf8, out);
    return out;
}

// The channel mapping handed to PuppetTable. "#x" gives "#tea-x"; a name without "#", or "#"
// alone, gives an empty string. "#a,#b" is not refused here: it becomes "#tea-a,#b", which IRC
// would read as two channels, so a case below checks that the table itself does not carry it.
std::string ChannelFor(const std::string& lan) {
    if (lan == "#Main") return "#tea";
    if (lan.size() < 2 || lan[0] != '#') return {};
    return "#tea-" + Cp866ToUtf8(lan.substr(1));
}

// The " | " stands only between messages, so n messages show n - 1 bars. The test of many channels
// counts on that.
std::string Lines(const std::vector<IrcMessage>& lines) {
    std::string out;
    for (const IrcMessage& m : lines) out += (out.empty() ? "" : " | ") + FormatIrcMessage(m);
    return out;
}

// Each order as one text, a Send or Relay of several lines as one text per line.
void Describe(const PuppetOrder& o, std::vector<std::string>& out) {
    // Relay and Note leave the number out of their text, since they belong to the bridge and not
    // to one puppet.
    const std::string id = std::to_string(o.puppet);
    switch (o.kind) {
        case PuppetOrder::Kind::Connect:
            out.push_back(id + " connect " + o.nick + " :" + o.text);
            return;
        // A greeting stays one text because it holds the full list of lines and replaces the one
        // before: after a join of "#x" it reads "JOIN #tea | JOIN #tea-x", not just the new
        // channel.
        case PuppetOrder::Kind::Greeting:
            out.push_back(id + " greeting " + Lines(o.lines));
            return;
        // With one text per line, the expected lists do not depend on whether the table puts
        // several lines in one Send or in several.
        case PuppetOrder::Kind::Send:
            for (const IrcMessage& m : o.lines) out.push_back(id + " " + FormatIrcMessage(m));
            return;
        case PuppetOrder::Kind::Want:
            out.push_back(id + " wants " + o.nick);
            return;
        case PuppetOrder::Kind::Quit:
            out.push_back(id + " quit " + o.text);
            return;
        case PuppetOrder::Kind::Relay:
            for (const IrcMessage& m : o.lines) out.push_back("bridge " + FormatIrcMessage(m));
            return;
        case PuppetOrder::Kind::Note:
            out.push_back("note");
            return;
    }
}

// Runs one step against the table and leaves its orders for the caller to take. The function must
// return void, because ASSERT_EQ and FAIL leave it by a plain return. They end this step only: the
// caller goes on with the next one, and the test is still marked as failed.
void Apply(PuppetTable& t, const std::string& step) {
    std::istringstream in(step);
    std::string verb, a, b;
    in >> verb;
    // The words after the verb, the last of them the rest of the step.
    auto rest = [&in] {
        in >> std::ws;
        // Reading the stream's buffer directly keeps inner spaces and line ends, which the
        // personal message "see you\r\nat five" needs. With nothing left, as in "mode Anna 0", the
        // text is empty. It must be called after the single words have been read, since it takes
        // all that remains.
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    if (verb == "list") {
        in >> a >> b;
        // A mode travels as its character, '2' and not the number 2. The cases show '0' as
        // Available, '1' as DND, '2' as Away and '3' as Offline.
        t.Listed(Lan(a), b[0]);
    } else if (verb == "unlist") {
        in >> a;
        t.Unlisted(Lan(a));
    } else if (verb == "settle") {
        t.Settle();
    } else if (verb == "cleared") {
        in >> a;
        // The nickname is the one user kept when the list is emptied. The others have to show
        // themselves again, by being listed or by a line, before the answers are in, or they quit.
        t.Cleared(Lan(a));
    } else if (verb == "answered") {
        t.Answered();
    } else if (verb == "join" || verb == "leave") {
        in >> a >> b;
        if (verb == "join")
            t.Joined(Lan(a), Lan(b));
        else
            t.Left(Lan(a), Lan(b));
    } else if (verb == "rename") {
        in >> a >> b;
        t.Renamed(Lan(a), Lan(b));
    } else if (verb == "mode") {
        in >> a >> b;
        t.ModeChanged(Lan(a), b[0], Lan(rest()));
    } else if (verb == "told") {
        in >> a >> b;
        // "-" becomes a null character, meaning that no mode was told. That is the information
        // sheet, which brings only a text; a receipt brings its mode as well.
        t.StatusTold(Lan(a), b == "-" ? '\0' : b[0], Lan(rest()));
    } else if (verb == "line" || verb == "action") {
        in >> a >> b;
        t.Line(Lan(a), Lan(b), Lan(rest()), verb == "action");
    } else if (verb == "private") {
        in >> a >> b;
        // The second name is an IRC user's, so it is not converted to CP866 as the sender and the
        // text are.
        t.Private(Lan(a), b, Lan(rest()), false);
    } else if (verb == "personal") {
        in >> a >> b;
        t.Personal(Lan(a), b, Lan(rest()));
    } else if (verb == "passive") {
        in >> a;
        // Any word other than "1" turns passive off.
        t.SetPassive(a == "1");
    } else if (verb == "stop") {
        t.Stop("bye");
    } else if (verb == "registered") {
        in >> a >> b;
        // The number is the puppet's, counted from 1 in the order of the connects. A user who
        // comes back gets a new one: after "passive 0" Anna is puppet 2, not 1. The nickname is
        // what the server granted, which may differ from the one asked for.
        t.Registered(std::stoi(a), b);
    } else if (verb == "lost") {
        in >> a;
        t.Lost(std::stoi(a));
    } else if (verb == "recv") {
        in >> a;
        // The line goes through the real parser, so the table sees a message in the form a
        // server's line would give it. A line that does not parse ends the step before the table
        // hears of it.
        IrcMessage m;
        ASSERT_EQ(ParseIrcMessage(rest(), m), IrcParse::Ok) << step;
        t.Received(std::stoi(a), m);
    } else if (verb == "nicklen") {
        in >> a;
        // Only the nickname length differs from the defaults. In the case that uses it,
        // Alexandrina (11 letters) first connects as Alexandri (9), and once 30 are allowed it
        // asks for the whole name.
        IrcServerInfo info;
        info.nicklen = std::stoi(a);
        t.SetServer(info);
    } else {
        // A mistyped step has to fail loudly; passed over, it would look like a step that gives no
        // orders, which many cases expect.
        FAIL() << "no such step: " << step;
    }
}

// One conversation with a fresh table. The orders are the complete list over all steps, so a step
// that should change nothing is checked by the absence of a text for it.
struct Case {
    const char* what;
    std::vector<std::string> steps;
    std::vector<std::string> orders;
    // How many puppets may run at once. Cases that leave it out get 50, enough that nobody is
    // relayed; those about relaying set it to 1, so that the second user finds no place.
    int most = 50;
};

TEST(Puppets, WhatEachLanUsersConnectionIsTold) {
    // To read a case, follow the steps against the orders. In the rename case "rename Anna Anya"
    // gives "wants Anya" and "NICK Anya"; the first 433 gives Anya1, the second Anya2. The
    // server's NICK then settles it, so the later 433 for "x" gives nothing. Before registration a
    // change shows only as a new greeting; after it, as a new greeting and the line itself, such
    // as "JOIN #tea-x".
    const Case cases[] = {
        {"a user heard of connects, joins its channel on registration, and says its lines",
         {"join Anna #Main", "line Anna #Main hello", "action Anna #Main waves"},
         {"1 connect Anna :[tessarine] Anna", "1 greeting JOIN #tea", "1 PRIVMSG #tea hello",
          "1 PRIVMSG #tea :\x01"
          "ACTION waves\x01"}},
        {"the own user or anyone listed gets one too, and a second listing changes nothing",
         {"list Anna 0", "list Anna 0", "list Boris 0"},
         {"1 connect Anna :[tessarine] Anna", "1 greeting JOIN #tea",
          "2 connect Boris :[tessarine] Boris", "2 greeting JOIN #tea"}},
        {"a Cyrillic nickname is written in Latin letters; the real name keeps it",
         {"join Борис #Main"},
         {"1 connect Boris :[tessarine] Борис", "1 greeting JOIN #tea"}},
        {"control characters in a nickname are left out of the real name and the relay",
         {"join A\x1bn\x01n #Main", "join B\x07ob #Main", "line B\x07ob #Main hi"},
         {"1 connect Ann :[tessarine] Ann", "1 greeting JOIN #tea", "note",
          "bridge PRIVMSG #tea :<Bob> hi"},
         1},
        {"a line in another channel joins its IRC channel first",
         {"join Anna #Main", "registered 1 Anna", "line Anna #x hi"},
         {"1 connect Anna :[tessarine] Anna", "1 greeting JOIN #tea",
          "1 greeting JOIN #tea | JOIN #tea-x", "1 JOIN #tea-x", "1 PRIVMSG #tea-x hi"}},
        {"a channel whose IRC name would be two channels or no line is not carried",
         {"join Anna #Main", "join Anna #a,#b", "line Anna #a,#b hi", "join Anna #\x07",
          "registered 1 Anna", "leave Anna #a,#b"},
         {"1 connect Anna :[tessarine] Anna", "1 greeting JOIN #tea"}},
        {"before registration a join is left to the greeting; after it, leaving parts, and "
         "leaving #Main quits",
         {"join Anna #Main", "join Anna #x", "registered 1 Anna", "join Anna #x", "leave Anna #x",
          "leave Anna #x", "leave Anna #Main", "line Boris #y hi"},
         {"1 connect Anna :[tessarine] Anna", "1 greeting JOIN #tea",
          "1 greeting JOIN #tea | JOIN #tea-x", "1 greeting JOIN #tea", "1 PART #tea-x",
          "1 quit left the chat", "2 connect Boris :[tessarine] Boris",
          "2 greeting JOIN #tea | JOIN #tea-y", "2 PRIVMSG #tea-y hi"}},
        {"DND, Away and Offline are away with the status text or the mode's name; Available "
         "is back",
         {"list Anna 0", "registered 1 Anna", "mode Anna 2 gone fishing",
          "mode Anna 1 gone fishing", "mode Anna 1 on the phone", "mode Anna 0", "mode Anna 3",
          "mode Anna 0 gone fishing"},
         {"1 connect Anna :[tessarine] Anna", "1 greeting JOIN #tea",
          "1 greeting JOIN #tea | AWAY :gone fishing", "1 AWAY :gone fishing",
          "1 greeting JOIN #tea | AWAY :on the phone", "1 AWAY :on the phone",
          "1 greeting JOIN #tea", "1 AWAY", "1 greeting JOIN #tea | AWAY Offline", "1 AWAY Offline",
          "1 greeting JOIN #tea", "1 AWAY"}},
        {"a read receipt tells the mode and the auto-answer text, an information sheet the "
         "text, which counts only while away; a user listed away has it from either",
         {"list Anna 0", "registered 1 Anna", "told Anna - on holiday", "list Anna 2",
          "told Anna - out for lunch", "told Anna 2 out for lunch", "told Anna 1 busy",
          "told Anna 0", "told Anna - busy", "told Anna ? oops", "told Boris 2 hi"},
         {"1 connect Anna :[tessarine] Anna", "1 greeting JOIN #tea",
          "1 greeting JOIN #tea | AWAY Away", "1 AWAY Away",
          "1 greeting JOIN #tea | AWAY :out for lunch", "1 AWAY :out for lunch",
          "1 greeting JOIN #tea | AWAY busy", "1 AWAY busy", "1 greeting JOIN #tea", "1 AWAY"}},
        {"the mode a user is listed in counts from the start; before registration only the "
         "greeting says it",
         {"join Anna #Main", "list Anna 1"},
         {"1 connect Anna :[tessarine] Anna", "1 greeting JOIN #tea",
          "1 greeting JOIN #tea | AWAY DND"}},
        {"a rename is a NICK, with a number while the server refuses it",
         {"join Anna #Main", "registered 1 Anna", "rename Anna Anya",
          "recv 1 :irc.test 433 Anna Anya :Nickname already in use",
          "recv 1 :irc.test 433 Anna Anya1 :Nickname already in use",
          "recv 1 :Anna!~tessarine@h NICK Anya2", "line Anya #Main hi",
          "recv 1 :irc.test 433 Anya2 x :Nickname already in use"},
         {"1 connect Anna :[tessarine] Anna", "1 greeting JOIN #tea", "1 wants Anya", "1 NICK Anya",
          "1 NICK Anya1", "1 NICK Anya2", "1 PRIVMSG #tea hi"}},
        {"a refusal of the name its connection takes back by itself asks for no other",
         {"join Anna #Main", "registered 1 Anna1", "rename Anna Anya",
          "recv 1 :irc.test 433 Anna1 Anna :Nickname already in use"},
         {"1 connect Anna :[tessarine] Anna", "1 greeting JOIN #tea", "1 wants Anya",
          "1 NICK Anya"}},
        {"a rename before registration is a NICK once the server has taken the old name",
         {"join Anna #Main", "rename Anna Anya", "registered 1 Anna", "lost 1",
          "registered 1 Anna"},
         {"1 connect Anna :[tessarine] Anna", "1 greeting JOIN #tea", "1 wants Anya", "1 NICK Anya",
          "1 NICK Anya"}},
        {"a number the server gave at registration stands (its connection takes the name back "
         "once it is freed)",
         {"join Anna #Main", "registered 1 Anna1", "line Anna #Main hi"},
         {"1 connect Anna :[tessarine] Anna", "1 greeting JOIN #tea", "1 PRIVMSG #tea hi"}},
        {"a server that allows longer nicknames than were assumed gets the whole one",
         {"join Alexandrina #Main", "nicklen 30", "registered 1 Alexandri"},
         {"1 connect Alexandri :[tessarine] Alexandrina", "1 greeting JOIN #tea",
          "1 wants Alexandrina", "1 NICK Alexandrina"}},
        {"beyond the cap lines are relayed by the bridge, said once; a freed place is taken",
         {"join Anna #Main", "join Boris #Main", "line Boris #Main hi", "action Boris #Main waves",
          "private Boris alice psst", "personal Boris alice see you", "leave Anna #Main",
          "line Boris #Main back"},
         {"1 connect Anna :[tessarine] Anna", "1 greeting JOIN #tea", "note",
          "bridge PRIVMSG #tea :<Boris> hi", "bridge PRIVMSG #tea :* Boris waves",
          "bridge PRIVMSG alice :<Boris> psst", "bridge NOTICE alice :[message] <Boris> see you",
          "1 quit left the chat", "2 connect Boris :[tessarine] Boris", "2 greeting JOIN #tea",
          "2 PRIVMSG #tea back"},
         1},
        {"private lines are PRIVMSGs to the IRC user, personal messages marked NOTICEs",
         {"join Anna #Main", "private Anna alice hi there",
          "personal Anna alice see you\r\nat five"},
         {"1 connect Anna :[tessarine] Anna", "1 greeting JOIN #tea", "1 PRIVMSG alice :hi there",
          "1 NOTICE alice :[message] see you", "1 NOTICE alice :[message] at five"}},
        {"a move in the user list is no leave; a user gone from it quits",
         {"list Anna 0", "unlist Anna", "passive 0", "list Anna 2", "list Boris 0", "unlist Boris",
          "list Anna 2", "unlist Anna", "settle"},
         {"1 connect Anna :[tessarine] Anna", "1 greeting JOIN #tea",
          "1 greeting JOIN #tea | AWAY Away", "2 connect Boris :[tessarine] Boris",
          "2 greeting JOIN #tea", "2 quit left the chat", "1 quit left the chat"}},
        {"after the list is emptied for who answers, those that did not are gone",
         {"list Anna 0", "list Boris 0", "list Carl 0", "list Dora 0", "cleared Anna",
          "list Boris 0", "line Dora #Main hi", "answered", "answered"},
         {"1 connect Anna :[tessarine] Anna", "1 greeting JOIN #tea",
          "2 connect Boris :[tessarine] Boris", "2 greeting JOIN #tea",
          "3 connect Carl :[tessarine] Carl", "3 greeting JOIN #tea",
          "4 connect Dora :[tessarine] Dora", "4 greeting JOIN #tea", "4 PRIVMSG #tea hi",
          "3 quit left the chat"}},
        {"passive, no puppet runs and nothing is relayed; after it the users come back",
         {"join Anna #Main", "passive 1", "line Anna #Main hi", "join Boris #Main", "passive 0"},
         {"1 connect Anna :[tessarine] Anna", "1 greeting JOIN #tea",
          "1 quit another bridge carries this LAN", "2 connect Anna :[tessarine] Anna",
          "2 greeting JOIN #tea", "3 connect Boris :[tessarine] Boris", "3 greeting JOIN #tea"}},
        {"a stop quits them all and makes none again",
         {"join Anna #Main", "join Boris #Main", "stop", "line Anna #Main hi"},
         {"1 connect Anna :[tessarine] Anna", "1 greeting JOIN #tea",
          "2 connect Boris :[tessarine] Boris", "2 greeting JOIN #tea", "1 quit bye",
          "2 quit bye"}},
        {"kicked, a puppet stays out until its user is seen in the channel again",
         {"join Anna #Main", "join Anna #x", "registered 1 Anna",
          "recv 1 :op!o@h KICK #TEA-x anna :out", "recv 1 :op!o@h KICK #tea Boris :out",
          "line Anna #x back"},
         {"1 connect Anna :[tessarine] Anna", "1 greeting JOIN #tea",
          "1 greeting JOIN #tea | JOIN #tea-x", "1 greeting JOIN #tea",
          "1 greeting JOIN #tea | JOIN #tea-x", "1 JOIN #tea-x", "1 PRIVMSG #tea-x back"}},
        {"what a puppet that is gone hears changes nothing",
         {"join Anna #Main", "leave Anna #Main", "registered 1 Anna",
          "recv 1 :Anna!~t@h NICK Anya"},
         {"1 connect Anna :[tessarine] Anna", "1 greeting JOIN #tea", "1 quit left the chat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new table for each case, so that puppet numbers start at 1 again and no user or
        // channel is carried over.
        PuppetTable table(ChannelFor, c.most);
        table.SetBridgeNick("Anna_br");
        std::vector<std::string> orders;
        for (const std::string& step : c.steps) {
            Apply(table, step);
            // Orders are taken after each step, and taking them empties the table's list: a
            // connect shows up once, however many steps follow it.
            for (const PuppetOrder& o : table.TakeOrders()) Describe(o, orders);
        }
        // The whole lists are compared, so a surplus order or a changed sequence fails just as a
        // missing one does.
        EXPECT_EQ(orders, c.orders);
    }
}

TEST(Puppets, AUserIsFollowedInAsManyChannelsAsALanProgramHasConversations) {
    PuppetTable table(ChannelFor, 50);
    // Anna never registers, so each join she is followed in can only renew the greeting. She is
    // not put in #Main here, yet its IRC channel leads the list.
    for (int i = 1; i <= 30; ++i) table.Joined("Anna", "#c" + std::to_string(i));
    table.Line("Anna", "#c25", "hi", false);
    std::vector<std::string> orders;
    for (const PuppetOrder& o : table.TakeOrders()) Describe(o, orders);
    ASSERT_FALSE(orders.empty());
    // The last order is the fullest greeting, provided the line in #c25 added nothing after it.
    const std::string greeting = orders.back();
    // The bar is part of the search because "JOIN #tea" alone would also be found in "JOIN
    // #tea-c1".
    EXPECT_NE(greeting.find("JOIN #tea | "), std::string::npos) << greeting;
    EXPECT_NE(greeting.find("JOIN #tea-c19"), std::string::npos) << greeting;
    EXPECT_EQ(greeting.find("JOIN #tea-c20"), std::string::npos) << greeting;  // #Main is one
    // #tea and #tea-c1 to #tea-c19 make 20 joins, hence 19 bars; the other 11 channels are
    // dropped.
    EXPECT_EQ(std::count(greeting.begin(), greeting.end(), '|'), 19) << greeting;
    // Its line in a channel it is not followed in goes nowhere.
    for (const std::string& order : orders) EXPECT_EQ(order.find("PRIVMSG"), std::string::npos);
}

TEST(Puppets, ALongLineIsCarriedWholeInLinesTheServerPassesOn) {
    std::string text;
    // The number in each word makes a lost, doubled or swapped word visible. The text is 969 bytes
    // in CP866 but 1569 in UTF-8, where a Cyrillic letter takes two, so a split reckoned on the
    // LAN's bytes would come out too long.
    for (int i = 0; i < 120; ++i) text += (i ? " слово" : "слово") + std::to_string(i);
    for (const bool relayed : {false, true}) {
        SCOPED_TRACE(relayed ? "relayed" : "from the puppet");
        // With a cap of 0 no puppet can be made and the bridge relays the line; with 1, Boris gets
        // his own.
        PuppetTable table(ChannelFor, relayed ? 0 : 1);
        table.SetBridgeNick("Anna_br");
        // No join comes first: a line is enough to make its speaker known and connected.
        table.Line(Lan("Борис"), "#Main", Lan(text), false);
        std::string carried;
        int lines = 0;
        for (const PuppetOrder& o : table.TakeOrders()) {
            // Connect, Greeting and Note carry none of the text and would spoil the count of
            // lines.
            if (o.kind != PuppetOrder::Kind::Send && o.kind != PuppetOrder::Kind::Relay) continue;
            for (const IrcMessage& m : o.lines) {
                ++lines;
                // What receivers get: ":nick!~tessarine@host " before it, the host at most 63.
                const std::string nick = relayed ? "Anna_br" : "Boris";
                const std::string source = ":" + nick + "!~tessarine@" + std::string(63, 'h');
                // The 1 is the space after the source. For Boris that makes 1 + 5 + 12 + 63 + 1 =
                // 82 bytes set aside, for Anna_br 84. FormatIrcMessage adds no line end, so none
                // is counted.
                EXPECT_LE(source.size() + 1 + FormatIrcMessage(m).size(), kIrcBodyBytes);
                // The first parameter is the channel, the second the text.
                std::string piece = m.params[1];
                if (relayed) {
                    // Each relayed piece has to name its speaker, not just the first. The check
                    // stops the test before the erase below could cut into the text itself.
                    ASSERT_EQ(piece.rfind("<Борис> ", 0), 0u) << piece;
                    piece.erase(0, std::string("<Борис> ").size());
                }
                // A split takes the place of one space, so joining the pieces with a space
                // restores the text. A split inside a word would leave a space too many and fail
                // the comparison.
                carried += (carried.empty() ? "" : " ") + piece;
            }
        }
        // Guards against a pass without any splitting.
        EXPECT_GE(lines, 3);
        EXPECT_EQ(carried, text);
    }
}

TEST(Puppets, ItsOwnPuppetsAreKnownByTheNicknamesTheyHaveOrMayTake) {
    PuppetTable table(ChannelFor, 50);
    table.Joined("Anna", "#Main");        // 1: not registered yet
    // Ten letters, one more than is assumed to fit, so this puppet asks for and is granted
    // Benedictu. The full name is therefore not one of its nicknames.
    table.Joined("Benedictus", "#Main");  // 2: registered, renaming
    table.Registered(2, "Benedictu");
    // Until the server confirms the change, the puppet may be seen under either name, so both
    // Benedictu and Carl must count.
    table.Renamed("Benedictus", "Carl");
    table.Joined("Dora", "#Main");  // 3: gone
    table.Left("Dora", "#Main");
    struct Check {
        const char* nick;
        bool puppet;
    };
    // While Anna is unregistered the server may still refuse the name, so it counts with a number
    // after it too. Those numbers start at 1, which rules out Anna0, and other letters after it,
    // as in Annabel, make it somebody else. Case does not matter.
    const Check checks[] = {
        {"Anna", true},   {"ANNA", true},        {"Anna1", true}, {"Anna12", true},
        {"Anna0", false}, {"Annabel", false},    {"Ann", false},  {"Benedictu", true},
        {"Carl", true},   {"Benedictus", false}, {"Dora", false}, {"alice", false},
    };
    for (const Check& c : checks) EXPECT_EQ(table.IsPuppet(c.nick), c.puppet) << c.nick;
    // Registered, it is its registered nickname only.
    table.Registered(1, "Anna3");
    EXPECT_TRUE(table.IsPuppet("Anna3"));
    // A number granted at registration narrows the match: plain Anna may now be another person,
    // whose lines must not be taken for the puppet's own.
    EXPECT_FALSE(table.IsPuppet("Anna"));
    // Its connection took its name back once the server freed it.
    IrcMessage nick;
    // The source carries the old nickname and the parameter the new one. Only this message from
    // the server moves the puppet from Anna3 to Anna.
    ASSERT_EQ(ParseIrcMessage(":Anna3!~tessarine@h NICK :Anna", nick), IrcParse::Ok);
    table.Received(1, nick);
    EXPECT_TRUE(table.IsPuppet("Anna"));
    EXPECT_FALSE(table.IsPuppet("Anna3"));
    // Checked with ASSERT because the next line reads through the pointer.
    ASSERT_NE(table.IrcNickOf(1), nullptr);
    EXPECT_EQ(*table.IrcNickOf(1), "Anna");
}

}  // namespace
