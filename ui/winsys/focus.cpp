// Focus, activation and visibility. One window of the program has the focus at a time;
// the frame it belongs to is the active one.

#include "ui/winsys/internal.h"

namespace winsys {

// Visible and enabled, and so is its frame. Layer::mu held.
static bool UsableLocked(Window* w) {
    Window* f = FrameOfLocked(w);
    return w && f && w->visible && w->enabled && f->visible && f->enabled;
}

// Moves the focus record and marks both windows as changed, but sends no message and does not
// check that h can take the focus; callers do that. Layer::mu held.
static void SetFocusLocked(HWND h) {
    auto& l = L();
    if (l.focus == h) return;
    if (Window* old = FindLocked(l.focus)) TouchLocked(*old, CHG_FOCUS);
    l.focus = h;
    if (Window* now = FindLocked(h)) TouchLocked(*now, CHG_FOCUS);
}

// The control a dialog focuses when it becomes active: the one focused last, else the
// template's choice, else the first tab stop. Layer::mu held.
static HWND DefaultFocusLocked(Window& frame) {
    auto usable = [](HWND h) {
        Window* c = FindLocked(h);
        return c && c->visible && c->enabled;
    };
    // The saved control is tested again because it may have been hidden, disabled or destroyed
    // since it was saved.
    if (frame.frame.saved_focus && usable(frame.frame.saved_focus)) return frame.frame.saved_focus;
    if (frame.frame.tmpl && frame.frame.tmpl->initial_focus)
        for (HWND h : frame.children)
            if (FindLocked(h)->id == frame.frame.tmpl->initial_focus && usable(h)) return h;
    for (HWND h : frame.children)
        if (FindLocked(h)->style & WS_TABSTOP && usable(h)) return h;
    return NULLHANDLE;
}

void FocusOnActivate(HWND frame) {
    std::lock_guard lk(L().mu);
    Window* f = FindLocked(frame);
    // Acts only while the focus is still on the frame itself, where WinSetActiveWindow puts it. If
    // a control has received it meanwhile, or another frame became active, that choice stands.
    if (!f || L().active != frame || L().focus != frame) return;
    if (HWND h = DefaultFocusLocked(*f)) {
        SetFocusLocked(h);
        f->frame.saved_focus = h;
    }
}

HWND FirstFocusOf(HWND frame) {
    std::lock_guard lk(L().mu);
    Window* f = FindLocked(frame);
    return f ? DefaultFocusLocked(*f) : NULLHANDLE;
}

}  // namespace winsys

using namespace winsys;

HWND WinQueryFocus(HWND) {
    std::lock_guard lk(L().mu);
    return L().focus;
}

HWND WinQueryActiveWindow(HWND) {
    std::lock_guard lk(L().mu);
    return L().active;
}

BOOL WinSetActiveWindow(HWND, HWND frame) {
    HWND prev;
    {
        std::lock_guard lk(L().mu);
        auto& l = L();
        Window* f = FindLocked(frame);
        // A null frame passes this test: it means that no window is to be active.
        if (frame && (!f || !f->IsFrame() || !UsableLocked(f))) return FALSE;
        prev = l.active;
        if (prev == frame) return TRUE;
        Window* p = FindLocked(prev);
        if (p && l.focus) {
            Window* fw = FindLocked(l.focus);
            // Saved only when a control inside the old frame has the focus, so that
            // DefaultFocusLocked can return to it at the next activation.
            if (fw && fw != p && FrameOfLocked(fw) == p) p->frame.saved_focus = l.focus;
        }
        l.active = frame;
        if (p) TouchLocked(*p, CHG_ACTIVE);
        if (f) TouchLocked(*f, CHG_ACTIVE);
        SetFocusLocked(frame);
    }
    // Sent after the lock is released, because window procedures take the layer mutex themselves.
    // The old frame hears first, and each is given the other's handle.
    if (prev) WinSendMsg(prev, WM_ACTIVATE, MPFROMSHORT(FALSE), MPFROMHWND(frame));
    if (frame) WinSendMsg(frame, WM_ACTIVATE, MPFROMSHORT(TRUE), MPFROMHWND(prev));
    return TRUE;
}

BOOL WinSetFocus(HWND desktop, HWND hwnd) {
    if (hwnd == NULLHANDLE || hwnd == HWND_DESKTOP) return WinSetActiveWindow(desktop, 0);
    HWND frame;
    {
        std::lock_guard lk(L().mu);
        Window* w = FindLocked(hwnd);
        if (!UsableLocked(w)) return FALSE;
        // The handle is kept rather than the pointer, which may not outlive the lock.
        frame = FrameOfLocked(w)->hwnd;
    }
    if (WinQueryActiveWindow(desktop) != frame && !WinSetActiveWindow(desktop, frame)) return FALSE;
    if (hwnd == frame) return TRUE;
    std::lock_guard lk(L().mu);
    // Activation ran window procedures without the lock, and these may have destroyed either
    // window, so both are looked up again.
    Window* w = FindLocked(hwnd);
    Window* f = FindLocked(frame);
    if (!w || !f) return FALSE;
    SetFocusLocked(hwnd);
    f->frame.saved_focus = hwnd;
    return TRUE;
}

BOOL WinShowWindow(HWND hwnd, BOOL show) {
    HWND next_active = NULLHANDLE;
    bool deactivate = false;
    {
        std::lock_guard lk(L().mu);
        auto& l = L();
        Window* w = FindLocked(hwnd);
        if (!w) return FALSE;
        // Showing what is already shown, or hiding what is hidden, records no change and leaves
        // activation alone.
        if (w->visible == (show != 0)) return TRUE;
        w->visible = show != 0;
        TouchLocked(*w, CHG_VISIBLE);
        if (!show) {
            if (l.active == hwnd) {
                // Activation goes back to the owner when it can take it, as after a dialog.
                deactivate = true;
                Window* o = FindLocked(w->owner);
                if (o && o->IsFrame() && UsableLocked(o)) next_active = o->hwnd;
            } else if (l.focus == hwnd) {
                Window* f = FrameOfLocked(w);
                // A hidden control hands the focus to its frame, which stays active.
                SetFocusLocked(f ? f->hwnd : NULLHANDLE);
            }
        }
    }
    // Left until the lock is released, since WinSetActiveWindow locks the same mutex and sends
    // messages. With no usable owner next_active is null, and no window is active afterwards.
    if (deactivate) WinSetActiveWindow(HWND_DESKTOP, next_active);
    return TRUE;
}
