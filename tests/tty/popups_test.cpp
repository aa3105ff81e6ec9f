// The terminal window's menus, choice lists and message boxes, without a terminal: where
// each opens on the screen, and what the keys do in them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontends/tty/box.h"
#include "frontends/tty/choices.h"
#include "frontends/tty/menu.h"
#include "ui/winsys/messages.h"

namespace {

// A bar of "File" and "Options"; Options holds "Colours >" (with a long submenu) and
// "Quit"; File holds "Open".
const MenuItem kItems[] = {
    {10, "~File", 0, MIS_TEXT | MIS_SUBMENU},
    {11, "Open", 10},
    {20, "~Options", 0, MIS_TEXT | MIS_SUBMENU},
    {21, "Colours", 20, MIS_TEXT | MIS_SUBMENU},
    {22, "Quit", 20},
    {31, "Black and white", 21},
    {32, "Green", 21},
};
// The third field of an item is its parent's id, 0 for the bar itself, so 31 and 32 hang under 21.
// Changing a text or adding an item changes the box sizes expected below.
const MenuTemplate kMenu{900, 866, kItems};

struct SubmenuCase {
    const char* what;
    int bar;
    std::vector<MenuKey> keys;  // after opening with the bar entry's submenu dropped
    int area_rows, cols;
    std::vector<CellRect> boxes;
};

TEST(TtyMenu, SubmenusOpenBelowTheirBarEntryThenBesideTheirEntryOnTheScreen) {
    // Boxes are row, column, rows, columns, outermost first. Each has two rows more than its items
    // and six columns more than its longest text: "Colours" gives 7 + 6 = 13. A nested box starts
    // on its entry's row and shares its parent's right border column, 9 + 13 - 1 = 21. On 30
    // columns it moves left to 30 - 21 = 9; with 5 rows both boxes move up to 5 - 4 = 1.
    const SubmenuCase cases[] = {
        // " File " takes columns 2-7, " Options " starts at 9 (bar_col 2).
        {"the first bar entry's", 0, {}, 24, 80, {{2, 2, 3, 10}}},
        {"the second's, past the first", 1, {}, 24, 80, {{2, 9, 4, 13}}},
        {"a submenu beside its entry",
         1,
         {MenuKey::Right},
         24,
         80,
         {{2, 9, 4, 13}, {3, 21, 4, 21}}},
        {"pushed back onto a narrow screen",
         1,
         {MenuKey::Right},
         24,
         30,
         {{2, 9, 4, 13}, {3, 9, 4, 21}}},
        {"and up on a short one", 1, {MenuKey::Right}, 5, 80, {{1, 9, 4, 13}, {1, 21, 4, 21}}},
    };
    for (const SubmenuCase& c : cases) {
        SCOPED_TRACE(c.what);
        MenuState m;
        m.Open(kMenu, c.bar, true);
        // One Right is enough to open Colours because a dropped submenu starts with its first
        // entry highlighted.
        for (const MenuKey k : c.keys) m.Press(k);
        EXPECT_EQ(SubmenuBoxes(m, 1, 2, c.area_rows, c.cols), c.boxes);
    }
}

// Passing false opens the menu on its bar alone, so there are no boxes yet. Close must also clear
// the frame, and asking a closed menu for its boxes has to work and give none.
TEST(TtyMenu, TheOpenMenuKnowsItsFrameUntilItCloses) {
    MenuState m;
    m.Open(kMenu, 0, false, static_cast<HWND>(7));
    EXPECT_EQ(m.frame(), static_cast<HWND>(7));
    EXPECT_TRUE(SubmenuBoxes(m, 1, 0, 24, 80).empty()) << "no submenu dropped";
    m.Close();
    EXPECT_EQ(m.frame(), NULLHANDLE);
    EXPECT_TRUE(SubmenuBoxes(m, 1, 0, 24, 80).empty());
}

struct PlaceCase {
    const char* what;
    CellRect combo;
    int items, area_rows, cols;
    ChoicePlace want;
};

TEST(TtyChoices, TheListDropsWhereItHasRoom) {
    // The border adds two rows and two columns to the items. Under a combo on row 20 of 24 only
    // three rows are left, room for one item, so all eight go above, starting at 20 - 10 = 10.
    // From row 17 six rows are left, room for four, so the list stays below. The last case still
    // gives one item although its box runs past the one-row area.
    const PlaceCase cases[] = {
        {"below, all items", {2, 5, 1, 20}, 4, 24, 80, {{3, 5, 6, 22}, 4}},
        {"below, as many as fit", {2, 5, 1, 20}, 40, 24, 80, {{3, 5, 21, 22}, 19}},
        {"above when below has less room and not three rows",
         {20, 5, 1, 20},
         8,
         24,
         80,
         {{10, 5, 10, 22}, 8}},
        {"below when three fit there though above has more",
         {17, 5, 1, 20},
         8,
         24,
         80,
         {{18, 5, 6, 22}, 4}},
        {"at least ten columns inside", {2, 5, 1, 4}, 2, 24, 80, {{3, 5, 4, 12}, 2}},
        {"pushed left onto the screen", {2, 75, 1, 10}, 2, 24, 80, {{3, 68, 4, 12}, 2}},
        {"one row at the least", {0, 0, 1, 10}, 3, 1, 80, {{1, 0, 3, 12}, 1}},
    };
    for (const PlaceCase& c : cases)
        EXPECT_EQ(PlaceChoices(c.combo, c.items, c.area_rows, c.cols), c.want) << c.what;
}

// A selection of -1 starts on item 0. The first item shown is the highlight less four, never below
// 0, which puts the highlight on the last of the five rows: at 6 the list starts from 2.
TEST(TtyChoices, TheHighlightMovesStopsAtTheEndsAndStaysInSight) {
    struct Case {
        int selected;
        std::vector<Move> moves;
        int at;
        int first_shown;  // of 20 items in 5 rows
    } cases[] = {
        {-1, {}, 0, 0},
        {3, {Move::kUp, Move::kUp, Move::kUp, Move::kUp}, 0, 0},
        {18, {Move::kDown, Move::kDown}, 19, 15},
        {2, {Move::kPageDown}, 6, 2},
        {17, {Move::kPageDown}, 19, 15},
        {12, {Move::kPageUp}, 8, 4},
        {9, {Move::kEnd}, 19, 15},
        {9, {Move::kHome}, 0, 0},
    };
    for (const Case& c : cases) {
        ChoiceList list;
        list.Open(static_cast<HWND>(3), c.selected);
        // The page step is 4, one less than the five rows shown, so 17 + 4 = 21 stops at 19.
        for (const Move m : c.moves) list.Press(m, 20, 4);
        EXPECT_EQ(list.at(), c.at) << c.selected;
        EXPECT_EQ(list.FirstShown(5, 20), c.first_shown) << c.selected;
    }
    ChoiceList list;
    EXPECT_FALSE(list.open());
    list.Open(static_cast<HWND>(3), 0);
    EXPECT_EQ(list.combo(), static_cast<HWND>(3));
    list.Close();
    EXPECT_FALSE(list.open());
}

struct BoxCase {
    const char* what;
    ULONG style;
    std::vector<std::pair<BoxPress, char>> keys;
    ULONG answer;  // of the last key; 0: still open
    int highlighted;
};

// Press gives 0 while the box stays open, otherwise the id of the button chosen. Esc picks No in a
// Yes/No box, and OK where that is the sole button. A letter answers at once, without moving the
// highlight first.
TEST(TtyBox, KeysMoveBetweenTheButtonsAndAnswer) {
    using K = BoxPress;
    const BoxCase cases[] = {
        {"Enter on OK", MB_OK, {{K::kAnswer, 0}}, MBID_OK, 0},
        {"Esc on OK", MB_OK, {{K::kEscape, 0}}, MBID_OK, 0},
        {"Tab then Enter", MB_OKCANCEL, {{K::kNext, 0}, {K::kAnswer, 0}}, MBID_CANCEL, 0},
        {"Tab wraps round", MB_OKCANCEL, {{K::kNext, 0}, {K::kNext, 0}}, 0, 0},
        {"Left from the first goes to the last", MB_YESNO, {{K::kPrevious, 0}}, 0, 1},
        {"Esc is the way out", MB_YESNO, {{K::kEscape, 0}}, MBID_NO, 0},
        {"a button's first letter", MB_YESNO, {{K::kLetter, 'y'}}, MBID_YES, 0},
        {"in either case", MB_OKCANCEL, {{K::kLetter, 'C'}}, MBID_CANCEL, 0},
        {"another letter does nothing", MB_YESNO, {{K::kLetter, 'q'}}, 0, 0},
    };
    for (const BoxCase& c : cases) {
        BoxButtons buttons;
        ULONG answer = 0;
        // Each key overwrites the answer, so only the last one is checked. The highlight is kept
        // per window, here 5, and an answer resets it: after Tab and Enter it is back at 0, not 1.
        for (const auto& [key, letter] : c.keys)
            answer = buttons.Press(5, c.style, key, static_cast<unsigned char>(letter));
        EXPECT_EQ(answer, c.answer) << c.what;
        EXPECT_EQ(buttons.Highlighted(5), c.highlighted)
            << c.what << ": after an answer, forgotten";
        EXPECT_EQ(buttons.Highlighted(6), 0) << "each box has its own";
    }
}

// The frame is four rows taller than the text shown and is centred, rounding down: (24 - 5) / 2 =
// 9. A row and a column stay free on each side, so three lines that need 7 rows of 8 are cut to a
// frame of 6 with two lines. Button columns count from the screen's edge, not the frame's.
TEST(TtyBox, ABoxIsCentredWideEnoughAndCutToTheScreen) {
    // Without a blank to break at, the 50 letters must be split inside the word: at 24 columns
    // they make rows of 24, 24 and 2.
    const std::string line(50, 'x');
    struct Case {
        const char* what;
        std::string text, title;
        ULONG style;
        int area_rows, cols;
        CellRect frame;
        int rows;
        std::vector<int> button_cols;
    } cases[] = {
        {"a short text gets 24 columns", "Saved.", "", MB_OK, 24, 80, {9, 26, 5, 28}, 1, {36}},
        {"the title widens it",
         "Hi",
         std::string(30, 't'),
         MB_OKCANCEL,
         24,
         80,
         {9, 22, 5, 36},
         1,
         {31, 38}},
        {"the longest line widens it",
         "a\n" + line,
         "",
         MB_YESNO,
         24,
         80,
         {9, 13, 6, 54},
         2,
         {32, 40}},
        {"wrapped on a narrow screen", line, "", MB_OK, 24, 30, {8, 1, 7, 28}, 3, {11}},
        {"cut to the rows there are",
         line + "\n" + line + "\n" + line,
         "",
         MB_OK,
         8,
         80,
         {1, 13, 6, 54},
         2,
         {36}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BoxPlace p = PlaceBox(c.text, c.title, c.style, c.area_rows, c.cols);
        EXPECT_EQ(p.frame, c.frame);
        // Border and padding take four columns. A title needs two more than its length, so 30
        // letters give 32 inside and a frame of 36.
        EXPECT_EQ(p.inner, c.frame.cols - 4);
        EXPECT_EQ(static_cast<int>(p.rows.size()), c.rows);
        EXPECT_EQ(p.button_cols, c.button_cols);
        EXPECT_EQ(p.button_row, c.frame.bottom() - 2);
    }
}

}  // namespace
