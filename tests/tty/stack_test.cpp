// The terminal window's stacking of top-level windows, without a terminal: where a window
// that comes up goes, what waits, and modal windows above their owners.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frontends/tty/stack.h"

namespace {

TopWindow Up(HWND h, bool docked = false, HWND modal_owner = NULLHANDLE) {
    return {h, true, docked, modal_owner};
}

TEST(TtyStacking, WindowsComeUpInFrontOnlyWhenActivated) {
    struct Step {
        std::vector<TopWindow> tops;
        HWND active;
        std::vector<HWND> z;
        std::vector<HWND> waiting;
    };
    const std::vector<Step> steps{
        {{Up(1)}, 1, {1}, {}},
        {{Up(1), Up(2)}, 1, {2, 1}, {2}},                  // behind the active one, waiting
        {{Up(1), Up(2), Up(3, true)}, 1, {2, 3, 1}, {2}},  // a tab never waits
        {{Up(1), Up(2), Up(3, true)}, 2, {3, 1, 2}, {}},   // activated: to the front
        {{Up(1), Up(3, true)}, 1, {3, 1}, {}},             // 2 went
        {{Up(1), Up(3, true), Up(4)}, 4, {3, 1, 4}, {}},   // came up active
        {{Up(1), Up(3, true), Up(4), Up(5, false, 1)}, 4, {3, 1, 5, 4}, {5}},
    };
    Stacking stack;
    int n = 0;
    for (const Step& s : steps) {
        stack.Restack(s.tops, s.active, true);
        SCOPED_TRACE("step " + std::to_string(++n));
        EXPECT_EQ(stack.z(), s.z);
        for (HWND h : {1, 2, 3, 4, 5})
            EXPECT_EQ(stack.Waiting(h),
                      std::find(s.waiting.begin(), s.waiting.end(), h) != s.waiting.end())
                << h;
    }
}

TEST(TtyStacking, AModalWindowStaysAboveItsOwner) {
    Stacking stack;
    stack.Restack({Up(1), Up(2, false, 1)}, 2, false);
    EXPECT_EQ(stack.z(), (std::vector<HWND>{1, 2}));
    stack.Restack({Up(1), Up(2, false, 1)}, 1, true);  // its owner activated
    EXPECT_EQ(stack.z(), (std::vector<HWND>{1, 2}));
}

TEST(TtyStacking, ArrivalsCountInTheOrderWindowsCameUp) {
    Stacking stack;
    stack.Restack({Up(1)}, 1, false);
    stack.Restack({Up(1), Up(2)}, 1, true);
    EXPECT_EQ(stack.Arrival(1), 1u);
    EXPECT_EQ(stack.Arrival(2), 2u);
    EXPECT_EQ(stack.Arrival(9), 0u);
    TopWindow hidden = Up(2);
    hidden.visible = false;
    stack.Restack({Up(1), hidden}, 1, true);
    EXPECT_EQ(stack.Arrival(2), 0u);  // hidden: no longer up
    stack.Restack({Up(1), Up(2)}, 1, true);
    EXPECT_EQ(stack.Arrival(2), 3u);  // up again, later
}

}  // namespace
