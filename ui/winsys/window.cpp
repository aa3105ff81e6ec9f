// Window records: creation, destruction, lookup, text, visibility, the change log and the
// snapshots drivers draw from.

#include <algorithm>
#include <cstring>

#include "ui/winsys/internal.h"

namespace winsys {

Layer& L() {
    static Layer layer;
    return layer;
}

Window* FindLocked(HWND hwnd) {
    auto& l = L();
    auto it = l.windows.find(hwnd);
    return it == l.windows.end() ? nullptr : it->second.get();
}

std::shared_ptr<Window> Find(HWND hwnd) {
    std::lock_guard lk(L().mu);
    auto it = L().windows.find(hwnd);
    return it == L().windows.end() ? nullptr : it->second;
}

Window* FrameOfLocked(Window* w) {
    while (w && !w->IsFrame()) w = FindLocked(w->parent);
    return w;
}

void TouchLocked(Window& w, ULONG what) {
    auto& l = L();
    ++w.revision;
    if (w.update_off || (w.cls == WinClass::Mle && w.mle.refresh_off > 0)) {
        w.pending |= what;
        return;
    }
    ++l.serial;
    auto it = l.change_index.find(w.hwnd);
    if (it != l.change_index.end()) {
        l.changes[it->second].what |= what;
    } else {
        l.change_index.emplace(w.hwnd, l.changes.size());
        l.changes.push_back({w.hwnd, what});
    }
}

void NotifyDriver() {
    thread_local unsigned long long seen = 0;
    DisplayDriver* d;
    {
        std::lock_guard lk(L().mu);
        if (L().serial == seen || !L().driver) return;
        seen = L().serial;
        d = L().driver;
    }
    d->OnChanged();
}

LONG CopyOut(const std::string& text, LONG size, char* buffer) {
    if (!buffer || size <= 0) return 0;
    LONG n = std::min<LONG>(static_cast<LONG>(text.size()), size - 1);
    std::memcpy(buffer, text.data(), static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

bool HandleTextMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT& result) {
    if (msg != WM_SETWINDOWTEXT && msg != WM_QUERYWINDOWTEXT && msg != WM_QUERYWINDOWTEXTLENGTH)
        return false;
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(hwnd);
    if (!w) {
        result = 0;
        return true;
    }
    if (msg == WM_SETWINDOWTEXT) {
        const char* t = static_cast<const char*>(PVOIDFROMMP(mp1));
        w->text = t ? t : "";
        TouchLocked(*w, CHG_TEXT);
        result = TRUE;
    } else if (msg == WM_QUERYWINDOWTEXT) {
        result = CopyOut(w->text, LONGFROMMP(mp1), static_cast<char*>(PVOIDFROMMP(mp2)));
    } else {
        result = static_cast<MRESULT>(w->text.size());
    }
    return true;
}

PFNWP ClassProc(WinClass cls) {
    switch (cls) {
        case WinClass::Frame:
            return FrameProc;
        case WinClass::ListBox:
        case WinClass::ComboBox:
            return ListProc;
        case WinClass::Mle:
            return MleProc;
        case WinClass::Entry:
            return EntryProc;
        case WinClass::Static:
        case WinClass::GroupBox:
            return StaticProc;
        case WinClass::Button:
            return ButtonProc;
    }
    return StaticProc;
}

}  // namespace winsys

using namespace winsys;

HWND WinCreateWindow(HWND parent, WinClass cls, PCSZ text, ULONG style, SHORT x, SHORT y, SHORT cx,
                     SHORT cy, HWND owner, ULONG id, PFNWP pfn) {
    auto q = ThisQueue();
    if (!q) return NULLHANDLE;
    auto w = std::make_shared<Window>();
    w->cls = cls;
    w->id = id;
    w->text = text ? text : "";
    w->style = style;
    w->x = x, w->y = y, w->cx = cx, w->cy = cy;
    w->queue = q;
    w->proc = (cls == WinClass::Frame && pfn) ? pfn : ClassProc(cls);
    w->visible = (style & WS_VISIBLE) != 0;
    w->enabled = (style & WS_DISABLED) == 0;
    if (cls == WinClass::Mle) {
        w->mle.readonly = (style & MLS_READONLY) != 0;
        w->mle.lines.Reset(w->text);
    }
    HWND h;
    {
        std::lock_guard lk(L().mu);
        Window* p = parent == HWND_DESKTOP ? nullptr : FindLocked(parent);
        if (parent != HWND_DESKTOP && parent != NULLHANDLE && !p) return NULLHANDLE;
        h = L().next_hwnd++;
        w->hwnd = h;
        w->parent = p ? parent : HWND_DESKTOP;
        w->owner = owner;
        if (p) p->children.push_back(h);
        L().windows.emplace(h, w);
        TouchLocked(*w, CHG_CREATED);
    }
    return h;
}

BOOL WinDestroyWindow(HWND hwnd) {
    std::vector<HWND> children;
    {
        std::lock_guard lk(L().mu);
        Window* w = FindLocked(hwnd);
        if (!w || w->queue != ThisQueue()) return FALSE;
        children = w->children;
    }
    for (HWND c : children) WinDestroyWindow(c);
    WinSendMsg(hwnd, WM_DESTROY, 0, 0);
    std::shared_ptr<Window> keep;  // released after the lock: nothing runs under it
    std::lock_guard lk(L().mu);
    auto& l = L();
    auto it = l.windows.find(hwnd);
    if (it == l.windows.end()) return FALSE;
    keep = it->second;
    if (Window* p = FindLocked(keep->parent)) std::erase(p->children, hwnd);
    for (auto& [h, other] : l.windows)
        if (other->IsFrame() && other->frame.saved_focus == hwnd) other->frame.saved_focus = 0;
    if (l.focus == hwnd) l.focus = NULLHANDLE;
    if (l.active == hwnd) l.active = NULLHANDLE;
    keep->update_off = false;
    TouchLocked(*keep, CHG_DESTROYED);
    l.windows.erase(it);
    return TRUE;
}

BOOL WinIsWindow(HAB, HWND hwnd) {
    return Find(hwnd) ? TRUE : FALSE;
}

HWND WinWindowFromID(HWND parent, ULONG id) {
    std::lock_guard lk(L().mu);
    Window* p = FindLocked(parent);
    if (!p) return NULLHANDLE;
    for (HWND c : p->children)
        if (Window* w = FindLocked(c); w && w->id == id) return c;
    return NULLHANDLE;
}

ULONG WinQueryWindowUShortId(HWND hwnd) {
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(hwnd);
    return w ? w->id : 0;
}

HWND WinQueryWindowParent(HWND hwnd) {
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(hwnd);
    return w ? w->parent : NULLHANDLE;
}

HWND WinQueryWindowOwner(HWND hwnd) {
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(hwnd);
    return w ? w->owner : NULLHANDLE;
}

LONG WinQueryWindowText(HWND hwnd, LONG size, PSZ buffer) {
    if (buffer && size > 0) buffer[0] = '\0';
    return LONGFROMMR(WinSendMsg(hwnd, WM_QUERYWINDOWTEXT, MPFROMLONG(size), MPFROMP(buffer)));
}

LONG WinQueryWindowTextLength(HWND hwnd) {
    return LONGFROMMR(WinSendMsg(hwnd, WM_QUERYWINDOWTEXTLENGTH, 0, 0));
}

BOOL WinSetWindowText(HWND hwnd, PCSZ text) {
    return WinSendMsg(hwnd, WM_SETWINDOWTEXT, MPFROMP(text ? text : ""), 0) ? TRUE : FALSE;
}

BOOL WinSetDlgItemText(HWND dlg, ULONG id, PCSZ text) {
    return WinSetWindowText(WinWindowFromID(dlg, id), text);
}

LONG WinQueryDlgItemText(HWND dlg, ULONG id, LONG size, PSZ buffer) {
    return WinQueryWindowText(WinWindowFromID(dlg, id), size, buffer);
}

MRESULT WinSendDlgItemMsg(HWND dlg, ULONG id, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinSendMsg(WinWindowFromID(dlg, id), msg, mp1, mp2);
}

BOOL WinIsWindowVisible(HWND hwnd) {
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(hwnd);
    return w && w->visible ? TRUE : FALSE;
}

BOOL WinEnableWindow(HWND hwnd, BOOL enable) {
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(hwnd);
    if (!w) return FALSE;
    if (w->enabled != (enable != 0)) {
        w->enabled = enable != 0;
        TouchLocked(*w, CHG_ENABLED);
    }
    return TRUE;
}

BOOL WinIsWindowEnabled(HWND hwnd) {
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(hwnd);
    return w && w->enabled ? TRUE : FALSE;
}

BOOL WinEnableWindowUpdate(HWND hwnd, BOOL enable) {
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(hwnd);
    if (!w) return FALSE;
    w->update_off = !enable;
    if (enable && w->pending) {
        ULONG what = w->pending;
        w->pending = 0;
        TouchLocked(*w, what);
    }
    return TRUE;
}

namespace {

SHORT ToShort(LONG v, LONG low) {
    return static_cast<SHORT>(std::clamp<LONG>(v, low, 32767));
}

// Takes the new place and size; announces them to the driver when `announce`, and tells the
// window what changed.
BOOL SetPos(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy, ULONG fl, bool announce) {
    bool moved = false, sized = false;
    MPARAM old_size = 0, new_size = 0;
    {
        std::lock_guard lk(L().mu);
        Window* w = FindLocked(hwnd);
        if (!w) return FALSE;
        old_size = MPFROM2SHORT(w->cx, w->cy);
        if (fl & SWP_MOVE) {
            const SHORT nx = ToShort(x, -32768), ny = ToShort(y, -32768);
            moved = nx != w->x || ny != w->y;
            w->x = nx, w->y = ny;
        }
        if (fl & SWP_SIZE) {
            const SHORT ncx = ToShort(cx, 0), ncy = ToShort(cy, 0);
            sized = ncx != w->cx || ncy != w->cy;
            w->cx = ncx, w->cy = ncy;
        }
        new_size = MPFROM2SHORT(w->cx, w->cy);
        if (announce && (moved || sized)) TouchLocked(*w, CHG_POS);
    }
    if (moved) WinSendMsg(hwnd, WM_MOVE, 0, 0);
    if (sized) WinSendMsg(hwnd, WM_SIZE, old_size, new_size);
    return TRUE;
}

}  // namespace

BOOL WinSetWindowPos(HWND hwnd, HWND, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
    return SetPos(hwnd, x, y, cx, cy, fl, true);
}

void WinReportWindowPos(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy) {
    SetPos(hwnd, x, y, cx, cy, SWP_MOVE | SWP_SIZE, false);
}

BOOL WinQueryWindowPos(HWND hwnd, SWP* swp) {
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(hwnd);
    if (!w || !swp) return FALSE;
    *swp = SWP{SWP_MOVE | SWP_SIZE, w->cy, w->cx, w->y, w->x, hwnd};
    return TRUE;
}

BOOL WinSetWindowPtr(HWND hwnd, LONG index, void* p) {
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(hwnd);
    if (!w || index != QWL_USER) return FALSE;
    w->user = p;
    return TRUE;
}

void* WinQueryWindowPtr(HWND hwnd, LONG index) {
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(hwnd);
    return w && index == QWL_USER ? w->user : nullptr;
}

void WinSetDriver(DisplayDriver* driver) {
    std::lock_guard lk(L().mu);
    L().driver = driver;
    L().driver_thread = std::this_thread::get_id();
}

DisplayDriver* WinQueryDriver() {
    std::lock_guard lk(L().mu);
    return L().driver;
}

std::vector<WinChange> WinTakeChanges() {
    std::lock_guard lk(L().mu);
    std::vector<WinChange> out;
    out.swap(L().changes);
    L().change_index.clear();
    return out;
}

bool WinQuerySnapshot(HWND hwnd, WinSnapshot& s, SnapshotItems items) {
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(hwnd);
    if (!w) return false;
    s = WinSnapshot{};
    s.hwnd = w->hwnd, s.parent = w->parent, s.owner = w->owner, s.id = w->id, s.cls = w->cls;
    s.text = w->text;
    s.style = w->style;
    s.visible = w->visible, s.enabled = w->enabled;
    s.focused = L().focus == hwnd;
    s.active = L().active == hwnd;
    s.item = w->item;
    s.x = w->x, s.y = w->y, s.cx = w->cx, s.cy = w->cy;
    s.revision = w->revision;
    s.children = w->children;
    switch (w->cls) {
        case WinClass::ListBox:
        case WinClass::ComboBox:
            if (items == SnapshotItems::Copied) s.items = w->list.Items();
            s.selected = w->list.selected;
            if (w->cls == WinClass::ComboBox)
                s.text = s.selected >= 0 ? w->list.At(static_cast<size_t>(s.selected)) : "";
            break;
        case WinClass::Entry:
            s.text_limit = w->entry.limit;
            s.sel_anchor = w->entry.anchor, s.sel_cursor = w->entry.cursor;
            s.changed = w->entry.changed;
            s.readonly = (w->style & ES_READONLY) != 0;
            break;
        case WinClass::Mle:
            s.text_limit = w->mle.limit;
            s.sel_anchor = w->mle.anchor, s.sel_cursor = w->mle.cursor;
            s.first_char = w->mle.first;
            // A driver that follows the field's edits has its text and its lines' looks.
            if (items == SnapshotItems::Left && w->mle.followed) {
                s.text.clear();
            } else {
                s.emphasised_lines = w->mle.lines.EmphasisedLines();
                if (w->mle.colors_shown) s.line_colors = w->mle.lines.ColoredLines();
            }
            s.format = w->mle.format;
            s.readonly = w->mle.readonly;
            s.changed = w->mle.changed;
            break;
        case WinClass::Frame:
            s.dlg_id = w->frame.tmpl ? w->frame.tmpl->id : 0;
            s.menu_id = w->frame.menu_id;
            s.checked_items = w->frame.checked_items;
            s.icon_id = WinQueryPointerId(w->frame.icon);
            s.switch_title = w->frame.in_switch_list ? w->frame.switch_title : "";
            s.tab_title = w->frame.tab_title;
            s.tab_color = w->frame.tab_color;
            s.heading = w->frame.heading;
            s.status_fields = w->frame.status_fields;
            s.modal = w->frame.modal;
            break;
        default:
            break;
    }
    return true;
}

bool WinTakeListChanges(HWND hwnd, std::vector<WinListEdit>& edits, std::vector<std::string>& items,
                        bool all) {
    edits.clear();
    items.clear();
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(hwnd);
    if (!w || (w->cls != WinClass::ListBox && w->cls != WinClass::ComboBox)) return false;
    ListState& ls = w->list;
    if (ls.followed && !ls.edits_lost && !all) {
        edits.swap(ls.edits);
        return true;
    }
    items = ls.Items();
    ls.followed = true;
    ls.edits_lost = false;
    ls.edits.clear();
    return false;
}

bool WinTakeTextChanges(HWND hwnd, std::vector<WinTextEdit>& edits, std::string& text,
                        std::vector<LONG>& emphasised, std::vector<LineColor>& colors, bool all) {
    edits.clear();
    text.clear();
    emphasised.clear();
    colors.clear();
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(hwnd);
    if (!w || w->cls != WinClass::Mle) return false;
    MleState& m = w->mle;
    if (m.followed && !m.edits_lost && !all) {
        edits.swap(m.edits);
        m.edit_bytes = 0;
        return true;
    }
    text = w->text;
    emphasised = m.lines.EmphasisedLines();
    if (m.colors_shown) colors = m.lines.ColoredLines();
    m.followed = true;
    m.edits_lost = false;
    m.edits.clear();
    m.edit_bytes = 0;
    return false;
}

std::vector<HWND> WinQueryTopWindows() {
    std::lock_guard lk(L().mu);
    std::vector<HWND> out;
    for (auto& [h, w] : L().windows)
        if (w->IsFrame() && w->parent == HWND_DESKTOP) out.push_back(h);
    return out;
}
