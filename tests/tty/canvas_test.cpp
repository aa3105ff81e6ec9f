// The terminal driver's canvas on a pseudo-terminal of the test's own: text cut to the
// clipping rectangle, control characters kept from the terminal, frames, scroll bars and
// the cursor, read back from the screen as drawn.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontends/tty/canvas.h"
#include "tests/support/pseudo_terminal.h"

// After the layer's headers: curses defines TRUE, FALSE and OK as macros.
#include <curses.h>

namespace {

// Opens the clip rectangle and the cursor position to the tests, which set and check them
// directly.
struct TestCanvas : Canvas {
    using Canvas::Canvas;
    using Canvas::clip_;
    using Canvas::cursor_col_;
    using Canvas::cursor_row_;
};

// One cell as drawn: its character and whether it has `attr`.
struct Cell {
    wchar_t ch = 0;
    attr_t attrs = 0;
};

// Reads stdscr, curses' own picture of the screen, so no refresh is needed first; the read leaves
// stdscr's cursor on that cell. Combining characters after the first one are dropped.
Cell At(int row, int col) {
    cchar_t cc;
    mvin_wch(row, col, &cc);
    wchar_t w[8] = {};  // room for a cell's characters and their end
    Cell c;
    short pair = 0;
    getcchar(&cc, w, &c.attrs, &pair, nullptr);
    c.ch = w[0];
    return c;
}

std::wstring Row(int row, int cols) {
    std::wstring out;
    for (int c = 0; c < cols; ++c) out += At(row, c).ch;
    return out;
}

// Takes the plain character out of a WACS_ symbol, to compare with what At() reads.
wchar_t Wide(const cchar_t* c) {
    wchar_t w[8] = {};  // room for a cell's characters and their end
    attr_t a;
    short pair;
    getcchar(c, w, &a, &pair, nullptr);
    return w[0];
}

class CanvasTest : public ::testing::Test {
  protected:
    // Each test gets a new, blank terminal of 10 rows by 40 columns; where none can be made it is
    // skipped, not failed.
    void SetUp() override {
        terminal_ = std::make_unique<PseudoTerminal>(10, 40);
        if (!terminal_->ready()) GTEST_SKIP() << terminal_->error();
        erase();
    }
    std::unique_ptr<PseudoTerminal> terminal_;
};

struct PutCase {
    const char* what;
    bool utf8;
    CellRect clip;
    int col, max_cols;
    std::string text;
    std::wstring row;  // row 1's first 12 cells afterwards
};

TEST_F(CanvasTest, TextIsCutToTheClipAndItsCountAndKeepsControlsFromTheTerminal) {
    // The clip {1, 2, 1, 5} is row 1, columns 2 to 6: of "abcdefghij" written from column 0, a and
    // b fall to its left and h onwards to its right, so cdefg stays in its own columns. The text
    // with controls is split in two literals because a c straight after \x01 would be read as part
    // of the escape.
    const PutCase cases[] = {
        {"whole", true, {0, 0, 10, 40}, 0, 20, "abc", L"abc         "},
        {"cut to its count", true, {0, 0, 10, 40}, 2, 3, "abcdef", L"  abc       "},
        {"cut at both sides of the clip", true, {1, 2, 1, 5}, 0, 20, "abcdefghij", L"  cdefg     "},
        {"a row outside the clip", true, {2, 0, 5, 40}, 0, 20, "abc", L"            "},
        {"a tab is a blank, other controls are '?'",
         true,
         {0, 0, 10, 40},
         0,
         20,
         "a\tb\x01"
         "c\x7f\x1b",
         L"a b?c??     "},
        {"code page 866 letters",
         true,
         {0, 0, 10, 40},
         0,
         20,
         "\xa0\xa1",
         L"\u0430\u0431          "},
        {"which a terminal without UTF-8 shows as '?'",
         false,
         {0, 0, 10, 40},
         0,
         20,
         "\xa0z",
         L"?z          "},
    };
    for (const PutCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the case whose row lies outside the clip would find the text of the case
        // before it.
        erase();
        TestCanvas canvas(c.utf8);
        canvas.clip_ = c.clip;
        canvas.Put(1, c.col, c.max_cols, c.text, A_NORMAL);
        EXPECT_EQ(Row(1, 12), c.row);
    }
}

TEST_F(CanvasTest, TheMarkedCellAloneTakesTheMarksAttribute) {
    TestCanvas canvas(true);
    canvas.clip_ = {0, 0, 10, 40};
    // The mark is index 2 of the text, the d of "Modes", which gets the underline on top of the
    // reverse that the whole word has.
    canvas.Put(0, 0, 10, "Modes", A_REVERSE, 2, A_UNDERLINE);
    for (int col = 0; col < 5; ++col) {
        const Cell cell = At(0, col);
        EXPECT_TRUE(cell.attrs & A_REVERSE) << col;
        EXPECT_EQ((cell.attrs & A_UNDERLINE) != 0, col == 2) << col;
    }
}

TEST_F(CanvasTest, AFrameGoesRoundTheEdgeAndFillLeavesTheRestAlone) {
    TestCanvas canvas(true);
    canvas.clip_ = {0, 0, 10, 40};
    // The rectangle below covers rows 1 to 3 and columns 1 to 4, so in row 2 the x at columns 0
    // and 5 must survive, while those between give way to the frame's sides and two blanks.
    canvas.Put(2, 0, 10, "xxxxxxxxxx", A_NORMAL);
    canvas.Fill({1, 1, 3, 4}, A_NORMAL);
    canvas.Frame({1, 1, 3, 4}, A_NORMAL);
    const wchar_t h = Wide(WACS_HLINE), v = Wide(WACS_VLINE);
    EXPECT_EQ(Row(1, 6),
              (std::wstring{L' ', Wide(WACS_ULCORNER), h, h, Wide(WACS_URCORNER), L' '}));
    EXPECT_EQ(Row(2, 6), (std::wstring{L'x', v, L' ', L' ', v, L'x'}));
    EXPECT_EQ(Row(3, 6),
              (std::wstring{L' ', Wide(WACS_LLCORNER), h, h, Wide(WACS_LRCORNER), L' '}));
}

TEST_F(CanvasTest, AScrollBarsThumbIsAsLongAndAsFarDownAsWhatShows) {
    struct Case {
        int first, shown, total;
        std::vector<int> thumb;  // the rows of the thumb; none drawn: no bar
    } cases[] = {
        {0, 5, 20, {0, 1}}, {15, 5, 20, {8, 9}}, {5, 5, 20, {2, 3}},
        {0, 1, 100, {0}},   {0, 10, 10, {}},     {0, 12, 10, {}},
    };
    for (const Case& c : cases) {
        erase();
        TestCanvas canvas(true);
        canvas.clip_ = {0, 0, 10, 40};
        canvas.ScrollBar(3, 0, 10, c.first, c.shown, c.total);
        std::vector<int> thumb;
        bool bar = false;
        for (int row = 0; row < 10; ++row) {
            const wchar_t ch = At(row, 3).ch;
            if (ch == Wide(WACS_BLOCK)) thumb.push_back(row);
            // The track counts as well as the thumb, so a bar drawn when everything shows is
            // noticed even without a thumb.
            bar = bar || ch == Wide(WACS_CKBOARD) || ch == Wide(WACS_BLOCK);
        }
        EXPECT_EQ(thumb, c.thumb) << c.first << " of " << c.total;
        EXPECT_EQ(bar, !c.thumb.empty()) << c.first << " of " << c.total;
    }
}

TEST_F(CanvasTest, TheCursorGoesWhereTheDrawingLeftIt) {
    TestCanvas canvas(true);
    canvas.cursor_row_ = 4;
    canvas.cursor_col_ = 7;
    canvas.Present();
    int y = -1, x = -1;
    getyx(stdscr, y, x);
    EXPECT_EQ(y, 4);
    EXPECT_EQ(x, 7);
}

}  // namespace
