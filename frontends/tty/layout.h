#pragma once

// Geometry and text flow of the terminal window: the templates' dialog units as character
// cells, the resize anchors, and multi-line text broken into screen rows. Pure functions,
// no terminal involved.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/winsys/driver.h"
#include "ui/winsys/template.h"
#include "ui/winsys/types.h"

// A rectangle of character cells, origin at the upper left.
struct CellRect {
    int row = 0, col = 0, rows = 0, cols = 0;
    int bottom() const { return row + rows; }  // one past the last row
    int right() const { return col + cols; }   // one past the last column
    bool operator==(const CellRect&) const = default;
};

// Cells per dialog unit. A dialog unit is a quarter of a character across and an eighth of
// a line up, so a template keeps its proportions in a terminal as on its desktop.
struct CellScale {
    double cols = 0.25, rows = 0.125;
};

// A rectangle in dialog units with its origin at the lower left of a parent parent_cy
// units high, as cells from the parent's upper left. Each edge is rounded on its own, so
// neighbouring controls stay flush.
CellRect ToCells(CellScale s, int x, int y, int cx, int cy, int parent_cy);

// Where a rectangle laid out in a parent of from_cols x from_rows goes when the parent
// takes to_cols x to_rows, keeping its distance to the edges the anchors name (ANCHOR_*).
// With neither horizontal edge it keeps to the left, with neither vertical one to the
// bottom. Sizes never go below one cell.
CellRect Anchored(CellRect at, int from_cols, int from_rows, int to_cols, int to_rows,
                  ULONG anchors);

// One control as the layout needs it.
struct ControlBox {
    WinClass cls = WinClass::Static;
    ULONG style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    ULONG anchors = 0;
    int title_cells = 0;  // group boxes: the width of the title drawn in the top border
};

// What a control occupies on the screen. `framed`: a bordered text or list control that
// draws its own frame (one standing free, not inside a group box, and tall enough).
struct Placed {
    CellRect rect;
    bool framed = false;
};

// The controls of a frame whose client is frame_cx x frame_cy units, shown in a client
// area of to_cols x to_rows cells: laid out at scale s, then moved by their anchors from
// the template's size to the area's. One-line controls (entry field, button, static text,
// a combo box's closed line) take one row; a text or list control inside a group box keeps
// to the inside of its frame; a control sitting on a group box's top border is moved past
// the box's title, which monospaced text makes wider than its template allows for.
std::vector<Placed> LayoutControls(const std::vector<ControlBox>& controls, int frame_cx,
                                   int frame_cy, CellScale s, int to_cols, int to_rows);

// The order of controls as they are read on the screen: by the row they start on, from the
// top, then from the left; controls that start on the same cell keep the order given. What
// F6 walks through: it stays the same at every size the anchors allow.
std::vector<size_t> ReadingOrder(const std::vector<CellRect>& at);

// The client size a frame's template asks for at scale s.
int ClientCols(CellScale s, int frame_cx);
int ClientRows(CellScale s, int frame_cy);

// The scale at which a client of frame_cx x frame_cy units fits max_cols x max_rows cells:
// the natural one when it fits, else smaller along the axis that does not.
CellScale FitScale(int frame_cx, int frame_cy, int max_cols, int max_rows);

// Where a top-level window goes on a screen of cols x rows cells: a sizeable one (full)
// fills it, its title bar and menu bar on its first rows; any other is centred inside a
// border at the scale that fits, its title on the border, its menu bar below it.
struct FramePlace {
    CellRect outer, client;
    int title_row = -1, menu_row = -1;
    CellScale scale;
};
FramePlace PlaceFrame(bool full, bool title_bar, bool menu, int frame_cx, int frame_cy, int cols,
                      int rows);

// One screen row of a multi-line text: bytes [begin, end) of the text, shown from column 0.
// A row ends before the LF that ends its line; the LF is not shown.
struct TextRow {
    int begin = 0, end = 0;
    bool operator==(const TextRow&) const = default;
};

// The text (LF line ends) as rows of at most `width` cells. With word wrap a line breaks
// after the last blank that fits, or within a word longer than the row; without, each line
// is one row cut at the width. Always at least one row (an empty text has one, empty).
std::vector<TextRow> WrapRows(std::string_view text, int width, bool word_wrap);

// The row holding byte offset pos (the row a cursor there is drawn in) and its column.
struct RowCol {
    int row = 0, col = 0;
    bool operator==(const RowCol&) const = default;
};
RowCol RowOfOffset(const std::vector<TextRow>& rows, std::string_view text, int pos);

// The first row shown of a multi-line field of `visible` rows whose first visible line
// starts at first_char: that line's first row, except that the cursor's row is brought into
// view (cursor_row >= 0) and, for a read-only view that cannot show its last row from
// there, the view shows the end instead (the program keeps the newest lines in sight for a
// taller view than a terminal may have). scroll is the user's own scrolling, in rows from
// that place; the result stays within the text. (The driver places edited fields with it,
// read-only views with PlaceView.)
int FirstShownRow(const std::vector<TextRow>& rows, int first_char_row, int visible, int cursor_row,
                  bool readonly, int scroll);

// Where a read-only view stands: at its end, showing its last rows, or at the user's place,
// the row that starts at `offset`, known also by the text there (`head`), so that it is
// found again when the program cuts lines off the front.
struct ViewPlace {
    bool at_end = true;
    int offset = 0;
    std::string head;
};

// The first row a read-only view of `visible` rows shows once the user has scrolled it by
// `scroll` rows, and where it stands then (written to place). At its end it shows its last
// rows, whatever the program's first visible line says and however tall the view is;
// scrolled up, it keeps the user's place while text is added at the end, finds it by its
// text after lines before it were cut, and shows the top when the place itself was cut.
// Scrolled back to its last rows, it is at its end again.
int PlaceView(const std::vector<TextRow>& rows, std::string_view text, int visible, int scroll,
              ViewPlace& place);

// Where `needle` occurs last in `text` starting before byte `before` (the end for a first
// search, an earlier match's offset for the next older one), letters compared without case
// (code page 866: Latin and Cyrillic); -1 when nowhere, or for an empty needle.
int FindBackward(std::string_view text, std::string_view needle, int before);

// The byte ranges [begin, end) of the given lines (ascending, counted from 0) of a text;
// a range ends after its line's LF. Lines the text does not have are left out.
std::vector<std::pair<int, int>> LineRanges(std::string_view text, const std::vector<LONG>& lines);
// The byte ranges of the lines' coloured parts, each with its colour slot, ascending; a
// part never reaches past its line's end.
struct ColorRange {
    int begin, end;
    long color;
};
std::vector<ColorRange> ColorRanges(std::string_view text, const std::vector<LineColor>& colors);
// Whether byte `b` lies in one of the ascending, disjoint `ranges`.
bool InRanges(const std::vector<std::pair<int, int>>& ranges, int b);

// Whether a window's title ends in a count in parentheses after a blank, "Name (3)" or
// "Name (2*)": the window has that many things waiting, a '*' among them wanting attention.
bool TitleShowsCount(std::string_view title);

// A label with '~' before its mnemonic letter: the text without the '~' and the index of
// the mnemonic letter in it (-1 for none). Without mnemonic, the text is returned as is.
struct Mnemonic {
    std::string text;
    int index = -1;
};
Mnemonic StripMnemonic(std::string_view text, bool mnemonic = true);
