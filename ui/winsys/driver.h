#pragma once

// The interface between the layer and a display driver (headless, terminal, Qt). The layer
// holds every window's state; a driver draws from snapshots of it and turns the user's
// actions into messages. A driver keeps no state of the program's own.

#include <string>
#include <vector>

#include "ui/winsys/template.h"
#include "ui/winsys/types.h"

struct MessageBoxInfo {
    ULONG box = 0;  // the handle to pass to WinDismissMessageBox
    HWND owner = NULLHANDLE;
    std::string text;   // code page 866
    std::string title;  // code page 866; empty for none
    ULONG id = 0;
    ULONG style = 0;
};

class DisplayDriver {
  public:
    virtual ~DisplayDriver() = default;
    // Called by the layer on the driver's thread when that thread's queue is empty. Returns
    // once queue_fd is readable or once the user's input has been turned into messages; may
    // return early. Must not block forever when queue_fd becomes readable.
    virtual void Wait(int queue_fd) = 0;
    // Windows changed (read WinTakeChanges). Called on the thread that changed them, after
    // each dispatched or served message, and before Wait.
    virtual void OnChanged() {}
    // A message box opens. The driver shows it and, when the user answers, calls
    // WinDismissMessageBox(info.box, result); it may do so before returning.
    virtual void OpenMessageBox(const MessageBoxInfo& info) = 0;
    // The user should notice the frame: a personal message or a private line arrived while
    // it is not active. text_cp866 names the sender. The default does nothing.
    virtual void RequestAttention(HWND /*frame*/, const std::string& /*text_cp866*/) {}
};

// Installs the driver; the calling thread becomes the driver's thread (the one whose
// WinGetMsg waits inside the driver). nullptr removes it.
void WinSetDriver(DisplayDriver* driver);
DisplayDriver* WinQueryDriver();

// A non-blocking eventfd for waking a wait. When none can be made, one line on standard error
// names `whose` it was and what that costs (`cost`), and the result is -1.
int OpenWakeDescriptor(const char* whose, const char* cost);

// What changed about a window since the last WinTakeChanges.
constexpr ULONG CHG_CREATED = 0x0001;
constexpr ULONG CHG_DESTROYED = 0x0002;
constexpr ULONG CHG_TEXT = 0x0004;
constexpr ULONG CHG_ITEMS = 0x0008;
constexpr ULONG CHG_SELECTION = 0x0010;
constexpr ULONG CHG_VISIBLE = 0x0020;
constexpr ULONG CHG_ENABLED = 0x0040;
constexpr ULONG CHG_FOCUS = 0x0080;
constexpr ULONG CHG_ACTIVE = 0x0100;
constexpr ULONG CHG_FRAME = 0x0200;  // icon, menu bar, task-list entry
constexpr ULONG CHG_STATE = 0x0400;  // limit, read-only, format, changed flag
constexpr ULONG CHG_SCROLL = 0x0800;
constexpr ULONG CHG_POS = 0x1000;  // place or size, set by the program

struct WinChange {
    HWND hwnd = NULLHANDLE;
    ULONG what = 0;  // CHG_* bits
};
// Changes since the last call, one entry per window in the order of first change. Windows
// whose update is switched off are left out until it is switched on again. Any thread.
std::vector<WinChange> WinTakeChanges();

// The user moved or resized a frame to this place and size (as WinSetWindowPos takes them,
// both at once). The layer keeps it without announcing it back as a change, and the frame
// gets WM_MOVE and WM_SIZE for what changed. Any thread.
void WinReportWindowPos(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy);

// A line's coloured part (MLM_SETLINECOLOR): bytes begin .. begin + length of the line, in
// colour 1 to kLineColors.
struct LineColor {
    LONG line = 0, begin = 0, length = 0;
    LONG color = 0;
    bool operator==(const LineColor&) const = default;
};

// A copy of one window's state, taken atomically. Any thread.
struct WinSnapshot {
    HWND hwnd = NULLHANDLE, parent = NULLHANDLE, owner = NULLHANDLE;
    ULONG id = 0;
    WinClass cls = WinClass::Static;
    std::string text;  // code page 866; for a combo box the selected item's text
    ULONG style = 0;
    bool visible = false, enabled = false, focused = false, active = false;
    const DlgItem* item = nullptr;  // the template entry it was made from, or nullptr
    SHORT x = 0, y = 0, cx = 0, cy = 0;
    std::vector<std::string> items;  // list and combo box
    LONG selected = -1;              // LIT_NONE when nothing is selected
    LONG text_limit = 0;             // entry field and MLE
    LONG sel_anchor = 0, sel_cursor = 0;
    LONG first_char = 0;                 // MLE: offset of the first visible line
    std::vector<LONG> emphasised_lines;  // MLE: the lines to show emphasised, ascending
    std::vector<LineColor> line_colors;  // MLE: coloured parts, by line ascending; none when off
    SHORT format = 0;                    // MLE
    bool readonly = false, changed = false;
    // Frames.
    ULONG dlg_id = 0;                        // template id, 0 when not made from one
    ULONG menu_id = 0;                       // menu template of the menu bar, 0 for none
    std::vector<ULONG> checked_items;        // its items shown with a check mark, ascending
    ULONG icon_id = 0;                       // resource id of the icon, 0 for none
    std::string switch_title;                // task-list title, empty when not in the task list
    std::string tab_title;                   // its own tab's title, empty: its title (text)
    LONG tab_color = 0;                      // its tab's title in colour 1 to kLineColors; 0: none
    std::string heading;                     // a line shown above its controls; empty: none
    std::vector<std::string> status_fields;  // its status line, field by field; none: no line
    bool modal = false;
    std::vector<HWND> children;  // in tab order
    unsigned long long revision = 0;
};
// FALSE when the window does not exist. With SnapshotItems::Left a list's or combo box's
// items are not copied, nor the text and lines' looks of a multi-line field a driver follows
// (WinTakeTextChanges): a driver that follows them by their edits has no use for them.
enum class SnapshotItems { Copied, Left };
bool WinQuerySnapshot(HWND hwnd, WinSnapshot& out, SnapshotItems items = SnapshotItems::Copied);

// One change of a list's or combo box's items, as the program made it.
struct WinListEdit {
    enum Kind : unsigned char { Insert, Erase, Set, Clear } kind;
    LONG index;        // Insert: the new item's place; Erase, Set: the item's
    std::string text;  // Insert, Set
};
// A list's items as a driver follows them, without copying them all every frame: the edits
// since the last call for the list, in order (true; none when nothing changed), or, at the
// first call, with `all`, or when more than kListEditLimit edits piled up, every item in
// `items` (false). Only one driver follows a list's edits. Any thread.
inline constexpr std::size_t kListEditLimit = 4096;
bool WinTakeListChanges(HWND hwnd, std::vector<WinListEdit>& edits, std::vector<std::string>& items,
                        bool all = false);
// One change of a multi-line field, as the program made it: Text, bytes [at, at + erased)
// replaced by `inserted`; Look, line `at` drawn with `color` (begin, length and color of a
// LineColor; color 0: none, and none while the field shows no colours) and `emphasised`.
struct WinTextEdit {
    enum Kind : unsigned char { Text, Look } kind = Text;
    LONG at = 0;
    LONG erased = 0;
    std::string inserted;
    LineColor color;
    bool emphasised = false;
};
// A multi-line field's text as a driver follows it, without a copy of the whole text every
// frame: the edits since the last call for the field, in order (true; none when nothing
// changed), or, at the first call, with `all`, after the text was set anew or its colours shown
// or hidden, or when more than kTextEditLimit edits or bytes piled up (or more bytes than the
// text holds, and then some: the whole is less to copy), the whole text, its
// emphasised lines and its coloured parts as a snapshot has them (false). A field followed
// so leaves its text and lines' looks out of snapshots taken with SnapshotItems::Left. Only
// one driver follows a field's edits. Any thread.
inline constexpr std::size_t kTextEditLimit = 1 << 20;
bool WinTakeTextChanges(HWND hwnd, std::vector<WinTextEdit>& edits, std::string& text,
                        std::vector<LONG>& emphasised, std::vector<LineColor>& colors,
                        bool all = false);
// Every top-level window (frames and dialogs) in creation order.
std::vector<HWND> WinQueryTopWindows();
// Open message boxes, oldest first.
std::vector<MessageBoxInfo> WinQueryMessageBoxes();
