#pragma once

// Text editing shared by the entry field and the multi-line entry field: a text with an
// anchor and a cursor, changed by the user's keys.

#include <string>

#include "ui/winsys/types.h"

namespace winsys {

struct EditRef {
    std::string& text;
    LONG& anchor;
    LONG& cursor;
    LONG limit;  // the user's edits never make the text longer than this
};

inline LONG SelMin(const EditRef& e) {
    return e.anchor < e.cursor ? e.anchor : e.cursor;
}
inline LONG SelMax(const EditRef& e) {
    return e.anchor < e.cursor ? e.cursor : e.anchor;
}

// Replaces the selection with s when the result fits the limit. Returns whether it did.
bool EditInsert(EditRef e, const std::string& s);
// Deletes the selection, or else the character before (backspace) or at (delete) the
// cursor. Returns whether anything was deleted.
bool EditDelete(EditRef e, bool backspace);
// Deletes what lies before the cursor on its line: all of it (word false), or the word
// before the cursor with the blanks between it and the cursor (word true). The selection
// collapses onto the cursor. Returns whether anything was deleted.
bool EditEraseBefore(EditRef e, bool word);
// Moves the cursor for a navigation key (VK_LEFT, VK_RIGHT, VK_HOME, VK_END, VK_UP, VK_DOWN;
// up and down move between LF-separated lines) and collapses the selection onto it. Returns
// false for any other key.
bool EditMove(EditRef e, USHORT vkey);
// Clamps a position into the text; negative positions stand for the end.
LONG ClampPos(const std::string& text, LONG pos);

}  // namespace winsys
