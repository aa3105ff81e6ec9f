/*
 * Shows the window layer's windows as character cells through curses and turns terminal keys into
 * the messages those windows take. Wait drives it: it handles one queued key, or redraws if stale_
 * is set and then sleeps in poll until the terminal, the message queue, the wake-up descriptor or
 * a resize calls. HandleKey offers a key to the message box, the drop-down list, the menu and the
 * global keys in turn, and what is left goes to the focused control. Draw rebuilds the whole
 * screen from snapshots and records layouts, row counts and scroll offsets, which later key
 * handling and drawing rely on. Other threads reach the loop through OnChanged, which marks the
 * screen stale and wakes poll.
 */
#include "frontends/tty/driver.h"

#include "protocol/codepage.h"
#include "ui/winsys/winsys.h"

// After the layer's headers: curses defines TRUE, FALSE and OK as macros.
#include <curses.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr int kCtrlC = 3, kCtrlL = 12, kCtrlQ = 17, kEsc = 27;

// Posts the press and then the release, alike but for KC_KEYUP, because a terminal reports no key
// releases of its own.
void PostKey(HWND h, USHORT flags, UCHAR ch, USHORT vk) {
    WinPostMsg(h, WM_CHAR, CharMp1(flags), CharMp2(ch, vk));
    WinPostMsg(h, WM_CHAR, CharMp1(static_cast<USHORT>(flags | KC_KEYUP)), CharMp2(ch, vk));
}

void PostVirtual(HWND h, USHORT vk) {
    PostKey(h, KC_VIRTUALKEY, 0, vk);
}

// The contents of s may be used only after a true result; a null handle gives false without asking
// the layer.
bool Snapshot(HWND h, WinSnapshot& s) {
    return h != NULLHANDLE && WinQuerySnapshot(h, s);
}

// The frame a window belongs to (itself for a frame).
HWND FrameOf(HWND h) {
    // Climbs until the next parent is the desktop or null. For a button in a dialog the first step
    // moves to the dialog and the second returns it; the desktop itself and a null handle skip the
    // loop and give NULLHANDLE.
    for (HWND p = h; p != NULLHANDLE && p != HWND_DESKTOP; p = WinQueryWindowParent(p)) {
        HWND up = WinQueryWindowParent(p);
        if (up == HWND_DESKTOP || up == NULLHANDLE) return p;
    }
    return NULLHANDLE;
}

// Decides which children F6 stops at in CycleFocus; labels and group boxes take no keys and are
// passed over.
bool Focusable(const WinSnapshot& c) {
    return c.visible && c.enabled && c.cls != WinClass::Static && c.cls != WinClass::GroupBox;
}

// The group boxes' colour indexes: 1 blue, 2 red, 3 pink, 4 green, 5 cyan, 6 yellow.
short ColorOf(LONG index) {
    // The -1 at index 0 lets the layer's numbers, which start at 1, index the table directly. It
    // also means "no colour": 0 could not serve, since that is COLOR_BLACK.
    static constexpr short kColors[] = {-1,          COLOR_BLUE, COLOR_RED,   COLOR_MAGENTA,
                                        COLOR_GREEN, COLOR_CYAN, COLOR_YELLOW};
    return index >= 1 && index <= 6 ? kColors[index] : -1;
}

// The first letter of the label is also the button's key in BoxKey, where the first match wins, so
// labels within one box need different initials.
struct BoxButton {
    const char* label;
    ULONG result;
};

// The low four bits of the style choose the set, and an unknown value gets a single OK, so the
// list is never empty; BoxKey's clamp and its modulo by the button count depend on that. The order
// is the one on screen, left to right, and box_button_ holds an index into it.
std::vector<BoxButton> ButtonsOf(ULONG style) {
    switch (style & 0x000F) {
        case MB_OKCANCEL:
            return {{"OK", MBID_OK}, {"Cancel", MBID_CANCEL}};
        case MB_YESNO:
            return {{"Yes", MBID_YES}, {"No", MBID_NO}};
        default:
            return {{"OK", MBID_OK}};
    }
}

// What Esc answers: the box's way out.
ULONG EscapeResult(ULONG style) {
    // The cases must match those of ButtonsOf, so that Esc gives a result one of the box's own
    // buttons could give.
    switch (style & 0x000F) {
        case MB_OKCANCEL:
            return MBID_CANCEL;
        case MB_YESNO:
            return MBID_NO;
        default:
            return MBID_OK;
    }
}

// Folds ASCII letters alone. Bytes from 0x80 up pass unchanged, so a Cyrillic mnemonic matches
// just in the case it was written in.
unsigned char FoldAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Code page 866 text split into lines at LF (a CR before it dropped).
std::string Unix(std::string_view t) {
    std::string out;
    // Only a CR directly before an LF is dropped: "a\r\nb" becomes "a\nb", while a lone CR stays
    // in the text.
    for (size_t i = 0; i < t.size(); ++i)
        if (!(t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n')) out += t[i];
    return out;
}

}  // namespace

// MB_CUR_MAX depends on the current locale, so setlocale must have run before construction or
// utf8_ stays false. A negative resize_fd means there is no resize descriptor to watch.
TtyDriver::TtyDriver(int resize_fd)
    : resize_fd_(resize_fd),
      wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      thread_(std::this_thread::get_id()),
      utf8_(MB_CUR_MAX > 1) {
    // The driver still works without the descriptor: poll ignores a negative entry, and changes
    // made on the loop's own thread need no wake-up.
    if (wake_fd_ < 0) {
        char text[96];
        std::fprintf(stderr,
                     "tessarine: no wake-up descriptor for the terminal window (%s); changes from "
                     "other threads may show only after the next key\n",
                     strerror_r(errno, text, sizeof text));
    }
}

TtyDriver::~TtyDriver() {
    // Unregisters only if this driver is still the installed one, so that a driver set after it
    // stays in place.
    if (WinQueryDriver() == this) WinSetDriver(nullptr);
    if (wake_fd_ >= 0) close(wake_fd_);
}

// Must run on the thread that will call Wait, since OnChanged compares against thread_ to decide
// whether a wake-up is needed. The thread is recorded before the driver is registered, so a
// callback made from then on finds the right value.
void TtyDriver::Install() {
    thread_ = std::this_thread::get_id();
    WinSetDriver(this);
}

// ---- The loop -------------------------------------------------------------------------------

void TtyDriver::Wait(int queue_fd) {
    // One key is handled per call. Returning lets the caller dispatch what that key posted before
    // the next is interpreted: with Tab and a letter typed in one burst, the Tab must move the
    // focus before the letter looks for its target.
    if (!keys_.empty()) {
        Key k = keys_.front();
        keys_.pop_front();
        HandleKey(k);
        return;
    }
    for (;;) {
        // The exchange takes all waiting requests at once, so three of them sound one beep.
        // Beeping here keeps the curses call on the loop's thread.
        if (bells_.exchange(0) > 0) beep();
        // Drawing comes just before the sleep. A burst of keys is worked off by the early return
        // above without a redraw for each.
        if (stale_) Draw();
        // poll skips entries with a negative descriptor; this is how the terminal is left out once
        // it has gone. Otherwise its hang-up would end every poll at once.
        pollfd fds[4] = {{input_gone_ ? -1 : STDIN_FILENO, POLLIN, 0},
                         {queue_fd, POLLIN, 0},
                         {wake_fd_, POLLIN, 0},
                         {resize_fd_, POLLIN, 0}};
        // The resize entry comes last so that a count of 3 can leave it out. The wait has no time
        // limit, and a signal goes back to the top of the loop, where stale_ and the bells are
        // looked at again.
        if (poll(fds, resize_fd_ >= 0 ? 4 : 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Reading an eventfd resets its counter. Left unread, it would keep poll from ever
        // sleeping again; the redraw itself follows from stale_ at the top of the loop.
        if (fds[2].revents) {
            std::uint64_t drained;
            [[maybe_unused]] ssize_t n = read(wake_fd_, &drained, sizeof drained);
        }
        if (resize_fd_ >= 0 && fds[3].revents) {
            char buf[64];
            // Empties the descriptor so that several resizes lead to one redraw. The loop ends
            // when read finds nothing more, so resize_fd_ must be non-blocking.
            while (read(resize_fd_, buf, sizeof buf) > 0) {
            }
            // A size of zero rows or columns is ignored and the old one kept. resizeterm updates
            // LINES and COLS, which the drawing code works from.
            winsize ws{};
            if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
                resizeterm(ws.ws_row, ws.ws_col);
            stale_ = true;
        }
        if (fds[0].revents) {
            ReadKeys();
            // Just the first key of the batch is handled now; the rest stay in keys_ for the next
            // calls.
            if (!keys_.empty()) {
                Key k = keys_.front();
                keys_.pop_front();
                HandleKey(k);
                return;
            }
            // Reached only when ReadKeys brought no key, so what was typed before the hang-up is
            // still handled first.
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                // The terminal went away: close the window as a hang-up would, and stop
                // listening to it.
                input_gone_ = true;
                if (HWND f = ActiveOrTop()) WinPostMsg(f, WM_CLOSE, 0, 0);
                return;
            }
        }
        // The message queue is the caller's to empty, so control goes back. After a wake-up or a
        // resize alone the loop goes round and redraws.
        if (fds[1].revents) return;
    }
}

// May be called from any thread. The flag is set before the write: in the other order the loop
// could wake, find stale_ clear and sleep again with the change not drawn. On the loop's own
// thread the flag is enough, since Wait tests it before sleeping.
void TtyDriver::OnChanged() {
    stale_ = true;
    if (std::this_thread::get_id() != thread_) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
    }
}

void TtyDriver::OpenMessageBox(const MessageBoxInfo&) {
    // The box is the layer's (WinQueryMessageBoxes); it is drawn at the next wait.
    OnChanged();
}

void TtyDriver::RequestAttention(HWND, const std::string&) {
    // Counted before OnChanged, so the loop finds the bell when it wakes. The window and the text
    // are not used here.
    ++bells_;
    OnChanged();
}

// ---- Keys -----------------------------------------------------------------------------------

void TtyDriver::ReadKeys() {
    // Reads until get_wch has nothing more to give, so curses must be in no-delay or timed input
    // mode; in blocking mode the loop would hold up the whole driver.
    wint_t ch;
    int r;
    while ((r = get_wch(&ch)) != ERR) {
        Key k{r == KEY_CODE_YES, false, static_cast<int>(ch)};
        if (!k.function && k.code == kEsc) {
            // Esc and a key at once: the terminal's way of sending Alt with that key.
            wint_t next;
            // If nothing follows at once, r2 is ERR and k stays a plain Esc, queued below.
            int r2 = get_wch(&next);
            if (r2 == OK && next != static_cast<wint_t>(kEsc)) {
                // Esc followed by "f" becomes one key with the code "f" and alt set.
                k = {false, true, static_cast<int>(next)};
            } else if (r2 == KEY_CODE_YES) {
                k = {true, true, static_cast<int>(next)};
            } else if (r2 == OK) {
                // Queues the first Esc here and the second at the end of the loop body, so two
                // presses remain two keys.
                keys_.push_back(k);  // Esc twice
            }
        }
        // KEY_RESIZE is a notice from curses and not a key; it asks for a redraw and is not
        // queued.
        if (k.function && k.code == KEY_RESIZE) {
            stale_ = true;
            continue;
        }
        keys_.push_back(k);
    }
}

// The order of the calls is the order of precedence, and a handler that returns true has used the
// key up. The redraw is requested beforehand because handlers also change state the layer knows
// nothing of, such as popup_at_, the menu path and text_scroll_.
void TtyDriver::HandleKey(const Key& k) {
    stale_ = true;
    if (BoxKey(k) || PopupKey(k) || MenuKeyPressed(k) || GlobalKey(k)) return;
    ControlKey(k);
}

HWND TtyDriver::ActiveOrTop() const {
    // Without an active window the search runs backwards, because z_ is kept from bottom to top.
    if (HWND a = WinQueryActiveWindow(HWND_DESKTOP)) return a;
    for (auto it = z_.rbegin(); it != z_.rend(); ++it)
        if (WinIsWindowVisible(*it)) return *it;
    return NULLHANDLE;
}

bool TtyDriver::BoxKey(const Key& k) {
    std::vector<MessageBoxInfo> boxes = WinQueryMessageBoxes();
    if (boxes.empty()) return false;
    // The newest box is last in the list and is the one that gets the key. The reference points
    // into the local copy, so it stays valid after the box is dismissed.
    const MessageBoxInfo& box = boxes.back();
    const std::vector<BoxButton> buttons = ButtonsOf(box.style);
    const int n = static_cast<int>(buttons.size());
    // A box seen for the first time gets an entry of 0 here, its first button. The reference
    // points into the map, so moving it is all it takes to remember the choice.
    int& at = box_button_[box.box];
    at = std::clamp(at, 0, n - 1);
    // Erasing the entry leaves "at" dangling, so nothing may use it after this call. The result is
    // passed by value and has been looked up by then.
    auto answer = [&](ULONG result) {
        box_button_.erase(box.box);
        WinDismissMessageBox(box.box, result);
    };
    if (k.function) {
        switch (k.code) {
            case KEY_LEFT:
            case KEY_BTAB:
                // Adding n first keeps the remainder from going negative: with two buttons, left
                // from 0 gives (0 + 2 - 1) % 2 = 1.
                at = (at + n - 1) % n;
                break;
            case KEY_RIGHT:
                at = (at + 1) % n;
                break;
            case KEY_ENTER:
                answer(buttons[static_cast<size_t>(at)].result);
                break;
            default:
                break;
        }
        return true;
    }
    // The alt flag is not looked at, so Alt with a button's initial answers the box as the plain
    // letter does.
    switch (k.code) {
        case '\r':
        case '\n':
        case ' ':
            answer(buttons[static_cast<size_t>(at)].result);
            return true;
        case '\t':
            at = (at + 1) % n;
            return true;
        case kEsc:
        case kCtrlQ:
        case kCtrlC:
            answer(EscapeResult(box.style));
            return true;
        default:
            break;
    }
    // The limit matters because of the cast below: U+0159 would be cut to 0x59, which is "Y", and
    // would answer Yes.
    if (k.code < 0x80)
        for (const BoxButton& b : buttons)
            if (FoldAscii(static_cast<unsigned char>(b.label[0])) ==
                FoldAscii(static_cast<unsigned char>(k.code))) {
                answer(b.result);
                break;
            }
    return true;  // nothing else gets keys while a box is open
}

bool TtyDriver::PopupKey(const Key& k) {
    if (popup_ == NULLHANDLE) return false;
    WinSnapshot c;
    // Checked again at each key, as the combo box may have been hidden, disabled or emptied since
    // the list opened. The list is then given up and the key goes on to the next handler.
    if (!Snapshot(popup_, c) || !c.visible || !c.enabled || c.items.empty()) {
        popup_ = NULLHANDLE;
        return false;
    }
    const int n = static_cast<int>(c.items.size());
    // One row less than is shown, so a row stays in sight as context: 8 rows page by 7. DrawPopup
    // records the count; before the first drawing it is 0 and the page is 1.
    const int page = std::max(1, visible_rows_[popup_] - 1);
    if (k.function) {
        switch (k.code) {
            case KEY_UP:
                popup_at_ = std::max(0, popup_at_ - 1);
                break;
            case KEY_DOWN:
                popup_at_ = std::min(n - 1, popup_at_ + 1);
                break;
            case KEY_PPAGE:
                popup_at_ = std::max(0, popup_at_ - page);
                break;
            case KEY_NPAGE:
                popup_at_ = std::min(n - 1, popup_at_ + page);
                break;
            case KEY_HOME:
                popup_at_ = 0;
                break;
            case KEY_END:
                popup_at_ = n - 1;
                break;
            case KEY_ENTER:
                break;
            default:
                // F4 closes the list without choosing, and other function keys are swallowed while
                // it is open.
                if (k.code == KEY_F(4)) popup_ = NULLHANDLE;
                return true;
        }
        // Enter alone leaves the switch and goes on to the choice below, as CR, LF and Space do.
        if (k.code != KEY_ENTER) return true;
    } else if (k.code == kEsc || k.code == kCtrlQ || k.code == kCtrlC) {
        popup_ = NULLHANDLE;
        return true;
    } else if (k.code != '\r' && k.code != '\n' && k.code != ' ') {
        return true;
    }
    // Chosen: as a click on the item.
    HWND combo = std::exchange(popup_, NULLHANDLE);
    // popup_ is already cleared, so the list is gone at the next drawing. The combo box is given
    // the focus before the click is posted, and the click carries the item's index.
    WinSetFocus(HWND_DESKTOP, combo);
    WinPostMsg(combo, WM_BUTTON1CLICK, MPFROMLONG(popup_at_), 0);
    return true;
}

bool TtyDriver::MenuKeyPressed(const Key& k) {
    if (!menu_.open()) return false;
    // If the frame was hidden or disabled while its menu was open, the menu closes and the key is
    // treated as if there had been none.
    if (!WinIsWindowVisible(menu_frame_) || !WinIsWindowEnabled(menu_frame_)) {
        menu_.Close();
        return false;
    }
    MenuState::Outcome o;
    if (k.function) {
        switch (k.code) {
            case KEY_LEFT:
                o = menu_.Press(MenuKey::Left);
                break;
            case KEY_RIGHT:
                o = menu_.Press(MenuKey::Right);
                break;
            case KEY_UP:
                o = menu_.Press(MenuKey::Up);
                break;
            case KEY_DOWN:
                o = menu_.Press(MenuKey::Down);
                break;
            case KEY_ENTER:
                o = menu_.Press(MenuKey::Enter);
                break;
            default:
                // F10 opens the menu in GlobalKey and closes it here; other function keys are
                // swallowed.
                if (k.code == KEY_F(10)) menu_.Close();
                return true;
        }
    } else if (k.code == '\r' || k.code == '\n') {
        o = menu_.Press(MenuKey::Enter);
    } else if (k.code == kEsc || k.code == kCtrlC) {
        o = menu_.Press(MenuKey::Escape);
    } else if (k.code == kCtrlQ) {
        menu_.Close();
        return false;  // and on to closing the window
    } else if (k.code > ' ') {
        // Menu labels are code page 866 text, so the typed Unicode character is converted before
        // it is compared.
        o = menu_.Press(MenuKey::Char, UnicodeToCp866(static_cast<char32_t>(k.code)));
    }
    if (o.command) {
        HWND frame = menu_frame_;
        // The command goes to the frame the menu was opened for, which is made active first if
        // another window has taken over since.
        if (WinQueryActiveWindow(HWND_DESKTOP) != frame) WinSetActiveWindow(HWND_DESKTOP, frame);
        WinPostMsg(frame, WM_COMMAND, MPFROMSHORT(static_cast<SHORT>(o.command)),
                   MPFROM2SHORT(CMDSRC_MENU, TRUE));
    }
    return true;
}

void TtyDriver::OpenMenu(HWND frame, int bar, bool drop) {
    // Also covers F10 with no active window: a null, hidden or disabled frame leaves the menu
    // state as it was.
    if (!frame || !WinIsWindowVisible(frame) || !WinIsWindowEnabled(frame)) return;
    const MenuTemplate* m = WinQueryMenuTemplate(WinQueryMenuId(frame));
    if (!m) return;
    menu_frame_ = frame;
    menu_.Open(*m, bar, drop);
}

bool TtyDriver::GlobalKey(const Key& k) {
    HWND active = WinQueryActiveWindow(HWND_DESKTOP);
    if (!k.function && !k.alt) {
        switch (k.code) {
            case kCtrlQ:
            case kCtrlC:
                // A disabled window is not asked to close, but the key counts as used either way
                // and does not reach a control.
                if (HWND f = ActiveOrTop(); f && WinIsWindowEnabled(f))
                    WinPostMsg(f, WM_CLOSE, 0, 0);
                return true;
            case kCtrlL:
                // Makes the next refresh repaint every cell, which clears away output from other
                // programs. That refresh is certain to come, because HandleKey has set stale_.
                clearok(curscr, TRUE);
                return true;
            default:
                return false;
        }
    }
    if (k.alt && !k.function) {
        const unsigned char ch = UnicodeToCp866(static_cast<char32_t>(k.code));
        // A menu bar entry takes precedence over a button with the same letter. Alt with a
        // character is used up even when nothing matches, so it is not typed into a field.
        if (const MenuTemplate* m = WinQueryMenuTemplate(WinQueryMenuId(active))) {
            if (int bar = MenuState::BarEntryFor(*m, ch); bar >= 0) {
                OpenMenu(active, bar, true);
                return true;
            }
        }
        ClickMnemonic(active, ch);
        return true;
    }
    if (!k.function) return false;
    if (k.code == KEY_F(10)) {
        OpenMenu(active, 0, false);
        return true;
    }
    if (k.code == KEY_F(6) || k.code == KEY_F(18)) {  // F18: Shift-F6
        CycleFocus(k.code == KEY_F(6));
        return true;
    }
    if (k.code == KEY_F(7)) {
        NextWindow();
        return true;
    }
    return false;
}

void TtyDriver::CycleFocus(bool forward) {
    HWND frame = WinQueryActiveWindow(HWND_DESKTOP);
    WinSnapshot f;
    if (!Snapshot(frame, f) || !f.enabled) return;
    std::vector<HWND> stops;
    // The stops follow the order of the frame's children, not their places on the screen.
    for (HWND h : f.children) {
        WinSnapshot c;
        if (Snapshot(h, c) && Focusable(c)) stops.push_back(h);
    }
    if (stops.empty()) return;
    const size_t n = stops.size();
    auto at = std::find(stops.begin(), stops.end(), WinQueryFocus(HWND_DESKTOP));
    size_t i = at == stops.end() ? 0 : static_cast<size_t>(at - stops.begin());
    // If the focus is on none of the stops, both directions begin at the first. Otherwise it
    // wraps: going back from 0 with four stops gives (0 + 4 - 1) % 4 = 3.
    size_t next = at == stops.end() ? 0 : (forward ? i + 1 : i + n - 1) % n;
    WinSetFocus(HWND_DESKTOP, stops[next]);
}

void TtyDriver::NextWindow() {
    HWND active = WinQueryActiveWindow(HWND_DESKTOP);
    // Takes the lowest window that qualifies, and Draw then raises it, so repeated presses go
    // round. With ordinary windows A, B, C and C active, F7 picks A and the order becomes B, C, A;
    // the next press picks B.
    for (HWND h : z_)
        if (h != active && WinIsWindowVisible(h) && WinIsWindowEnabled(h)) {
            WinSetActiveWindow(HWND_DESKTOP, h);
            return;
        }
}

void TtyDriver::ClickMnemonic(HWND frame, unsigned char ch) {
    WinSnapshot f;
    if (!Snapshot(frame, f) || !f.enabled) return;
    for (HWND h : f.children) {
        WinSnapshot c;
        if (!Snapshot(h, c) || c.cls != WinClass::Button || !c.visible || !c.enabled) continue;
        // The first matching button in child order wins. An index below 0 means the label has no
        // mnemonic, and it must be ruled out before it is used to index the text.
        Mnemonic m = StripMnemonic(c.text);
        if (m.index < 0 || FoldAscii(static_cast<unsigned char>(
                               m.text[static_cast<size_t>(m.index)])) != FoldAscii(ch))
            continue;
        // A button with this style does not take the focus when clicked, so only its frame is made
        // active and the focus within stays where it was.
        if (c.style & BS_NOPOINTERFOCUS)
            WinSetActiveWindow(HWND_DESKTOP, frame);
        else
            WinSetFocus(HWND_DESKTOP, h);
        WinPostMsg(h, WM_BUTTON1CLICK, 0, 0);
        return;
    }
}

void TtyDriver::ControlKey(const Key& k) {
    // With no focused window the active frame itself gets the key.
    HWND target = WinQueryFocus(HWND_DESKTOP);
    if (!target) target = WinQueryActiveWindow(HWND_DESKTOP);
    WinSnapshot c;
    if (!Snapshot(target, c)) return;
    HWND frame = FrameOf(target);
    if (!frame || !WinIsWindowEnabled(frame)) return;  // a modal window has it
    const bool readonly_text = c.cls == WinClass::Mle && c.readonly;
    // The row count comes from the last drawing, and a window without one pages by 1. An area of
    // 10 rows pages by 9, which keeps one row in view.
    const int page = std::max(1, visible_rows_[target] - 1);

    if (k.function) {
        switch (k.code) {
            // Enter as a function key is the keypad's and has its own virtual key; the main Enter
            // arrives as CR or LF and becomes VK_NEWLINE further down.
            case KEY_ENTER:
                return PostVirtual(target, VK_ENTER);
            case KEY_BTAB:
                return PostVirtual(target, VK_BACKTAB);
            case KEY_BACKSPACE:
                return PostVirtual(target, VK_BACKSPACE);
            case KEY_DC:
                return PostVirtual(target, VK_DELETE);
            case KEY_LEFT:
                return PostVirtual(target, VK_LEFT);
            case KEY_RIGHT:
                return PostVirtual(target, VK_RIGHT);
            default:
                break;
        }
        const bool up = k.code == KEY_UP, down = k.code == KEY_DOWN;
        const bool pgup = k.code == KEY_PPAGE, pgdn = k.code == KEY_NPAGE;
        const bool home = k.code == KEY_HOME, end = k.code == KEY_END;
        // The open list exists only in this driver. The layer hears of it when PopupKey posts the
        // click, so nothing is posted here. A combo box without a selection starts at item 0.
        if (c.cls == WinClass::ComboBox && (down || k.code == KEY_F(4))) {
            if (c.items.empty()) return;
            popup_ = target;
            popup_at_ = std::max<LONG>(0, c.selected);
            return;
        }
        if (readonly_text && (up || down || pgup || pgdn || home || end)) {
            // A view the user cannot edit: the keys scroll it.
            int& s = text_scroll_[target];
            if (up) s -= 1;
            if (down) s += 1;
            if (pgup) s -= page;
            if (pgdn) s += page;
            // A distance far beyond either end of ordinary text. DrawMle replaces it with the
            // offset really used, so the next Up or Down moves from what is on the screen.
            if (home) s = -(1 << 20);
            if (end) s = 1 << 20;
            return;
        }
        if (c.cls == WinClass::ListBox && (pgup || pgdn || home || end)) {
            const int n = static_cast<int>(c.items.size());
            if (n == 0) return;
            // No selection counts as item 0. With 8 items, item 3 selected and a page of 9, Page
            // Down gives min(7, 12) = 7.
            int sel = std::max<LONG>(c.selected, 0);
            int to = home   ? 0
                     : end  ? n - 1
                     : pgup ? std::max(0, sel - page)
                            : std::min(n - 1, sel + page);
            // The move is posted as a click on the item; Up and Down go on as virtual keys
            // instead.
            WinPostMsg(target, WM_BUTTON1CLICK, MPFROMLONG(to), 0);
            return;
        }
        if (c.cls == WinClass::Mle && (pgup || pgdn)) {
            // An editable text is paged by repeating the arrow key, so the layer moves its own
            // cursor. A page of 9 posts 18 messages, a press and a release for each row.
            for (int i = 0; i < page; ++i) PostVirtual(target, pgup ? VK_UP : VK_DOWN);
            return;
        }
        if (up) return PostVirtual(target, VK_UP);
        if (down) return PostVirtual(target, VK_DOWN);
        if (home) return PostVirtual(target, VK_HOME);
        if (end) return PostVirtual(target, VK_END);
        return;
    }
    switch (k.code) {
        // Enter arrives as CR or as LF depending on the terminal modes, so both are taken.
        case '\r':
        case '\n':
            return PostVirtual(target, VK_NEWLINE);
        case '\t':
            return PostVirtual(target, VK_TAB);
        case kEsc:
            return PostVirtual(target, VK_ESC);
        // Terminals differ in the code Backspace sends, DEL or BS; curses may also report it as
        // KEY_BACKSPACE, handled above.
        case 127:
        case 8:
            return PostVirtual(target, VK_BACKSPACE);
        case ' ':
            // Carries both flags, so the receiver can take it as text or as a key.
            return PostKey(target, KC_CHAR | KC_VIRTUALKEY, ' ', VK_SPACE);
        default:
            if (k.code < 0x20) return;  // other control keys mean nothing here
            PostKey(target, KC_CHAR, UnicodeToCp866(static_cast<char32_t>(k.code)), 0);
    }
}

// ---- Drawing primitives -----------------------------------------------------------------------

void TtyDriver::Put(int row, int col, int max_cols, std::string_view cp866, int attr, int mark,
                    int mark_attr) {
    // Clipping is done cell by cell. The index still counts from the start of the text, so a
    // string cut off at the left keeps its columns and its marked letter. One byte is one cell, as
    // code page 866 has single-byte characters.
    if (row < clip_.row || row >= clip_.bottom()) return;
    const int n = std::min(max_cols, static_cast<int>(cp866.size()));
    for (int i = 0; i < n; ++i) {
        const int x = col + i;
        if (x < clip_.col || x >= clip_.right()) continue;
        const auto b = static_cast<unsigned char>(cp866[static_cast<size_t>(i)]);
        char32_t u = Cp866Unicode[b];
        // Control characters from a peer never reach the terminal as such.
        if (b == '\t') u = ' ';
        // Tab has become a blank by now, so it escapes this test. Outside a multibyte locale
        // everything above "~" is shown as "?" too.
        if (u < 0x20 || u == 0x7F || (!utf8_ && u > 0x7E)) u = '?';
        wchar_t w[2] = {static_cast<wchar_t>(u), 0};
        cchar_t cc;
        // A mark of -1 means none, since i starts at 0; a mark beyond the printed cells has no
        // effect either.
        const int a = i == mark ? attr | mark_attr : attr;
        // setcchar wants the attributes and the colour pair apart, so the combined value is split
        // here.
        setcchar(&cc, w, static_cast<attr_t>(a & ~A_COLOR), static_cast<short>(PAIR_NUMBER(a)),
                 nullptr);
        mvadd_wch(row, x, &cc);
    }
}

void TtyDriver::Fill(CellRect r, int attr) {
    // The lower bound of 0 is needed because a negative width would turn into a huge size_t. A
    // height of zero or less draws nothing.
    std::string blank(static_cast<size_t>(std::max(0, r.cols)), ' ');
    for (int y = r.row; y < r.bottom(); ++y) Put(y, r.col, r.cols, blank, attr);
}

void TtyDriver::Frame(CellRect r, int attr) {
    if (r.rows < 2 || r.cols < 2) return;
    // Line-drawing characters bypass Put, so they need their own clipping. They carry no
    // attributes of the caller's, which is why these are switched on around each one.
    auto cell = [&](int y, int x, const cchar_t* c) {
        if (y < clip_.row || y >= clip_.bottom() || x < clip_.col || x >= clip_.right()) return;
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

void TtyDriver::ScrollBar(int col, int row, int rows, int first, int shown, int total) {
    if (rows < 1 || total <= shown) return;
    // With 10 rows, 10 of 40 lines shown and the first at 15, the thumb is 10 * 10 / 40 = 2 cells
    // and starts at 8 * 15 / 30 = 4. At the last position, 30, it starts at 8 and touches the
    // bottom. The early return has ruled out a total of zero or less with a non-negative count
    // shown.
    const int thumb = std::max(1, rows * shown / total);
    const int at = std::min(rows - thumb, (rows - thumb) * first / std::max(1, total - shown));
    for (int i = 0; i < rows; ++i) {
        int y = row + i;
        if (y < clip_.row || y >= clip_.bottom() || col < clip_.col || col >= clip_.right())
            continue;
        mvadd_wch(y, col, i >= at && i < at + thumb ? WACS_BLOCK : WACS_CKBOARD);
    }
}

// ---- Drawing ------------------------------------------------------------------------------------

void TtyDriver::Draw() {
    // Cleared before any state is read, so a change that comes in during the drawing sets it again
    // and leads to another pass. Cleared at the end, it would lose that change.
    stale_ = false;
    // Forgets what was kept for destroyed windows, so the maps do not grow with every dialog and
    // stale offsets do not outlive their window.
    for (const WinChange& ch : WinTakeChanges()) {
        if (!(ch.what & CHG_DESTROYED)) continue;
        text_scroll_.erase(ch.hwnd);
        list_top_.erase(ch.hwnd);
        entry_offset_.erase(ch.hwnd);
        visible_rows_.erase(ch.hwnd);
    }
    // Stacking: a new window comes up on top, and so does the one activated.
    const std::vector<HWND> tops = WinQueryTopWindows();
    // Windows that are gone drop out and the rest keep their order; new ones are appended, which
    // puts them on top.
    std::erase_if(z_, [&](HWND h) { return std::find(tops.begin(), tops.end(), h) == tops.end(); });
    for (HWND h : tops)
        if (std::find(z_.begin(), z_.end(), h) == z_.end()) z_.push_back(h);
    const HWND active = WinQueryActiveWindow(HWND_DESKTOP);
    // Raises a window only when the activation has changed, so one opened since then is not pushed
    // back under the active one at each redraw.
    if (active != last_active_ && active != NULLHANDLE) {
        std::erase(z_, active);
        z_.push_back(active);
    }
    last_active_ = active;
    // A window that fills the terminal stays beneath the others, or it would hide them all.
    std::stable_partition(z_.begin(), z_.end(), [](HWND h) {
        WinSnapshot s;
        // The partition is stable, so within the full-screen group and within the others the
        // stacking order is kept.
        return Snapshot(h, s) && (s.style & FCF_SIZEBORDER);
    });
    // A modal dialog stays above its owner.
    for (size_t i = 0; i < z_.size(); ++i) {
        WinSnapshot s;
        if (!Snapshot(z_[i], s) || !s.modal) continue;
        auto owner = std::find(z_.begin(), z_.end(), s.owner);
        if (owner != z_.end() && owner > z_.begin() + static_cast<long>(i)) {
            // With D a modal dialog of O and the order D, O, X, D is taken out and put back after
            // O, giving O, D, X. The handle is copied and the owner looked up anew because erase
            // invalidates the iterators.
            HWND h = z_[i];
            z_.erase(z_.begin() + static_cast<long>(i));
            z_.insert(std::find(z_.begin(), z_.end(), s.owner) + 1, h);
        }
    }
    // Done before anything is drawn, since a hidden combo box or frame gives the list or the menu
    // no place on the screen.
    if (popup_ && !WinIsWindowVisible(popup_)) popup_ = NULLHANDLE;
    if (menu_.open() && !WinIsWindowVisible(menu_frame_)) menu_.Close();

    // The whole picture is composed again on each pass; refresh compares it with what the terminal
    // shows and sends the differences.
    erase();
    layouts_.clear();
    // -1 means no cursor. A focused entry or editable text drawn below fills in its position.
    cursor_row_ = cursor_col_ = -1;
    for (HWND h : z_)
        if (WinIsWindowVisible(h)) DrawFrame(h);
    // DrawFrame leaves the clip at the last client area, so it is opened to the full screen for
    // menus, lists and boxes, which may reach over window edges.
    clip_ = {0, 0, LINES, COLS};
    if (menu_.open()) DrawMenus();
    if (popup_) DrawPopup();
    for (const MessageBoxInfo& box : WinQueryMessageBoxes()) DrawBox(box);
    // While one of these is open the keys go to it, so the field beneath shows no cursor.
    if (menu_.open() || popup_ || !WinQueryMessageBoxes().empty()) cursor_row_ = -1;
    const int want = cursor_row_ >= 0 ? 1 : 0;
    if (want != cursor_shown_) {
        curs_set(want);
        cursor_shown_ = want;
    }
    // Must come after all output, because every cell written moves the curses cursor, and refresh
    // leaves the terminal's cursor at the final position.
    if (cursor_row_ >= 0) move(cursor_row_, cursor_col_);
    refresh();
}

void TtyDriver::DrawFrame(HWND h) {
    WinSnapshot s;
    if (!Snapshot(h, s)) return;
    FrameLayout L;
    const int W = COLS, H = LINES;
    const bool full = s.style & FCF_SIZEBORDER;
    const MenuTemplate* menu = s.menu_id ? WinQueryMenuTemplate(s.menu_id) : nullptr;
    CellScale scale;
    // A frame with FCF_SIZEBORDER takes the whole terminal without a border; the title and the
    // menu bar each take a row off the client area if present.
    if (full) {
        L.outer = {0, 0, H, W};
        int r = 0;
        if (s.style & FCF_TITLEBAR) L.title_row = r++;
        if (menu) L.menu_row = r++;
        L.client = {r, 0, H - r, W};
    } else {
        const int extra = 2 + (menu ? 1 : 0);  // the border's two rows, the menu bar
        scale = FitScale(s.cx, s.cy, W - 2, H - extra);
        const int cc = ClientCols(scale, s.cx), cr = ClientRows(scale, s.cy);
        // Centred, and held at 0 if too large. On 80 by 24 without a menu, a client of 40 by 10
        // gives a frame of 42 by 12 at row 6, column 19, with the client from row 7, column 20.
        L.outer = {std::max(0, (H - cr - extra) / 2), std::max(0, (W - cc - 2) / 2), cr + extra,
                   cc + 2};
        L.title_row = L.outer.row;
        if (menu) L.menu_row = L.outer.row + 1;
        L.client = {L.outer.row + 1 + (menu ? 1 : 0), L.outer.col + 1, cr, cc};
    }
    // A window drawn over the focused field hides its cursor.
    if (cursor_row_ >= L.outer.row && cursor_row_ < L.outer.bottom() &&
        cursor_col_ >= L.outer.col && cursor_col_ < L.outer.right())
        cursor_row_ = -1;

    // The border, title and menu bar lie outside the client area, so the clip is the full screen
    // until the controls are drawn.
    clip_ = {0, 0, H, W};
    Fill(L.outer, A_NORMAL);
    Mnemonic title = StripMnemonic(s.text, false);
    const int title_attr = s.active ? A_REVERSE | A_BOLD : A_REVERSE;
    if (full) {
        if (L.title_row >= 0) {
            Fill({L.title_row, 0, 1, W}, title_attr);
            const int n = std::min(W, static_cast<int>(title.text.size()));
            Put(L.title_row, (W - n) / 2, n, title.text, title_attr);
        }
    } else {
        // The border goes first, because the title is then written over its top line.
        Frame(L.outer, s.active ? A_BOLD : A_NORMAL);
        std::string t = " " + title.text + " ";
        const int n = std::min(L.outer.cols - 2, static_cast<int>(t.size()));
        Put(L.title_row, L.outer.col + (L.outer.cols - n) / 2, n, t,
            s.active ? title_attr : A_BOLD);
    }
    if (menu && L.menu_row >= 0) {
        // Kept in the layout so that DrawMenus can find the column a submenu drops from.
        L.menu_col = L.outer.col + (full ? 0 : 1);
        int col = L.menu_col;
        const bool open_here = menu_.open() && menu_frame_ == h;
        std::vector<MenuEntry> bar = MenuChildren(*menu, 0);
        for (size_t i = 0; i < bar.size(); ++i) {
            const bool lit = open_here && menu_.path()[0] == static_cast<int>(i);
            std::string t = " " + bar[i].label.text + " ";
            // The label is drawn after a blank, so its mnemonic moves one cell to the right; -1
            // must stay -1.
            const int mark = bar[i].label.index >= 0 ? bar[i].label.index + 1 : -1;
            Put(L.menu_row, col, static_cast<int>(t.size()), t, lit ? A_REVERSE : A_NORMAL, mark,
                A_UNDERLINE);
            // Two blanks around the label and one between entries: "File" takes 4 + 3 = 7 columns.
            // DrawMenus adds the same 3, and the two must change together.
            col += static_cast<int>(t.size()) + 1;
        }
    }

    // The controls, laid out from their templates and anchors.
    std::vector<WinSnapshot> kids;
    // Runs parallel to kids. A child without a snapshot is left out of both, so index i means the
    // same control in kids, boxes and placed.
    std::vector<ControlBox> boxes;
    for (HWND c : s.children) {
        WinSnapshot cs;
        if (!Snapshot(c, cs)) continue;
        ControlBox b{cs.cls, cs.style, cs.x, cs.y, cs.cx, cs.cy, cs.item ? cs.item->anchors : 0, 0};
        if (cs.cls == WinClass::GroupBox)
            b.title_cells =
                static_cast<int>(StripMnemonic(cs.text, cs.style & DT_MNEMONIC).text.size());
        boxes.push_back(b);
        kids.push_back(std::move(cs));
    }
    std::vector<Placed> placed =
        LayoutControls(boxes, s.cx, s.cy, scale, L.client.cols, L.client.rows);
    // The layout is relative to the client area and is moved to screen positions here. Hidden
    // controls are recorded too, but not drawn; DrawPopup looks its combo box up in this map.
    for (size_t i = 0; i < kids.size(); ++i) {
        placed[i].rect.row += L.client.row;
        placed[i].rect.col += L.client.col;
        L.controls[kids[i].hwnd] = placed[i];
    }
    // From here on a control that reaches too far is cut at the client area and cannot overwrite
    // the border.
    clip_ = L.client;
    for (int pass = 0; pass < 2; ++pass)  // group boxes beneath the rest
        for (size_t i = 0; i < kids.size(); ++i)
            if (kids[i].visible && (kids[i].cls == WinClass::GroupBox) == (pass == 0))
                DrawControl(kids[i], placed[i]);
    layouts_[h] = std::move(L);
}

void TtyDriver::DrawControl(const WinSnapshot& c, const Placed& p) {
    const CellRect r = p.rect;
    const int dim = c.enabled ? 0 : A_DIM;
    switch (c.cls) {
        case WinClass::GroupBox: {
            Frame(r, dim);
            Mnemonic t = StripMnemonic(c.text, c.style & DT_MNEMONIC);
            int attr = A_BOLD | dim;
            // Pair number color + 1 must have been set up with that foreground: pair 0 is reserved
            // by curses, so the pairs are shifted by one. Without a colour the title is bold
            // instead.
            if (short color = ColorOf(c.item ? c.item->color : -1); color >= 0 && has_colors())
                attr = COLOR_PAIR(color + 1) | dim;
            Put(r.row, r.col + 1, r.cols - 2, t.text, attr, t.index, A_UNDERLINE);
            break;
        }
        case WinClass::Static: {
            Mnemonic t = StripMnemonic(c.text, c.style & DT_MNEMONIC);
            std::vector<TextRow> rows = WrapRows(t.text, r.cols, true);
            for (int i = 0; i < r.rows && i < static_cast<int>(rows.size()); ++i) {
                const TextRow& tr = rows[static_cast<size_t>(i)];
                // The mnemonic's index refers to the whole text, so the start of the row is
                // subtracted: index 12 in a row starting at 10 marks cell 2. In other rows the
                // result falls outside the printed cells and marks nothing.
                Put(r.row + i, r.col, r.cols,
                    std::string_view(t.text).substr(static_cast<size_t>(tr.begin),
                                                    static_cast<size_t>(tr.end - tr.begin)),
                    dim, t.index - tr.begin, A_UNDERLINE);
            }
            break;
        }
        case WinClass::Button: {
            Mnemonic t = StripMnemonic(c.text);
            // The roomy form needs four cells more than the text: "OK" becomes "[ OK ]" from 6
            // columns up and "[OK]" below that. The shift that follows moves the mnemonic past the
            // bracket.
            std::string label = r.cols >= static_cast<int>(t.text.size()) + 4 ? "[ " + t.text + " ]"
                                                                              : "[" + t.text + "]";
            const int shift = label[1] == ' ' ? 2 : 1;
            const int n = std::min(r.cols, static_cast<int>(label.size()));
            int attr = dim;
            if (c.style & BS_DEFAULT) attr |= A_BOLD;
            if (c.focused) attr |= A_REVERSE;
            Put(r.row, r.col + (r.cols - n) / 2, n, label, attr,
                t.index >= 0 ? t.index + shift : -1, A_UNDERLINE);
            break;
        }
        case WinClass::ComboBox: {
            // The field is reversed when focused and underlined otherwise, so its extent shows
            // even when it is empty.
            const int attr = (c.focused ? A_REVERSE : A_UNDERLINE) | dim;
            Fill(r, attr);
            Put(r.row, r.col, r.cols - 1, c.text, attr);
            const int x = r.right() - 1;
            // The last cell is kept for the arrow. The wide character is written directly and not
            // through Put, which takes code page bytes, so the clip is tested here.
            if (!utf8_) {
                Put(r.row, x, 1, "v", attr);
            } else if (x >= clip_.col && x < clip_.right() && r.row >= clip_.row &&
                       r.row < clip_.bottom()) {
                cchar_t cc;
                wchar_t w[2] = {L'\u25BC', 0};
                setcchar(&cc, w, static_cast<attr_t>(attr), 0, nullptr);
                mvadd_wch(r.row, x, &cc);
            }
            break;
        }
        case WinClass::Entry:
            DrawEntry(c, r);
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

void TtyDriver::DrawEntry(const WinSnapshot& c, CellRect r) {
    const bool readonly = c.style & ES_READONLY;
    const int attr = (readonly ? 0 : A_UNDERLINE) | (c.enabled ? 0 : A_DIM);
    Fill(r, attr);
    const int len = static_cast<int>(c.text.size()), w = std::max(1, r.cols);
    const int cursor = std::clamp<int>(c.sel_cursor, 0, len);
    int& off = entry_offset_[c.hwnd];
    if (cursor < off) off = cursor;
    // Scrolls just far enough to show the cursor. With 10 cells, 25 characters and the cursor at
    // 25, the offset becomes 16; the + 1 in the limit leaves a cell for a cursor behind the last
    // character.
    if (cursor >= off + w) off = cursor - w + 1;
    off = std::clamp(off, 0, std::max(0, len - w + 1));
    int col = r.col;
    // Centring applies while the text is shorter than the field; the offset is reset because
    // nothing needs scrolling then.
    if ((c.style & ES_CENTER) && len < w) {
        off = 0;
        col += (w - len) / 2;
    }
    // The anchor may lie on either side of the cursor, so the two are put in order for the
    // half-open range tested below.
    const int lo = std::min(c.sel_anchor, c.sel_cursor), hi = std::max(c.sel_anchor, c.sel_cursor);
    for (int i = off; i < len && i - off < w; ++i) {
        const bool sel = c.focused && i >= lo && i < hi;
        Put(r.row, col + i - off, 1, std::string_view(c.text).substr(static_cast<size_t>(i), 1),
            sel ? attr | A_REVERSE : attr);
    }
    if (c.focused) {
        // Only recorded here. Draw places the real cursor at the end, and a window drawn on top
        // may still cancel it.
        cursor_row_ = r.row;
        cursor_col_ = std::min(col + cursor - off, r.right() - 1);
    }
}

void TtyDriver::DrawMle(const WinSnapshot& c, CellRect r, bool framed) {
    if (framed) {
        Frame(r, c.enabled ? 0 : A_DIM);
        r = {r.row + 1, r.col + 1, r.rows - 2, r.cols - 2};
    }
    const bool bar = (c.style & MLS_VSCROLL) && r.cols >= 4;
    // The bar's column is set aside even while the text fits, so the wrapping does not change when
    // the text outgrows the area.
    const int width = r.cols - (bar ? 1 : 0);
    const std::string& text = c.text;
    std::vector<TextRow> rows = WrapRows(text, width, c.style & MLS_WORDWRAP);
    // A view ending in LF does not spend a row on the empty line after it.
    if (c.readonly && rows.size() > 1 && !text.empty() && text.back() == '\n') rows.pop_back();
    const int first_row = RowOfOffset(rows, text, c.first_char).row;
    const bool editing = c.focused && !c.readonly;
    // -1 tells FirstShownRow that there is no cursor row to keep in view.
    const int cursor_row = editing ? RowOfOffset(rows, text, c.sel_cursor).row : -1;
    int& scroll = text_scroll_[c.hwnd];
    const int base = FirstShownRow(rows, first_row, r.rows, cursor_row, c.readonly, 0);
    const int top = FirstShownRow(rows, first_row, r.rows, cursor_row, c.readonly, scroll);
    // Keeps the part of the scrolling that took effect. If End set 1 << 20 and the view stopped 30
    // rows past its base, 30 is stored and the next Up gives 29; otherwise many presses would pass
    // unseen.
    scroll = top - base;
    visible_rows_[c.hwnd] = r.rows;
    const int lo = std::min(c.sel_anchor, c.sel_cursor), hi = std::max(c.sel_anchor, c.sel_cursor);
    const int attr = c.enabled ? 0 : A_DIM;
    for (int i = 0; i < r.rows && top + i < static_cast<int>(rows.size()); ++i) {
        const TextRow& tr = rows[static_cast<size_t>(top + i)];
        for (int b = tr.begin; b < tr.end && b - tr.begin < width; ++b) {
            const bool sel = c.focused && b >= lo && b < hi;
            Put(r.row + i, r.col + b - tr.begin, 1,
                std::string_view(text).substr(static_cast<size_t>(b), 1),
                sel ? attr | A_REVERSE : attr);
        }
    }
    if (bar) ScrollBar(r.right() - 1, r.row, r.rows, top, r.rows, static_cast<int>(rows.size()));
    if (editing) {
        RowCol rc = RowOfOffset(rows, text, c.sel_cursor);
        // Shown only while its row is in view. The column is held to the last cell, since a cursor
        // behind a full row would lie one past it.
        if (rc.row >= top && rc.row < top + r.rows) {
            cursor_row_ = r.row + rc.row - top;
            cursor_col_ = r.col + std::min(rc.col, width - 1);
        }
    }
}

void TtyDriver::DrawList(const WinSnapshot& c, CellRect r, bool framed) {
    if (framed) {
        Frame(r, c.enabled ? 0 : A_DIM);
        r = {r.row + 1, r.col + 1, r.rows - 2, r.cols - 2};
    }
    const int n = static_cast<int>(c.items.size());
    // Unlike in a text view, the bar takes a column only when there are more items than rows.
    const bool bar = n > r.rows && r.cols >= 4;
    const int width = r.cols - (bar ? 1 : 0);
    int& top = list_top_[c.hwnd];
    if (c.selected >= 0) {
        if (c.selected < top) top = c.selected;
        // Moves the list no further than needed: with 5 rows, top 0 and item 7 selected, top
        // becomes 3. The clamp afterwards pulls the list back when items have been removed.
        if (c.selected >= top + r.rows) top = c.selected - r.rows + 1;
    }
    top = std::clamp(top, 0, std::max(0, n - r.rows));
    visible_rows_[c.hwnd] = r.rows;
    for (int i = 0; i < r.rows && top + i < n; ++i) {
        const bool sel = top + i == c.selected;
        int attr = c.enabled ? 0 : A_DIM;
        // A list without the focus still shows its selection, bold and underlined instead of
        // reversed.
        if (sel) attr |= c.focused ? A_REVERSE : A_BOLD | A_UNDERLINE;
        // Fills the row first, so the highlight spans the full width and not just the text.
        if (sel) Fill({r.row + i, r.col, 1, width}, attr);
        Put(r.row + i, r.col, width, c.items[static_cast<size_t>(top + i)], attr);
    }
    if (bar) ScrollBar(r.right() - 1, r.row, r.rows, top, r.rows, n);
}

void TtyDriver::DrawMenus() {
    // Relies on DrawFrame having recorded the frame earlier in the same pass; without a recorded
    // menu bar there is nowhere to hang the menu.
    auto it = layouts_.find(menu_frame_);
    if (it == layouts_.end() || it->second.menu_row < 0) return;
    const FrameLayout& L = it->second;
    const std::vector<int>& path = menu_.path();
    // The bar entry's column, as DrawFrame placed them.
    int col = L.menu_col;
    std::vector<MenuEntry> bar = menu_.Level(0);
    // Repeats the step DrawFrame uses for the bar: the label, its two blanks and the gap.
    for (int i = 0; i < path[0] && i < static_cast<int>(bar.size()); ++i)
        col += static_cast<int>(bar[static_cast<size_t>(i)].label.text.size()) + 3;
    int row = L.menu_row + 1;
    // path[0] is the bar entry, and each further element is the lit entry of one open box, so the
    // boxes are drawn from the outermost inwards.
    for (size_t k = 1; k < path.size(); ++k) {
        std::vector<MenuEntry> e = menu_.Level(k);
        // The four extra cells are the blank before the label, a gap, the submenu mark and a
        // closing blank. A longest label of 8 gives a width of 12 and a box of 14 columns.
        int width = 0;
        for (const MenuEntry& m : e)
            width = std::max(width, static_cast<int>(m.label.text.size()) + 4);
        const int height = static_cast<int>(e.size()) + 2;
        CellRect box{row, col, height, width + 2};
        // A box that would cross the right or bottom edge is moved back in; separators are written
        // without a clip test and depend on this.
        if (box.right() > COLS) box.col = std::max(0, COLS - box.cols);
        if (box.bottom() > LINES) box.row = std::max(0, LINES - box.rows);
        Fill(box, A_NORMAL);
        Frame(box, A_NORMAL);
        for (size_t i = 0; i < e.size(); ++i) {
            const int y = box.row + 1 + static_cast<int>(i);
            if (e[i].separator()) {
                mvadd_wch(y, box.col, WACS_LTEE);
                for (int x = box.col + 1; x < box.right() - 1; ++x) mvadd_wch(y, x, WACS_HLINE);
                mvadd_wch(y, box.right() - 1, WACS_RTEE);
                continue;
            }
            const bool lit = path[k] == static_cast<int>(i);
            std::string t = " " + e[i].label.text;
            t.resize(static_cast<size_t>(width - 1), ' ');
            const int attr = lit ? A_REVERSE : A_NORMAL;
            const int mark = e[i].label.index >= 0 ? e[i].label.index + 1 : -1;
            Put(y, box.col + 1, width, t, attr, mark, A_UNDERLINE);
            Put(y, box.col + width - 1, 1, e[i].submenu() ? ">" : " ", attr);
            if (e[i].submenu() && utf8_) {
                cchar_t cc;
                wchar_t w[2] = {L'\u25BA', 0};
                setcchar(&cc, w, static_cast<attr_t>(attr), 0, nullptr);
                mvadd_wch(y, box.col + width - 1, &cc);
            }
        }
        // A submenu opens beside the entry it belongs to.
        row = box.row + 1 + path[k];
        // One column back, so the submenu's left border covers the right border of its parent.
        col = box.right() - 1;
    }
}

void TtyDriver::DrawPopup() {
    Placed where;
    bool found = false;
    // The combo box's place is known only from the layouts of this pass. If its frame was not
    // drawn, nothing is shown.
    for (auto& [f, L] : layouts_)
        if (auto it = L.controls.find(popup_); it != L.controls.end()) {
            where = it->second;
            found = true;
        }
    WinSnapshot c;
    if (!found || !Snapshot(popup_, c)) return;
    const int n = static_cast<int>(c.items.size());
    const CellRect at = where.rect;
    // The 2 in each count stands for the list's own top and bottom borders.
    int below = LINES - at.bottom() - 2, above = at.row - 2;
    int rows = std::min(n, std::max(below, above));
    if (rows < 1) rows = 1;
    const bool down = below >= std::min(n, 3) || below >= above;
    CellRect box{down ? at.bottom() : at.row - rows - 2, at.col, rows + 2,
                 std::max(at.cols, 10) + 2};
    if (box.right() > COLS) box.col = std::max(0, COLS - box.cols);
    if (box.row < 0) box.row = 0;
    Fill(box, A_NORMAL);
    Frame(box, A_NORMAL);
    // Stored under the combo box's handle, where PopupKey reads it to work out a page.
    visible_rows_[popup_] = rows;
    // No offset is kept between drawings; it follows from the highlighted item. With 5 rows and
    // item 7 highlighted, the list starts at 3 and the item is on the last row.
    int top = std::clamp(popup_at_ - rows + 1, 0, std::max(0, n - rows));
    if (popup_at_ < top) top = popup_at_;
    for (int i = 0; i < rows && top + i < n; ++i) {
        const int attr = top + i == popup_at_ ? A_REVERSE : A_NORMAL;
        Fill({box.row + 1 + i, box.col + 1, 1, box.cols - 2}, attr);
        Put(box.row + 1 + i, box.col + 1, box.cols - 2, c.items[static_cast<size_t>(top + i)],
            attr);
    }
}

void TtyDriver::DrawBox(const MessageBoxInfo& box) {
    std::string text = Unix(box.text);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::vector<BoxButton> buttons = ButtonsOf(box.style);
    int longest = 0;
    // Finds the longest line before wrapping. The end of the text counts as a line end, and the
    // step past it is what ends the loop, also for an empty text.
    for (size_t start = 0; start <= text.size();) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        longest = std::max(longest, static_cast<int>(nl - start));
        start = nl + 1;
    }
    const int inner_max = std::max(10, COLS - 6);
    // At least 24 columns and at most the screen less 6: on 80 columns a longest line of 30 gives
    // 30, one of 100 is wrapped at 74. inner_max is never below 10, which keeps the clamp's bounds
    // in order.
    const int inner =
        std::clamp(std::max({longest, static_cast<int>(box.title.size()) + 2, 24}), 10, inner_max);
    std::vector<TextRow> rows = WrapRows(text, inner, true);
    const int max_text = std::max(1, LINES - 6);
    const int shown = std::min(static_cast<int>(rows.size()), max_text);
    CellRect r{std::max(0, (LINES - shown - 4) / 2), std::max(0, (COLS - inner - 4) / 2), shown + 4,
               inner + 4};
    Fill(r, A_NORMAL);
    Frame(r, A_BOLD);
    if (!box.title.empty()) {
        std::string t = " " + box.title + " ";
        const int n = std::min(r.cols - 2, static_cast<int>(t.size()));
        Put(r.row, r.col + (r.cols - n) / 2, n, t, A_REVERSE | A_BOLD);
    }
    for (int i = 0; i < shown; ++i) {
        const TextRow& tr = rows[static_cast<size_t>(i)];
        Put(r.row + 1 + i, r.col + 2, inner,
            std::string_view(text).substr(static_cast<size_t>(tr.begin),
                                          static_cast<size_t>(tr.end - tr.begin)),
            A_NORMAL);
    }
    const bool newest =
        !WinQueryMessageBoxes().empty() && WinQueryMessageBoxes().back().box == box.box;
    // Older boxes show their first button, as keys reach just the newest. count is asked first so
    // that drawing adds no entries to box_button_.
    const int at = newest && box_button_.count(box.box) ? box_button_[box.box] : 0;
    int width = 0;
    // Four cells of brackets and blanks and one of gap per button: OK and Cancel need 2 + 5 + 6 +
    // 5 = 18.
    for (const BoxButton& b : buttons)
        width += static_cast<int>(std::string_view(b.label).size()) + 5;
    int col = r.col + std::max(1, (r.cols - width) / 2);
    for (size_t i = 0; i < buttons.size(); ++i) {
        std::string label = std::string("[ ") + buttons[i].label + " ]";
        Put(r.bottom() - 2, col, static_cast<int>(label.size()), label,
            static_cast<int>(i) == at ? A_REVERSE | A_BOLD : A_NORMAL);
        col += static_cast<int>(label.size()) + 1;
    }
}
