#pragma once

// A frame's menu bar worked from the keyboard: which submenus are open and which entry is
// highlighted in each. It knows the menu template, not what the commands do.

#include <vector>

#include "frontends/tty/layout.h"
#include "ui/winsys/template.h"

struct MenuEntry {
    ULONG id = 0;
    ULONG style = MIS_TEXT;
    Mnemonic label;  // code page 866, '~' taken out
    bool submenu() const { return style & MIS_SUBMENU; }
    bool separator() const { return style & MIS_SEPARATOR; }
};

// The entries of one submenu (parent 0: the menu bar), in display order.
std::vector<MenuEntry> MenuChildren(const MenuTemplate& m, ULONG parent);

enum class MenuKey { Left, Right, Up, Down, Enter, Escape, Char };

class MenuState {
  public:
    bool open() const { return menu_ != nullptr; }
    // The frame whose menu bar is open.
    HWND frame() const { return frame_; }
    // Opens the bar (of `frame`) with entry `bar` highlighted, its submenu dropped down when
    // `drop`.
    void Open(const MenuTemplate& m, int bar, bool drop, HWND frame = NULLHANDLE);
    void Close();
    // The bar entry whose mnemonic (else first letter) is ch, or -1.
    static int BarEntryFor(const MenuTemplate& m, unsigned char ch);

    struct Outcome {
        bool closed = false;  // the menu is no longer open
        ULONG command = 0;    // the item chosen, 0 for none
    };
    // A key while the menu is open; ch is the code page 866 character of MenuKey::Char.
    Outcome Press(MenuKey key, unsigned char ch = 0);

    // path()[0] is the highlighted bar entry; path()[k] the highlighted entry of the k-th
    // open submenu. Level(k) lists the entries path()[k] indexes.
    const std::vector<int>& path() const { return path_; }
    std::vector<MenuEntry> Level(size_t k) const;

  private:
    int FirstSelectable(size_t level) const;
    void MoveBar(int step);
    void Step(int step);
    Outcome Choose();

    const MenuTemplate* menu_ = nullptr;
    HWND frame_ = NULLHANDLE;
    std::vector<int> path_;
};

// The column of each entry of a menu bar that starts at `col`: " label " one column apart.
std::vector<int> BarColumns(const std::vector<MenuEntry>& bar, int col);

// Where the open submenus of `menu` go, one box a level (path()[1] on), for a bar drawn in
// row `bar_row` from column `bar_col` in a window area of `area_rows` by `cols`: the first
// below its bar entry, each further one beside the entry it belongs to; framed, as wide as
// the longest label and four columns more, kept on the screen.
std::vector<CellRect> SubmenuBoxes(const MenuState& menu, int bar_row, int bar_col, int area_rows,
                                   int cols);
