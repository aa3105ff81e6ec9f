// List box and drop-down combo box: items, sorted insertion, search, single selection.
// A combo box is a list whose window text is its selected item.

#include <algorithm>
#include <string>
#include <string_view>

#include "protocol/collate.h"
#include "ui/winsys/internal.h"

namespace winsys {

namespace {

// Turns an index or a LIT_* code into the slot for the new item. The slot n, one past the last
// item, is allowed and appends. Any other value gives LIT_ERROR, which is negative, so
// LM_INSERTITEM need only test for pos < 0.
LONG InsertPosition(const ListState& ls, LONG where, const char* text) {
    auto n = static_cast<LONG>(ls.Size());
    if (where == LIT_END) return n;
    if (where == LIT_SORTASCENDING) return static_cast<LONG>(ls.InsertPosition(text));
    if (where == LIT_SORTDESCENDING) {
        // The first item that the new one goes before; equal texts keep their arrival order.
        LONG before = n;
        // Returning true ends the walk. With the items "c", "a" and the new text "b", "c" is
        // passed over and "a" stops the walk at 1. If no item compares lower, before keeps n and
        // the new one goes last.
        ls.ForEach([&](std::size_t i, const std::string& item) {
            if (CompareItems(item, text) >= 0) return false;
            before = static_cast<LONG>(i);
            return true;
        });
        return before;
    }
    return where >= 0 && where <= n ? where : LIT_ERROR;
}

LONG Search(const ListState& ls, USHORT flags, SHORT start, const char* text) {
    auto n = static_cast<LONG>(ls.Size());
    // start must be LIT_FIRST or the index of an existing item, so an empty list can be searched
    // only from LIT_FIRST.
    if (!text || start < LIT_FIRST || (start != LIT_FIRST && start >= n)) return LIT_ERROR;
    bool sub = flags & LSS_SUBSTRING, pre = flags & LSS_PREFIX, cs = flags & LSS_CASESENSITIVE;
    // FindExact takes neither a start nor flags, so it serves only a whole-text, case-sensitive
    // search from the top. Other searches walk the items.
    if (!sub && !pre && cs && start == LIT_FIRST) {
        const long found = ls.FindExact(text);
        return found >= 0 ? static_cast<LONG>(found) : LIT_NONE;
    }
    // From the top for LIT_FIRST; otherwise from the item after start, round to start: the
    // first match after start, else the first one from the top.
    const LONG first = start == LIT_FIRST ? 0 : start + 1;
    LONG after = LIT_NONE, from_top = LIT_NONE;
    // One walk finds both answers. With start 2, first is 3: matches at 1 and 4 give 4, while
    // matches at 1 and 2 alone give 1. The item at start is thus considered last, and a start on
    // the last item wraps to the top.
    ls.ForEach([&](std::size_t i, const std::string& item) {
        if (!ItemMatches(item, text, sub, pre, cs)) return false;
        if (from_top == LIT_NONE) from_top = static_cast<LONG>(i);
        if (static_cast<LONG>(i) < first) return false;
        after = static_cast<LONG>(i);
        return true;
    });
    return after != LIT_NONE ? after : from_top;
}

// Selects (or deselects) an item. Layer::mu held. Returns whether the selection changed.
bool Select(Window& w, LONG index, bool on) {
    // The caller must have checked index when on is true, as it is stored unchecked. Deselecting
    // with LIT_NONE clears whatever is selected; deselecting an item that is not selected changes
    // nothing. The old value is kept so that selecting the same item again reports no change and
    // sends no LN_SELECT.
    LONG before = w.list.selected;
    if (on)
        w.list.selected = index;
    else if (index == LIT_NONE || w.list.selected == index)
        w.list.selected = -1;
    if (w.list.selected == before) return false;
    TouchLocked(w, CHG_SELECTION | (w.cls == WinClass::ComboBox ? CHG_TEXT : 0));
    return true;
}

// The value -1 for no selection fails this test too, so ls.selected can be passed in directly.
bool InRange(const ListState& ls, LONG i) {
    return i >= 0 && i < static_cast<LONG>(ls.Size());
}

// The user's selection of an item. `enter`: the user chose it (a double click on a list box
// item; any click on a drop-down list's item, which closes the list), so the owner hears
// LN_ENTER too, whether or not the selection changed. Returns FALSE for an index out of range.
MRESULT UserSelect(HWND hwnd, LONG index, bool enter) {
    bool changed;
    {
        std::lock_guard lk(L().mu);
        Window* w = FindLocked(hwnd);
        if (!w || !InRange(w->list, index)) return FALSE;
        changed = Select(*w, index, true);
    }
    // The notices go out once the lock's scope has ended and the new selection is stored: an owner
    // that queries the list in answer comes back through ListProc, which takes the lock itself.
    // LN_SELECT goes ahead of LN_ENTER.
    if (changed) NotifyOwner(hwnd, LN_SELECT);
    if (enter) NotifyOwner(hwnd, LN_ENTER);
    return TRUE;
}

// Takes the lock for itself, so it must be called without it. A window that is gone counts as no
// combo box.
bool IsCombo(HWND hwnd) {
    std::lock_guard lk(L().mu);
    Window* w = FindLocked(hwnd);
    return w && w->cls == WinClass::ComboBox;
}

// Handles Up, Down and both Enter keys and passes everything else to the owner. The selection and
// count are copied under the lock and used after it; UserSelect looks the window up again and
// checks the index against the list as it is then.
MRESULT ListChar(HWND hwnd, MPARAM mp1, MPARAM mp2) {
    USHORT flags = CharFlags(mp1);
    if (!(flags & KC_VIRTUALKEY)) return PassCharToOwner(hwnd, mp1, mp2);
    USHORT vk = CharVkey(mp2);
    LONG sel, count;
    {
        std::lock_guard lk(L().mu);
        Window* w = FindLocked(hwnd);
        if (!w) return FALSE;
        sel = w->list.selected;
        count = static_cast<LONG>(w->list.Size());
    }
    // Enter chooses the selected item, in a list box and in a closed drop-down list alike.
    bool enter = vk == VK_NEWLINE || vk == VK_ENTER;
    bool used = vk == VK_UP || vk == VK_DOWN || enter;
    if (!used) return PassCharToOwner(hwnd, mp1, mp2);
    // This comes after the test of used, so the owner still gets the releases of keys that were
    // passed to it.
    if (flags & KC_KEYUP) return TRUE;  // the release goes with the key
    if (enter) {
        // With nothing selected Enter is still taken, but the owner hears nothing.
        if (sel >= 0) NotifyOwner(hwnd, LN_ENTER);
        return TRUE;
    }
    // An empty list takes the arrows as well. Without this return, Down would compute -1 and
    // UserSelect would answer FALSE.
    if (count == 0) return TRUE;
    // With no selection (-1) both arrows go to item 0. At either end the index stays put, so
    // Select sees no change and no LN_SELECT is sent.
    LONG next = vk == VK_UP ? std::max<LONG>(sel - 1, 0) : std::min(sel + 1, count - 1);
    return UserSelect(hwnd, next, false);
}

}  // namespace

MRESULT ListProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // Keys and clicks are dealt with before the lock below is taken, because their handlers lock
    // and notify by themselves.
    switch (msg) {
        case WM_CHAR:
            return ListChar(hwnd, mp1, mp2);
        case WM_BUTTON1CLICK:
            return UserSelect(hwnd, LONGFROMMP(mp1), IsCombo(hwnd));
        case WM_BUTTON1DBLCLK:
            return UserSelect(hwnd, LONGFROMMP(mp1), true);
        default:
            break;
    }
    // Carry the outcome of LM_SELECTITEM out of the locked block; the other cases return from
    // inside it.
    bool notify_select = false;
    MRESULT r = 0;
    {
        std::lock_guard lk(L().mu);
        Window* w = FindLocked(hwnd);
        if (!w) return 0;
        ListState& ls = w->list;
        auto n = static_cast<LONG>(ls.Size());
        const char* text = static_cast<const char*>(PVOIDFROMMP(mp2));
        switch (msg) {
            case WM_QUERYWINDOWTEXT:
            case WM_QUERYWINDOWTEXTLENGTH: {
                // A drop-down list shows its selected item.
                std::string shown = w->cls == WinClass::ComboBox && InRange(ls, ls.selected)
                                        ? ls.At(static_cast<size_t>(ls.selected))
                                        : (w->cls == WinClass::ComboBox ? "" : w->text);
                if (msg == WM_QUERYWINDOWTEXTLENGTH) return static_cast<MRESULT>(shown.size());
                return CopyOut(shown, LONGFROMMP(mp1), static_cast<char*>(PVOIDFROMMP(mp2)));
            }
            case WM_SETWINDOWTEXT:
                w->text = mp1 ? static_cast<const char*>(PVOIDFROMMP(mp1)) : "";
                TouchLocked(*w, CHG_TEXT);
                return TRUE;
            case LM_QUERYITEMCOUNT:
                return n;
            // The result is the index where the item landed, which the caller of a sorted
            // insertion cannot know beforehand.
            case LM_INSERTITEM: {
                if (!text) return LIT_ERROR;
                LONG pos = InsertPosition(ls, LONGFROMMP(mp1), text);
                if (pos < 0) return LIT_ERROR;
                ls.InsertAt(static_cast<size_t>(pos), text);
                ls.Note(WinListEdit::Insert, pos, text);
                ULONG what = CHG_ITEMS;
                // Keeps the same item selected: with 2 selected, an insertion at 2 makes it 3. No
                // selection (-1) is below every valid pos and stays. The selected text is
                // unchanged, hence no CHG_TEXT.
                if (ls.selected >= pos) ++ls.selected, what |= CHG_SELECTION;
                TouchLocked(*w, what);
                return pos;
            }
            case LM_DELETEITEM: {
                LONG i = LONGFROMMP(mp1);
                if (!InRange(ls, i)) return LIT_ERROR;
                ls.EraseAt(static_cast<size_t>(i));
                ls.Note(WinListEdit::Erase, i);
                ULONG what = CHG_ITEMS;
                // Deleting item 1 while 3 is selected makes the selection 2, still the same item.
                // Deleting 3 itself leaves none, and then the shown text changes as well.
                if (ls.selected == i)
                    ls.selected = -1, what |= CHG_SELECTION | CHG_TEXT;
                else if (ls.selected > i)
                    --ls.selected, what |= CHG_SELECTION;
                TouchLocked(*w, what);
                // n was read before the erase, so this is the number of items left.
                return n - 1;
            }
            case LM_DELETEALL:
                ls.Clear();
                ls.Note(WinListEdit::Clear, 0);
                ls.selected = -1;
                TouchLocked(*w, CHG_ITEMS | CHG_SELECTION | CHG_TEXT);
                return TRUE;
            case LM_SETITEMTEXT: {
                LONG i = LONGFROMMP(mp1);
                if (!InRange(ls, i) || !text) return FALSE;
                ls.SetAt(static_cast<size_t>(i), text);
                ls.Note(WinListEdit::Set, i, text);
                TouchLocked(*w, CHG_ITEMS | (i == ls.selected ? CHG_TEXT : 0));
                return TRUE;
            }
            case LM_QUERYITEMTEXTLENGTH: {
                // LIT_ERROR tells a bad index from an item whose text is empty and gives 0.
                LONG i = LONGFROMMP(mp1);
                return InRange(ls, i) ? static_cast<MRESULT>(ls.At(static_cast<size_t>(i)).size())
                                      : LIT_ERROR;
            }
            case LM_QUERYITEMTEXT: {
                LONG i = USHORT1FROMMP(mp1);
                LONG size = USHORT2FROMMP(mp1);
                char* buffer = static_cast<char*>(PVOIDFROMMP(mp2));
                // A bad index is answered like an item with empty text, through the same CopyOut.
                if (!InRange(ls, i)) return CopyOut("", size, buffer);
                return CopyOut(ls.At(static_cast<size_t>(i)), size, buffer);
            }
            case LM_SELECTITEM: {
                LONG i = LONGFROMMP(mp1);
                bool on = SHORT1FROMMP(mp2) != 0;
                // LIT_NONE is accepted only for deselecting; with TRUE it fails the range check
                // below.
                if (i == LIT_NONE && !on) {
                    notify_select = Select(*w, LIT_NONE, false);
                    r = TRUE;
                    break;
                }
                if (!InRange(ls, i)) return FALSE;
                notify_select = Select(*w, i, on);
                r = TRUE;
                break;
            }
            // The answer is the selection only if it lies after start. With 4 selected, LIT_FIRST
            // gives 4 and a second query from 4 gives LIT_NONE, which ends a caller's loop.
            case LM_QUERYSELECTION: {
                LONG start = LONGFROMMP(mp1);
                if (ls.selected < 0) return LIT_NONE;
                return start == LIT_FIRST || ls.selected > start ? ls.selected : LIT_NONE;
            }
            case LM_SEARCHSTRING:
                return Search(ls, USHORT1FROMMP(mp1), SHORT2FROMMP(mp1), text);
            default:
                return 0;
        }
    }
    if (notify_select) NotifyOwner(hwnd, LN_SELECT);
    return r;
}

}  // namespace winsys
