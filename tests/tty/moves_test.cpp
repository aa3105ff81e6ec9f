// The terminal window's moving keys in read-only views and list boxes, without a terminal.

#include <gtest/gtest.h>

#include "frontends/tty/moves.h"

namespace {

// Scrolled adds one row or a page, here 9, to the offset and does not clamp: Up from 0 gives -1.
// Home and End ignore the offset and give minus or plus 2^20, so a result can lie outside the
// text.
TEST(TtyMoves, AReadOnlyViewScrollsByRowsPagesOrToAnEnd) {
    struct Case {
        int scroll;
        Move move;
        int want;
    } cases[] = {
        {0, Move::kUp, -1},       {2, Move::kDown, 3},          {0, Move::kPageUp, -9},
        {-3, Move::kPageDown, 6}, {5, Move::kHome, -(1 << 20)}, {-5, Move::kEnd, 1 << 20},
    };
    for (const Case& c : cases) EXPECT_EQ(Scrolled(c.scroll, c.move, 9), c.want) << c.scroll;
}

// A selection of -1 pages as if from 0, so Page Down gives 9, not 8. Elsewhere 15 + 9 = 24 stops
// at count - 1 = 19.
TEST(TtyMoves, AListJumpsByPagesAndStopsAtItsEnds) {
    struct Case {
        int selected, count;
        Move move;
        int want;
    } cases[] = {
        {5, 20, Move::kPageDown, 14}, {15, 20, Move::kPageDown, 19}, {-1, 20, Move::kPageDown, 9},
        {12, 20, Move::kPageUp, 3},   {4, 20, Move::kPageUp, 0},     {-1, 20, Move::kPageUp, 0},
        {7, 20, Move::kHome, 0},      {7, 20, Move::kEnd, 19},       {0, 1, Move::kPageDown, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ListPaged(c.selected, c.count, c.move, 9), c.want)
            << c.selected << " of " << c.count;
}

}  // namespace
