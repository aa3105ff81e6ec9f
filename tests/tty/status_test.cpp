// The terminal window's status line without a terminal: which entries stay on a narrow
// row, the tab strip's entry and the notice of windows waiting.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontends/tty/status.h"

namespace {

std::string Keys(const std::vector<StatusEntry>& entries) {
    std::string out;
    for (const StatusEntry& e : entries) out += (out.empty() ? "" : ",") + e.key;
    return out;
}

TEST(TtyStatusLine, NarrowRowsDropTheEntriesLeastKept) {
    // Cells with the blank before and the one between: 17, 19, 16 and 14.
    const std::vector<StatusEntry> all{{"F6", "Next control", 4},
                                       {"Shift-F6", "Previous", 2},
                                       {"F7", "Next window", 1},
                                       {"Ctrl-Q", "Close", 4}};
    ASSERT_EQ(StatusWidth(all), 66);
    struct Case {
        int cols;
        const char* keys;
    } cases[] = {
        {80, "F6,Shift-F6,F7,Ctrl-Q"},
        {66, "F6,Shift-F6,F7,Ctrl-Q"},  // exactly fits
        {65, "F6,Shift-F6,Ctrl-Q"},
        {49, "F6,Ctrl-Q"},
        {31, "F6,Ctrl-Q"},
        {30, "Ctrl-Q"},  // of equals, the first goes
        {1, "Ctrl-Q"},   // one always stays
    };
    for (const Case& c : cases) {
        std::vector<StatusEntry> entries = all;
        FitStatus(entries, c.cols);
        EXPECT_EQ(Keys(entries), c.keys) << c.cols << " columns";
    }
}

TEST(TtyStatusLine, TabsShowTheCurrentOneLitAndThoseWithThingsWaiting) {
    struct Case {
        std::vector<std::string> titles;
        int current;
        const char* does;
        int lit_begin, lit_end;
    } cases[] = {
        {{"#Main", "anna"}, 0, "[1 #Main]", 0, 9},
        {{"#Main", "anna (2)", "bob"}, 2, "[2 anna (2)] [3 bob]", 13, 20},
        {{"#Main (1*)", "anna"}, 1, "[1 #Main (1*)] [2 anna]", 15, 23},
        {{"#Main", "a title far longer than twenty-four (3)"},
         0,
         "[1 #Main] [2 a title far longer th...]",
         0,
         9},
        {{"#Main", "anna"}, -1, "", -1, -1},  // none current, nothing waiting
    };
    for (const Case& c : cases) {
        const StatusEntry e = TabsEntry(c.titles, c.current);
        EXPECT_EQ(e.key, "Alt-1.." + std::to_string(c.titles.size()));
        EXPECT_EQ(e.does, c.does);
        EXPECT_EQ(e.lit_begin, c.lit_begin) << c.does;
        EXPECT_EQ(e.lit_end, c.lit_end) << c.does;
    }
}

TEST(TtyStatusLine, WaitingNoticeSaysHowManyMore) {
    EXPECT_EQ(WaitingNotice("anna", 0, 40), "\"anna\" is waiting");
    EXPECT_EQ(WaitingNotice("anna", 2, 40), "\"anna\" and 2 more are waiting");
    EXPECT_EQ(WaitingNotice("a long title", 0, 8), "\"a lon...\" is waiting");
    EXPECT_EQ(WaitingNotice("exactly8", 0, 8), "\"exactly8\" is waiting");
}

}  // namespace
