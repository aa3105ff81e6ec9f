/*
 * Works a menu bar and its submenus from key presses and computes where the open ones are drawn.
 * The open state is a pointer to the template and a path of highlighted indices, one a level.
 * Entries are rebuilt from the template whenever a level is asked for, so the template must
 * outlive the open menu. A key press changes the path or ends in a command id, and the box layout
 * only reads that path.
 */
#include "frontends/tty/menu.h"

#include <algorithm>

namespace {

// Letters compared without case: ASCII and the Cyrillic of code page 866.
unsigned char Fold(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
    if (c >= 0x80 && c <= 0x8F) return static_cast<unsigned char>(c + 0x20);
    // The lower-case Cyrillic letters lie in two separate runs, so this half needs another offset:
    // 0x90 becomes 0xE0, where 0x80 above becomes 0xA0.
    if (c >= 0x90 && c <= 0x9F) return static_cast<unsigned char>(c + 0x50);
    return c;
}

// The entry a letter picks: the one with that mnemonic, else the only one starting with
// it. `several` tells that more than one starts with it (the caller then only moves).
int EntryFor(const std::vector<MenuEntry>& entries, unsigned char ch, int after, bool& several) {
    several = false;
    const unsigned char f = Fold(ch);
    for (size_t i = 0; i < entries.size(); ++i) {
        const Mnemonic& l = entries[i].label;
        if (l.index >= 0 &&
            Fold(static_cast<unsigned char>(l.text[static_cast<size_t>(l.index)])) == f)
            return static_cast<int>(i);
    }
    // Reached only when no mnemonic matched, so a mnemonic wins over a first letter even when its
    // entry comes later.
    std::vector<int> starts;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& t = entries[i].label.text;
        if (!entries[i].separator() && !t.empty() && Fold(static_cast<unsigned char>(t[0])) == f)
            starts.push_back(static_cast<int>(i));
    }
    if (starts.empty()) return -1;
    several = starts.size() > 1;
    // Repeated presses cycle through the candidates: with starts {1, 4}, after = 1 gives 4, and
    // after = 4 finds nothing larger and wraps to 1.
    for (int i : starts)
        if (i > after) return i;
    return starts.front();
}

}  // namespace

std::vector<MenuEntry> MenuChildren(const MenuTemplate& m, ULONG parent) {
    std::vector<MenuEntry> out;
    for (const MenuItem& it : m.items)
        if (it.parent == parent) out.push_back({it.id, it.style, StripMnemonic(it.text)});
    return out;
}

void MenuState::Open(const MenuTemplate& m, int bar, bool drop, HWND frame) {
    menu_ = &m;
    frame_ = frame;
    path_ = {bar};
    if (Level(0).empty()) {
        Close();
        return;
    }
    // The path holds only the bar entry while FirstSelectable(1) runs; Level accepts that depth
    // and lists the submenu about to open.
    if (drop && Level(0)[static_cast<size_t>(bar)].submenu()) path_.push_back(FirstSelectable(1));
}

void MenuState::Close() {
    menu_ = nullptr;
    frame_ = NULLHANDLE;
    path_.clear();
}

int MenuState::BarEntryFor(const MenuTemplate& m, unsigned char ch) {
    bool several;
    return EntryFor(MenuChildren(m, 0), ch, -1, several);
}

// Walks down from the bar, each highlighted entry's id becoming the parent of the next level. k
// may equal the path's length, which gives the children of the deepest highlighted entry. A closed
// menu or an index out of range gives an empty list.
std::vector<MenuEntry> MenuState::Level(size_t k) const {
    if (!menu_ || k > path_.size()) return {};
    ULONG parent = 0;
    for (size_t i = 0; i < k; ++i) {
        std::vector<MenuEntry> up = MenuChildren(*menu_, parent);
        const int at = path_[i];
        if (at < 0 || at >= static_cast<int>(up.size())) return {};
        parent = up[static_cast<size_t>(at)].id;
    }
    return MenuChildren(*menu_, parent);
}

int MenuState::FirstSelectable(size_t level) const {
    std::vector<MenuEntry> e = Level(level);
    for (size_t i = 0; i < e.size(); ++i)
        if (!e[i].separator()) return static_cast<int>(i);
    // With nothing but separators the highlight falls on entry 0, which Choose then ignores.
    return 0;
}

void MenuState::MoveBar(int step) {
    const int n = static_cast<int>(Level(0).size());
    const bool dropped = path_.size() > 1;
    // Adding n keeps the remainder from going negative: from entry 0 of 5, a step of -1 gives 4.
    // Assigning the path also drops every open submenu.
    path_ = {(path_[0] + step + n) % n};
    if (dropped && Level(0)[static_cast<size_t>(path_[0])].submenu())
        path_.push_back(FirstSelectable(1));
}

void MenuState::Step(int step) {
    const size_t k = path_.size() - 1;
    std::vector<MenuEntry> e = Level(k);
    const int n = static_cast<int>(e.size());
    if (n == 0) return;
    int at = path_[k];
    // At most n tries, so a submenu made up of separators ends the loop back where it started.
    for (int tries = 0; tries < n; ++tries) {
        at = (at + step + n) % n;
        if (!e[static_cast<size_t>(at)].separator()) break;
    }
    path_[k] = at;
}

MenuState::Outcome MenuState::Choose() {
    const size_t k = path_.size() - 1;
    std::vector<MenuEntry> e = Level(k);
    if (path_[k] < 0 || path_[k] >= static_cast<int>(e.size())) return {};
    const MenuEntry& it = e[static_cast<size_t>(path_[k])];
    if (it.separator()) return {};
    if (it.submenu()) {
        // An empty submenu is not opened, so the highlight stays on its entry.
        if (!MenuChildren(*menu_, it.id).empty()) path_.push_back(FirstSelectable(k + 1));
        return {};
    }
    // The entry lives in the local list, so its id can still be read after Close has cleared the
    // state.
    Close();
    return {true, it.id};
}

MenuState::Outcome MenuState::Press(MenuKey key, unsigned char ch) {
    if (!open()) return {true, 0};
    const size_t depth = path_.size();
    switch (key) {
        case MenuKey::Escape:
            if (depth > 1)
                path_.pop_back();
            else
                Close();
            break;
        case MenuKey::Left:
            // On the bar or in a first submenu, Left changes the bar entry; deeper down it closes
            // one level.
            if (depth <= 2)
                MoveBar(-1);
            else
                path_.pop_back();
            break;
        case MenuKey::Right: {
            if (depth > 1) {
                std::vector<MenuEntry> e = Level(depth - 1);
                const int at = path_[depth - 1];
                if (at >= 0 && at < static_cast<int>(e.size()) &&
                    e[static_cast<size_t>(at)].submenu())
                    return Choose();
            }
            if (depth > 2) path_.resize(2);  // a leaf deep down: on to the next bar entry
            MoveBar(1);
            break;
        }
        case MenuKey::Up:
        case MenuKey::Down:
            // On the bar itself both keys act like Enter: they drop the submenu, or choose an
            // entry that has none.
            if (depth == 1) return Choose();
            Step(key == MenuKey::Up ? -1 : 1);
            break;
        case MenuKey::Enter:
            return Choose();
        case MenuKey::Char: {
            bool several;
            const int at = EntryFor(Level(depth - 1), ch, path_[depth - 1], several);
            if (at < 0) break;
            path_[depth - 1] = at;
            if (!several) return Choose();
            break;
        }
    }
    // Of the keys that get here, only Escape on the bar has closed the menu; choosing a command
    // returns earlier.
    return {!open(), 0};
}

std::vector<int> BarColumns(const std::vector<MenuEntry>& bar, int col) {
    std::vector<int> cols;
    for (const MenuEntry& e : bar) {
        cols.push_back(col);
        // Two blanks around the label and one column between entries: from column 0, labels of 4
        // and 6 letters start at 0 and 7.
        col += static_cast<int>(e.label.text.size()) + 3;
    }
    return cols;
}

std::vector<CellRect> SubmenuBoxes(const MenuState& menu, int bar_row, int bar_col, int area_rows,
                                   int cols) {
    std::vector<CellRect> boxes;
    const std::vector<int>& path = menu.path();
    if (path.empty()) return boxes;
    const std::vector<int> bar = BarColumns(menu.Level(0), bar_col);
    int row = bar_row + 1;
    int col = path[0] < static_cast<int>(bar.size()) ? bar[static_cast<size_t>(path[0])] : bar_col;
    for (size_t k = 1; k < path.size(); ++k) {
        const std::vector<MenuEntry> entries = menu.Level(k);
        int width = 0;
        for (const MenuEntry& m : entries)
            width = std::max(width, static_cast<int>(m.label.text.size()) + 4);
        CellRect box{row, col, static_cast<int>(entries.size()) + 2, width + 2};
        // A box too far right is moved left, so one 20 wide at column 70 of 80 goes to 60. One
        // larger than the area starts at 0.
        if (box.right() > cols) box.col = std::max(0, cols - box.cols);
        if (box.bottom() > area_rows) box.row = std::max(0, area_rows - box.rows);
        boxes.push_back(box);
        // Taken from the box after any shift, so the next one follows it. Its top border is level
        // with the highlighted entry, and its left border shares this box's right one.
        row = box.row + 1 + path[k];
        col = box.right() - 1;
    }
    return boxes;
}
