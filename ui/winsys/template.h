#pragma once

// Dialog and menu templates: plain data that WinLoadDlg, WinDlgBox and
// WinCreateFrameControls build windows from, and that every frontend draws from.
// Positions and sizes are dialog units with the origin at the lower left of the parent.

#include <span>
#include <string>
#include <string_view>

#include "ui/winsys/types.h"

enum class WinClass { Frame, ListBox, ComboBox, Mle, Entry, Static, GroupBox, Button };

// Which edges of its dialog a control keeps its distance to when the dialog is resized.
// Left|Right widens with the dialog, Bottom|Top grows in height; Right alone moves with the
// right edge. No anchor at all behaves as Left|Bottom (the origin corner).
constexpr ULONG ANCHOR_LEFT = 0x1;
constexpr ULONG ANCHOR_RIGHT = 0x2;
constexpr ULONG ANCHOR_BOTTOM = 0x4;
constexpr ULONG ANCHOR_TOP = 0x8;

struct DlgItem {
    ULONG id = 0;
    WinClass cls = WinClass::Static;
    std::string_view name;  // the program's name for it, for readers and dumps only
    std::string_view text;  // code page 866 bytes
    SHORT x = 0, y = 0, cx = 0, cy = 0;
    ULONG style = 0;
    std::string_view font;  // "points.Face", or empty for the dialog's default font
    LONG color = -1;        // foreground colour index, -1 for the default
    LONG text_limit = 0;    // entry fields and MLEs: the limit at creation, 0 for the default
    LONG format = -1;       // MLEs: the import/export format at creation, -1 for the default
    ULONG anchors = 0;      // ANCHOR_* bits
    // The letter Alt chooses a control by when its text has no '~' and must stay as it is;
    // front ends draw it as that text's mnemonic (its first place there, either case). 0: none.
    char mnemonic = 0;
    // A caption for an entry field that has none beside it: a front end where fields look
    // alike (the terminal's rows of cells) draws it before the field. Code page 866.
    std::string_view label;
    // A list box's menu for its items (a menu template's id, 0: none): a right click on an
    // item selects it as a click does and offers this menu there; an item chosen from it is
    // a WM_COMMAND (CMDSRC_MENU) to the list's dialog, as from the menu bar.
    ULONG context_menu = 0;
};

// A control's text with '~' before its mnemonic letter: the text when it marks one already,
// else with the template's `mnemonic` marked where that letter first stands in it.
std::string MnemonicMarked(std::string_view text, const DlgItem* item);

// A dialog. Its items are in tab order; frontends draw group boxes beneath the other
// controls, whatever their place in the list.
struct DlgTemplate {
    ULONG id = 0;
    ULONG codepage = 866;     // the code page the template was written in
    DlgItem frame;            // the dialog window itself; its style holds WS_* and FCF_* bits
    ULONG initial_focus = 0;  // the control focused on first activation; 0: the first tab stop
    std::span<const DlgItem> items;
    // A window that belongs with its owner: a driver that can shows it as a tab of its owner
    // (or another view of the owner's place) rather than as a window of its own.
    bool dock_as_tab = false;
};

// Menu item kinds.
constexpr ULONG MIS_TEXT = 0x1;
constexpr ULONG MIS_SUBMENU = 0x2;
constexpr ULONG MIS_SEPARATOR = 0x4;

struct MenuItem {
    ULONG id = 0;           // 0 for a separator
    std::string_view text;  // code page 866; '~' marks the mnemonic letter
    ULONG parent = 0;       // the submenu it is in, 0 for the menu bar
    ULONG style = MIS_TEXT;
};

struct MenuTemplate {
    ULONG id = 0;
    ULONG codepage = 866;
    std::span<const MenuItem> items;  // in display order within each submenu
};

// Registers a template under its id, replacing one of the same id. The template and the
// data it points to must live as long as the program (they are static tables).
void WinRegisterDlgTemplate(const DlgTemplate& t);
void WinRegisterMenuTemplate(const MenuTemplate& t);

// The registered template of that id, or nullptr.
const DlgTemplate* WinQueryDlgTemplate(ULONG id);
const MenuTemplate* WinQueryMenuTemplate(ULONG id);

// The item of a menu template with that id, or nullptr.
const MenuItem* WinFindMenuItem(const MenuTemplate& m, ULONG id);
