// Each nickname's colour and what the status line says: pure functions, in tables.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "ui/nick_colour.h"
#include "ui/status_line.h"
#include "ui/winsys/messages.h"

namespace {

// A nickname has the same colour in every run and every build: the hash is no library's.
TEST(NickColourTest, ANicknamesColourIsTheSameInEveryRun) {
    // FNV-1a of the bytes, modulo the colours, plus one, worked out apart from the program.
    const std::map<std::string, int> pinned{{"", 6}, {"a", 5}, {"Boris", 5}, {"Olga", 7}};
    for (const auto& [nick, colour] : pinned) EXPECT_EQ(NickColour(nick), colour) << nick;
}

// Every colour is one of the palette's, and a table of everyday nicknames spreads over the
// palette rather than sharing a few colours.
TEST(NickColourTest, NicknamesSpreadOverThePalette) {
    const char* nicks[] = {"Anna", "Boris", "Olga", "Pavel", "Mira", "Ivan", "Katya", "Lev"};
    std::set<int> used;
    for (const char* nick : nicks) {
        const int colour = NickColour(nick);
        EXPECT_GE(colour, 1) << nick;
        EXPECT_LE(colour, kLineColors) << nick;
        used.insert(colour);
    }
    EXPECT_GE(used.size(), 5u) << "eight everyday names in at least five colours";
    // Many: each colour gets its share, within half of it either way.
    std::map<int, int> count;
    constexpr int kNicks = 8000;
    for (int i = 0; i < kNicks; ++i) ++count[NickColour("user" + std::to_string(i))];
    ASSERT_EQ(count.size(), static_cast<std::size_t>(kLineColors));
    for (const auto& [colour, n] : count) {
        EXPECT_GT(n, kNicks / kLineColors / 2) << colour;
        EXPECT_LT(n, kNicks / kLineColors * 3 / 2) << colour;
    }
}

TEST(StatusLineTest, FieldsSayWhoWhereHowManyAndWhetherOthersHear) {
    struct Case {
        ChatStatus status;
        std::vector<std::string> fields;
    } cases[] = {
        {{"Olga", '0', "#Main", 3, Hearing::OthersHeard, 8167},
         {"Olga (Available)", "#Main", "3 users", "others heard"}},
        {{"Olga", '1', "Boris", 1, Hearing::Watching, 8167},
         {"Olga (DND)", "Boris", "1 user", "listening for others"}},
        {{"", '3', "", 0, Hearing::Unheard, 8167},
         {"no nickname (Offline)", "no conversation", "0 users", "nobody hears you"}},
        {{"Olga", '7', "#tea", 2, Hearing::Alone, 9000},
         {"Olga (?)", "#tea", "2 users", "nobody else on port 9000"}},
    };
    for (const Case& c : cases) EXPECT_EQ(StatusFields(c.status), c.fields);
}

TEST(StatusLineTest, EachFindingSaysWhetherOthersAreHeard) {
    using event::Finding;
    struct Case {
        Hearing was;
        Finding finding;
        Hearing now;
    } cases[] = {
        {Hearing::Watching, Finding::NotBack, Hearing::Unheard},
        {Hearing::OthersHeard, Finding::SendFails, Hearing::Unheard},
        {Hearing::Alone, Finding::SendRefused, Hearing::Unheard},
        {Hearing::Unheard, Finding::BackAgain, Hearing::Watching},  // others asked anew
        {Hearing::OthersHeard, Finding::BackAgain, Hearing::OthersHeard},
        {Hearing::Watching, Finding::Alone, Hearing::Alone},
        {Hearing::OthersHeard, Finding::AloneAmongOthers, Hearing::Alone},
        {Hearing::Alone, Finding::Answered, Hearing::OthersHeard},
        {Hearing::Watching, Finding::Unreached, Hearing::OthersHeard},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AfterFinding(c.was, c.finding), c.now) << static_cast<int>(c.finding);
}

}  // namespace
