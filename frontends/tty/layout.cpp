/*
 * Works out where windows, controls and text go on a grid of character cells, from the layer's
 * units, whose y grows upward. PlaceFrame picks a scale and a client area for a frame, and
 * LayoutControls then needs that same scale to place the controls in it. WrapRows cuts a text into
 * rows of byte offsets; the functions that look up or scroll rows expect rows made from the very
 * text they are given. The rest find text, mnemonics and coloured or marked ranges in strings. No
 * state is kept here: PlaceView updates a place that its caller owns.
 */
#include "frontends/tty/layout.h"

#include <algorithm>
#include <cmath>

#include "protocol/collate.h"
#include "ui/winsys/messages.h"

namespace {

int Cells(double units, double per_unit) {
    return static_cast<int>(std::lround(units * per_unit));
}

bool OneLine(WinClass cls) {
    return cls == WinClass::Entry || cls == WinClass::Button || cls == WinClass::ComboBox;
}

bool Contains(const CellRect& r, int row, int col) {
    return row >= r.row && row < r.bottom() && col >= r.col && col < r.right();
}

}  // namespace

// Rounds the edges, not the size, so controls that share an edge in units share it in cells. At
// 0.25 columns a unit, x 10 and cx 10 give columns 3 to 5, and a neighbour at x 20 begins at 5.
// Rows are counted from the parent's top, hence the subtraction from parent_cy. A small control
// can come out with no cells at all.
CellRect ToCells(CellScale s, int x, int y, int cx, int cy, int parent_cy) {
    int left = Cells(x, s.cols), right = Cells(x + cx, s.cols);
    int top = Cells(parent_cy - (y + cy), s.rows), bottom = Cells(parent_cy - y, s.rows);
    return {top, left, bottom - top, right - left};
}

// Moves or stretches a control by as much as the frame grew. From 40 to 60 columns, a control 20
// wide at column 10 becomes 40 wide with both side anchors, moves to column 30 with the right one
// alone, and otherwise stays.
CellRect Anchored(CellRect at, int from_cols, int from_rows, int to_cols, int to_rows,
                  ULONG anchors) {
    int dw = to_cols - from_cols, dh = to_rows - from_rows;
    CellRect r = at;
    bool left = anchors & ANCHOR_LEFT, right = anchors & ANCHOR_RIGHT;
    if (left && right)
        r.cols = std::max(1, at.cols + dw);
    else if (right)
        r.col = at.col + dw;
    bool bottom = anchors & ANCHOR_BOTTOM, top = anchors & ANCHOR_TOP;
    if (bottom && top)
        r.rows = std::max(1, at.rows + dh);
    else if (!top)
        r.row = at.row + dh;  // kept to the bottom, the origin's edge
    return r;
}

int ClientCols(CellScale s, int frame_cx) {
    return std::max(1, Cells(frame_cx, s.cols));
}

int ClientRows(CellScale s, int frame_cy) {
    return std::max(1, Cells(frame_cy, s.rows));
}

// Only ever shrinks, each direction by itself. A frame 400 units wide that is too wide for 78
// columns gets 78 / 400 = 0.195 columns a unit. Sizes of zero or less keep the default scale,
// which also avoids dividing by zero.
CellScale FitScale(int frame_cx, int frame_cy, int max_cols, int max_rows) {
    CellScale s;
    if (frame_cx > 0 && ClientCols(s, frame_cx) > max_cols)
        s.cols = std::max(1, max_cols) / static_cast<double>(frame_cx);
    if (frame_cy > 0 && ClientRows(s, frame_cy) > max_rows)
        s.rows = std::max(1, max_rows) / static_cast<double>(frame_cy);
    return s;
}

FramePlace PlaceFrame(bool full, bool title_bar, bool menu, int frame_cx, int frame_cy, int cols,
                      int rows) {
    FramePlace f;
    if (full) {
        f.outer = {0, 0, rows, cols};
        int r = 0;
        if (title_bar) f.title_row = r++;
        if (menu) f.menu_row = r++;
        f.client = {r, 0, rows - r, cols};
        return f;
    }
    const int extra = 2 + (menu ? 1 : 0);  // the border's two rows, the menu bar
    f.scale = FitScale(frame_cx, frame_cy, cols - 2, rows - extra);
    const int cc = ClientCols(f.scale, frame_cx), cr = ClientRows(f.scale, frame_cy);
    // Centred, but not above or left of the screen. With 24 rows, a client of 10 and a menu, extra
    // is 3 and the frame begins at row (24 - 10 - 3) / 2 = 5: title on the border in row 5, menu
    // in 6, client in 7 to 16, lower border in 17.
    f.outer = {std::max(0, (rows - cr - extra) / 2), std::max(0, (cols - cc - 2) / 2), cr + extra,
               cc + 2};
    f.title_row = f.outer.row;
    if (menu) f.menu_row = f.outer.row + 1;
    f.client = {f.outer.row + 1 + (menu ? 1 : 0), f.outer.col + 1, cr, cc};
    return f;
}

std::vector<Placed> LayoutControls(const std::vector<ControlBox>& controls, int frame_cx,
                                   int frame_cy, CellScale s, int to_cols, int to_rows) {
    const int from_cols = ClientCols(s, frame_cx), from_rows = ClientRows(s, frame_cy);
    // Results keep the order of the controls. The second pass over them needs every rectangle
    // settled, because a group box may come after the controls inside it.
    std::vector<Placed> out(controls.size());
    for (size_t i = 0; i < controls.size(); ++i) {
        const ControlBox& c = controls[i];
        CellRect r = ToCells(s, c.x, c.y, c.cx, c.cy, frame_cy);
        r.cols = std::max(1, r.cols);
        if (c.cls == WinClass::ComboBox) {
            r.rows = 1;  // closed, a drop-down list shows its top line only
        } else if (OneLine(c.cls)) {
            // A field or button drawn taller than one row goes to the middle of its height: 3 rows
            // from row 5 become row 6.
            if (r.rows > 1) r.row += (r.rows - 1) / 2;
            r.rows = 1;
        } else {
            r.rows = std::max(1, r.rows);
        }
        r = Anchored(r, from_cols, from_rows, to_cols, to_rows, c.anchors);
        // Anchors at both top and bottom may have stretched it again.
        if (OneLine(c.cls)) r.rows = 1;
        out[i].rect = r;
    }
    // The group boxes, smallest first, so a control goes into the innermost one.
    std::vector<size_t> groups;
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].cls == WinClass::GroupBox) groups.push_back(i);
    std::sort(groups.begin(), groups.end(), [&](size_t a, size_t b) {
        const CellRect &ra = out[a].rect, &rb = out[b].rect;
        return ra.rows * ra.cols < rb.rows * rb.cols;
    });
    for (size_t i = 0; i < controls.size(); ++i) {
        const ControlBox& c = controls[i];
        CellRect& r = out[i].rect;
        if (c.cls == WinClass::Mle || c.cls == WinClass::ListBox) {
            const CellRect* inside = nullptr;
            for (size_t g : groups)
                if (Contains(out[g].rect, r.row + r.rows / 2, r.col + r.cols / 2)) {
                    inside = &out[g].rect;
                    break;
                }
            if (inside && inside->rows > 2 && inside->cols > 2) {
                int top = std::max(r.row, inside->row + 1);
                int bottom = std::min(r.bottom(), inside->bottom() - 1);
                int left = std::max(r.col, inside->col + 1);
                int right = std::min(r.right(), inside->right() - 1);
                r = {top, left, std::max(1, bottom - top), std::max(1, right - left)};
            }
            bool border = c.cls == WinClass::ListBox || (c.style & MLS_BORDER);
            // Inside a group box the group's border serves as the frame. Elsewhere a frame needs 3
            // rows and 3 columns, to leave at least one cell for the content.
            out[i].framed = !inside && border && r.rows >= 3 && r.cols >= 3;
        } else if (OneLine(c.cls) || c.cls == WinClass::Static) {
            for (size_t g : groups) {
                const CellRect& gr = out[g].rect;
                int title_end = gr.col + 1 + controls[g].title_cells;
                if (r.row != gr.row || controls[g].title_cells == 0) continue;
                // Only a control that would cover the title is moved. For a group at column 2 with
                // 8 title cells, title_end is 11, so a control at column 5 moves to 12, leaving a
                // blank between, and is cut short of the right border.
                if (r.col >= title_end + 1 || r.right() <= gr.col || r.col >= gr.right()) continue;
                r.col = title_end + 1;
                r.cols = std::max(1, std::min(r.cols, gr.right() - 1 - r.col));
                break;
            }
        }
    }
    return out;
}

std::vector<size_t> ReadingOrder(const std::vector<CellRect>& at) {
    std::vector<size_t> order(at.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return at[a].row != at[b].row ? at[a].row < at[b].row : at[a].col < at[b].col;
    });
    return order;
}

// Gives at least one row, even for an empty text; RowOfOffset and PlaceView index the rows without
// checking. Newlines belong to no row, and one at the end adds an empty row: "a\n" gives {0,1} and
// {2,2}.
std::vector<TextRow> WrapRows(std::string_view text, int width, bool word_wrap) {
    width = std::max(1, width);
    std::vector<TextRow> rows;
    const int n = static_cast<int>(text.size());
    int line = 0;
    for (;;) {
        int end = line;
        while (end < n && text[static_cast<size_t>(end)] != '\n') ++end;
        if (!word_wrap) {
            rows.push_back({line, std::min(end, line + width)});
        } else {
            int pos = line;
            while (end - pos > width) {
                // A blank just past the width may hang off the row's end unseen.
                int b = std::min(pos + width + 1, end);
                while (b > pos + 1 && text[static_cast<size_t>(b - 1)] != ' ') --b;
                // Breaks after the last blank that fits, else at the width. At width 5, "hello
                // world" gives {0,6} and {6,11}. As b stays above pos, each row takes at least one
                // byte and the loop ends.
                int brk = text[static_cast<size_t>(b - 1)] == ' ' ? b : pos + width;
                rows.push_back({pos, brk});
                pos = brk;
            }
            rows.push_back({pos, end});
        }
        if (end >= n) break;
        line = end + 1;
    }
    return rows;
}

// The last row that begins at or before pos, so an offset right at a wrap belongs to the later
// row: with {0,6} and {6,11}, 6 is row 1, column 0.
RowCol RowOfOffset(const std::vector<TextRow>& rows, std::string_view text, int pos) {
    pos = std::clamp(pos, 0, static_cast<int>(text.size()));
    int row = 0;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        if (rows[static_cast<size_t>(i)].begin <= pos) row = i;
    return {row, pos - rows[static_cast<size_t>(row)].begin};
}

int FirstShownRow(const std::vector<TextRow>& rows, int first_char_row, int visible, int cursor_row,
                  bool readonly, int scroll) {
    const int n = static_cast<int>(rows.size());
    visible = std::max(1, visible);
    int top = std::clamp(first_char_row, 0, std::max(0, n - 1));
    // A read-only text with more below than fits shows its end: 50 rows with 10 visible start at
    // 40. The scroll is added last, after the cursor was brought into view, so it can move the
    // cursor out again.
    if (readonly && n - top > visible) top = n - visible;
    if (cursor_row >= 0) {
        if (cursor_row < top) top = cursor_row;
        if (cursor_row >= top + visible) top = cursor_row - visible + 1;
    }
    return std::clamp(top + scroll, 0, std::max(top, n - visible));
}

int PlaceView(const std::vector<TextRow>& rows, std::string_view text, int visible, int scroll,
              ViewPlace& place) {
    // Enough of the text to tell one place from another.
    constexpr size_t kHeadBytes = 64;
    const int n = static_cast<int>(rows.size());
    const int last_top = std::max(0, n - std::max(1, visible));
    int top = last_top;
    if (!place.at_end) {
        size_t at = std::min(static_cast<size_t>(std::max(0, place.offset)), text.size());
        if (text.substr(at, place.head.size()) != place.head) {
            // Text went before the place: the text that was there, at or before it.
            const size_t found = text.rfind(place.head, at);
            at = found == std::string_view::npos ? 0 : found;
        }
        top = RowOfOffset(rows, text, static_cast<int>(at)).row;
    }
    top = std::clamp(top + scroll, 0, last_top);
    // Scrolling down to the last page makes the view follow new text again; otherwise the first
    // row's offset and opening bytes hold the place for the next call.
    place.at_end = top >= last_top;
    place.offset = rows[static_cast<size_t>(top)].begin;
    place.head = std::string(text.substr(static_cast<size_t>(place.offset), kHeadBytes));
    return top;
}

// Finds the nearest match starting below `before`, ignoring case, or -1. Passing the last match
// steps to an older one: in "abcabc", "abc" is found at 3 from 6, then at 0 from 3.
int FindBackward(std::string_view text, std::string_view needle, int before) {
    const int n = static_cast<int>(needle.size());
    if (n == 0) return -1;
    auto same = [](char a, char b) {
        return Cp866Lower(static_cast<unsigned char>(a)) ==
               Cp866Lower(static_cast<unsigned char>(b));
    };
    const int last = std::min(before, static_cast<int>(text.size())) - 1;
    for (int at = std::min(last, static_cast<int>(text.size()) - n); at >= 0; --at)
        if (std::equal(needle.begin(), needle.end(), text.begin() + at, same)) return at;
    return -1;
}

// True for a title ending like "Name (12)" or "Name (3*)"; "Name ()" and "Name(3)" fail for want
// of digits or the blank.
bool TitleShowsCount(std::string_view title) {
    if (!title.ends_with(')')) return false;
    title.remove_suffix(1);
    if (title.ends_with('*')) title.remove_suffix(1);
    size_t digits = 0;
    while (digits < title.size() && title[title.size() - 1 - digits] >= '0' &&
           title[title.size() - 1 - digits] <= '9')
        ++digits;
    if (digits == 0) return false;
    title.remove_suffix(digits);
    return title.ends_with(" (");
}

// The index counts in the stripped text: "~File" gives "File" and 0. "~~" stands for one tilde,
// only the first mark counts, and a lone tilde at the end is dropped.
Mnemonic StripMnemonic(std::string_view text, bool mnemonic) {
    Mnemonic m;
    if (!mnemonic) {
        m.text = text;
        return m;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '~' && i + 1 < text.size()) {
            if (text[i + 1] != '~' && m.index < 0) m.index = static_cast<int>(m.text.size());
            m.text += text[++i];
            continue;
        }
        if (text[i] != '~') m.text += text[i];
    }
    return m;
}

std::vector<std::pair<int, int>> LineRanges(std::string_view text, const std::vector<LONG>& lines) {
    std::vector<std::pair<int, int>> ranges;
    if (lines.empty()) return ranges;
    std::vector<int> starts{0};
    for (int b = 0; b < static_cast<int>(text.size()); ++b)
        if (text[static_cast<size_t>(b)] == '\n') starts.push_back(b + 1);
    const auto count = static_cast<LONG>(starts.size());
    for (const LONG line : lines)
        if (line >= 0 && line < count)
            ranges.emplace_back(starts[static_cast<size_t>(line)],
                                line + 1 < count ? starts[static_cast<size_t>(line + 1)]
                                                 : static_cast<int>(text.size()));
    return ranges;
}

std::vector<ColorRange> ColorRanges(std::string_view text, const std::vector<LineColor>& colors) {
    std::vector<ColorRange> ranges;
    if (colors.empty()) return ranges;
    std::vector<LONG> lines;
    for (const LineColor& c : colors) lines.push_back(c.line);
    const std::vector<std::pair<int, int>> whole = LineRanges(text, lines);
    // LineRanges leaves out the lines the text lacks: they are the last ones asked for.
    for (std::size_t i = 0; i < whole.size(); ++i) {
        const auto [from, to] = whole[i];
        const int end = to > from && text[static_cast<size_t>(to - 1)] == '\n' ? to - 1 : to;
        const int begin = std::min(end, from + colors[i].begin);
        const int stop = std::min(end, begin + colors[i].length);
        if (begin < stop) ranges.push_back({begin, stop, colors[i].color});
    }
    return ranges;
}

// Needs ranges sorted by start and not overlapping, as only the last one starting at or before b
// is tested. The end is outside: in {0,3}, 3 is not found.
bool InRanges(const std::vector<std::pair<int, int>>& ranges, int b) {
    const auto it = std::upper_bound(ranges.begin(), ranges.end(), b,
                                     [](int at, const auto& range) { return at < range.first; });
    return it != ranges.begin() && b < std::prev(it)->second;
}
