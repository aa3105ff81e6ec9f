// The terminal's colours for nicknames, and where they go on the screen: pure functions.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "frontends/tty/colors.h"
#include "frontends/tty/layout.h"
#include "frontends/tty/status.h"
#include "ui/winsys/messages.h"

namespace {

// Every slot's colour reads on the background it was chosen for (4.5:1 at least, measured in
// xterm's own colours); with 256 colours each slot has a colour of its own.
TEST(TtyColors, EverySlotReadsOnTheBackground) {
    struct Case {
        int colors;
        bool light;
        // How many different colours the slots use between them. With 16 colours or fewer, slots
        // may share one, but the list keeps its kLineColors entries.
        std::size_t distinct;
    } cases[] = {{256, false, 8}, {256, true, 8}, {16, false, 8},
                 {16, true, 4},   {8, false, 3},  {8, true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colors) + (c.light ? " colours, light" : " colours, dark"));
        const std::vector<short> numbers = LineColorNumbers(c.colors, c.light);
        ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kLineColors));
        // The contrast is measured against pure white or pure black, whatever background a real
        // terminal has.
        const Rgb background = c.light ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
        for (const short n : numbers) {
            EXPECT_LT(n, c.colors);
            EXPECT_GE(ContrastRatio(XtermRgb(n), background), 4.5) << n;
        }
        EXPECT_EQ(std::set<short>(numbers.begin(), numbers.end()).size(), c.distinct);
    }
    EXPECT_TRUE(LineColorNumbers(2, false).empty()) << "no colours: none";
}

TEST(TtyColors, TheBackgroundIsLightOnlyWhenTheTerminalSaysSo) {
    // The last field decides: "0;default;15" is light by its 15, while "7;8" is dark although it
    // starts with 7. An empty value or a last field of "default" counts as dark.
    const struct {
        const char* colorfgbg;
        bool light;
    } cases[] = {{"0;15", true}, {"0;7", true}, {"0;default;15", true},    {"15;0", false},
                 {"7;8", false}, {"", false},   {"default;default", false}};
    for (const auto& c : cases) EXPECT_EQ(LightBackground(c.colorfgbg), c.light) << c.colorfgbg;
}

TEST(TtyColors, ColouredPartsAreBytesOfTheirLinesOnly) {
    const std::string text = "<ann>: hi\n<bob>: yo\n\n";
    const std::vector<LineColor> colors{
        {0, 1, 3, 2}, {1, 1, 50, 5}, {2, 0, 4, 1}, {7, 0, 1, 3}};  // bob's runs past its end
    const std::vector<ColorRange> ranges = ColorRanges(text, colors);
    ASSERT_EQ(ranges.size(), 2u) << "an empty line and a missing one have nothing to colour";
    EXPECT_EQ(text.substr(ranges[0].begin, ranges[0].end - ranges[0].begin), "ann");
    EXPECT_EQ(ranges[0].color, 2);
    EXPECT_EQ(text.substr(ranges[1].begin, ranges[1].end - ranges[1].begin), "bob>: yo");
    EXPECT_EQ(ranges[1].color, 5);
}

// The window's state takes the room the keys leave, whole fields from the first.
TEST(TtyColors, TheStateKeepsWholeFieldsInTheRoomLeft) {
    // The widths add up with " | " between fields: 11, then 11 + 3 + 4 = 18, then 28, then 43. A
    // room of 42 therefore loses the whole last field, and one of 10 shows nothing rather than
    // part of the first.
    const std::vector<std::string> fields{"Olga (Away)", "#tea", "3 users", "others heard"};
    const struct {
        int room;
        const char* text;
    } cases[] = {{100, "Olga (Away) | #tea | 3 users | others heard"},
                 {43, "Olga (Away) | #tea | 3 users | others heard"},
                 {42, "Olga (Away) | #tea | 3 users"},
                 {18, "Olga (Away) | #tea"},
                 {11, "Olga (Away)"},
                 {10, ""},
                 {-3, ""}};
    for (const auto& c : cases) EXPECT_EQ(StateText(fields, c.room), c.text) << c.room;
}

TEST(TtyColors, TabsNamedAfterANicknameHaveItsColour) {
    // Colour 0 means none, so only the second tab gives a range. It covers the title with its
    // count, bytes 13 to 20 of the text, but not the brackets or the number the entry puts before
    // it.
    const StatusEntry e = TabsEntry({"#Main", "Bob (2*)", "#tea (1)"}, 0, {0, 4, 0});
    EXPECT_EQ(e.does, "[1 #Main] [2 Bob (2*)] [3 #tea (1)]");
    ASSERT_EQ(e.colored.size(), 1u);
    EXPECT_EQ(e.does.substr(e.colored[0].begin, e.colored[0].end - e.colored[0].begin), "Bob (2*)");
    EXPECT_EQ(e.colored[0].color, 4);
}

}  // namespace
