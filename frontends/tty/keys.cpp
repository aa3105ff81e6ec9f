// The terminal driver's keys: from the terminal to the layer's messages, and the keys the
// driver answers itself (message boxes, open menus and choice lists, focus and windows).

#include "frontends/tty/driver.h"
#include "frontends/tty/driver_internal.h"
#include "frontends/tty/moves.h"
#include "protocol/codepage.h"
#include "ui/winsys/winsys.h"

// After the layer's headers: curses defines TRUE, FALSE and OK as macros.
#include <curses.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

using tty::FrameOf;
using tty::Snapshot;

namespace {

constexpr int kCtrlA = 1, kCtrlC = 3, kCtrlE = 5, kCtrlF = 6, kCtrlL = 12, kCtrlQ = 17, kCtrlU = 21,
              kCtrlW = 23, kEsc = 27;

// Sends a key as a press and then a release, the same message again with KC_KEYUP added: the
// terminal reports only that a key was struck, so the release is made up here. The flags say which
// of ch and vk counts.
void PostKey(HWND h, USHORT flags, UCHAR ch, USHORT vk) {
    WinPostMsg(h, WM_CHAR, CharMp1(flags), CharMp2(ch, vk));
    WinPostMsg(h, WM_CHAR, CharMp1(static_cast<USHORT>(flags | KC_KEYUP)), CharMp2(ch, vk));
}

void PostVirtual(HWND h, USHORT vk) {
    PostKey(h, KC_VIRTUALKEY, 0, vk);
}

// What CycleFocus may stop at: labels and group boxes take no keys, and a hidden or disabled
// control would leave the user typing at nothing.
bool Focusable(const WinSnapshot& c) {
    return c.visible && c.enabled && c.cls != WinClass::Static && c.cls != WinClass::GroupBox;
}

// Wants the view visible as well, since Ctrl-F may pick one that does not have the focus.
bool ReadOnlyView(const WinSnapshot& c) {
    return c.cls == WinClass::Mle && c.readonly && c.visible;
}

// The key code curses gives for the terminal's capability `name` (an Alt-arrow), or -1.
int KeyCodeOf(const char* name) {
    const char* seq = tigetstr(name);
    // tigetstr has two ways to fail: null when the terminal lacks the capability, and (char*)-1
    // when the name is not a string capability. Neither may be passed on to key_defined, whose own
    // results of 0 and below mean that no key code belongs to the sequence.
    if (seq == nullptr || seq == reinterpret_cast<char*>(-1)) return -1;
    const int code = key_defined(seq);
    return code > 0 ? code : -1;
}

// The moving key a curses key code is, if any.
std::optional<Move> MoveOf(int code) {
    switch (code) {
        case KEY_UP:
            return Move::kUp;
        case KEY_DOWN:
            return Move::kDown;
        case KEY_PPAGE:
            return Move::kPageUp;
        case KEY_NPAGE:
            return Move::kPageDown;
        case KEY_HOME:
            return Move::kHome;
        case KEY_END:
            return Move::kEnd;
        default:
            return std::nullopt;
    }
}

// Folds A to Z only. CP866 letters from 0x80 up come back as they are, so a mnemonic among them
// must be typed in the same case as it is written.
unsigned char FoldAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

bool TtyDriver::ReadKeys() {
    wint_t ch;
    int r;
    bool any = false;
    // Reads until get_wch has nothing more to give, so it counts on input that does not block. A
    // resize counts as something received too, although it puts no key in the queue.
    while ((r = get_wch(&ch)) != ERR) {
        any = true;
        Key k{r == KEY_CODE_YES, false, static_cast<int>(ch)};
        if (!k.function && k.code == kEsc) {
            // Esc and a key at once: the terminal's way of sending Alt with that key.
            wint_t next;
            // When nothing follows at once, r2 is ERR and k stays a plain Esc. Esc with '3' behind
            // it becomes Alt-3, and Esc with an arrow becomes that function key with alt set.
            // After Esc twice the first is queued here and the second by the push below, so both
            // arrive.
            int r2 = get_wch(&next);
            if (r2 == OK && next != static_cast<wint_t>(kEsc)) {
                k = {false, true, static_cast<int>(next)};
            } else if (r2 == KEY_CODE_YES) {
                k = {true, true, static_cast<int>(next)};
            } else if (r2 == OK) {
                keys_.push_back(k);  // Esc twice
            }
        }
        // A resize is no key for any window. It marks the screen stale, and input_ makes the new
        // size count as a key's effect, which is drawn at once and not held back for the frame
        // interval.
        if (k.function && k.code == KEY_RESIZE) {
            stale_ = true;
            input_ = true;
            continue;
        }
        keys_.push_back(k);
    }
    return any;
}

void TtyDriver::HandleKey(const Key& k) {
    stale_ = true;
    input_ = true;  // what the key does is drawn as soon as the loop comes round
    // The order is the precedence: a message box covers all else, then an open choice list, an
    // open menu, the search prompt, and the keys that work everywhere. The first to return true
    // ends the key. A handler may also close what it was showing and return false, and then the
    // key goes on to the next ones as if that had not been open.
    if (BoxKey(k) || PopupKey(k) || MenuKeyPressed(k) || SearchKey(k) || GlobalKey(k)) return;
    ControlKey(k);
}

HWND TtyDriver::ActiveOrTop() const {
    if (HWND a = WinQueryActiveWindow(HWND_DESKTOP)) return a;
    // With no active window, takes the first visible one counting from the back of the stacking,
    // where the top window is.
    for (auto it = stack_.z().rbegin(); it != stack_.z().rend(); ++it)
        if (WinIsWindowVisible(*it)) return *it;
    return NULLHANDLE;
}

bool TtyDriver::BoxKey(const Key& k) {
    const std::vector<MessageBoxInfo> boxes = WinQueryMessageBoxes();
    if (boxes.empty()) return false;
    // Only the last box in the list gets keys; those before it wait until it is dismissed.
    const MessageBoxInfo& box = boxes.back();
    BoxPress key = BoxPress::kLetter;
    if (k.function) {
        if (k.code == KEY_LEFT || k.code == KEY_BTAB)
            key = BoxPress::kPrevious;
        else if (k.code == KEY_RIGHT)
            key = BoxPress::kNext;
        else if (k.code == KEY_ENTER)
            key = BoxPress::kAnswer;
        else
            return true;
    } else if (k.code == '\r' || k.code == '\n' || k.code == ' ') {
        key = BoxPress::kAnswer;
    } else if (k.code == '\t') {
        key = BoxPress::kNext;
    } else if (k.code == kEsc || k.code == kCtrlQ || k.code == kCtrlC) {
        key = BoxPress::kEscape;
    } else if (k.code >= 0x80) {
        // Press takes a single byte, so a larger code point must stop here: cut to a byte, U+0179
        // would become 0x79 and answer as the letter y.
        return true;
    }
    const ULONG answer = boxes_.Press(box.box, box.style, key, static_cast<unsigned char>(k.code));
    // An answer of zero leaves the box open, as when a key only moved the highlight.
    if (answer) WinDismissMessageBox(box.box, answer);
    return true;  // nothing else gets keys while a box is open
}

bool TtyDriver::PopupKey(const Key& k) {
    if (!popup_.open()) return false;
    WinSnapshot c;
    // The combo box is looked up again at each key, because between two keys it may have been
    // destroyed, hidden, disabled or emptied. The list then closes and the key goes on to the
    // other handlers.
    if (!Snapshot(popup_.combo(), c) || !c.visible || !c.enabled || c.items.empty()) {
        popup_.Close();
        return false;
    }
    const int n = static_cast<int>(c.items.size());
    // A page is one row less than is shown, so one row stays in sight as a landmark: 10 rows give
    // steps of 9. Before the first draw visible_rows is 0, and the page is 1.
    const int page = std::max(1, shown_[popup_.combo()].visible_rows - 1);
    const bool enter =
        k.function ? k.code == KEY_ENTER : k.code == '\r' || k.code == '\n' || k.code == ' ';
    if (k.function && !enter) {
        if (const std::optional<Move> move = MoveOf(k.code))
            popup_.Press(*move, n, page);
        else if (k.code == KEY_F(4))
            popup_.Close();
        return true;
    }
    // Letters and other characters are swallowed while the list is open, so they do not reach the
    // control under it.
    if (!enter) {
        if (k.code == kEsc || k.code == kCtrlQ || k.code == kCtrlC) popup_.Close();
        return true;
    }
    // Chosen: as a click on the item.
    const HWND combo = popup_.combo();
    // The combo box and the chosen index are both read before Close, so nothing here depends on
    // what a closed list still remembers.
    const int chosen = popup_.at();
    popup_.Close();
    WinSetFocus(HWND_DESKTOP, combo);
    WinPostMsg(combo, WM_BUTTON1CLICK, MPFROMLONG(chosen), 0);
    return true;
}

bool TtyDriver::MenuKeyPressed(const Key& k) {
    if (!menu_.open()) return false;
    const HWND frame = menu_.frame();
    // The frame may have been hidden, or disabled by a modal window, since its menu was opened.
    // The menu must not send commands to it then, so it closes and the key is handled as usual.
    if (!WinIsWindowVisible(frame) || !WinIsWindowEnabled(frame)) {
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
                // F10 opened the menu in GlobalKey and closes it here. Other function keys are
                // swallowed, so F6 does not move the focus under an open menu.
                if (k.code == KEY_F(10)) menu_.Close();
                return true;
        }
    } else if (k.code == '\r' || k.code == '\n') {
        o = menu_.Press(MenuKey::Enter);
    } else if (k.code == kEsc || k.code == kCtrlC) {
        o = menu_.Press(MenuKey::Escape);
    } else if (k.code == kCtrlQ) {
        // Ctrl-C above counts as Escape within the menu, while Ctrl-Q gives up the menu and
        // returns false, so that GlobalKey posts WM_CLOSE for the same key press.
        menu_.Close();
        return false;  // and on to closing the window
    } else if (k.code > ' ') {
        o = menu_.Press(MenuKey::Char, UnicodeToCp866(static_cast<char32_t>(k.code)));
    }
    if (o.command) {
        // The frame is activated before the command is posted, so the command's handler finds its
        // own window active.
        if (WinQueryActiveWindow(HWND_DESKTOP) != frame) WinSetActiveWindow(HWND_DESKTOP, frame);
        WinPostMsg(frame, WM_COMMAND, MPFROMSHORT(static_cast<SHORT>(o.command)),
                   MPFROM2SHORT(CMDSRC_MENU, TRUE));
    }
    return true;
}

// Does nothing for a frame that is null, hidden, disabled or without a menu. F10 passes entry 0
// without dropping it; Alt and a letter pass the entry found for the letter and drop its submenu
// at once.
void TtyDriver::OpenMenu(HWND frame, int bar, bool drop) {
    if (!frame || !WinIsWindowVisible(frame) || !WinIsWindowEnabled(frame)) return;
    const MenuTemplate* m = WinQueryMenuTemplate(WinQueryMenuId(frame));
    if (!m) return;
    menu_.Open(*m, bar, drop, frame);
}

// Returns false for keys that belong to the focused control, and ControlKey then gets them. The
// order of the tests matters: Alt with a digit tries the tabs before mnemonics, and the Alt-arrows
// are taken before an arrow could reach the control.
bool TtyDriver::GlobalKey(const Key& k) {
    HWND active = WinQueryActiveWindow(HWND_DESKTOP);
    if (!k.function && !k.alt) {
        switch (k.code) {
            case kCtrlQ:
            case kCtrlC:
                // Falls back on the top visible window, so closing works even when no window is
                // active. A disabled window, such as the owner of a modal one, is not asked to
                // close, but the key is still used up. WM_CLOSE is posted, so the window handles
                // it in its own turn.
                if (HWND f = ActiveOrTop(); f && WinIsWindowEnabled(f))
                    WinPostMsg(f, WM_CLOSE, 0, 0);
                return true;
            case kCtrlL:
                // Makes the next refresh repaint the whole terminal, which clears away what other
                // programs wrote on it. HandleKey has already marked the screen stale, so a draw
                // follows.
                clearok(curscr, TRUE);
                return true;
            case kCtrlF: {
                // The window's read-only view: the focused one, else the first.
                WinSnapshot f, c;
                HWND view = WinQueryFocus(HWND_DESKTOP);
                if (!Snapshot(view, c) || !ReadOnlyView(c) || FrameOf(view) != active) {
                    view = NULLHANDLE;
                    // Once a view is found, the test of view skips the remaining children, so the
                    // first in the layer's order wins.
                    if (Snapshot(active, f))
                        for (HWND h : f.children)
                            if (!view && Snapshot(h, c) && ReadOnlyView(c)) view = h;
                }
                if (view && WinIsWindowEnabled(active))
                    search_.Open(view);
                else
                    beep();
                return true;
            }
            default:
                return false;
        }
    }
    // Alt-1 is index 0. SwitchTab returns false only when there are no tabs, and then the digit
    // goes on to the menu and the button mnemonics below.
    if (k.alt && !k.function && k.code >= '1' && k.code <= '9' && SwitchTab(k.code - '1'))
        return true;
    if (k.function && alt_left_ < 0) {
        alt_left_ = KeyCodeOf("kLFT3");
        alt_right_ = KeyCodeOf("kRIT3");
    }
    // Alt-Left comes in one of two forms: as Esc and the arrow, which ReadKeys joins with alt set,
    // or as a key code of the terminal's own. Where the terminal has no such code alt_left_ stays
    // -1, which no key code equals.
    if (k.function && ((k.alt && k.code == KEY_LEFT) || k.code == alt_left_)) {
        StepTab(-1);
        return true;
    }
    if (k.function && ((k.alt && k.code == KEY_RIGHT) || k.code == alt_right_)) {
        StepTab(1);
        return true;
    }
    // The menu bar is asked first, then the buttons. The key is used up even if neither knows the
    // letter, so a character with Alt is not typed into a field.
    if (k.alt && !k.function) {
        const unsigned char ch = UnicodeToCp866(static_cast<char32_t>(k.code));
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
    if (k.code == KEY_F(8)) {
        BringUpBehind();
        return true;
    }
    return false;
}

void TtyDriver::CycleFocus(bool forward) {
    HWND frame = WinQueryActiveWindow(HWND_DESKTOP);
    WinSnapshot f;
    if (!Snapshot(frame, f) || !f.enabled) return;
    // Every control that can take the focus, in the order they are read on the screen as
    // last drawn (the layer's order until the window has been drawn).
    std::vector<HWND> stops;
    std::vector<CellRect> at;
    const auto layout = layouts_.find(frame);
    for (HWND h : f.children) {
        WinSnapshot c;
        if (!Snapshot(h, c) || !Focusable(c)) continue;
        CellRect r{static_cast<int>(stops.size()), 0, 1, 1};
        if (layout != layouts_.end())
            if (auto p = layout->second.controls.find(h); p != layout->second.controls.end())
                r = p->second.rect;
        stops.push_back(h);
        at.push_back(r);
    }
    if (stops.empty()) return;
    std::vector<HWND> ordered;
    for (size_t i : ReadingOrder(at)) ordered.push_back(stops[i]);
    const size_t n = ordered.size();
    auto it = std::find(ordered.begin(), ordered.end(), WinQueryFocus(HWND_DESKTOP));
    size_t next = 0;
    if (it != ordered.end()) {
        const size_t i = static_cast<size_t>(it - ordered.begin());
        // Wraps at both ends. Adding n before taking 1 away keeps the unsigned index from going
        // below zero: with 4 stops, back from 0 is (0 + 4 - 1) % 4 = 3. When the focus is on none
        // of the stops, forward begins at the first and backward at the last.
        next = (forward ? i + 1 : i + n - 1) % n;
    } else if (!forward) {
        next = n - 1;
    }
    WinSetFocus(HWND_DESKTOP, ordered[next]);
}

// Searches the stacking from the opposite end to ActiveOrTop, so the window furthest down comes
// first. Disabled windows are passed over, and nothing happens when there is no other window to go
// to.
void TtyDriver::NextWindow() {
    HWND active = WinQueryActiveWindow(HWND_DESKTOP);
    for (HWND h : stack_.z())
        if (h != active && WinIsWindowVisible(h) && WinIsWindowEnabled(h)) {
            WinSetActiveWindow(HWND_DESKTOP, h);
            return;
        }
}

void TtyDriver::BringUpBehind() {
    // Tries the windows in turn until one accepts activation; a refusal, as a modal window may
    // cause, moves on to the next.
    for (HWND h : behind_)
        if (WinSetActiveWindow(HWND_DESKTOP, h)) return;
    beep();  // nothing waits, or nothing that can be activated
}

bool TtyDriver::SwitchTab(int index) {
    const TabStrip strip = Tabs();
    if (strip.tabs.empty()) return false;  // Alt and the digit mean what they mean otherwise
    // The range is tested first, so the tab is looked up only when it exists. With 3 tabs, Alt-5
    // gives index 4, which rings the bell and still counts as handled.
    if (index >= static_cast<int>(strip.tabs.size()) ||
        !WinSetActiveWindow(HWND_DESKTOP, strip.tabs[static_cast<size_t>(index)]))
        beep();
    return true;
}

void TtyDriver::StepTab(int by) {
    const TabStrip strip = Tabs();
    // The empty strip is ruled out before TabStepped is asked for an index into it.
    if (strip.tabs.empty() || !WinSetActiveWindow(HWND_DESKTOP, strip.tabs[TabStepped(strip, by)]))
        beep();
}

void TtyDriver::SearchOn() {
    WinSnapshot v;
    // The text is fetched anew for each search, so lines that arrived since the prompt was opened
    // are searched too.
    if (!Snapshot(search_.view(), v)) return search_.Close();
    if (!search_.Next(v.text)) beep();
}

bool TtyDriver::SearchKey(const Key& k) {
    if (!search_.open()) return false;
    WinSnapshot v;
    if (!Snapshot(search_.view(), v) || !v.visible ||
        FrameOf(search_.view()) != WinQueryActiveWindow(HWND_DESKTOP)) {
        search_.Close();  // its view went, or its window is no longer the one in front
        return false;
    }
    const bool enter = k.function ? k.code == KEY_ENTER : k.code == '\r' || k.code == '\n';
    const bool backspace =
        k.function ? k.code == KEY_BACKSPACE : !k.alt && (k.code == 127 || k.code == 8);
    // Until a search has been made, n is a letter of the text to look for; afterwards it repeats
    // the search, as Enter does. This test must come before the typing below.
    if (enter || (!k.function && !k.alt && k.code == 'n' && search_.searched())) {
        SearchOn();
        return true;
    }
    if (!k.function && k.code == kEsc) {
        search_.Close();
        return true;
    }
    if (backspace) {
        search_.Backspace();
        return true;
    }
    if (!k.function && !k.alt && k.code >= 0x20 && k.code != 0x7F) {
        // Kept in CP866, one byte a character, as FindBackward compares bytes of that code page.
        search_.Type(static_cast<char>(UnicodeToCp866(static_cast<char32_t>(k.code))));
        return true;
    }
    // Any other key closes the prompt and does what it does.
    search_.Close();
    return false;
}

void TtyDriver::ClickMnemonic(HWND frame, unsigned char ch) {
    WinSnapshot f;
    if (!Snapshot(frame, f) || !f.enabled) return;
    for (HWND h : f.children) {
        WinSnapshot c;
        if (!Snapshot(h, c) || c.cls != WinClass::Button || !c.visible || !c.enabled) continue;
        // The index is -1 when the button has no mnemonic. For "~Send" the text is "Send" and the
        // index 0, so Alt-s and Alt-S both press it. The first button that matches gets the click.
        Mnemonic m = StripMnemonic(MnemonicMarked(c.text, c.item));
        if (m.index < 0 || FoldAscii(static_cast<unsigned char>(
                               m.text[static_cast<size_t>(m.index)])) != FoldAscii(ch))
            continue;
        // A button with this style does not take the focus when clicked, so only its window is
        // activated and the focus is not moved to the button.
        if (c.style & BS_NOPOINTERFOCUS)
            WinSetActiveWindow(HWND_DESKTOP, frame);
        else
            WinSetFocus(HWND_DESKTOP, h);
        WinPostMsg(h, WM_BUTTON1CLICK, 0, 0);
        return;
    }
}

void TtyDriver::ControlKey(const Key& k) {
    HWND target = WinQueryFocus(HWND_DESKTOP);
    // With no focused control the active frame itself gets the key.
    if (!target) target = WinQueryActiveWindow(HWND_DESKTOP);
    WinSnapshot c;
    if (!Snapshot(target, c)) return;
    HWND frame = FrameOf(target);
    if (!frame || !WinIsWindowEnabled(frame)) return;  // a modal window has it
    const bool readonly_text = c.cls == WinClass::Mle && c.readonly;

    if (k.function) return FunctionKey(target, c, k);
    if (readonly_text && k.code == '/' && !k.alt) return search_.Open(target);
    switch (k.code) {
        case '\r':
        case '\n':
            // The main Enter arrives as a character and becomes VK_NEWLINE; curses reports the
            // keypad's as KEY_ENTER, which FunctionKey turns into VK_ENTER.
            return PostVirtual(target, VK_NEWLINE);
        case '\t':
            return PostVirtual(target, VK_TAB);
        case kEsc:
            return PostVirtual(target, VK_ESC);
        case 127:
        case 8:
            return PostVirtual(target, VK_BACKSPACE);
        case ' ':
            // Sent both as a character and as a virtual key, so a field can insert it and a
            // control that looks for VK_SPACE can act on it.
            return PostKey(target, KC_CHAR | KC_VIRTUALKEY, ' ', VK_SPACE);
        case kCtrlA:
        case kCtrlE:
            // A terminal's line editing: the start and the end of what is typed.
            if ((c.cls == WinClass::Entry || c.cls == WinClass::Mle) && !c.readonly)
                PostVirtual(target, k.code == kCtrlA ? VK_HOME : VK_END);
            return;
        case kCtrlU:
        case kCtrlW:  // the field erases before the cursor: the line, or the word
            return PostKey(target, KC_CHAR | KC_CTRL, k.code == kCtrlU ? 'u' : 'w', 0);
        default:
            if (k.code < 0x20) return;  // other control keys mean nothing here
            PostKey(target, KC_CHAR, UnicodeToCp866(static_cast<char32_t>(k.code)), 0);
    }
}

// A curses function key to the focused control: the keys the layer knows, and the moves
// the driver answers itself in combo boxes, read-only views and lists.
void TtyDriver::FunctionKey(HWND target, const WinSnapshot& c, const Key& k) {
    const bool readonly_text = c.cls == WinClass::Mle && c.readonly;
    const int page = std::max(1, shown_[target].visible_rows - 1);
    switch (k.code) {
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
    // The fallback only gives the variable a value: move is used below just in branches entered
    // for keys that MoveOf knows.
    const Move move = MoveOf(k.code).value_or(Move::kEnd);
    if (c.cls == WinClass::ComboBox && (down || k.code == KEY_F(4))) {
        if (c.items.empty()) return;
        popup_.Open(target, c.selected);
        return;
    }
    if (readonly_text && (up || down || pgup || pgdn || home || end)) {
        // A view the user cannot edit: the keys scroll it.
        shown_[target].text_scroll = Scrolled(shown_[target].text_scroll, move, page);
        return;
    }
    if (c.cls == WinClass::ListBox && (pgup || pgdn || home || end)) {
        const int n = static_cast<int>(c.items.size());
        if (n == 0) return;
        // Paging is sent as a click on the item it lands on, so the list handles the new selection
        // like one made with the mouse. Up and Down go on as plain keys further down.
        WinPostMsg(target, WM_BUTTON1CLICK, MPFROMLONG(ListPaged(c.selected, n, move, page)), 0);
        return;
    }
    if (c.cls == WinClass::Mle && (pgup || pgdn)) {
        // An editable field gets a page as single steps: with 10 rows shown, 9 presses of VK_UP or
        // VK_DOWN, each with its release.
        for (int i = 0; i < page; ++i) PostVirtual(target, pgup ? VK_UP : VK_DOWN);
        return;
    }
    if (up) return PostVirtual(target, VK_UP);
    if (down) return PostVirtual(target, VK_DOWN);
    if (home) return PostVirtual(target, VK_HOME);
    if (end) return PostVirtual(target, VK_END);
}
