// Multi-line entry field. The text is held with LF line ends; the transfer format decides
// what import and export see (CR LF in MLFIE_CFTEXT, the bytes unchanged in MLFIE_NOTRANS).
// The text limit bounds the user's typing only: the program's own imports always go in.

#include <algorithm>
#include <string_view>

#include "ui/winsys/edit.h"
#include "ui/winsys/internal.h"

namespace winsys {

// Logs one change of the text as a WinTextEdit. Callers change the text first, so size is the
// length after the change, while at and erased describe the place as the edits before this one
// left it. The log is kept only while the field is followed; once edits_lost is set, nothing more
// is added.
void MleState::NoteText(LONG at, LONG erased, std::string_view inserted, std::size_t size) {
    if (!followed || edits_lost || (erased == 0 && inserted.empty())) return;
    // More brought in than the field holds (a flood through a short transcript): the whole
    // text is less to copy than the edits.
    if (edits.size() >= kListEditLimit || edit_bytes + inserted.size() > kTextEditLimit ||
        edit_bytes + inserted.size() > size + kTextEditSlack)
        return LoseEdits();
    // Bytes joined to the last edit below count as well, so a long run of appended lines still
    // reaches the limits above.
    edit_bytes += inserted.size();
    // Lines imported one after another at the end are one edit.
    if (!edits.empty() && erased == 0) {
        // An edit that put 5 bytes in at 10 takes in an insertion at 15 and becomes one of 10
        // bytes at 10. A Look edit in between prevents this, which keeps the looks and the text
        // changes in the order they happened.
        WinTextEdit& last = edits.back();
        if (last.kind == WinTextEdit::Text &&
            at == last.at + static_cast<LONG>(last.inserted.size())) {
            last.inserted.append(inserted);
            return;
        }
    }
    edits.push_back({WinTextEdit::Text, at, erased, std::string(inserted), {}, false});
}

// Logs the line's whole look as it is now, not what changed in it, so the look must be set before
// this is called. The line must exist, since Emphasised does not check its index.
void MleState::NoteLook(LONG line) {
    if (!followed || edits_lost) return;
    if (edits.size() >= kListEditLimit) return LoseEdits();
    WinTextEdit e{WinTextEdit::Look, line, 0, {}, {}, lines.Emphasised(line)};
    MLELINECOLOR color;
    // While colours are hidden the edit carries none, though the line keeps its own.
    // MLM_SHOWLINECOLORS gives the log up for this reason.
    if (colors_shown && lines.Color(line, color))
        e.color = {line, color.begin, color.length, color.color};
    edits.push_back(std::move(e));
}

namespace {

LONG Len(const Window& w) {
    return static_cast<LONG>(w.text.size());
}

// The line queries answer from the field's line starts, which every change of the text below
// keeps up to date.
LONG CharFromLine(const MleState& m, LONG length, LONG line) {
    // Only the upper end is checked. A negative line must be replaced by the caller, as
    // MLM_CHARFROMLINE does with the cursor's line.
    return line < m.lines.Count() ? m.lines.Start(line) : length;  // beyond the last: the end
}

// In "ab\ncd" the lines start at 0 and 3, so position 4 gives 3. The line starts must already
// match the text.
LONG StartOfLine(const MleState& m, LONG pos) {
    return m.lines.Start(m.lines.LineOf(pos));
}

// Moves a position for count bytes deleted at off.
void ShiftForDelete(LONG& p, LONG off, LONG count) {
    // For 5 bytes deleted at 10, position 20 becomes 15, 12 and 15 become 10, and 8 stays.
    if (p >= off + count)
        p -= count;
    else if (p > off)
        p = off;
}

// Deletes for the program, whether or not the field is read-only. The range is cut to the text,
// and an empty one returns 0 without marking the field changed.
LONG Delete(Window& w, LONG off, LONG count) {
    off = ClampPos(w.text, off);
    count = std::clamp<LONG>(count, 0, Len(w) - off);
    if (count == 0) return 0;
    w.text.erase(static_cast<size_t>(off), static_cast<size_t>(count));
    MleState& m = w.mle;
    // The line starts must follow the text before StartOfLine below asks them.
    m.lines.Erase(off, count);
    m.NoteText(off, count, {}, w.text.size());
    ShiftForDelete(m.anchor, off, count);
    ShiftForDelete(m.cursor, off, count);
    ShiftForDelete(m.first, off, count);
    // The top position must be a line's start, and the deletion may have joined its line to the
    // one before. In "ab\ncd" with first at 3, deleting the LF at 2 moves first to 2, now inside
    // "abcd", and this takes it back to 0.
    m.first = StartOfLine(m, m.first);
    m.changed = true;
    TouchLocked(w, CHG_TEXT | CHG_SELECTION | CHG_SCROLL);
    return count;
}

// CR LF becomes LF; a CR at the very end stays, its LF may follow in the next import.
std::string WithoutCrBeforeLf(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Only a CR directly before an LF is dropped: "a\r\nb\r" becomes "a\nb\r". The length test
    // keeps s[i + 1] inside the view.
    for (size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
    return out;
}

// Puts s in at pos and moves the positions after it along.
LONG InsertAt(Window& w, LONG pos, std::string_view s) {
    // The position must lie within 0 and the text's length, as std::string::insert throws beyond
    // it. Text, line starts and log change together here; setting changed and calling TouchLocked
    // are left to the caller.
    MleState& m = w.mle;
    w.text.insert(static_cast<size_t>(pos), s);
    m.lines.Insert(pos, s);
    m.NoteText(pos, 0, s, w.text.size());
    auto n = static_cast<LONG>(s.size());
    // Positions equal to pos stay before the new text, so a cursor at the end does not follow an
    // append. Unlike in Delete, first needs no realigning: when it moves, the LF in front of it
    // moves along.
    for (LONG* p : {&m.anchor, &m.cursor, &m.first})
        if (*p > pos) *p += n;
    return n;
}

LONG Import(Window& w, LONG* ipt, LONG count) {
    MleState& m = w.mle;
    if (!ipt || !m.ie_buffer || count <= 0) return 0;
    // The count is the caller's claim, so it is cut to the size given with the buffer.
    count = std::min(count, m.ie_size);
    std::string_view bytes(m.ie_buffer, static_cast<size_t>(count));
    LONG pos = ClampPos(w.text, *ipt);
    // The result is the bytes stored, not the bytes read: "a\r\nb" imported at 10 in MLFIE_CFTEXT
    // stores 3 of 4 bytes and leaves *ipt at 13, ready for the next piece.
    LONG n = m.format == MLFIE_CFTEXT ? InsertAt(w, pos, WithoutCrBeforeLf(bytes))
                                      : InsertAt(w, pos, bytes);
    *ipt = pos + n;
    m.changed = true;
    TouchLocked(w, CHG_TEXT | CHG_SELECTION);
    return n;
}

// Copies from *ipt at most *count bytes in the transfer format, never more than the buffer
// holds and never half of a CR LF. Advances *ipt past what was copied, reduces *count.
LONG Export(Window& w, LONG* ipt, LONG* count) {
    MleState& m = w.mle;
    if (!ipt || !count || !m.ie_buffer) return 0;
    LONG pos = ClampPos(w.text, *ipt);
    // A negative count leaves no room and copies nothing.
    LONG room = std::min(std::max<LONG>(*count, 0), m.ie_size);
    LONG out = 0;
    while (pos < Len(w)) {
        char c = w.text[static_cast<size_t>(pos)];
        bool crlf = c == '\n' && m.format == MLFIE_CFTEXT;
        // An LF needs two bytes in MLFIE_CFTEXT. With "a\nb" and room for 2, only "a" is copied
        // and *ipt stops on the LF; with room for 3, "a\r\n" goes out. A result of 0 can therefore
        // mean too little room as well as the end of the text.
        if (out + (crlf ? 2 : 1) > room) break;
        if (crlf) m.ie_buffer[out++] = '\r';
        m.ie_buffer[out++] = c;
        // Counts bytes of the text, while out counts bytes in the buffer; the two drift apart by
        // one at each CR LF.
        ++pos;
    }
    *ipt = pos;
    *count -= out;
    return out;
}

LONG FormatLength(const Window& w, LONG start, LONG length) {
    start = ClampPos(w.text, start);
    // A negative length means up to the end of the text.
    LONG end = length < 0 ? Len(w) : std::min(Len(w), start + length);
    LONG n = end - start;
    // Each LF will go out as two bytes: "a\nb\n" has 4 bytes and 2 LFs, so its length is 6.
    if (w.mle.format == MLFIE_CFTEXT) n += w.mle.lines.LineFeedsIn(start, end);
    return n;
}

// Replaces the selection with s when the result fits the edit's limit. Returns whether it did.
bool Replace(Window& w, EditRef e, const std::string& s) {
    // Taken before EditInsert, which works on the field's own anchor and cursor through e, so the
    // old selection could not be read afterwards.
    const LONG lo = SelMin(e), hi = SelMax(e);
    // A refused insertion must leave before the line starts are touched, or they would no longer
    // match the text.
    if (!EditInsert(e, s)) return false;
    w.mle.lines.Erase(lo, hi - lo);
    w.mle.lines.Insert(lo, s);
    // One edit stands for both the removal and the insertion.
    w.mle.NoteText(lo, hi - lo, s, w.text.size());
    return true;
}

// Whether the field uses a key; it takes the key's release along with the key.
bool Uses(const Window& w, MPARAM mp1, MPARAM mp2) {
    // Answers for presses and releases alike, so the owner does not get the release of a key whose
    // press was used here. Enter and Tab go to the owner when the field is read-only, whereas
    // Backspace, Delete and Space are still taken, without effect.
    USHORT flags = CharFlags(mp1);
    if (flags & (KC_CTRL | KC_ALT)) return false;
    if (flags & KC_VIRTUALKEY) {
        switch (CharVkey(mp2)) {
            case VK_NEWLINE:
            case VK_ENTER:
                return !w.mle.readonly;
            case VK_TAB:
                return !w.mle.readonly && !(w.style & MLS_IGNORETAB);
            case VK_BACKSPACE:
            case VK_DELETE:
            case VK_SPACE:
            case VK_LEFT:
            case VK_RIGHT:
            case VK_UP:
            case VK_DOWN:
            case VK_HOME:
            case VK_END:
                return true;
            default:
                return false;
        }
    }
    // Held unsigned, so codes from 0x80 up pass the test below; control codes and 0x7F do not.
    UCHAR c = CharCode(mp2);
    return flags & KC_CHAR && c >= 0x20 && c != 0x7F;
}

// The user's keys. Returns false for a key the field does not use.
bool MleKey(Window& w, MPARAM mp1, MPARAM mp2) {
    MleState& m = w.mle;
    USHORT flags = CharFlags(mp1);
    if (!Uses(w, mp1, mp2)) return false;
    // A release is taken but does nothing, so each press acts once.
    if (flags & KC_KEYUP) return true;
    // Bound to the field's own text, anchor and cursor: what the Edit functions do through e shows
    // in w and m at once. The limit passed here is the one for typing.
    EditRef e{w.text, m.anchor, m.cursor, m.limit};
    std::string insert;
    if (flags & KC_VIRTUALKEY) {
        switch (USHORT vk = CharVkey(mp2)) {
            case VK_NEWLINE:
            case VK_ENTER:
                if (m.readonly) return false;
                insert = "\n";
                break;
            case VK_TAB:
                if (m.readonly || (w.style & MLS_IGNORETAB)) return false;
                insert = "\t";
                break;
            case VK_BACKSPACE:
            case VK_DELETE: {
                // EditDelete tells only whether it deleted, so the number of bytes comes from the
                // lengths before and after: 3 down to 2 means one byte went at the cursor.
                const LONG before = Len(w);
                if (!m.readonly && EditDelete(e, vk == VK_BACKSPACE)) {
                    m.lines.Erase(m.cursor, before - Len(w));  // the cursor is where it went
                    m.NoteText(m.cursor, before - Len(w), {}, w.text.size());
                    m.changed = true;
                    TouchLocked(w, CHG_TEXT | CHG_SELECTION);
                }
                return true;
            }
            case VK_SPACE:
                insert = " ";
                break;
            default:
                // A key that moves nothing by EditMove's answer is reported as unused and goes to
                // the owner.
                if (!EditMove(e, vk)) return false;
                TouchLocked(w, CHG_SELECTION);
                return true;
        }
    } else if (flags & KC_CHAR) {
        UCHAR c = CharCode(mp2);
        if (c < 0x20 || c == 0x7F) return false;
        insert.assign(1, static_cast<char>(c));
    } else {
        return false;
    }
    if (m.readonly) return true;  // typed characters go nowhere in a read-only view
    // Text that does not fit the limit is dropped, yet the key still counts as used.
    if (Replace(w, e, insert)) {
        m.changed = true;
        TouchLocked(w, CHG_TEXT | CHG_SELECTION);
    }
    return true;
}

}  // namespace

// Each message is carried out under the lock. WM_CHAR alone can leave the block without returning,
// for a key the field does not use.
MRESULT MleProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    {
        std::lock_guard lk(L().mu);
        Window* w = FindLocked(hwnd);
        if (!w) return 0;
        MleState& m = w->mle;
        EditRef e{w->text, m.anchor, m.cursor, m.limit};
        switch (msg) {
            case WM_SETWINDOWTEXT:
                w->text = mp1 ? static_cast<const char*>(PVOIDFROMMP(mp1)) : "";
                // Rebuilds the line starts from the new text, so it must follow the assignment.
                // Emphasis and colours go with the old lines.
                m.lines.Reset(w->text);
                // The whole text is new, so no list of edits could describe the change.
                m.LoseEdits();
                m.anchor = m.cursor = m.first = 0;
                m.changed = true;
                TouchLocked(*w, CHG_TEXT | CHG_SELECTION | CHG_SCROLL);
                return TRUE;
            case WM_QUERYWINDOWTEXT:
                return CopyOut(w->text, LONGFROMMP(mp1), static_cast<char*>(PVOIDFROMMP(mp2)));
            case WM_QUERYWINDOWTEXTLENGTH:
                return Len(*w);
            case MLM_SETTEXTLIMIT:
                // Text already longer than the new limit is not cut.
                m.limit = LONGFROMMP(mp1);
                TouchLocked(*w, CHG_STATE);
                return TRUE;
            case MLM_QUERYTEXTLIMIT:
                return m.limit;
            case MLM_SETREADONLY: {
                bool was = m.readonly;
                m.readonly = SHORT1FROMMP(mp1) != 0;
                TouchLocked(*w, CHG_STATE);
                return was;
            }
            case MLM_QUERYREADONLY:
                return m.readonly;
            case MLM_SETCHANGED: {
                bool was = m.changed;
                m.changed = SHORT1FROMMP(mp1) != 0;
                return was;
            }
            case MLM_QUERYCHANGED:
                return m.changed;
            case MLM_QUERYLINECOUNT:
                return m.lines.Count();
            case MLM_SETLINEEMPHASIS: {
                LONG line = LONGFROMMP(mp1);
                // A field has at least one line even when empty, so -1 finds a line to mark.
                if (line < 0) line = m.lines.Count() - 1;
                if (line < 0 || line >= m.lines.Count()) return FALSE;
                m.lines.SetEmphasis(line, SHORT1FROMMP(mp2) != 0);
                // Must follow SetEmphasis, because it reads the look back from the line.
                m.NoteLook(line);
                TouchLocked(*w, CHG_TEXT);
                return TRUE;
            }
            case MLM_SETLINECOLOR: {
                LONG line = LONGFROMMP(mp1);
                if (line < 0) line = m.lines.Count() - 1;
                if (line < 0 || line >= m.lines.Count()) return FALSE;
                // Only what the line has: the part is cut at its end.
                MLELINECOLOR color;
                if (const auto* asked = static_cast<const MLELINECOLOR*>(PVOIDFROMMP(mp2))) {
                    const LONG start = m.lines.Start(line);
                    // A line's end leaves out its LF, which sits just before the next line's
                    // start; the last line ends with the text.
                    const LONG end =
                        line + 1 < m.lines.Count() ? m.lines.Start(line + 1) - 1 : Len(*w);
                    color = *asked;
                    // For "abc" with begin 2 and length 5, the length becomes 1. A begin at or
                    // past the end leaves 0 or less, which SetColor stores as no colour. A null
                    // mp2 arrives there with color 0 and clears the line's part.
                    color.length = std::min(color.length, end - start - color.begin);
                }
                m.lines.SetColor(line, color);
                m.NoteLook(line);
                TouchLocked(*w, CHG_TEXT);
                return TRUE;
            }
            case MLM_QUERYLINEEMPHASIS: {
                const LONG line = LONGFROMMP(mp1);
                // The range is tested first because Emphasised indexes without a check.
                return line >= 0 && line < m.lines.Count() && m.lines.Emphasised(line);
            }
            case MLM_QUERYLINECOLOR: {
                auto* out = static_cast<MLELINECOLOR*>(PVOIDFROMMP(mp2));
                MLELINECOLOR color;
                // For a line that does not exist, color keeps its defaults, so the caller's struct
                // is still filled, with zeros.
                const bool has = m.lines.Color(LONGFROMMP(mp1), color);
                if (out) *out = color;
                return has;
            }
            case MLM_SHOWLINECOLORS: {
                const bool shown = SHORT1FROMMP(mp1) != 0;
                // Setting the same state again must not cost the log of edits, which is given up
                // below.
                if (shown == m.colors_shown) return TRUE;
                m.colors_shown = shown;
                m.LoseEdits();
                TouchLocked(*w, CHG_TEXT);
                return TRUE;
            }
            case MLM_CHARFROMLINE: {
                LONG line = LONGFROMMP(mp1);
                return CharFromLine(m, Len(*w), line < 0 ? m.lines.LineOf(m.cursor) : line);
            }
            case MLM_LINEFROMCHAR:
                return m.lines.LineOf(ClampPos(w->text, LONGFROMMP(mp1)));
            case MLM_SETFIRSTCHAR:
                // An offset anywhere in a line selects that line's start, which keeps first on a
                // line boundary.
                m.first = StartOfLine(m, ClampPos(w->text, LONGFROMMP(mp1)));
                TouchLocked(*w, CHG_SCROLL);
                return TRUE;
            case MLM_QUERYFIRSTCHAR:
                return m.first;
            case MLM_SETSEL:
                // The anchor may lie after the cursor; SelMin and SelMax put the two in order
                // where a range is needed.
                m.anchor = ClampPos(w->text, LONGFROMMP(mp1));
                m.cursor = ClampPos(w->text, LONGFROMMP(mp2));
                TouchLocked(*w, CHG_SELECTION);
                return TRUE;
            case MLM_QUERYSEL:
                switch (SHORT1FROMMP(mp1)) {
                    case MLFQS_MINSEL:
                        return SelMin(e);
                    case MLFQS_MAXSEL:
                        return SelMax(e);
                    case MLFQS_ANCHORSEL:
                        return m.anchor;
                    case MLFQS_CURSORSEL:
                        return m.cursor;
                    default:
                        return -1;
                }
            case MLM_INSERT: {
                const char* t = static_cast<const char*>(PVOIDFROMMP(mp1));
                if (!t) return 0;
                std::string s = WithoutCrBeforeLf(t);
                // This limit replaces m.limit, which holds for typing only.
                EditRef unbounded{w->text, m.anchor, m.cursor, 0x7FFFFFFF};
                Replace(*w, unbounded, s);
                m.changed = true;
                TouchLocked(*w, CHG_TEXT | CHG_SELECTION);
                // The length after CR removal: "a\r\nb" gives 3.
                return static_cast<MRESULT>(s.size());
            }
            case MLM_DELETE:
                return Delete(*w, LONGFROMMP(mp1), LONGFROMMP(mp2));
            case MLM_CLEAR:
                return Delete(*w, SelMin(e), SelMax(e) - SelMin(e));
            case MLM_FORMAT: {
                SHORT f = SHORT1FROMMP(mp1);
                if (f != MLFIE_CFTEXT && f != MLFIE_NOTRANS) return FALSE;
                m.format = f;
                return TRUE;
            }
            case MLM_SETIMPORTEXPORT:
                // Only the pointer is kept. The buffer stays the program's and must remain valid
                // for as long as imports and exports use it.
                m.ie_buffer = static_cast<char*>(PVOIDFROMMP(mp1));
                m.ie_size = std::max<LONG>(0, LONGFROMMP(mp2));
                return TRUE;
            case MLM_IMPORT:
                return Import(*w, static_cast<LONG*>(PVOIDFROMMP(mp1)), LONGFROMMP(mp2));
            case MLM_EXPORT:
                return Export(*w, static_cast<LONG*>(PVOIDFROMMP(mp1)),
                              static_cast<LONG*>(PVOIDFROMMP(mp2)));
            case MLM_QUERYTEXTLENGTH:
                return Len(*w);
            case MLM_QUERYFORMATTEXTLENGTH:
                return FormatLength(*w, LONGFROMMP(mp1), LONGFROMMP(mp2));
            case MLM_DISABLEREFRESH:
                // Calls nest: after two of these, the first MLM_ENABLEREFRESH only counts down and
                // the second lets the changes through.
                ++m.refresh_off;
                return TRUE;
            case MLM_ENABLEREFRESH:
                // The first test keeps an enable without a matching disable from taking the
                // counter below 0. The flags gathered in pending are cleared before being handed
                // to TouchLocked, so they are passed on once.
                if (m.refresh_off > 0 && --m.refresh_off == 0 && w->pending) {
                    ULONG what = w->pending;
                    w->pending = 0;
                    TouchLocked(*w, what);
                }
                return TRUE;
            case WM_CHAR:
                if (MleKey(*w, mp1, mp2)) return TRUE;
                break;
            default:
                return 0;
        }
    }
    // Reached only by a WM_CHAR the field did not use, with the lock already released.
    return PassCharToOwner(hwnd, mp1, mp2);
}

}  // namespace winsys
