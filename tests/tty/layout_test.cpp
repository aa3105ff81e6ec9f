// The terminal window's geometry, text flow and menu bar, without a terminal.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "frontends/tty/layout.h"
#include "frontends/tty/menu.h"
#include "ui/templates.h"
#include "ui/winsys/messages.h"

namespace {

std::vector<ControlBox> Boxes(const DlgTemplate& t) {
    std::vector<ControlBox> out;
    for (const DlgItem& it : t.items) {
        ControlBox b{it.cls, it.style, it.x, it.y, it.cx, it.cy, it.anchors, 0};
        if (it.cls == WinClass::GroupBox)
            b.title_cells = static_cast<int>(StripMnemonic(it.text).text.size());
        out.push_back(b);
    }
    return out;
}

size_t IndexOf(const DlgTemplate& t, ULONG id) {
    for (size_t i = 0; i < t.items.size(); ++i)
        if (t.items[i].id == id) return i;
    ADD_FAILURE() << "no control " << id;
    return 0;
}

bool Inside(const CellRect& inner, const CellRect& outer) {
    return inner.row > outer.row && inner.bottom() < outer.bottom() && inner.col > outer.col &&
           inner.right() < outer.right();
}

bool Overlap(const CellRect& a, const CellRect& b) {
    return a.row < b.bottom() && b.row < a.bottom() && a.col < b.right() && b.col < a.right();
}

TEST(TtyGeometry, DialogUnitsBecomeCellsWithTheOriginAtTheTop) {
    struct Case {
        int x, y, cx, cy, parent_cy;
        CellRect want;
    } cases[] = {
        {0, 0, 40, 16, 16, {0, 0, 2, 10}},        // fills a parent of its height
        {4, 0, 8, 8, 80, {9, 1, 1, 2}},           // at the bottom of a tall parent
        {6, 6, 359, 8, 262, {31, 2, 1, 89}},      // the main window's InputLine
        {373, 4, 38, 11, 262, {31, 93, 1, 10}},   // and its button, on the same row
        {10, 231, 463, 20, 262, {1, 3, 3, 115}},  // the TopicView
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToCells({}, c.x, c.y, c.cx, c.cy, c.parent_cy), c.want)
            << c.x << "," << c.y << " " << c.cx << "x" << c.cy;
}

TEST(TtyGeometry, AnchorsMoveAndStretch) {
    const CellRect at{10, 20, 5, 30};
    struct Case {
        ULONG anchors;
        CellRect want;  // parent grows from 100x40 to 120x50
    } cases[] = {
        {0, {20, 20, 5, 30}},                                           // keeps to the bottom
        {ANCHOR_LEFT | ANCHOR_TOP, {10, 20, 5, 30}},                    // stays put
        {ANCHOR_RIGHT | ANCHOR_TOP, {10, 40, 5, 30}},                   // moves right
        {ANCHOR_LEFT | ANCHOR_RIGHT | ANCHOR_BOTTOM, {20, 20, 5, 50}},  // widens, moves down
        {ANCHOR_LEFT | ANCHOR_RIGHT | ANCHOR_BOTTOM | ANCHOR_TOP, {10, 20, 15, 50}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Anchored(at, 100, 40, 120, 50, c.anchors), c.want) << c.anchors;
    // Shrinking never leaves less than a cell.
    EXPECT_EQ(Anchored(at, 100, 40, 10, 4, ANCHOR_LEFT | ANCHOR_RIGHT | ANCHOR_TOP | ANCHOR_BOTTOM),
              (CellRect{10, 20, 1, 1}));
}

TEST(TtyGeometry, DialogsThatDoNotFitAreScaledDown) {
    CellScale natural = FitScale(277, 87, 200, 100);
    EXPECT_EQ(ClientCols(natural, 277), 69);
    EXPECT_EQ(ClientRows(natural, 87), 11);
    CellScale small = FitScale(277, 87, 40, 8);
    EXPECT_EQ(ClientCols(small, 277), 40);
    EXPECT_EQ(ClientRows(small, 87), 8);
}

TEST(TtyGeometry, FramesFillTheScreenOrAreCentredInABorder) {
    struct Case {
        bool full, title_bar, menu;
        int cols, rows;
        CellRect outer, client;
        int title_row, menu_row;
    } cases[] = {
        {true, true, true, 80, 23, {0, 0, 23, 80}, {2, 0, 21, 80}, 0, 1},
        {true, false, true, 80, 23, {0, 0, 23, 80}, {1, 0, 22, 80}, -1, 0},
        {true, false, false, 80, 23, {0, 0, 23, 80}, {0, 0, 23, 80}, -1, -1},
        {false, true, false, 80, 23, {5, 4, 13, 71}, {6, 5, 11, 69}, 5, -1},
        {false, true, true, 80, 23, {4, 4, 14, 71}, {6, 5, 11, 69}, 4, 5},
        {false, true, false, 40, 8, {0, 0, 8, 40}, {1, 1, 6, 38}, 0, -1},  // scaled down
    };
    for (const Case& c : cases) {
        const FramePlace f = PlaceFrame(c.full, c.title_bar, c.menu, 277, 87, c.cols, c.rows);
        SCOPED_TRACE(std::to_string(c.full) + std::to_string(c.menu) + " " +
                     std::to_string(c.cols) + "x" + std::to_string(c.rows));
        EXPECT_EQ(f.outer, c.outer);
        EXPECT_EQ(f.client, c.client);
        EXPECT_EQ(f.title_row, c.title_row);
        EXPECT_EQ(f.menu_row, c.menu_row);
    }
}

// The main window at the sizes a terminal has: every control on the screen, none on top
// of another, the fields inside their frames, the user list kept to the right edge.
TEST(TtyGeometry, MainWindowFitsEveryTerminalSize) {
    const DlgTemplate& t = MainDialogTemplate;
    const std::vector<ControlBox> boxes = Boxes(t);
    struct Size {
        int cols, rows;
    } sizes[] = {{80, 22}, {100, 28}, {120, 31}, {200, 60}};
    for (Size sz : sizes) {
        SCOPED_TRACE(std::to_string(sz.cols) + "x" + std::to_string(sz.rows));
        std::vector<Placed> p = LayoutControls(boxes, t.frame.cx, t.frame.cy, {}, sz.cols, sz.rows);
        auto at = [&](ULONG id) { return p[IndexOf(t, id)].rect; };
        for (size_t i = 0; i < p.size(); ++i) {
            EXPECT_GE(p[i].rect.row, 0) << t.items[i].id;
            EXPECT_LE(p[i].rect.bottom(), sz.rows) << t.items[i].id;
            EXPECT_GE(p[i].rect.col, 0) << t.items[i].id;
            EXPECT_LE(p[i].rect.right(), sz.cols) << t.items[i].id;
        }
        EXPECT_TRUE(Inside(at(101), at(115)));  // TopicView in "Topic:"
        EXPECT_TRUE(Inside(at(102), at(113)));  // Transcript in "Channel:"
        EXPECT_TRUE(Inside(at(103), at(114)));  // UserList in "User's in chat:"
        // The ChannelSelector sits on the channel frame's top line, after its title.
        EXPECT_EQ(at(126).row, at(113).row);
        EXPECT_GT(at(126).col, at(113).col + 1 + static_cast<int>(std::string("Channel:").size()));
        // The InputLine and the button share the bottom line, below the frames.
        EXPECT_EQ(at(105).row, at(106).row);
        EXPECT_GE(at(105).row, at(113).bottom());
        EXPECT_GE(at(105).row, sz.rows - 3);
        EXPECT_FALSE(Overlap(at(105), at(106)));
        EXPECT_FALSE(Overlap(at(113), at(114)));
        EXPECT_FALSE(Overlap(at(104), at(114)));
        EXPECT_GE(at(114).right(), sz.cols - 2);
        // What grows is the transcript: at 80 columns it still shows a line of chat.
        EXPECT_GE(at(102).cols, sz.cols - 32);
        EXPECT_GE(at(102).rows, sz.rows - 10);
        for (size_t i = 0; i < p.size(); ++i) EXPECT_FALSE(p[i].framed) << t.items[i].id;
    }
}

// F6 walks the main window's controls as they are read, the same at every size: the topic,
// the channel selector and the nickname field on the line above the frames, the
// transcript, the user list, the input line and its button.
TEST(TtyGeometry, MainWindowControlsInReadingOrder) {
    const DlgTemplate& t = MainDialogTemplate;
    const std::vector<ULONG> want = {101, 126, 104, 102, 103, 105, 106};
    for (auto [cols, rows] : {std::pair{80, 21}, {100, 28}, {200, 60}}) {
        SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
        std::vector<Placed> p = LayoutControls(Boxes(t), t.frame.cx, t.frame.cy, {}, cols, rows);
        std::vector<CellRect> at;
        std::vector<ULONG> ids;
        for (size_t i = 0; i < p.size(); ++i)
            if (t.items[i].cls != WinClass::GroupBox) {
                at.push_back(p[i].rect);
                ids.push_back(t.items[i].id);
            }
        std::vector<ULONG> got;
        for (size_t i : ReadingOrder(at)) got.push_back(ids[i]);
        EXPECT_EQ(got, want);
    }
}

TEST(TtyGeometry, ControlsOnOneCellKeepTheirOrder) {
    const std::vector<CellRect> at = {{5, 3, 1, 1}, {2, 9, 1, 1}, {5, 3, 1, 1}, {2, 1, 4, 4}};
    EXPECT_EQ(ReadingOrder(at), (std::vector<size_t>{3, 1, 0, 2}));
}

TEST(TtyGeometry, AFreeStandingBorderedFieldDrawsItsFrame) {
    const DlgTemplate& t = PostMessageTemplate;
    std::vector<Placed> p = LayoutControls(Boxes(t), t.frame.cx, t.frame.cy, {},
                                           ClientCols({}, t.frame.cx), ClientRows({}, t.frame.cy));
    const Placed& field = p[IndexOf(t, 116)];
    EXPECT_TRUE(field.framed);
    EXPECT_GE(field.rect.rows, 5);
    for (ULONG button : {1u, 2u}) {
        const CellRect b = p[IndexOf(t, button)].rect;
        EXPECT_EQ(b.rows, 1);
        EXPECT_GE(b.row, field.rect.bottom());
    }
}

struct WrapCase {
    const char* text;
    int width;
    bool wrap;
    std::vector<std::string> rows;
};

TEST(TtyText, WrapRows) {
    const WrapCase cases[] = {
        {"", 10, true, {""}},
        {"short", 10, true, {"short"}},
        {"one two three", 8, true, {"one two ", "three"}},
        {"one two three", 7, true, {"one two ", "three"}},  // the blank hangs off the edge
        {"abcdefghij", 4, true, {"abcd", "efgh", "ij"}},    // a long word breaks inside
        {"a\nb\n", 10, true, {"a", "b", ""}},
        {"word longerword", 6, true, {"word ", "longer", "word"}},
        {"no wrap here", 5, false, {"no wr"}},
        {"x\n\ny", 3, false, {"x", "", "y"}},
    };
    for (const WrapCase& c : cases) {
        std::vector<TextRow> rows = WrapRows(c.text, c.width, c.wrap);
        std::vector<std::string> got;
        std::string_view text = c.text;
        for (const TextRow& r : rows)
            got.emplace_back(
                text.substr(static_cast<size_t>(r.begin), static_cast<size_t>(r.end - r.begin)));
        EXPECT_EQ(got, c.rows) << '"' << c.text << "\" at " << c.width;
    }
}

TEST(TtyText, CursorRowAndColumn) {
    const std::string text = "abcdefghij\nxy";
    const std::vector<TextRow> rows = WrapRows(text, 4, true);  // abcd efgh ij xy
    struct Case {
        int pos;
        RowCol want;
    } cases[] = {{0, {0, 0}},  {3, {0, 3}},  {4, {1, 0}}, {10, {2, 2}},
                 {11, {3, 0}}, {13, {3, 2}}, {99, {3, 2}}};
    for (const Case& c : cases) EXPECT_EQ(RowOfOffset(rows, text, c.pos), c.want) << c.pos;
}

TEST(TtyText, FirstShownRow) {
    const std::vector<TextRow> thirty = WrapRows(std::string(29, '\n'), 10, true);
    ASSERT_EQ(thirty.size(), 30u);
    struct Case {
        int first_char_row, visible, cursor_row;
        bool readonly;
        int scroll, want;
    } cases[] = {
        {8, 40, -1, true, 0, 8},    // a tall view shows from the program's first line
        {8, 22, -1, true, 0, 8},    // exactly what the program keeps in sight
        {8, 13, -1, true, 0, 17},   // a short view keeps the newest line in sight
        {8, 13, -1, true, -5, 12},  // the user scrolled back
        {8, 13, -1, true, -99, 0},  // not beyond the top
        {8, 13, -1, true, 99, 17},  // nor beyond the end
        {8, 13, 2, false, 0, 2},    // an edited field shows its cursor
        {8, 13, 25, false, 0, 13}, {8, 13, 10, false, 0, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            FirstShownRow(thirty, c.first_char_row, c.visible, c.cursor_row, c.readonly, c.scroll),
            c.want)
            << c.first_char_row << " " << c.visible << " " << c.cursor_row << " " << c.scroll;
}

// Lines "l<from>" up to "l<to - 1>", each ended by LF, and their rows as a read-only view
// shows them (no empty row after the last LF).
std::string Lines(int from, int to) {
    std::string t;
    for (int i = from; i < to; ++i) t += "l" + std::to_string(i) + "\n";
    return t;
}

std::vector<TextRow> ViewRows(const std::string& text) {
    std::vector<TextRow> rows = WrapRows(text, 10, true);
    if (rows.size() > 1) rows.pop_back();
    return rows;
}

// One view through a scroll, lines added while scrolled up, cuts at the front and the
// way back to the end.
TEST(TtyText, AReadOnlyViewFollowsItsEndOrKeepsThePlace) {
    struct Step {
        const char* what;
        int from, to, visible, scroll;
        int top;  // the first row shown
        bool at_end;
    } steps[] = {
        {"a short view shows the last rows", 0, 30, 12, 0, 18, true},
        {"a tall one all of them", 0, 30, 40, 0, 0, true},
        {"lines added at the end are followed", 0, 35, 12, 0, 23, true},
        {"scrolled up", 0, 35, 12, -5, 18, false},
        {"lines added below keep the place", 0, 40, 12, 0, 18, false},
        {"a taller view keeps the place too", 0, 40, 15, 0, 18, false},
        {"lines cut before the place move it up", 10, 40, 12, 0, 8, false},
        {"the place cut away: the top", 20, 40, 12, 0, 0, false},
        {"scrolled down to the last rows", 20, 40, 12, 99, 8, true},
        {"at the end again: followed", 20, 45, 12, 0, 13, true},
    };
    ViewPlace place;
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        const std::string text = Lines(st.from, st.to);
        const std::vector<TextRow> rows = ViewRows(text);
        EXPECT_EQ(PlaceView(rows, text, st.visible, st.scroll, place), st.top);
        EXPECT_EQ(place.at_end, st.at_end);
    }
}

TEST(TtyText, Mnemonics) {
    struct Case {
        const char* text;
        bool mnemonic;
        std::string want;
        int index;
    } cases[] = {{"~Send", true, "Send", 0},
                 {"Topic:", true, "Topic:", -1},
                 {"Of ~Cource", true, "Of Cource", 3},
                 {"a~~b", true, "a~b", -1},
                 {"~Send", false, "~Send", -1}};
    for (const Case& c : cases) {
        Mnemonic m = StripMnemonic(c.text, c.mnemonic);
        EXPECT_EQ(m.text, c.want) << c.text;
        EXPECT_EQ(m.index, c.index) << c.text;
    }
}

// ---- The menu bar from the keyboard ------------------------------------------------------

struct MenuCase {
    const char* what;
    int bar;
    bool drop;
    std::vector<std::pair<MenuKey, char>> keys;
    ULONG command;  // 0: none chosen, the menu still open
};

TEST(TtyMenu, KeysChooseCommands) {
    using K = MenuKey;
    const MenuCase cases[] = {
        {"F10, Right, Down to Timestamps, On",
         0,
         false,
         {{K::Right, 0},
          {K::Down, 0},
          {K::Down, 0},
          {K::Down, 0},
          {K::Down, 0},
          {K::Right, 0},
          {K::Enter, 0}},
         1042},
        {"Alt+M, DND", 0, true, {{K::Down, 0}, {K::Enter, 0}}, 6},
        {"up from the top wraps to the last entry", 1, true, {{K::Up, 0}, {K::Enter, 0}}, 1031},
        {"the separator is stepped over",
         1,
         true,
         {{K::Up, 0}, {K::Up, 0}, {K::Right, 0}, {K::Enter, 0}},
         1053},  // "Conversation windows", then its "On"
        {"a first letter that one entry has opens it",
         1,
         true,
         {{K::Char, 't'}, {K::Down, 0}, {K::Enter, 0}},
         1043},
        {"Left in a submenu closes it only",
         1,
         true,
         {{K::Char, 'g'}, {K::Left, 0}, {K::Down, 0}, {K::Enter, 0}, {K::Enter, 0}},
         1040},
        {"Left on the first level goes to the previous bar entry",
         1,
         true,
         {{K::Left, 0}, {K::Enter, 0}},
         5},
        {"Escape closes one level", 1, true, {{K::Char, 'g'}, {K::Escape, 0}, {K::Enter, 0}}, 0},
    };
    for (const MenuCase& c : cases) {
        MenuState m;
        m.Open(MainMenuTemplate, c.bar, c.drop);
        ULONG got = 0;
        bool closed = false;
        for (auto [key, ch] : c.keys) {
            ASSERT_FALSE(closed) << c.what;
            MenuState::Outcome o = m.Press(key, static_cast<unsigned char>(ch));
            got = o.command;
            closed = o.closed;
        }
        EXPECT_EQ(got, c.command) << c.what;
        EXPECT_EQ(m.open(), c.command == 0) << c.what;
    }
}

TEST(TtyFind, BackwardsFromAPlaceWithoutCase) {
    // "Tea\ntea\nTEAPOT\n" and, in code page 866, capital and small Cyrillic letters.
    const std::string text = "Tea\ntea\nTEAPOT\n\x97\xa0\xa9 \xe7\xa0\xa9";
    const struct {
        const char* needle;
        int before, found;
    } cases[] = {
        {"tea", static_cast<int>(text.size()), 8},  // from the end: the last one, any case
        {"tea", 8, 4},                              // before an earlier match: the next older
        {"tea", 4, 0},
        {"tea", 0, -1},      // nothing before the first
        {"pot\n", 100, 11},  // a place beyond the end is the end
        {"teapots", 100, -1},
        {"", 100, -1},
        {"\xe7\xa0\xa9", 100, 19},  // чай: the last of ЧАЙ-like words, Ч and ч alike
        {"\xe7\xa0\xa9", 19, 15},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindBackward(text, c.needle, c.before), c.found) << c.needle << " " << c.before;
}

TEST(TtyTitles, ACountInParenthesesAtTheEnd) {
    const struct {
        const char* title;
        bool counts;
    } cases[] = {
        {"#tea (3)", true},    {"Bob (2*)", true},   {"#tea (120)", true}, {"#tea", false},
        {"#tea ()", false},    {"#tea (*)", false},  {"#tea(3)", false},   {"(3)", false},
        {"#tea (3) x", false}, {"#tea (3x)", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(TitleShowsCount(c.title), c.counts) << c.title;
}

TEST(TtyMenu, EscapeFromTheBarClosesTheMenu) {
    MenuState m;
    m.Open(MainMenuTemplate, 0, true);
    EXPECT_FALSE(m.Press(MenuKey::Escape).closed);  // the submenu
    EXPECT_EQ(m.path().size(), 1u);
    EXPECT_TRUE(m.Press(MenuKey::Escape).closed);
    EXPECT_FALSE(m.open());
}

TEST(TtyMenu, BarMnemonics) {
    EXPECT_EQ(MenuState::BarEntryFor(MainMenuTemplate, 'm'), 0);
    EXPECT_EQ(MenuState::BarEntryFor(MainMenuTemplate, 'O'), 1);
    EXPECT_EQ(MenuState::BarEntryFor(MainMenuTemplate, 'x'), -1);
}

}  // namespace

namespace {

TEST(TtyText, EmphasisedLinesAreByteRangesThatEndAfterTheirLineFeed) {
    const std::string_view text = "ab\ncde\n\nf";  // lines 0..3; line 2 is empty
    using Ranges = std::vector<std::pair<int, int>>;
    struct Case {
        std::vector<LONG> lines;
        Ranges want;
    } cases[] = {
        {{}, {}},        {{0}, {{0, 3}}},  {{1, 3}, {{3, 7}, {8, 9}}},
        {{2}, {{7, 8}}}, {{-1, 4, 9}, {}},  // lines the text does not have
    };
    for (const Case& c : cases) EXPECT_EQ(LineRanges(text, c.lines), c.want) << c.lines.size();
    const Ranges r{{3, 7}, {8, 9}};
    const bool want[] = {false, false, false, true, true, true, true, false, true, false};
    for (int b = 0; b < 10; ++b) EXPECT_EQ(InRanges(r, b), want[b]) << b;
    EXPECT_FALSE(InRanges({}, 0));
}

}  // namespace
