// The terminal window's strip of tabs without a terminal: which strip shows, in what order,
// and where stepping through it goes.

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "frontends/tty/tabs.h"

namespace {

TEST(TtyTabStrip, TheUppermostWindowWithTabsShowsItsStripInTheOrderMade) {
    // 1 and 5 are owners; 2, 3 docked to 1 (3 made before 2), 6 docked to 5; 4 on its own.
    const std::vector<HWND> made{1, 3, 2, 4, 5, 6};
    const std::map<HWND, HWND> owners = TabOwnersOf({{3, 1}, {2, 1}, {6, 5}});
    struct Case {
        std::vector<HWND> shown;  // bottom to top
        std::vector<HWND> tabs;
        int current;
    } cases[] = {
        {{1, 2, 3}, {1, 3, 2}, 1},     // 3 on top: its owner first, then the docked ones
        {{3, 2, 1}, {1, 3, 2}, 0},     // the owner itself on top
        {{1, 2, 4}, {1, 3, 2}, 2},     // a window without tabs above is passed over
        {{1, 6, 5, 2}, {1, 3, 2}, 2},  // the uppermost strip wins
        {{1, 2, 6}, {5, 6}, 1},
        {{4}, {}, -1},  // no tabs at all
        {{}, {}, -1},
    };
    for (const Case& c : cases) {
        const TabStrip strip = TabStripOf(owners, made, c.shown);
        EXPECT_EQ(strip.tabs, c.tabs) << "top " << (c.shown.empty() ? 0 : c.shown.back());
        EXPECT_EQ(strip.current, c.current) << "top " << (c.shown.empty() ? 0 : c.shown.back());
    }
}

TEST(TtyTabStrip, OwnersIncludeThemselves) {
    const std::map<HWND, HWND> owners = TabOwnersOf({{2, 1}, {6, 5}});
    const std::map<HWND, HWND> want{{1, 1}, {2, 1}, {5, 5}, {6, 5}};
    EXPECT_EQ(owners, want);
    EXPECT_TRUE(TabOwnersOf({}).empty());
}

TEST(TtyTabStrip, SteppingGoesRoundTheStrip) {
    struct Case {
        size_t tabs;
        int current, by;
        size_t want;
    } cases[] = {
        {3, 0, 1, 1}, {3, 2, 1, 0}, {3, 0, -1, 2}, {3, 1, -1, 0}, {1, 0, 1, 0}, {1, 0, -1, 0},
    };
    for (const Case& c : cases) {
        TabStrip strip;
        strip.tabs.assign(c.tabs, 9);
        strip.current = c.current;
        EXPECT_EQ(TabStepped(strip, c.by), c.want) << c.current << " by " << c.by;
    }
}

}  // namespace
