// Presence: who the user list shows and in which order, the lines of arrivals, departures,
// renames and mode changes, the bound on the list, and the own nickname used elsewhere.

#include <string>
#include <vector>

#include "chat/own.h"
#include "chat/roster.h"
#include "tests/chat/fixture.h"

namespace {

using chatlib::ChatLibTest;
using chatlib::Fields;

// One packet from a peer, kept as data so that a table can list what goes before it and what is
// tested in the same form.
struct Step {
    int32_t type;
    Fields fields;
};

// The recipient is a parameter because a reply lists its sender whoever it is addressed to, and
// the cases have to show that.
Step Who(const std::string& nick, const std::string& mode, const std::string& to = "Me") {
    return {PacketType::WhoReply, {{"From", nick}, {"To", to}, {"Mode", mode}, {"Active", "0"}}};
}
Step Join(const std::string& nick, const std::string& channel, const std::string& mode) {
    return {PacketType::ChannelJoin,
            {{"From", nick}, {"Channel", channel}, {"Mode", mode}, {"Gender", "1"}}};
}
Step Leave(const std::string& nick, const std::string& channel) {
    return {PacketType::ChannelLeave, {{"From", nick}, {"Channel", channel}, {"Gender", "1"}}};
}
// A NickChange carries no mode. A sender who was not listed is therefore entered under the new
// name as Available, as the "Una" case expects.
Step Rename(const std::string& from, const std::string& to) {
    return {PacketType::NickChange, {{"From", from}, {"To", to}, {"Gender", "0"}}};
}
Step Status(const std::string& nick, const std::string& mode, const std::string& text) {
    return {PacketType::StatusChange,
            {{"From", nick}, {"Mode", mode}, {"Gender", "0"}, {"StatusText", text}}};
}

// The user's answer to a join, sent even when Ann is listed already. Its Mode is the user's own,
// so it stays 0 when Ann joins with mode 2.
const std::string kAnswerAnn = "WhoReply To=Ann From=Me Mode=0 Active=0";

struct PresenceCase {
    const char* name;
    std::vector<Step> given;  // on an empty list
    Step packet;
    std::vector<std::string> lines;
    // An entry is the nickname and, in brackets, the mode word filled up with blanks to nine
    // characters: 0 is Available, 1 DND, 2 Away and 3 Offline. Any other mode byte shows as nine
    // question marks.
    std::vector<std::string> users;  // the whole list afterwards
    std::vector<std::string> sent;
};

TEST_F(ChatLibTest, PresencePacketsChangeTheListAndWriteTheirLines) {
    // A rename changes the entry where it stands, even if that breaks the order: Ann renamed to
    // Zoe stays before Bob until her next mode change sorts her. When the new name is listed
    // already, one entry is left and has the mode of the user who was renamed, so Bob, Away,
    // becoming Robert gives "Robert [Away     ]" although the old Robert was Available. The cases
    // with Annette and DND guard the search: an entry must be found neither by the start of a
    // nickname nor by its mode word.
    const PresenceCase cases[] = {
        {"arrival in #Main",
         {},
         Join("Ann", "#Main", "0"),
         {"join Ann #Main"},
         {"Ann [Available]"},
         {kAnswerAnn}},
        {"arrival in another channel",
         {},
         Join("Ann", "#tea", "2"),
         {"join Ann #tea"},
         {"Ann [Away     ]"},
         {kAnswerAnn}},
        {"a join while listed keeps the entry",
         {Who("Ann", "1")},
         Join("Ann", "#tea", "0"),
         {"join Ann #tea"},
         {"Ann [DND      ]"},
         {kAnswerAnn}},
        {"a who-reply to the user lists its sender",
         {},
         Who("Ann", "2"),
         {},
         {"Ann [Away     ]"},
         {}},
        // Answering someone else, she is there all the same: a list that lost her answer to
        // the user is mended by the next answer anybody gets.
        {"a who-reply to someone else lists its sender",
         {},
         Who("Ann", "1", "Bob"),
         {},
         {"Ann [DND      ]"},
         {}},
        {"as does one to the user in another case",
         {},
         Who("Ann", "0", "me"),
         {},
         {"Ann [Available]"},
         {}},
        {"a second who-reply takes the new mode",
         {Who("Ann", "0")},
         Who("Ann", "3"),
         {},
         {"Ann [Offline  ]"},
         {}},
        // "bob [Available]" sorts before "Bob [Away     ]"; available again, Bob goes first.
        {"a mode change moves the entry to where it sorts now",
         {Who("Bob", "2"), Who("bob", "0")},
         Status("Bob", "0", "back"),
         {"mode Bob 0 (back)"},
         {"Bob [Available]", "bob [Available]"},
         {}},
        {"a mode change of someone not listed lists them in that mode",
         {},
         Status("Ann", "1", "busy"),
         {"mode Ann 1 (busy)"},
         {"Ann [DND      ]"},
         {}},
        {"a rename keeps the entry's place",
         {Who("Ann", "0"), Who("Bob", "0"), Who("Cid", "0")},
         Rename("Ann", "Zoe"),
         {"rename Ann Zoe"},
         {"Zoe [Available]", "Bob [Available]", "Cid [Available]"},
         {}},
        {"a rename onto a listed nickname leaves one entry",
         {Who("Bob", "2"), Who("Robert", "0")},
         Rename("Bob", "Robert"),
         {"rename Bob Robert"},
         {"Robert [Away     ]"},
         {}},
        {"the same onto a nickname listed before it",
         {Who("Al", "0"), Who("Zed", "2")},
         Rename("Zed", "Al"),
         {"rename Zed Al"},
         {"Al [Away     ]"},
         {}},
        {"the one entry left leaves with its user",
         {Who("Bob", "2"), Who("Robert", "0"), Rename("Bob", "Robert")},
         Leave("Robert", "#Main"),
         {"leave Robert #Main"},
         {},
         {}},
        {"a mode change sorts a renamed entry again",
         {Who("Ann", "0"), Who("Bob", "0"), Rename("Ann", "Zoe")},
         Status("Zoe", "0", " "),
         {"mode Zoe 0 ( )"},
         {"Bob [Available]", "Zoe [Available]"},
         {}},
        {"leaving #Main leaves the chat",
         {Who("Ann", "0"), Who("Bob", "0")},
         Leave("Ann", "#Main"),
         {"leave Ann #Main"},
         {"Bob [Available]"},
         {}},
        {"leaving another channel does not",
         {Who("Ann", "0")},
         Leave("Ann", "#tea"),
         {"leave Ann #tea"},
         {"Ann [Available]"},
         {}},
        {"only the whole nickname finds an entry",
         {Who("Annette", "2")},
         Leave("Ann", "#Main"),
         {"leave Ann #Main"},
         {"Annette [Away     ]"},
         {}},
        {"nor does a join",
         {Who("Annette", "2")},
         Join("Ann", "#Main", "0"),
         {"join Ann #Main"},
         {"Ann [Available]", "Annette [Away     ]"},
         {kAnswerAnn}},
        {"nor a rename, which lists the new name",
         {Who("Annette", "2")},
         Rename("Ann", "Anna"),
         {"rename Ann Anna"},
         {"Anna [Available]", "Annette [Away     ]"},
         {}},
        {"a user called DND joining",
         {Who("Bob", "1")},
         Join("DND", "#Main", "0"),
         {"join DND #Main"},
         {"Bob [DND      ]", "DND [Available]"},
         {"WhoReply To=DND From=Me Mode=0 Active=0"}},
        {"a user called DND leaving",
         {Who("Bob", "1")},
         Leave("DND", "#Main"),
         {"leave DND #Main"},
         {"Bob [DND      ]"},
         {}},
        {"a departure of someone not listed",
         {},
         Leave("Ann", "#Main"),
         {"leave Ann #Main"},
         {},
         {}},
        // Whoever is heard is there: a list that lost them lists them again.
        {"a rename of someone not listed lists the new name",
         {},
         Rename("Una", "Uma"),
         {"rename Una Uma"},
         {"Uma [Available]"},
         {}},
        {"a join with a mode byte outside 0 to 3",
         {},
         Join("Zed", "#Main", "x"),
         {"join Zed #Main"},
         {"Zed [?????????]"},
         {"WhoReply To=Zed From=Me Mode=0 Active=0"}},
        {"a mode change to a mode outside 0 to 3",
         {Who("Ann", "0")},
         Status("Ann", "x", "zz"),
         {"mode Ann x (zz)"},
         {"Ann [?????????]"},
         {}},
    };
    for (const PresenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The refresh empties the list and asks who is there, which gives each case a fresh start
        // within one test.
        RefreshUserList();
        // An ASSERT, since entries or packets left from the case before would make the comparisons
        // below meaningless.
        ASSERT_EQ(TakeSent(), std::vector<std::string>{"WhoRequest From=Me"});
        ASSERT_TRUE(Listed().empty());
        for (const Step& s : c.given) Receive(s.type, s.fields);
        // What the preparing packets sent and wrote is dropped, so that the checks see the effects
        // of c.packet alone.
        TakeSent();
        TakeEvents();

        Receive(c.packet.type, c.packet.fields);
        EXPECT_EQ(TakeEvents(), c.lines);
        EXPECT_EQ(Listed(), c.users);
        EXPECT_EQ(TakeSent(), c.sent);
    }
}

struct OrderCase {
    const char* name;
    std::vector<Step> arrivals;
    std::vector<std::string> users;
};

// Case-insensitive, letter by letter; names equal that way go capitals first. Whatever the
// arrival order, the list is the same.
TEST_F(ChatLibTest, TheListIsInAscendingOrderWhateverTheArrivalOrder) {
    // Letters are compared without case first, which puts both Alices before the three Bobs. The
    // tie is broken by the first differing letter, capital first: BOB, then Bob, then bob.
    const std::vector<std::string> folded = {"Alice [Available]", "alice [Available]",
                                             "BOB [Available]", "Bob [Available]",
                                             "bob [Available]"};
    // The second case is the first one's arrivals in exact reverse, with the same list expected.
    // In the Cyrillic case a comparison of plain bytes would give 0x85, 0x86, 0xA5, 0xF0; the
    // expected order puts 0x86 last, so it holds only if the letters are compared by the alphabet.
    const OrderCase cases[] = {
        {"names equal but for case",
         {Who("bob", "0"), Who("Alice", "0"), Who("BOB", "0"), Who("Bob", "0"), Who("alice", "0")},
         folded},
        {"the same, arriving the other way round",
         {Who("alice", "0"), Who("Bob", "0"), Who("BOB", "0"), Who("Alice", "0"), Who("bob", "0")},
         folded},
        // The mode word is part of the entry: "available" sorts before "away".
        {"equal names in different modes",
         {Who("Ann", "2"), Who("ann", "0")},
         {"ann [Available]", "Ann [Away     ]"}},
        // Code page 866: Е 0x85, е 0xA5, Ё 0xF0 (after е), Ж 0x86.
        {"Cyrillic names",
         {Who("\x86", "0"), Who("\xF0", "0"), Who("\xA5", "0"), Who("\x85", "0")},
         {"\x85 [Available]", "\xA5 [Available]", "\xF0 [Available]", "\x86 [Available]"}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with an empty list; the arrivals of the one before would otherwise sort
        // in among the new ones.
        RefreshUserList();
        for (const Step& s : c.arrivals) Receive(s.type, s.fields);
        EXPECT_EQ(Listed(), c.users);
    }
}

struct PlaceCase {
    const char* name;
    std::vector<Step> given;
    Step packet;
    // The edits as the view was asked for them, in order: "=0 text" changes entry 0 in place, "-1"
    // takes entry 1 out and "+0 text" puts one in before entry 0.
    std::vector<std::string> edits;
};

// A list entry that keeps its place is changed there, or left alone, so a selection on it
// stays and the list never shows it missing between two edits.
TEST_F(ChatLibTest, AnEntryThatKeepsItsPlaceIsNeverTakenOut) {
    // In the last case "ann [Available]" is entry 0 and "Ann [Away     ]" entry 1. Ann's new text
    // sorts first, so entry 1 is taken out and put in again at 0; only such a move may remove an
    // entry. A repeated mode must cause no edit at all.
    const PlaceCase cases[] = {
        {"the same mode again", {Who("Ann", "0"), Who("Bob", "0")}, Who("Ann", "0"), {}},
        {"a new mode in the same place",
         {Who("Ann", "0"), Who("Bob", "0")},
         Status("Ann", "1", "busy"),
         {"=0 Ann [DND      ]"}},
        // "ann [Available]" sorts before "Ann [Away     ]"; available again, Ann goes first.
        {"a new mode elsewhere",
         {Who("Ann", "2"), Who("ann", "0")},
         Status("Ann", "0", "back"),
         {"-1", "+0 Ann [Available]"}},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        RefreshUserList();
        for (const Step& s : c.given) Receive(s.type, s.fields);
        // The arrivals made edits of their own, which must not be counted with those of the packet
        // under test.
        view_.user_edits.clear();
        Receive(c.packet.type, c.packet.fields);
        EXPECT_EQ(view_.user_edits, c.edits);
        Listed();  // the view's list is still the roster's
    }
}

TEST_F(ChatLibTest, AFullListGivesWayToTheOneHeardFromLongestAgo) {
    // Counting from 100000 gives each number six digits, so the names sort in the order of their
    // numbers: with plain numbers, u10 would come before u2.
    const auto nick = [](int i) { return "u" + std::to_string(100000 + i); };
    for (std::size_t i = 0; i < Roster::kCapacity; ++i)
        Receive(PacketType::WhoReply,
                {{"From", nick(static_cast<int>(i))}, {"To", "Me"}, {"Mode", "0"}});
    // The list has to be exactly full here, or the next newcomer would find room and push nobody
    // out.
    ASSERT_EQ(Users.Size(), Roster::kCapacity);
    // The first listed speaks up: now the second is the one heard from longest ago.
    Receive(PacketType::ChannelText, {{"Channel", "#Main"}, {"From", nick(0)}, {"Text", "hi"}});
    // Two newcomers push out two entries. nick(0) was listed first but has just written to the
    // channel, so v1 takes the place of nick(1) and v2 that of nick(2). Any packet type that lists
    // a user can do this, here a reply and a join.
    Receive(PacketType::WhoReply, {{"From", "v1"}, {"To", "Me"}, {"Mode", "0"}});
    Receive(PacketType::ChannelJoin, {{"From", "v2"}, {"Channel", "#Main"}, {"Mode", "1"}});

    // Two went and two came, so the size is the capacity again.
    EXPECT_EQ(Users.Size(), Roster::kCapacity);
    EXPECT_NE(Users.Find(nick(0)), nullptr) << "heard from lately";
    EXPECT_EQ(Users.Find(nick(1)), nullptr);
    EXPECT_EQ(Users.Find(nick(2)), nullptr);
    EXPECT_NE(Users.Find(nick(3)), nullptr);
    const auto users = Listed();
    ASSERT_EQ(users.size(), Roster::kCapacity);
    // nick(0) is followed directly by nick(3), and both newcomers stand at the end because "v"
    // sorts after "u": age decides who leaves, not where an entry stands.
    EXPECT_EQ(users[0], nick(0) + " [Available]");
    EXPECT_EQ(users[1], nick(3) + " [Available]");
    EXPECT_EQ(users[users.size() - 2], "v1 [Available]");
    EXPECT_EQ(users.back(), "v2 [DND      ]");
}

// The address is part of the case because a claim depends on both the nickname and where the
// packet came from.
struct ClaimCase {
    Step packet;
    const char* address;
    std::vector<std::string> lines;
};

// The notice has the nickname before the address, the reverse of the parameters.
std::string Claim(const std::string& address, const std::string& nick) {
    return "notice nickname_in_use " + nick + " " + address;
}

TEST_F(ChatLibTest, TheOwnNicknameFromAnotherAddressIsSaidOncePerAddress) {
    const ClaimCase cases[] = {
        {Who("Me", "0"), "192.0.2.7", {Claim("192.0.2.7", "Me")}},
        {Who("Me", "0"), "192.0.2.7", {}},
        {Join("Me", "#Main", "0"), "192.0.2.7", {"join Me #Main"}},
        {Rename("Bob", "Me"), "192.0.2.8", {Claim("192.0.2.8", "Me"), "rename Bob Me"}},
        {Join("Me", "#tea", "0"), "192.0.2.8", {"join Me #tea"}},
        // This machine: the user's own packets come back from there.
        {Who("Me", "0"), "127.0.0.1", {}},
        {Who("Me", "0"), "127.3.4.5", {}},
        {Who("me", "0"), "192.0.2.9", {}},
    };
    for (const ClaimCase& c : cases) {
        SCOPED_TRACE(c.address);
        Receive(c.packet.type, c.packet.fields, c.address);
        EXPECT_EQ(TakeEvents(), c.lines);
    }
    // A new nickname: an address told of the old one is told of the new one too.
    ASSERT_TRUE(ChangeNickname("Neo"));
    Receive(PacketType::WhoReply, {{"From", "Neo"}, {"To", "Neo"}, {"Mode", "0"}}, "192.0.2.7");
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{Claim("192.0.2.7", "Neo")});
}

}  // namespace
