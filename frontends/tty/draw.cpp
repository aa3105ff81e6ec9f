// The terminal driver's drawing: every visible top-level window bottom to top, then the open
// menus, the choice list and the message boxes, clipped to the screen.

#include "frontends/tty/colors.h"
#include "frontends/tty/driver.h"
#include "frontends/tty/driver_internal.h"
#include "frontends/tty/stack.h"
#include "frontends/tty/status.h"
#include "frontends/tty/tabs.h"
#include "ui/winsys/winsys.h"

// After the layer's headers: curses defines TRUE, FALSE and OK as macros.
#include <curses.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using tty::Docked;
using tty::FrameOf;
using tty::Snapshot;

namespace {

// The group boxes' colour indexes: 1 blue, 2 red, 3 pink, 4 green, 5 cyan, 6 yellow.
short ColorOf(LONG index) {
    // Slot 0 is a filler that lets the 1-based index be used directly; an index outside 1 to 6
    // gives -1, which callers take as no colour.
    static constexpr short kColors[] = {-1,          COLOR_BLUE, COLOR_RED,   COLOR_MAGENTA,
                                        COLOR_GREEN, COLOR_CYAN, COLOR_YELLOW};
    return index >= 1 && index <= 6 ? kColors[index] : -1;
}

// Code page 866 text split into lines at LF (a CR before it dropped).
std::string Unix(std::string_view t) {
    std::string out;
    // A CR that has no LF after it is kept.
    for (size_t i = 0; i < t.size(); ++i)
        if (!(t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n')) out += t[i];
    return out;
}

// The glyph that marks the focused control, and the one that fills an entry field's empty
// cells so that the field shows where to type even when it holds nothing.
constexpr char32_t kFocusMark = U'\u25BA', kFocusMarkAscii = U'>';
constexpr char kEntryFill = '_';

// A button's label as drawn in `cols` cells: bracketed, with blanks inside when they fit.
std::string ButtonLabel(const std::string& text, int cols) {
    // "OK" becomes "[ OK ]" in 6 cells or more and "[OK]" in fewer. DrawControl looks at the
    // second character to tell the two forms apart.
    return cols >= static_cast<int>(text.size()) + 4 ? "[ " + text + " ]" : "[" + text + "]";
}

// The cells an entry field's caption takes at the start of its place, with the blank after
// it where the focus mark goes; 0 without one, or when the field would keep too few cells.
int LabelCells(const WinSnapshot& c, int cols) {
    constexpr int kFewestCells = 8;
    // A caption of 5 letters counts as 6 cells. In a place 20 wide that leaves 14 for the field
    // and the caption is drawn; in one 13 wide it would leave 7, so the result is 0 and the field
    // takes the whole place.
    const int n = c.cls == WinClass::Entry && c.item && !c.item->label.empty()
                      ? static_cast<int>(c.item->label.size()) + 1
                      : 0;
    return n > 0 && cols - n >= kFewestCells ? n : 0;
}

// The cells of a control's place that it draws on: a button's label is centred in it, an
// entry field's cells follow its caption.
CellRect Drawn(const WinSnapshot& c, CellRect r) {
    if (const int label = LabelCells(c, r.cols); label > 0)
        return {r.row, r.col + label, r.rows, r.cols - label};
    if (c.cls != WinClass::Button) return r;
    // Must agree with what DrawControl draws, because DrawControls puts the focus mark beside this
    // rectangle. "[ OK ]" in a place 20 wide starts 7 cells in and is 6 wide.
    const int n =
        std::min(r.cols, static_cast<int>(ButtonLabel(StripMnemonic(c.text).text, r.cols).size()));
    return {r.row, r.col + (r.cols - n) / 2, 1, n};
}

}  // namespace

int TtyDriver::AreaRows() const {
    return StatusRow() >= 0 ? LINES - 1 : LINES;
}

int TtyDriver::StatusRow() const {
    // On 24 lines the status line is row 23 and the windows get rows 0 to 22. Below 3 lines there
    // is no status line and the windows get everything.
    return LINES >= 3 ? LINES - 1 : -1;
}

// ---- Drawing ------------------------------------------------------------------------------------

void TtyDriver::Draw() {
    stale_ = false;
    input_ = false;
    last_draw_ = Clock::now();
    ++draws_;
    // Every draw reads fresh snapshots, so the changes are drained mainly to empty the queue; the
    // destroyed windows alone matter here, to drop their remembered scroll positions.
    for (const WinChange& ch : WinTakeChanges()) {
        if (!(ch.what & CHG_DESTROYED)) continue;
        shown_.erase(ch.hwnd);
    }
    // The stack and the open popup, search and menu are settled before anything is drawn, so that
    // the passes below do not draw for a window that has gone or been hidden.
    Restack();
    if (popup_.open() && !WinIsWindowVisible(popup_.combo())) popup_.Close();
    // A search also ends when another frame becomes active, not just when its field disappears.
    if (search_.open() && (!WinIsWindowVisible(search_.view()) ||
                           FrameOf(search_.view()) != WinQueryActiveWindow(HWND_DESKTOP)))
        search_.Close();
    if (menu_.open() && !WinIsWindowVisible(menu_.frame())) menu_.Close();

    erase();
    // Rebuilt by DrawFrame for each window drawn. FindBehind, DrawMenus and DrawPopup look
    // positions up here, so they have to run after the windows.
    layouts_.clear();
    cursor_row_ = cursor_col_ = -1;
    // Bottom to top, so a later window simply paints over the earlier ones.
    for (HWND h : stack_.z())
        if (WinIsWindowVisible(h)) DrawFrame(h);
    // DrawFrame leaves the clip at the last window's client area; what follows may go anywhere on
    // the screen.
    clip_ = {0, 0, LINES, COLS};
    FindBehind();
    if (menu_.open()) DrawMenus();
    if (popup_.open()) DrawPopup();
    for (const MessageBoxInfo& box : WinQueryMessageBoxes()) DrawBox(box);
    DrawStatus();
    // Comes after DrawStatus, which may have put the cursor in the search prompt: with a menu,
    // list or message box open, no text field should appear to take the typing.
    if (menu_.open() || popup_.open() || !WinQueryMessageBoxes().empty()) cursor_row_ = -1;
    Present();
}

void TtyDriver::Restack() {
    std::vector<TopWindow> tops;
    for (HWND h : WinQueryTopWindows()) {
        TopWindow t{h, WinIsWindowVisible(h) != FALSE};
        // A window whose snapshot cannot be had still goes into the list, as neither docked nor
        // modal.
        if (WinSnapshot s; Snapshot(h, s)) {
            t.docked = Docked(s);
            if (s.modal) t.modal_owner = s.owner;
        }
        tops.push_back(t);
    }
    const HWND active = WinQueryActiveWindow(HWND_DESKTOP);
    // An active window that is hidden is reported as not visible, so the stack can tell it from
    // one to bring forward.
    stack_.Restack(tops, active, active != NULLHANDLE && WinIsWindowVisible(active));
}

std::map<HWND, HWND> TtyDriver::TabOwners() const {
    std::vector<std::pair<HWND, HWND>> docked;
    for (HWND h : WinQueryTopWindows()) {
        WinSnapshot s;
        // A docked frame counts as a tab just while both it and its owner are visible; otherwise
        // it is left out and treated like any other window.
        if (Snapshot(h, s) && s.visible && Docked(s) && WinIsWindowVisible(s.owner))
            docked.emplace_back(h, s.owner);
    }
    return TabOwnersOf(docked);
}

TabStrip TtyDriver::Tabs() const {
    std::vector<HWND> shown;
    for (HWND h : stack_.z())
        if (WinIsWindowVisible(h)) shown.push_back(h);
    // The visible windows are passed bottom to top, the order in which they are drawn.
    return TabStripOf(TabOwners(), WinQueryTopWindows(), shown);
}

void TtyDriver::FindBehind() {
    // Windows that wait behind the active one since they came up, and windows hidden
    // wholly by the windows above them: what F8 brings up, newest first. A tab hidden by
    // another of its strip is not lost: the strip names it.
    behind_.clear();
    const HWND active = WinQueryActiveWindow(HWND_DESKTOP);
    const std::map<HWND, HWND> owners = TabOwners();
    auto same_strip = [&](HWND a, HWND b) {
        auto x = owners.find(a), y = owners.find(b);
        return x != owners.end() && y != owners.end() && x->second == y->second;
    };
    // Edges that coincide count as covered, so a window of exactly the same size hides the one
    // under it.
    auto covers = [](const CellRect& over, const CellRect& under) {
        return over.row <= under.row && over.col <= under.col && over.bottom() >= under.bottom() &&
               over.right() >= under.right();
    };
    const std::vector<HWND>& z = stack_.z();
    for (size_t i = 0; i < z.size(); ++i) {
        const HWND h = z[i];
        auto at = layouts_.find(h);
        // Left out: the active window, one that was not drawn and so has no layout, and a disabled
        // one, which could not be used if it were brought up.
        if (h == active || at == layouts_.end() || !WinIsWindowEnabled(h)) continue;
        bool hidden = stack_.Waiting(h);
        // Looks at the windows above this one, which come later in z. A single window has to cover
        // it wholly; two that hide it between them do not count.
        for (size_t j = i + 1; j < z.size() && !hidden; ++j)
            if (auto above = layouts_.find(z[j]); above != layouts_.end() && !same_strip(h, z[j]))
                hidden = covers(above->second.outer, at->second.outer);
        if (hidden) behind_.push_back(h);
    }
    // Newest arrival first: StatusEntries names the front one and counts the others.
    std::sort(behind_.begin(), behind_.end(),
              [&](HWND a, HWND b) { return stack_.Arrival(a) > stack_.Arrival(b); });
}

void TtyDriver::DrawFrame(HWND h) {
    WinSnapshot s;
    if (!Snapshot(h, s)) return;
    const int W = COLS, H = AreaRows();
    // A frame with a sizing border is drawn without edges, its title filling a whole row; the
    // others get a box with the title set into the top edge.
    const bool full = s.style & FCF_SIZEBORDER;
    const MenuTemplate* menu = s.menu_id ? WinQueryMenuTemplate(s.menu_id) : nullptr;
    const FramePlace place =
        PlaceFrame(full, s.style & FCF_TITLEBAR, menu != nullptr, s.cx, s.cy, W, H);
    const CellScale scale = place.scale;
    FrameLayout L;
    L.outer = place.outer;
    L.client = place.client;
    L.title_row = place.title_row;
    L.menu_row = place.menu_row;
    // A window drawn over the focused field hides its cursor.
    if (cursor_row_ >= L.outer.row && cursor_row_ < L.outer.bottom() &&
        cursor_col_ >= L.outer.col && cursor_col_ < L.outer.right())
        cursor_row_ = -1;

    // Stops above the status line, so no window can write on it.
    clip_ = {0, 0, H, W};
    Fill(L.outer, A_NORMAL);
    Mnemonic title = StripMnemonic(s.text, false);
    const int title_attr = s.active ? A_REVERSE | A_BOLD : A_REVERSE;
    // A heading (the topic of a channel's tab) follows the title on its row.
    if (!s.heading.empty()) title.text += "  -  " + s.heading;
    if (full) {
        if (L.title_row >= 0) {
            Fill({L.title_row, 0, 1, W}, title_attr);
            // A title wider than the screen starts at column 0 and loses its end.
            const int n = std::min(W, static_cast<int>(title.text.size()));
            Put(L.title_row, (W - n) / 2, n, title.text, title_attr);
        }
    } else {
        Frame(L.outer, s.active ? A_BOLD : A_NORMAL);
        std::string t = " " + title.text + " ";
        // Two columns less than the box, so the corners stay visible.
        const int n = std::min(L.outer.cols - 2, static_cast<int>(t.size()));
        Put(L.title_row, L.outer.col + (L.outer.cols - n) / 2, n, t,
            s.active ? title_attr : A_BOLD);
    }
    if (menu && L.menu_row >= 0) DrawMenuBar(h, *menu, full, L);
    DrawControls(s, scale, L);
    // Stored last, since DrawMenuBar and DrawControls are still filling L in; L must not be used
    // after the move.
    layouts_[h] = std::move(L);
}

void TtyDriver::DrawMenuBar(HWND h, const MenuTemplate& menu, bool full, FrameLayout& L) {
    // Inside the left edge when the window is a box. The column is kept in the layout because
    // DrawMenus places the submenus from it.
    L.menu_col = L.outer.col + (full ? 0 : 1);
    const bool open_here = menu_.open() && menu_.frame() == h;
    const std::vector<MenuEntry> bar = MenuChildren(menu, 0);
    const std::vector<int> cols = BarColumns(bar, L.menu_col);
    for (size_t i = 0; i < bar.size(); ++i) {
        // path()[0] is the bar's lit entry; the later elements belong to the open submenus.
        const bool lit = open_here && menu_.path()[0] == static_cast<int>(i);
        std::string t = " " + bar[i].label.text + " ";
        // One further right, for the blank put before the label; -1 when the label has no
        // mnemonic.
        const int mark = bar[i].label.index >= 0 ? bar[i].label.index + 1 : -1;
        Put(L.menu_row, cols[i], static_cast<int>(t.size()), t, lit ? A_REVERSE : A_NORMAL, mark,
            A_UNDERLINE);
    }
}

// The controls, laid out from their templates and anchors, and the focus mark.
void TtyDriver::DrawControls(const WinSnapshot& frame, CellScale scale, FrameLayout& L) {
    std::vector<WinSnapshot> kids;
    std::vector<ControlBox> boxes;
    for (HWND c : frame.children) {
        WinSnapshot cs;
        // Skipped before either list grows, so kids[i], boxes[i] and later placed[i] go on meaning
        // the same control.
        if (!Snapshot(c, cs)) continue;
        ControlBox b{cs.cls, cs.style, cs.x, cs.y, cs.cx, cs.cy, cs.item ? cs.item->anchors : 0, 0};
        if (cs.cls == WinClass::GroupBox)
            b.title_cells =
                static_cast<int>(StripMnemonic(cs.text, cs.style & DT_MNEMONIC).text.size());
        boxes.push_back(b);
        kids.push_back(std::move(cs));
    }
    // Hidden controls are laid out as well; visibility is tested when drawing.
    std::vector<Placed> placed =
        LayoutControls(boxes, frame.cx, frame.cy, scale, L.client.cols, L.client.rows);
    for (size_t i = 0; i < kids.size(); ++i) {
        // The layout counts from the client area's corner. From here on the places are screen
        // cells, which is what DrawPopup expects from L.controls.
        placed[i].rect.row += L.client.row;
        placed[i].rect.col += L.client.col;
        L.controls[kids[i].hwnd] = placed[i];
    }
    clip_ = L.client;
    for (int pass = 0; pass < 2; ++pass)  // group boxes beneath the rest
        for (size_t i = 0; i < kids.size(); ++i)
            if (kids[i].visible && (kids[i].cls == WinClass::GroupBox) == (pass == 0))
                DrawControl(kids[i], placed[i]);
    // The focused control is pointed at from the cell before it (a frame's edge, a margin),
    // or from the cell after it when it starts at the window's edge.
    for (size_t i = 0; i < kids.size(); ++i)
        if (kids[i].visible && kids[i].focused) {
            const CellRect r = Drawn(kids[i], placed[i].rect);
            // Drawn after the controls, so that the mark is not painted over. A control starting
            // at the client area's first column has no cell before it there, and its mark goes to
            // right(), the first cell past it.
            const bool before = r.col - 1 >= L.client.col;
            PutGlyph(r.row, before ? r.col - 1 : r.right(), utf8_ ? kFocusMark : kFocusMarkAscii,
                     A_BOLD);
        }
}

void TtyDriver::DrawControl(const WinSnapshot& c, const Placed& p) {
    const CellRect r = p.rect;
    // Combined into the attributes of whatever the control draws, so a disabled control is dim
    // throughout.
    const int dim = c.enabled ? 0 : A_DIM;
    switch (c.cls) {
        case WinClass::GroupBox: {
            // The edge first, then the title over its top line.
            Frame(r, dim);
            Mnemonic t = StripMnemonic(c.text, c.style & DT_MNEMONIC);
            int attr = A_BOLD | dim;
            // Pair numbers are one above the curses colour, as pair 0 is the terminal's default. A
            // coloured title is not bold; without colours, or with no valid index, the bold one
            // stays.
            if (short color = ColorOf(c.item ? c.item->color : -1); color >= 0 && has_colors())
                attr = COLOR_PAIR(color + 1) | dim;
            Put(r.row, r.col + 1, r.cols - 2, t.text, attr, t.index, A_UNDERLINE);
            break;
        }
        case WinClass::Static: {
            Mnemonic t = StripMnemonic(c.text, c.style & DT_MNEMONIC);
            std::vector<TextRow> rows = WrapRows(t.text, r.cols, true);
            for (int i = 0; i < r.rows && i < static_cast<int>(rows.size()); ++i) {
                // begin and end are offsets into the stripped text, and so is the mnemonic's
                // index. With the mnemonic at 12 and rows beginning at 0 and 10, the second row
                // marks its cell 2, while in the first the mark lies past the end and shows
                // nowhere.
                const TextRow& tr = rows[static_cast<size_t>(i)];
                Put(r.row + i, r.col, r.cols,
                    std::string_view(t.text).substr(static_cast<size_t>(tr.begin),
                                                    static_cast<size_t>(tr.end - tr.begin)),
                    dim, t.index - tr.begin, A_UNDERLINE);
            }
            break;
        }
        case WinClass::Button: {
            Mnemonic t = StripMnemonic(MnemonicMarked(c.text, c.item));
            const std::string label = ButtonLabel(t.text, r.cols);
            // How far the bracket, with or without its blank, pushes the mnemonic to the right.
            const int shift = label[1] == ' ' ? 2 : 1;
            const CellRect at = Drawn(c, r);
            int attr = dim;
            if (c.style & BS_DEFAULT) attr |= A_BOLD;
            if (c.focused) attr |= A_REVERSE;
            Put(at.row, at.col, at.cols, label, attr, t.index >= 0 ? t.index + shift : -1,
                A_UNDERLINE);
            break;
        }
        case WinClass::ComboBox: {
            const int attr = (c.focused ? A_REVERSE : A_UNDERLINE) | dim;
            Fill(r, attr);
            // One column short, which keeps the last cell for the arrow.
            Put(r.row, r.col, r.cols - 1, c.text, attr);
            const int x = r.right() - 1;
            if (!utf8_) {
                Put(r.row, x, 1, "v", attr);
            } else if (x >= clip_.col && x < clip_.right() && r.row >= clip_.row &&
                       r.row < clip_.bottom()) {
                // Goes to curses directly instead of through Put or PutGlyph, so the clip test
                // they make is done by hand above.
                cchar_t cc;
                wchar_t w[2] = {L'\u25BC', 0};
                setcchar(&cc, w, static_cast<attr_t>(attr), 0, nullptr);
                mvadd_wch(r.row, x, &cc);
            }
            break;
        }
        case WinClass::Entry:
            // label counts the blank after the caption, where the focus mark goes, so one cell
            // less is drawn.
            if (const int label = LabelCells(c, r.cols); label > 0)
                Put(r.row, r.col, label - 1, c.item->label, A_BOLD | dim);
            DrawEntry(c, Drawn(c, r));
            break;
        case WinClass::Mle:
            DrawMle(c, r, p.framed);
            break;
        case WinClass::ListBox:
            DrawList(c, r, p.framed);
            break;
        case WinClass::Frame:
            break;
    }
}

// Draws a one-line field scrolled sideways so that its cursor shows. The offset is kept per window
// between draws, so the text moves just when the cursor would leave the field. Sets cursor_row_
// and cursor_col_ when the field has the focus.
void TtyDriver::DrawEntry(const WinSnapshot& c, CellRect r) {
    const bool readonly = c.style & ES_READONLY;
    const int attr = (readonly ? 0 : A_UNDERLINE) | (c.enabled ? 0 : A_DIM);
    if (readonly)
        Fill(r, attr);
    else
        Put(r.row, r.col, r.cols, std::string(static_cast<size_t>(std::max(0, r.cols)), kEntryFill),
            attr);
    const int len = static_cast<int>(c.text.size()), w = std::max(1, r.cols);
    // The layer's cursor may lie beyond the text, so it is held to 0 to len; len itself is the
    // place after the last character.
    const int cursor = std::clamp<int>(c.sel_cursor, 0, len);
    int& off = shown_[c.hwnd].entry_offset;
    if (cursor < off) off = cursor;
    // In 10 cells with 25 characters and the cursor at 25, the offset becomes 16: characters 16 to
    // 24 take nine cells and the cursor gets the tenth.
    if (cursor >= off + w) off = cursor - w + 1;
    // After the text has got shorter, this pulls the offset back. The extra 1 allows for the
    // cursor's cell after the end.
    off = std::clamp(off, 0, std::max(0, len - w + 1));
    int col = r.col;
    // Centring is for text that leaves a free cell; longer text scrolls as usual.
    if ((c.style & ES_CENTER) && len < w) {
        off = 0;
        col += (w - len) / 2;
    }
    const int lo = std::min(c.sel_anchor, c.sel_cursor), hi = std::max(c.sel_anchor, c.sel_cursor);
    for (int i = off; i < len && i - off < w; ++i) {
        // lo is included and hi is not, so an empty selection lights nothing. Without the focus no
        // selection shows.
        const bool sel = c.focused && i >= lo && i < hi;
        Put(r.row, col + i - off, 1, std::string_view(c.text).substr(static_cast<size_t>(i), 1),
            sel ? attr | A_REVERSE : attr);
    }
    if (c.focused) {
        cursor_row_ = r.row;
        // The cursor stays in the field even when centring pushes the computed column to its edge.
        cursor_col_ = std::min(col + cursor - off, r.right() - 1);
    }
}

// Draws a multi-line field. A read-only one is placed by PlaceView from the remembered place, the
// pending scrolling and the search; an editable one by the layer's first character and the cursor.
// The text is then drawn cell by cell, since match, selection, emphasis and nickname colours can
// change at any byte.
void TtyDriver::DrawMle(const WinSnapshot& c, CellRect r, bool framed) {
    if (framed) {
        Frame(r, c.enabled ? 0 : A_DIM);
        r = {r.row + 1, r.col + 1, r.rows - 2, r.cols - 2};
    }
    // A field narrower than 4 columns keeps them all for text.
    const bool bar = (c.style & MLS_VSCROLL) && r.cols >= 4;
    const int width = r.cols - (bar ? 1 : 0);
    const std::string& text = c.text;
    std::vector<TextRow> rows = WrapRows(text, width, c.style & MLS_WORDWRAP);
    // A view ending in LF does not spend a row on the empty line after it.
    if (c.readonly && rows.size() > 1 && !text.empty() && text.back() == '\n') rows.pop_back();
    const bool editing = c.focused && !c.readonly;
    int top;
    if (c.readonly) {
        // A view the user reads: its end, or where the user scrolled to (keys.cpp).
        int& scroll = shown_[c.hwnd].text_scroll;
        top = PlaceView(rows, text, r.rows, scroll, shown_[c.hwnd].place);
        // The scrolling asked for has been applied; left in place it would be applied again at
        // every draw.
        scroll = 0;
        if (search_.TakeReveal(c.hwnd)) {
            // A match found: scrolled into the middle of the view unless it is in sight.
            const int row = RowOfOffset(rows, text, search_.match()).row;
            // With 21 rows shown from row 100 and a match in row 50, the shift is 50 - 100 - 10 =
            // -60, which aims to have the match 10 rows below the top. A match already in view
            // moves nothing.
            if (row < top || row >= top + r.rows)
                top = PlaceView(rows, text, r.rows, row - top - (r.rows - 1) / 2,
                                shown_[c.hwnd].place);
        }
    } else {
        const int first_row = RowOfOffset(rows, text, c.first_char).row;
        // -1 when the field is not being edited: there is then no cursor to keep in sight.
        const int cursor_row = editing ? RowOfOffset(rows, text, c.sel_cursor).row : -1;
        top = FirstShownRow(rows, first_row, r.rows, cursor_row, false, 0);
    }
    shown_[c.hwnd].visible_rows = r.rows;
    const int lo = std::min(c.sel_anchor, c.sel_cursor), hi = std::max(c.sel_anchor, c.sel_cursor);
    const int attr = c.enabled ? 0 : A_DIM;
    // The search's match, while the text there is still what was searched for.
    int found_lo = -1, found_hi = -1;
    // Without a match both stay -1, an empty range that no byte falls into.
    if (search_.view() == c.hwnd) search_.MatchIn(text, found_lo, found_hi);
    // The lines the program emphasised, as byte ranges, ascending.
    const std::vector<std::pair<int, int>> emphasised = LineRanges(text, c.emphasised_lines);
    // The lines' coloured parts (nicknames), ascending: followed as the bytes are drawn.
    const std::vector<ColorRange> colored =
        has_colors() ? ColorRanges(text, c.line_colors) : std::vector<ColorRange>{};
    // Bytes are visited in ascending order, so one pass over the ranges is enough; the first byte
    // drawn skips those that ended above the view. The ranges have to stay sorted for this.
    auto next_color = colored.begin();
    for (int i = 0; i < r.rows && top + i < static_cast<int>(rows.size()); ++i) {
        const TextRow& tr = rows[static_cast<size_t>(top + i)];
        for (int b = tr.begin; b < tr.end && b - tr.begin < width; ++b) {
            const bool sel = c.focused && b >= lo && b < hi;
            const bool found = b >= found_lo && b < found_hi;
            int line_attr = InRanges(emphasised, b) ? attr | A_BOLD | A_UNDERLINE : attr;
            while (next_color != colored.end() && next_color->end <= b) ++next_color;
            // Slot 1 is pair 9, slot 2 pair 10, and so on.
            if (next_color != colored.end() && next_color->begin <= b)
                line_attr |= COLOR_PAIR(kFirstLineColorPair + next_color->color - 1);
            // The match wins over the selection, and both replace the line's own emphasis and
            // colour, so the reversed cells look alike.
            Put(r.row + i, r.col + b - tr.begin, 1,
                std::string_view(text).substr(static_cast<size_t>(b), 1),
                found ? attr | A_REVERSE | A_BOLD
                : sel ? attr | A_REVERSE
                      : line_attr);
        }
    }
    if (bar) ScrollBar(r.right() - 1, r.row, r.rows, top, r.rows, static_cast<int>(rows.size()));
    if (c.readonly && top + r.rows < static_cast<int>(rows.size())) {
        // Scrolled up: what is below is said on the bottom row.
        const std::string_view more = " more below ";
        // The 12 characters of the text plus a blank and the arrow make 14 cells, set against the
        // right end of the row; a narrower field cuts the text. This covers whatever the bottom
        // row had there.
        const int n = std::min(width, static_cast<int>(more.size()) + 2);
        const int col = r.col + width - n, row = r.bottom() - 1;
        Put(row, col, n, " ", A_REVERSE);
        PutGlyph(row, col + 1, utf8_ ? U'\u2193' : U'v', A_REVERSE | A_BOLD);
        Put(row, col + 2, n - 2, more, A_REVERSE);
    }
    if (editing) {
        RowCol rc = RowOfOffset(rows, text, c.sel_cursor);
        // A cursor outside the rows shown leaves cursor_row_ as it was.
        if (rc.row >= top && rc.row < top + r.rows) {
            cursor_row_ = r.row + rc.row - top;
            // A cursor after the last character of a full row would fall outside, so it stays on
            // the last column.
            cursor_col_ = r.col + std::min(rc.col, width - 1);
        }
    }
}

// Draws a list from the remembered first item, moved as little as needed to show the selection.
void TtyDriver::DrawList(const WinSnapshot& c, CellRect r, bool framed) {
    if (framed) {
        Frame(r, c.enabled ? 0 : A_DIM);
        r = {r.row + 1, r.col + 1, r.rows - 2, r.cols - 2};
    }
    const int n = static_cast<int>(c.items.size());
    // The bar takes a column just when some items do not fit and there are 4 columns or more.
    const bool bar = n > r.rows && r.cols >= 4;
    const int width = r.cols - (bar ? 1 : 0);
    int& top = shown_[c.hwnd].list_top;
    // With 5 rows from item 0 and item 7 selected, top becomes 7 - 5 + 1 = 3. Without a selection
    // the list stays where it was.
    if (c.selected >= 0) {
        if (c.selected < top) top = c.selected;
        if (c.selected >= top + r.rows) top = c.selected - r.rows + 1;
    }
    // Brings the list back when it has fewer items than at the last draw; an empty list gives 0.
    top = std::clamp(top, 0, std::max(0, n - r.rows));
    shown_[c.hwnd].visible_rows = r.rows;
    for (int i = 0; i < r.rows && top + i < n; ++i) {
        const bool sel = top + i == c.selected;
        int attr = c.enabled ? 0 : A_DIM;
        // Without the focus the selection is still told apart, by bold and underline in place of
        // reverse.
        if (sel) attr |= c.focused ? A_REVERSE : A_BOLD | A_UNDERLINE;
        // Put writes just the cells that the item's text has, so the rest of the row needs the
        // attribute first.
        if (sel) Fill({r.row + i, r.col, 1, width}, attr);
        Put(r.row + i, r.col, width, c.items[static_cast<size_t>(top + i)], attr);
    }
    if (bar) ScrollBar(r.right() - 1, r.row, r.rows, top, r.rows, n);
}

void TtyDriver::DrawMenus() {
    auto it = layouts_.find(menu_.frame());
    // The submenus hang from the menu bar, so nothing is drawn when the frame was not drawn or has
    // no row for its bar.
    if (it == layouts_.end() || it->second.menu_row < 0) return;
    const FrameLayout& L = it->second;
    const std::vector<CellRect> boxes =
        SubmenuBoxes(menu_, L.menu_row, L.menu_col, AreaRows(), COLS);
    WinSnapshot frame;
    WinQuerySnapshot(menu_.frame(), frame);
    // Level 0 is the bar, which DrawMenuBar has drawn. Box k - 1 belongs to level k, and path()[k]
    // is its lit entry. Deeper levels are drawn later and so lie on top.
    for (size_t k = 1; k <= boxes.size(); ++k)
        DrawSubmenu(boxes[k - 1], menu_.Level(k), menu_.path()[k], frame.checked_items);
}

void TtyDriver::DrawSubmenu(CellRect box, const std::vector<MenuEntry>& e, int lit_entry,
                            const std::vector<ULONG>& checked_items) {
    const int width = box.cols - 2;
    const auto checked = [&checked_items](ULONG id) {
        // A binary search: the layer's checked ids must be in ascending order or marks would be
        // missed.
        return std::binary_search(checked_items.begin(), checked_items.end(), id);
    };
    Fill(box, A_NORMAL);
    Frame(box, A_NORMAL);
    for (size_t i = 0; i < e.size(); ++i) {
        const int y = box.row + 1 + static_cast<int>(i);
        if (e[i].separator()) {
            // The tees replace the box's side edges in this row, which joins the separator to
            // them.
            mvadd_wch(y, box.col, WACS_LTEE);
            for (int x = box.col + 1; x < box.right() - 1; ++x) mvadd_wch(y, x, WACS_HLINE);
            mvadd_wch(y, box.right() - 1, WACS_RTEE);
            continue;
        }
        const bool lit = lit_entry == static_cast<int>(i);
        std::string t = " " + e[i].label.text;
        // Padded so that the highlight runs past a short label, and cut when the label is too
        // long. In a box of 20 columns that is 17 cells, the last of which is written over below
        // by the submenu's arrow or a blank.
        t.resize(static_cast<size_t>(width - 1), ' ');
        const int attr = lit ? A_REVERSE : A_NORMAL;
        const int mark = e[i].label.index >= 0 ? e[i].label.index + 1 : -1;
        Put(y, box.col + 1, width, t, attr, mark, A_UNDERLINE);
        Put(y, box.col + width - 1, 1, e[i].submenu() ? ">" : " ", attr);
        // The current choice is marked in the blank before its text.
        if (checked(e[i].id)) {
            // The plain star goes in first; the check mark replaces it where the terminal can show
            // one.
            Put(y, box.col + 1, 1, "*", attr);
            if (utf8_) PutGlyph(y, box.col + 1, U'\u2713', attr);
        }
        if (e[i].submenu() && utf8_) PutGlyph(y, box.col + width - 1, U'\u25BA', attr);
    }
}

void TtyDriver::DrawPopup() {
    const HWND combo = popup_.combo();
    Placed where;
    bool found = false;
    // The layouts hold the combo box's cells as drawn in this pass, so the list follows it when
    // its window moves. If its frame was not drawn, found stays false and no list appears.
    for (auto& [f, L] : layouts_)
        if (auto it = L.controls.find(combo); it != L.controls.end()) {
            where = it->second;
            found = true;
        }
    WinSnapshot c;
    if (!found || !Snapshot(combo, c)) return;
    const int n = static_cast<int>(c.items.size());
    // Asked with the same area that the windows have, so the list keeps off the status line.
    const ChoicePlace place = PlaceChoices(where.rect, n, AreaRows(), COLS);
    const CellRect& box = place.box;
    Fill(box, A_NORMAL);
    Frame(box, A_NORMAL);
    shown_[combo].visible_rows = place.rows;
    const int top = popup_.FirstShown(place.rows, n);
    for (int i = 0; i < place.rows && top + i < n; ++i) {
        const int attr = top + i == popup_.at() ? A_REVERSE : A_NORMAL;
        // Fills the row first, so that the highlight spans the list's full width behind a short
        // item.
        Fill({box.row + 1 + i, box.col + 1, 1, box.cols - 2}, attr);
        Put(box.row + 1 + i, box.col + 1, box.cols - 2, c.items[static_cast<size_t>(top + i)],
            attr);
    }
}

void TtyDriver::DrawBox(const MessageBoxInfo& box) {
    std::string text = Unix(box.text);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // Closing line feeds are removed before this, as they would cost the box empty rows. The rows
    // returned are offsets into text, so it must not change until they have been drawn.
    const BoxPlace p = PlaceBox(text, box.title, box.style, AreaRows(), COLS);
    const CellRect& r = p.frame;
    Fill(r, A_NORMAL);
    Frame(r, A_BOLD);
    if (!box.title.empty()) {
        std::string t = " " + box.title + " ";
        const int n = std::min(r.cols - 2, static_cast<int>(t.size()));
        Put(r.row, r.col + (r.cols - n) / 2, n, t, A_REVERSE | A_BOLD);
    }
    for (size_t i = 0; i < p.rows.size(); ++i) {
        const TextRow& tr = p.rows[i];
        // Column 2 skips the edge and the blank inside it, matching the 4 columns that PlaceBox
        // adds to inner.
        Put(r.row + 1 + static_cast<int>(i), r.col + 2, p.inner,
            std::string_view(text).substr(static_cast<size_t>(tr.begin),
                                          static_cast<size_t>(tr.end - tr.begin)),
            A_NORMAL);
    }
    const std::vector<MessageBoxInfo> open = WinQueryMessageBoxes();
    // Keys go to the newest box, so just that one shows the moved highlight; an older one behind
    // it shows its first button.
    const bool newest = !open.empty() && open.back().box == box.box;
    const int at = newest ? boxes_.Highlighted(box.box) : 0;
    const std::vector<BoxButton> buttons = ButtonsOf(box.style);
    for (size_t i = 0; i < buttons.size(); ++i) {
        // These brackets and blanks are the 4 cells PlaceBox allows per button besides the gap; a
        // change here needs the same change there.
        std::string label = std::string("[ ") + buttons[i].label + " ]";
        Put(p.button_row, p.button_cols[i], static_cast<int>(label.size()), label,
            static_cast<int>(i) == at ? A_REVERSE | A_BOLD : A_NORMAL);
    }
}

// What the status line offers now: the keys of the message box, choice list, menu or
// search prompt open, else the tabs, what waits behind and the window keys. prompt: the
// entry that is the search prompt, with the cursor after it (-1 for none).
std::vector<StatusEntry> TtyDriver::StatusEntries(int& prompt) const {
    std::vector<StatusEntry> entries;
    prompt = -1;
    // The order of the branches follows what lies on top: a message box before a list, a menu and
    // the search. With several boxes, the last one is described.
    if (const std::vector<MessageBoxInfo> boxes = WinQueryMessageBoxes(); !boxes.empty()) {
        const std::vector<BoxButton> buttons = ButtonsOf(boxes.back().style);
        entries.push_back({"Enter", "Answer", 3});
        if (buttons.size() > 1) entries.push_back({"Tab", "Next button", 1});
        // Labels Esc with the button it stands for: "Cancel" for OK and Cancel, "No" for Yes and
        // No, and "OK" when that is the one button.
        for (const BoxButton& b : buttons)
            if (b.result == EscapeResult(boxes.back().style))
                entries.push_back({"Esc", b.label, 2});
    } else if (popup_.open()) {
        entries = {{"Enter", "Choose", 2}, {"Esc", "Close the list", 1}};
    } else if (menu_.open()) {
        entries = {{"Enter", "Choose", 3}, {"Esc", "Back", 2}, {"F10", "Close the menu", 1}};
    } else if (search_.open()) {
        // The index of the entry pushed next, so the prompt has to remain the first one.
        prompt = 0;
        entries.push_back({"Find:", search_.text(), 9});
        if (search_.not_found()) entries.push_back({"", "Not found", 9});
        if (search_.searched())
            entries.push_back({"n", "Older", 3});  // Enter too
        else
            entries.push_back({"Enter", "Find", 3});
        entries.push_back({"Esc", "Close", 3});
    } else {
        if (const TabStrip strip = Tabs(); !strip.tabs.empty()) {
            // The tabs: the current one, lit, and each whose title counts things waiting.
            std::vector<std::string> titles;
            std::vector<long> colors;
            for (const HWND tab : strip.tabs) {
                WinSnapshot w;
                // A tab whose snapshot fails gets an empty title but is still added, so that
                // strip.current and the colours keep pointing at the right tabs.
                std::string title = Snapshot(tab, w) ? w.text : std::string();
                // The owner's own tab may be named apart from its window's title.
                if (tab == strip.tabs.front() && !w.tab_title.empty()) title = w.tab_title;
                titles.push_back(std::move(title));
                colors.push_back(w.tab_color);
            }
            entries.push_back(TabsEntry(titles, strip.current, colors));
        }
        if (!behind_.empty()) {
            WinSnapshot w;
            const std::string title = Snapshot(behind_.front(), w) ? w.text : std::string();
            // The notice names the newest window waiting and is told how many more there are. It
            // may take half the width, 40 of 80 columns, but is allowed 8 at least.
            entries.push_back({"",
                               WaitingNotice(title, behind_.size() - 1,
                                             static_cast<size_t>(std::max(8, COLS / 2))),
                               9});
            entries.push_back({"F8", "Bring it up", 9});
        }
        const HWND active = WinQueryActiveWindow(HWND_DESKTOP);
        // F10 is offered when the active window has a menu to open.
        if (WinQueryMenuTemplate(WinQueryMenuId(active))) entries.push_back({"F10", "Menu", 4});
        entries.push_back({"F6", "Next control", 4});
        entries.push_back({"Shift-F6", "Previous", 2});
        // F7 when it has a window to go to.
        if (std::any_of(stack_.z().begin(), stack_.z().end(), [&](HWND h) {
                return h != active && WinIsWindowVisible(h) && WinIsWindowEnabled(h);
            }))
            entries.push_back({"F7", "Next window", 1});
        entries.push_back({"Ctrl-Q", "Close", 4});
    }
    return entries;
}

void TtyDriver::DrawStatus() {
    const int row = StatusRow();
    if (row < 0) return;
    int prompt = -1;
    std::vector<StatusEntry> entries = StatusEntries(prompt);
    // Fitted to the width before drawing; the loop below draws whatever entries are left, left to
    // right.
    FitStatus(entries, COLS);
    clip_ = {0, 0, LINES, COLS};
    Fill({row, 0, 1, COLS}, A_REVERSE);
    int col = 1;
    for (size_t i = 0; i < entries.size(); ++i) {
        const StatusEntry& e = entries[i];
        if (!e.key.empty()) {
            Put(row, col, COLS - col, e.key, A_REVERSE | A_BOLD);
            // The key and one blank after it.
            col += static_cast<int>(e.key.size()) + 1;
        }
        // An entry without a key is a notice, shown bold throughout.
        const int attr = e.key.empty() ? A_REVERSE | A_BOLD : A_REVERSE;
        const std::string_view does = e.does;
        // An entry with no lit part gets both limits at the end of its text: the first Put then
        // draws all of it and the next two draw nothing.
        const size_t lit = e.lit_begin >= 0 ? static_cast<size_t>(e.lit_begin) : does.size();
        const size_t lit_end = e.lit_begin >= 0 ? static_cast<size_t>(e.lit_end) : does.size();
        Put(row, col, COLS - col, does.substr(0, lit), attr);
        // Bold without reverse, so the lit part stands out as a gap in the reversed line.
        Put(row, col + static_cast<int>(lit), COLS - col - static_cast<int>(lit),
            does.substr(lit, lit_end - lit), A_BOLD);
        Put(row, col + static_cast<int>(lit_end), COLS - col - static_cast<int>(lit_end),
            does.substr(lit_end), attr);
        // Tabs named after a nickname, in its colour, lit or not as the rest of the tab.
        for (const StatusEntry::Colored& part :
             has_colors() ? e.colored : std::vector<StatusEntry::Colored>{}) {
            // A coloured part is judged by where it begins. It is drawn over cells already
            // written, so it needs the attribute of the stretch it lies in.
            const bool in_lit =
                part.begin >= static_cast<int>(lit) && part.begin < static_cast<int>(lit_end);
            Put(row, col + part.begin, COLS - col - part.begin,
                does.substr(static_cast<size_t>(part.begin),
                            static_cast<size_t>(part.end - part.begin)),
                (in_lit ? A_BOLD : attr) |
                    static_cast<int>(COLOR_PAIR(kFirstLineColorPair + part.color - 1)));
        }
        if (static_cast<int>(i) == prompt) {
            cursor_row_ = row;
            // Directly after the text typed so far, held to the last column when the text fills
            // the row.
            cursor_col_ = std::min(col + static_cast<int>(does.size()), COLS - 1);
        }
        // Two blanks part one entry from the next.
        col += static_cast<int>(e.does.size()) + 2;
    }
    // The state of the window in front (or of the window whose tab it is) at the row's right
    // end, in the room the keys leave.
    if (prompt >= 0 || !WinQueryMessageBoxes().empty() || popup_.open() || menu_.open()) return;
    HWND front = WinQueryActiveWindow(HWND_DESKTOP);
    WinSnapshot w;
    // A docked window has its state shown by the owner, so front becomes the owner and the next
    // line reads that window's snapshot over w.
    if (front && Snapshot(front, w) && Docked(w)) front = w.owner;
    if (!front || !Snapshot(front, w) || w.status_fields.empty()) return;
    // The room left after the keys, less the blank column at the right end.
    const std::string state = StateText(w.status_fields, COLS - col - 1);
    if (state.empty()) return;
    // On 80 columns a state of 12 characters takes columns 67 to 78, and column 79 stays blank.
    Put(row, COLS - 1 - static_cast<int>(state.size()), static_cast<int>(state.size()), state,
        A_REVERSE);
}
