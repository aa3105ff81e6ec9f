// Key editing shared by the entry fields.

#include "ui/winsys/edit.h"

#include <algorithm>

#include "ui/winsys/messages.h"

namespace winsys {

LONG ClampPos(const std::string& text, LONG pos) {
    auto len = static_cast<LONG>(text.size());
    return pos < 0 || pos > len ? len : pos;
}

bool EditInsert(EditRef e, const std::string& s) {
    LONG lo = SelMin(e), hi = SelMax(e);
    // The length is worked out as if the selection were already gone, so typing over it works in a
    // full field: 32 characters with 3 selected and 1 typed gives 30, within a limit of 32.
    auto after = static_cast<LONG>(e.text.size()) - (hi - lo) + static_cast<LONG>(s.size());
    // An empty s is let through even when the text is over the limit, since it can only shorten
    // it.
    if (after > e.limit && !s.empty()) return false;
    e.text.replace(static_cast<size_t>(lo), static_cast<size_t>(hi - lo), s);
    e.anchor = e.cursor = lo + static_cast<LONG>(s.size());
    return true;
}

bool EditDelete(EditRef e, bool backspace) {
    LONG lo = SelMin(e), hi = SelMax(e);
    // Without a selection the empty range is widened by one character, to the left or right; at
    // that edge of the text there is none to take.
    if (lo == hi) {
        if (backspace ? lo == 0 : hi >= static_cast<LONG>(e.text.size())) return false;
        backspace ? --lo : ++hi;
    }
    e.text.erase(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
    e.anchor = e.cursor = lo;
    return true;
}

static LONG LineStart(const std::string& t, LONG pos) {
    while (pos > 0 && t[static_cast<size_t>(pos - 1)] != '\n') --pos;
    return pos;
}

static LONG LineEnd(const std::string& t, LONG pos) {
    auto len = static_cast<LONG>(t.size());
    while (pos < len && t[static_cast<size_t>(pos)] != '\n') ++pos;
    return pos;
}

bool EditEraseBefore(EditRef e, bool word) {
    const std::string& t = e.text;
    const LONG end = e.cursor;
    LONG from = LineStart(t, end);
    if (word) {
        const auto blank = [&](LONG at) { return t[static_cast<size_t>(at - 1)] == ' '; };
        // With "say hi  " and the cursor at 8, the blanks take it to 6 and the word to 4, which
        // leaves "say ".
        LONG at = end;
        while (at > from && blank(at)) --at;
        while (at > from && !blank(at)) --at;
        from = at;
    }
    // The selection collapses even when nothing is erased, so a false result can still mean a
    // changed anchor.
    e.anchor = e.cursor = from;
    if (from == end) return false;
    e.text.erase(static_cast<size_t>(from), static_cast<size_t>(end - from));
    return true;
}

bool EditMove(EditRef e, USHORT vkey) {
    const std::string& t = e.text;
    LONG c = e.cursor;
    auto len = static_cast<LONG>(t.size());
    switch (vkey) {
        case VK_LEFT:
            c = std::max<LONG>(0, c - 1);
            break;
        case VK_RIGHT:
            c = std::min(len, c + 1);
            break;
        case VK_HOME:
            c = LineStart(t, c);
            break;
        case VK_END:
            c = LineEnd(t, c);
            break;
        case VK_UP:
        case VK_DOWN: {
            LONG start = LineStart(t, c), column = c - start;
            if (vkey == VK_UP) {
                if (start == 0) break;
                LONG prev = LineStart(t, start - 1);
                // start - 1 is the LF that ends the line above, so a shorter line stops the cursor
                // at its end: in "ab\ncdef" from 6, column 3 becomes offset 2.
                c = std::min(prev + column, start - 1);
            } else {
                LONG end = LineEnd(t, c);
                if (end == len) break;
                c = std::min(end + 1 + column, LineEnd(t, end + 1));
            }
            break;
        }
        default:
            return false;
    }
    e.anchor = e.cursor = c;
    return true;
}

}  // namespace winsys
