/*
 * Writes text, glyphs, box lines and scroll bars into curses cells, dropping what falls outside
 * clip_. The drawing calls change curses' buffer alone; Present then sets the cursor and refreshes
 * the terminal, so it belongs after them.
 */
#include "frontends/tty/canvas.h"

#include "protocol/codepage.h"

// After the layer's headers: curses defines TRUE, FALSE and OK as macros.
#include <curses.h>

#include <algorithm>
#include <string>

void Canvas::Put(int row, int col, int max_cols, std::string_view cp866, int attr, int mark,
                 int mark_attr) {
    if (row < clip_.row || row >= clip_.bottom()) return;
    const int n = std::min(max_cols, static_cast<int>(cp866.size()));
    for (int i = 0; i < n; ++i) {
        const int x = col + i;
        if (x < clip_.col || x >= clip_.right()) continue;
        const auto b = static_cast<unsigned char>(cp866[static_cast<size_t>(i)]);
        // One byte is one cell, so cp866 offsets and screen columns advance together.
        char32_t u = Cp866Unicode[b];
        // Control characters from a peer never reach the terminal as such.
        if (b == '\t') u = ' ';
        if (u < 0x20 || u == 0x7F || (!utf8_ && u > 0x7E)) u = '?';
        wchar_t w[2] = {static_cast<wchar_t>(u), 0};
        cchar_t cc;
        // The default mark of -1 equals no index, so nothing is marked.
        const int a = i == mark ? attr | mark_attr : attr;
        // setcchar takes the colour pair apart from the attributes, so the two are split out of
        // the combined value.
        setcchar(&cc, w, static_cast<attr_t>(a & ~A_COLOR), static_cast<short>(PAIR_NUMBER(a)),
                 nullptr);
        mvadd_wch(row, x, &cc);
    }
}

void Canvas::PutGlyph(int row, int col, char32_t glyph, int attr) {
    if (row < clip_.row || row >= clip_.bottom() || col < clip_.col || col >= clip_.right()) return;
    wchar_t w[2] = {static_cast<wchar_t>(glyph), 0};
    cchar_t cc;
    setcchar(&cc, w, static_cast<attr_t>(attr & ~A_COLOR), static_cast<short>(PAIR_NUMBER(attr)),
             nullptr);
    mvadd_wch(row, col, &cc);
}

void Canvas::Fill(CellRect r, int attr) {
    // A negative width would become a huge size_t, hence the floor of 0.
    std::string blank(static_cast<size_t>(std::max(0, r.cols)), ' ');
    for (int y = r.row; y < r.bottom(); ++y) Put(y, r.col, r.cols, blank, attr);
}

void Canvas::Frame(CellRect r, int attr) {
    if (r.rows < 2 || r.cols < 2) return;
    auto cell = [&](int y, int x, const cchar_t* c) {
        if (y < clip_.row || y >= clip_.bottom() || x < clip_.col || x >= clip_.right()) return;
        // The WACS cells are shared constants, so the attribute is switched on around the write
        // instead of being put in the cell.
        attron(static_cast<attr_t>(attr));
        mvadd_wch(y, x, c);
        attroff(static_cast<attr_t>(attr));
    };
    for (int x = r.col + 1; x < r.right() - 1; ++x) {
        cell(r.row, x, WACS_HLINE);
        cell(r.bottom() - 1, x, WACS_HLINE);
    }
    for (int y = r.row + 1; y < r.bottom() - 1; ++y) {
        cell(y, r.col, WACS_VLINE);
        cell(y, r.right() - 1, WACS_VLINE);
    }
    cell(r.row, r.col, WACS_ULCORNER);
    cell(r.row, r.right() - 1, WACS_URCORNER);
    cell(r.bottom() - 1, r.col, WACS_LLCORNER);
    cell(r.bottom() - 1, r.right() - 1, WACS_LRCORNER);
}

void Canvas::ScrollBar(int col, int row, int rows, int first, int shown, int total) {
    if (rows < 1 || total <= shown) return;
    // With 10 rows showing 10 of 40, the thumb is 10 * 10 / 40 = 2 long; first = 15 puts it at 8 *
    // 15 / 30 = 4, and first = 30 at 8, the very bottom.
    const int thumb = std::max(1, rows * shown / total);
    const int at = std::min(rows - thumb, (rows - thumb) * first / std::max(1, total - shown));
    for (int i = 0; i < rows; ++i) {
        int y = row + i;
        if (y < clip_.row || y >= clip_.bottom() || col < clip_.col || col >= clip_.right())
            continue;
        mvadd_wch(y, col, i >= at && i < at + thumb ? WACS_BLOCK : WACS_CKBOARD);
    }
}

void Canvas::Present() {
    const int want = cursor_row_ >= 0 ? 1 : 0;
    // cursor_shown_ starts at -1, which matches neither state, so the first call always sets the
    // cursor.
    if (want != cursor_shown_) {
        curs_set(want);
        cursor_shown_ = want;
    }
    // Drawing moves curses' own position, so this comes last before the refresh.
    if (cursor_row_ >= 0) move(cursor_row_, cursor_col_);
    refresh();
}
