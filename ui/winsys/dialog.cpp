// Dialogs: building them from templates, the modal loop, dismissal and the default dialog
// processing; and the frame set-up operations (icon, menu bar, task-list entry).

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/winsys/internal.h"

namespace winsys {

namespace {

// Tells the modal loop whether to end. A window that is gone counts as dismissed with DID_ERROR,
// or the loop would wait for a dialog nobody can close. `result` is overwritten on every call,
// also when the answer is no.
bool Dismissed(HWND dlg, ULONG& result) {
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(dlg);
    if (!w) {
        result = DID_ERROR;
        return true;
    }
    result = w->frame.result;
    return w->frame.dismissed;
}

// Tab and Backtab go round the dialog's visible, enabled tab stops.
void MoveFocus(HWND dlg, bool forward) {
    std::vector<HWND> stops;
    HWND focus;
    {
        std::lock_guard lk(L().mu);
        Window* d = FindLocked(dlg);
        if (!d) return;
        for (HWND h : d->children)
            if (Window* c = FindLocked(h); c->style & WS_TABSTOP && c->visible && c->enabled)
                stops.push_back(h);
        focus = L().focus;
    }
    if (stops.empty()) return;
    // `at` stays at n when the focus is on none of the stops.
    size_t n = stops.size(), at = n;
    for (size_t i = 0; i < n; ++i)
        if (stops[i] == focus) at = i;
    // With 3 stops, forward from 2 gives 3 % 3 = 0 and backward from 0 gives (0 + 3 - 1) % 3 = 2;
    // adding n first keeps the unsigned value from wrapping below zero. Without a current stop,
    // both directions start at the first.
    size_t next = at == n ? 0 : (forward ? at + 1 : at + n - 1) % n;
    WinSetFocus(HWND_DESKTOP, stops[next]);
}

// The first match in child order wins; a hidden or disabled default button is passed over, and
// Enter then does nothing.
HWND DefaultButton(HWND dlg) {
    std::lock_guard lk(L().mu);
    Window* d = FindLocked(dlg);
    if (!d) return NULLHANDLE;
    for (HWND h : d->children)
        if (Window* c = FindLocked(h);
            c->cls == WinClass::Button && c->style & BS_DEFAULT && c->visible && c->enabled)
            return h;
    return NULLHANDLE;
}

// Handles the keys that a dialog's controls did not use and passed to their owner. Only presses of
// virtual keys count, so a release does not move the focus a second time.
MRESULT DialogChar(HWND dlg, MPARAM mp1, MPARAM mp2) {
    USHORT flags = CharFlags(mp1);
    if (flags & KC_KEYUP || !(flags & KC_VIRTUALKEY)) return FALSE;
    switch (CharVkey(mp2)) {
        case VK_TAB:
            MoveFocus(dlg, true);
            return TRUE;
        case VK_BACKTAB:
            MoveFocus(dlg, false);
            return TRUE;
        case VK_ESC:
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            return TRUE;
        case VK_NEWLINE:
        case VK_ENTER:
            // Enter acts as a click on the default button, which then posts its own command to its
            // owner.
            if (HWND b = DefaultButton(dlg)) return WinSendMsg(b, WM_BUTTON1CLICK, 0, 0);
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

MRESULT FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    MRESULT r = 0;
    if (HandleTextMessage(hwnd, msg, mp1, mp2, r)) return r;
    switch (msg) {
        case WM_ACTIVATE:
            if (SHORT1FROMMP(mp1)) FocusOnActivate(hwnd);
            return 0;
        case WM_CHAR:
            return DialogChar(hwnd, mp1, mp2);
        case WM_COMMAND:
            // Unless the dialog's own procedure handles WM_COMMAND itself, any command closes the
            // dialog and its id becomes the result.
            WinDismissDlg(hwnd, USHORT1FROMMP(mp1));
            return 0;
        case WM_CLOSE:
            // Closing takes the same path as Esc, so a dialog procedure has one place to handle
            // cancelling.
            WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL),
                       MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            return 0;
        case WM_SETICON: {
            std::lock_guard lk(L().mu);
            Window* w = FindLocked(hwnd);
            if (!w) return FALSE;
            w->frame.icon = static_cast<HPOINTER>(mp1);
            TouchLocked(*w, CHG_FRAME);
            return TRUE;
        }
        case WM_INITDLG:
            return FALSE;
        default:
            return 0;
    }
}

}  // namespace winsys

using namespace winsys;

MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return FrameProc(hwnd, msg, mp1, mp2);
}

// Builds the frame hidden, then its controls, then sends WM_INITDLG, so that the procedure finds
// every control in place, and only then shows it. The windows keep pointers into the template,
// which therefore has to outlive them.
HWND WinLoadDlg(HWND, HWND owner, PFNWP proc, HMODULE, ULONG id, void* create) {
    const DlgTemplate* t = WinQueryDlgTemplate(id);
    if (!t) return NULLHANDLE;
    const DlgItem& f = t->frame;
    std::string title(f.text);
    HWND dlg = WinCreateWindow(HWND_DESKTOP, WinClass::Frame, title.c_str(), f.style & ~WS_VISIBLE,
                               f.x, f.y, f.cx, f.cy, owner, t->id, proc ? proc : WinDefDlgProc);
    if (!dlg) return NULLHANDLE;
    {
        std::lock_guard lk(L().mu);
        Window* w = FindLocked(dlg);
        w->frame.dialog = true;
        w->frame.tmpl = t;
        w->item = &t->frame;
    }
    for (const DlgItem& it : t->items) {
        std::string text(it.text);
        HWND c = WinCreateWindow(dlg, it.cls, text.c_str(), it.style, it.x, it.y, it.cx, it.cy, dlg,
                                 it.id, nullptr);
        std::lock_guard lk(L().mu);
        Window* w = FindLocked(c);
        w->item = &it;
        if (it.cls == WinClass::Entry) {
            if (it.text_limit > 0) w->entry.limit = it.text_limit;
            // Anchor and cursor both go to the end of the initial text: nothing is selected and
            // typing continues after it.
            w->entry.anchor = w->entry.cursor = static_cast<LONG>(w->text.size());
        }
        if (it.cls == WinClass::Mle) {
            if (it.text_limit > 0) w->mle.limit = it.text_limit;
            if (it.format >= 0) w->mle.format = static_cast<SHORT>(it.format);
        }
    }
    HWND first = FirstFocusOf(dlg);
    if (!WinSendMsg(dlg, WM_INITDLG, MPFROMHWND(first), MPFROMP(create))) {
        // FALSE: the dialog manager sets the focus, which it does once the dialog is active.
        std::lock_guard lk(L().mu);
        if (Window* w = FindLocked(dlg)) w->frame.saved_focus = first;
    }
    // The procedure may have destroyed the dialog during WM_INITDLG, so the handle is checked
    // before it is shown and again before it is returned.
    if (f.style & WS_VISIBLE && WinIsWindow(0, dlg)) WinShowWindow(dlg, TRUE);
    return WinIsWindow(0, dlg) ? dlg : NULLHANDLE;
}

// Runs a nested message loop until the dialog is dismissed or gone, with its owner disabled
// meanwhile. The dialog is only hidden at the end; destroying it is left to the caller, as
// WinDlgBox does.
ULONG WinProcessDlg(HWND dlg) {
    HWND owner;
    {
        std::lock_guard lk(L().mu);
        Window* w = FindLocked(dlg);
        if (!w || !w->IsFrame()) return DID_ERROR;
        w->frame.modal = true;
        // Without this reset, a dialog run a second time would end at once with its old result.
        w->frame.dismissed = false;
        owner = w->owner;
    }
    // An owner that was already disabled, for instance by an outer dialog, is left so afterwards.
    bool reenable = owner != HWND_DESKTOP && WinIsWindowEnabled(owner);
    if (reenable) WinEnableWindow(owner, FALSE);
    WinShowWindow(dlg, TRUE);
    WinSetFocus(HWND_DESKTOP, dlg);
    ULONG result = DID_ERROR;
    QMSG m;
    while (!Dismissed(dlg, result)) {
        if (!WinGetMsg(0, &m, NULLHANDLE, 0, 0)) {
            WinPostMsg(NULLHANDLE, WM_QUIT, m.mp1, m.mp2);  // for the loop outside
            // Set again because Dismissed has put the frame's stored result here.
            result = DID_ERROR;
            break;
        }
        WinDispatchMsg(0, &m);
    }
    // The owner is enabled before the dialog is hidden, so that it can take the activation again.
    if (reenable) WinEnableWindow(owner, TRUE);
    WinShowWindow(dlg, FALSE);
    // The owner is activated only when hiding the dialog left no window active; another window
    // that has become active keeps its place.
    if (owner != HWND_DESKTOP && WinIsWindowVisible(owner) &&
        WinQueryActiveWindow(HWND_DESKTOP) == NULLHANDLE)
        WinSetActiveWindow(HWND_DESKTOP, owner);
    std::lock_guard lk(L().mu);
    // Looked up afresh, as the dialog may have been destroyed while the loop ran.
    if (Window* w = FindLocked(dlg)) w->frame.modal = false;
    return result;
}

ULONG WinDlgBox(HWND parent, HWND owner, PFNWP proc, HMODULE mod, ULONG id, void* create) {
    HWND dlg = WinLoadDlg(parent, owner, proc, mod, id, create);
    if (!dlg) return DID_ERROR;
    ULONG r = WinProcessDlg(dlg);
    if (WinIsWindow(0, dlg)) {
        if (Find(dlg)->queue == ThisQueue()) WinDestroyWindow(dlg);
    }
    return r;
}

// A modal dialog is only marked here, and WinProcessDlg hides it once its loop sees the mark. Any
// other frame is hidden at once and destroyed through a posted message, so a procedure that
// dismisses its own window can still finish.
BOOL WinDismissDlg(HWND dlg, ULONG result) {
    bool modal;
    {
        std::lock_guard lk(L().mu);
        Window* w = FindLocked(dlg);
        if (!w || !w->IsFrame()) return FALSE;
        w->frame.dismissed = true;
        w->frame.result = result;
        modal = w->frame.modal;
    }
    if (modal) return WinPostMsg(dlg, WM_NULL, 0, 0);  // wakes the modal loop
    WinShowWindow(dlg, FALSE);
    return WinPostMsg(dlg, WM_INTERNAL_DESTROY, 0, 0);
}

ULONG WinQueryDlgTemplateId(HWND dlg) {
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(dlg);
    return w && w->frame.tmpl ? w->frame.tmpl->id : 0;
}

// Pointer handles carry the resource id, so they need no table.
constexpr HPOINTER kPointerTag = 0x00010000;

// Id 5 gives 0x00010005, and WinQueryPointerId gets 5 back from it. Only the low 16 bits of an id
// survive; a handle without the tag yields 0.
HPOINTER WinLoadPointer(HWND, HMODULE, ULONG id) {
    return kPointerTag | (id & 0xFFFF);
}

ULONG WinQueryPointerId(HPOINTER p) {
    return p & kPointerTag ? p & 0xFFFF : 0;
}

BOOL WinCreateFrameControls(HWND frame, ULONG flags, HMODULE, ULONG id, PCSZ title) {
    // Checked before anything is changed, so an unknown menu leaves the frame as it was.
    if (flags & FCF_MENU && !WinQueryMenuTemplate(id)) return FALSE;
    {
        std::lock_guard lk(L().mu);
        Window* w = FindLocked(frame);
        if (!w || !w->IsFrame()) return FALSE;
        // Only the low 16 flag bits become style bits, and they are added to those already set.
        w->style |= flags & 0xFFFF;
        if (flags & FCF_MENU) w->frame.menu_id = id;
        TouchLocked(*w, CHG_FRAME);
    }
    if (title) WinSetWindowText(frame, title);
    return TRUE;
}

ULONG WinQueryMenuId(HWND frame) {
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(frame);
    return w ? w->frame.menu_id : 0;
}

BOOL WinCheckMenuItem(HWND frame, ULONG id, BOOL checked) {
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(frame);
    if (!w || !w->IsFrame()) return FALSE;
    // The ids stay sorted and without duplicates, which the binary search in WinIsMenuItemChecked
    // relies on; lower_bound finds both an existing mark and the place for a new one.
    std::vector<ULONG>& marks = w->frame.checked_items;
    const auto at = std::lower_bound(marks.begin(), marks.end(), id);
    const bool is = at != marks.end() && *at == id;
    // Any nonzero `checked` counts as set. A mark already in the wanted state succeeds without
    // reporting a change.
    if (is == (checked != FALSE)) return TRUE;
    if (checked)
        marks.insert(at, id);
    else
        marks.erase(at);
    TouchLocked(*w, CHG_FRAME);
    return TRUE;
}

BOOL WinIsMenuItemChecked(HWND frame, ULONG id) {
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(frame);
    return w && w->IsFrame() &&
           std::binary_search(w->frame.checked_items.begin(), w->frame.checked_items.end(), id);
}

BOOL WinSetTabTitle(HWND frame, PCSZ title) {
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(frame);
    if (!w || !w->IsFrame()) return FALSE;
    const std::string_view wanted = title ? title : "";
    if (w->frame.tab_title == wanted) return TRUE;
    w->frame.tab_title = wanted;
    TouchLocked(*w, CHG_TEXT);
    return TRUE;
}

namespace {

// Sets a frame's field to `wanted`, marked changed when it changes.
template <typename T>
BOOL SetFrameHint(HWND frame, T FrameState::*field, T wanted, ULONG what) {
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(frame);
    if (!w || !w->IsFrame()) return FALSE;
    // Setting the same value again succeeds but marks no change, so callers may repeat a hint
    // freely.
    if (w->frame.*field == wanted) return TRUE;
    w->frame.*field = std::move(wanted);
    TouchLocked(*w, what);
    return TRUE;
}

}  // namespace

// A colour outside 0 to kLineColors is stored as 0 instead of being refused.
BOOL WinSetTabColor(HWND frame, LONG color) {
    return SetFrameHint(frame, &FrameState::tab_color,
                        color >= 0 && color <= kLineColors ? color : 0, CHG_TEXT);
}

BOOL WinSetFrameHeading(HWND frame, PCSZ text) {
    return SetFrameHint(frame, &FrameState::heading, std::string(text ? text : ""), CHG_FRAME);
}

BOOL WinSetStatusFields(HWND frame, const std::vector<std::string>& fields) {
    return SetFrameHint(frame, &FrameState::status_fields, fields, CHG_FRAME);
}

// Stores the task-list title and visibility in the frame itself. The returned number is just a
// running count from 1, as 0 means failure; a second call for the same window replaces the title
// and returns a new number.
HSWITCH WinAddSwitchEntry(const SWCNTRL* entry) {
    static std::atomic<HSWITCH> next{1};
    if (!entry) return 0;
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(entry->hwnd);
    if (!w) return 0;
    // strnlen bounds the read, so a title that fills its field without a NUL is still taken
    // correctly.
    w->frame.switch_title.assign(entry->szSwtitle, strnlen(entry->szSwtitle, MAXNAMEL + 4));
    w->frame.in_switch_list = (entry->uchVisibility & SWL_VISIBLE) != 0;
    TouchLocked(*w, CHG_FRAME);
    return next++;
}
