// Entry field: one line of text with a text limit and a changed state that only the user's
// edits set.

#include "ui/winsys/edit.h"
#include "ui/winsys/internal.h"

namespace winsys {

namespace {

bool Printable(UCHAR c) {
    return c >= 0x20 && c != 0x7F;
}

void CutToLimit(Window& w) {
    auto limit = static_cast<size_t>(w.entry.limit);
    if (w.text.size() > limit) w.text.resize(limit);
    w.entry.anchor = ClampPos(w.text, w.entry.anchor);
    w.entry.cursor = ClampPos(w.text, w.entry.cursor);
}

// Ctrl+U erases the line before the cursor, Ctrl+W the word before it, as in a terminal's
// line editing. 0 for any other key.
UCHAR EraseKey(USHORT flags, UCHAR ch) {
    if ((flags & (KC_CTRL | KC_ALT | KC_CHAR)) != (KC_CTRL | KC_CHAR)) return 0;
    ch = static_cast<UCHAR>(ch | 0x20);  // either case
    return ch == 'u' || ch == 'w' ? ch : 0;
}

// Whether the field uses a key; it takes the key's release along with the key.
bool Uses(MPARAM mp1, MPARAM mp2) {
    USHORT flags = CharFlags(mp1);
    if (EraseKey(flags, CharCode(mp2))) return true;
    if (flags & (KC_CTRL | KC_ALT)) return false;
    if (flags & KC_VIRTUALKEY) {
        switch (CharVkey(mp2)) {
            case VK_BACKSPACE:
            case VK_DELETE:
            case VK_LEFT:
            case VK_RIGHT:
            case VK_HOME:
            case VK_END:
            case VK_SPACE:
                return true;
            default:
                return false;
        }
    }
    return flags & KC_CHAR && Printable(CharCode(mp2));
}

// The user's keys. Returns false for a key the field does not use.
bool EntryKey(Window& w, MPARAM mp1, MPARAM mp2) {
    USHORT flags = CharFlags(mp1);
    if (!Uses(mp1, mp2)) return false;
    if (flags & KC_KEYUP) return true;
    EditRef e{w.text, w.entry.anchor, w.entry.cursor, w.entry.limit};
    bool readonly = w.style & ES_READONLY;
    if (UCHAR erase = EraseKey(flags, CharCode(mp2))) {
        if (readonly) return true;
        const bool erased = EditEraseBefore(e, erase == 'w');
        w.entry.changed |= erased;
        TouchLocked(w, CHG_SELECTION | (erased ? CHG_TEXT : 0));
        return true;
    }
    if (flags & KC_VIRTUALKEY) {
        USHORT vk = CharVkey(mp2);
        if (vk == VK_BACKSPACE || vk == VK_DELETE) {
            if (!readonly && EditDelete(e, vk == VK_BACKSPACE)) {
                w.entry.changed = true;
                TouchLocked(w, CHG_TEXT | CHG_SELECTION);
            }
            return true;
        }
        if (vk != VK_UP && vk != VK_DOWN && EditMove(e, vk)) {
            TouchLocked(w, CHG_SELECTION);
            return true;
        }
        if (vk != VK_SPACE) return false;
    }
    if (!(flags & KC_CHAR) || !Printable(CharCode(mp2))) return false;
    if (!readonly && EditInsert(e, std::string(1, static_cast<char>(CharCode(mp2))))) {
        w.entry.changed = true;
        TouchLocked(w, CHG_TEXT | CHG_SELECTION);
    }
    return true;  // a key beyond the limit is swallowed, as a full field does
}

}  // namespace

MRESULT EntryProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    {
        std::lock_guard lk(L().mu);
        Window* w = FindLocked(hwnd);
        if (!w) return 0;
        EntryState& es = w->entry;
        EditRef e{w->text, es.anchor, es.cursor, es.limit};
        switch (msg) {
            case WM_SETWINDOWTEXT:
                w->text = mp1 ? static_cast<const char*>(PVOIDFROMMP(mp1)) : "";
                es.anchor = es.cursor = static_cast<LONG>(w->text.size());
                CutToLimit(*w);
                TouchLocked(*w, CHG_TEXT | CHG_SELECTION);
                return TRUE;
            case WM_QUERYWINDOWTEXT:
                return CopyOut(w->text, LONGFROMMP(mp1), static_cast<char*>(PVOIDFROMMP(mp2)));
            case WM_QUERYWINDOWTEXTLENGTH:
                return static_cast<MRESULT>(w->text.size());
            case EM_SETTEXTLIMIT:
                es.limit = USHORT1FROMMP(mp1);
                CutToLimit(*w);
                TouchLocked(*w, CHG_STATE | CHG_TEXT);
                return TRUE;
            case EM_QUERYTEXTLIMIT:
                return es.limit;
            case EM_SETSEL:
                // Positions beyond the text stand for its end.
                es.anchor = ClampPos(w->text, SHORT1FROMMP(mp1));
                es.cursor = ClampPos(w->text, SHORT2FROMMP(mp1));
                TouchLocked(*w, CHG_SELECTION);
                return TRUE;
            case EM_QUERYSEL:
                return MRFROM2SHORT(static_cast<SHORT>(SelMin(e)), static_cast<SHORT>(SelMax(e)));
            case EM_CLEAR:
                if (SelMin(e) != SelMax(e)) {
                    EditDelete(e, false);
                    TouchLocked(*w, CHG_TEXT | CHG_SELECTION);
                }
                return TRUE;
            case EM_QUERYCHANGED: {
                bool changed = es.changed;
                es.changed = false;
                return changed ? TRUE : FALSE;
            }
            case WM_CHAR:
                if (EntryKey(*w, mp1, mp2)) return TRUE;
                break;
            default:
                return 0;
        }
    }
    return PassCharToOwner(hwnd, mp1, mp2);
}

}  // namespace winsys
