#pragma once

// The terminal display driver: draws every visible top-level window of the layer with
// ncurses and turns keys into the layer's messages. It knows windows and controls, not chat.
//
// One thread, one loop: the layer's WinGetMsg calls Wait when its queue is empty; Wait
// draws what changed, then sleeps in poll() on the terminal, the queue's descriptor and a
// wake-up descriptor (changes made on other threads, a resized terminal). A key is turned
// into messages one per Wait, so a key typed after Enter never overtakes Enter's handling.
// The screen is drawn on this thread only; other threads just mark it stale and wake it.
//
// Frames: changes only mark the screen stale. It is drawn once per turn of the loop, when
// the loop comes round to wait, and while changes keep coming at most once per
// kFrameInterval, so a flood of lines costs about sixty screens a second and the keys
// typed meanwhile are handled between them. A key's effect is drawn at once.

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frontends/tty/box.h"
#include "frontends/tty/canvas.h"
#include "frontends/tty/choices.h"
#include "frontends/tty/layout.h"
#include "frontends/tty/menu.h"
#include "frontends/tty/search.h"
#include "frontends/tty/stack.h"
#include "frontends/tty/status.h"
#include "frontends/tty/tabs.h"
#include "ui/winsys/driver.h"

// It draws on a Canvas (canvas.h): the cells, the clipping and the cursor are the canvas's.
class TtyDriver : public DisplayDriver, private Canvas {
  public:
    // Needs ncurses set up on the terminal (RunWithTty does that). resize_fd becomes
    // readable when the terminal changed its size; -1 for none.
    // input_fd is the terminal's input (standard input for the program).
    explicit TtyDriver(int resize_fd, int input_fd = 0);
    ~TtyDriver() override;
    TtyDriver(const TtyDriver&) = delete;
    TtyDriver& operator=(const TtyDriver&) = delete;

    // Makes this the layer's driver, with the calling thread as its thread.
    void Install();

    // DisplayDriver.
    void Wait(int queue_fd) override;
    void OnChanged() override;
    void OpenMessageBox(const MessageBoxInfo& info) override;
    void RequestAttention(HWND frame, const std::string& text_cp866) override;

    // While changes keep coming, the screen is drawn at most this often (about a display's
    // frame rate).
    static constexpr std::chrono::milliseconds kFrameInterval{16};
    // How many times the screen was drawn, for tests and benchmarks.
    unsigned long long draws() const { return draws_; }

    // A key as read from the terminal: a character (code point) or a curses key code.
    struct Key {
        bool function = false;  // code is a KEY_* code
        bool alt = false;       // came after Esc
        int code = 0;
    };

  private:
    using Clock = std::chrono::steady_clock;

    // Where a frame and its controls are on the screen, as last drawn.
    struct FrameLayout {
        CellRect outer, client;
        int title_row = -1, menu_row = -1, menu_col = 0;
        std::map<HWND, Placed> controls;
    };

    // Takes what the terminal has sent as keys; false when it gave nothing at all.
    bool ReadKeys();
    void HandleKey(const Key& k);
    bool BoxKey(const Key& k);
    bool PopupKey(const Key& k);
    bool MenuKeyPressed(const Key& k);
    bool GlobalKey(const Key& k);
    void ControlKey(const Key& k);
    void FunctionKey(HWND target, const WinSnapshot& c, const Key& k);
    void OpenMenu(HWND frame, int bar, bool drop);
    void CycleFocus(bool forward);
    void NextWindow();
    void BringUpBehind();
    void ClickMnemonic(HWND frame, unsigned char ch);
    HWND ActiveOrTop() const;
    // Tabs: a window whose template asks to be docked is a tab of its owner. Both switch
    // by activating the window, with the bell when there is no such tab; SwitchTab is
    // false when there are no tabs at all.
    bool SwitchTab(int index);
    void StepTab(int by);
    // The search prompt on the status line, over a read-only multi-line view.
    bool SearchKey(const Key& k);
    void SearchOn();

    // Draws now if the screen is stale and a frame is due; otherwise says in how many
    // milliseconds one will be (-1: none is waiting).
    int DrawIfDue();
    void Draw();
    void Restack();  // stack_ from the layer's windows, what came up, what was activated
    // The strip of tabs from the layer's windows and their stacking (tabs.h).
    std::map<HWND, HWND> TabOwners() const;
    TabStrip Tabs() const;
    void FindBehind();  // behind_, from the stacking and the frames as just drawn
    void DrawFrame(HWND frame);
    void DrawMenuBar(HWND frame, const MenuTemplate& menu, bool full, FrameLayout& L);
    void DrawControls(const WinSnapshot& frame, CellScale scale, FrameLayout& L);
    void DrawControl(const WinSnapshot& c, const Placed& p);
    void DrawMle(const WinSnapshot& c, CellRect r, bool framed);
    void DrawList(const WinSnapshot& c, CellRect r, bool framed);
    void DrawEntry(const WinSnapshot& c, CellRect r);
    void DrawMenus();
    void DrawSubmenu(CellRect box, const std::vector<MenuEntry>& entries, int lit_entry,
                     const std::vector<ULONG>& checked_items);
    void DrawPopup();
    void DrawBox(const MessageBoxInfo& box);
    std::vector<StatusEntry> StatusEntries(int& prompt) const;
    void DrawStatus();
    // The rows the windows have: the terminal's but the last, the status line's.
    int AreaRows() const;
    int StatusRow() const;  // -1 in a terminal too short for one

    int resize_fd_ = -1;
    int input_fd_ = 0;
    bool input_is_terminal_ = true;
    int wake_fd_ = -1;
    std::thread::id thread_;
    std::atomic<bool> stale_{true};
    std::atomic<int> bells_{0};
    bool input_ = false;  // a key was handled since the last draw
    Clock::time_point last_draw_{}, turn_start_{};
    unsigned long long draws_ = 0;
    std::deque<Key> keys_;

    // What the screen shows beyond the layer's state: stacking, scrolling, open menus.
    Stacking stack_;
    std::vector<HWND> behind_;  // what F8 brings up, newest first
    std::map<HWND, FrameLayout> layouts_;
    // What the screen shows of a control beyond the layer's state, kept until it goes.
    struct ControlShown {
        int text_scroll = 0;   // read-only views: rows scrolled since the last draw
        ViewPlace place;       // read-only views: at the end, or the user's place
        int list_top = 0;      // list boxes: the first item shown
        int entry_offset = 0;  // entry fields: the first character shown
        int visible_rows = 0;  // multi-line fields and lists: rows shown
    };
    std::map<HWND, ControlShown> shown_;
    MenuState menu_;
    ChoiceList popup_;                    // a combo box's, open
    BoxButtons boxes_;                    // message boxes: the highlighted button
    SearchPrompt search_;                 // over a read-only view, on the status line
    int alt_left_ = -1, alt_right_ = -1;  // the terminal's own codes for Alt-Left, Alt-Right
    bool input_gone_ = false;
};
