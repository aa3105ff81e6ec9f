#include "frontends/qt/render.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/qt/diff.h"
#include "frontends/qt/list_box.h"
#include "frontends/qt/mle.h"
#include "frontends/qt/text.h"

std::pair<LONG, LONG> LineEditSelection(const QLineEdit* e) {
    LONG cursor = e->cursorPosition();
    if (!e->hasSelectedText()) return {cursor, cursor};
    LONG start = e->selectionStart(), end = e->selectionEnd();
    return {cursor == start ? end : start, cursor};
}

void ApplyEntry(ControlView& c, const WinSnapshot& s, ULONG what) {
    auto* e = static_cast<QLineEdit*>(c.widget.data());
    if (what & (CHG_STATE | CHG_TEXT)) {
        e->setMaxLength(s.text_limit > 0 ? s.text_limit : 32767);
        e->setReadOnly(s.readonly);
    }
    if (what & CHG_TEXT && s.text != c.text) {
        e->setText(FromCp866(s.text));
        c.text = s.text;
    }
    if (what & (CHG_TEXT | CHG_SELECTION)) {
        auto [anchor, cursor] = LineEditSelection(e);
        if (anchor != s.sel_anchor || cursor != s.sel_cursor) {
            if (s.sel_anchor == s.sel_cursor)
                e->setCursorPosition(s.sel_cursor);
            else
                e->setSelection(s.sel_anchor, s.sel_cursor - s.sel_anchor);
        }
    }
}

namespace {

struct TextEdit {
    bool appended = false;  // only text added at the end (after a trim, if any)
    long moved_up = -1;     // the lines dropped at the top, when nothing but the end changed
};

// Applies a text change to the document as the replacement it is: a line appended to a
// transcript of 250 costs that line, not the transcript. A frame that also trimmed the top
// applies the trim and the rest as two edits, so the lines kept stay as they were, in one edit
// block: as two changes of their own, a flood over 19 tabs was taken in at half the rate.
TextEdit ReplaceText(QPlainTextEdit* e, std::string_view was, std::string_view now) {
    QTextCursor tc(e->document());
    tc.beginEditBlock();
    Difference d = Differ(was, now);
    long dropped = 0;
    // Not a plain append: lines may have gone at the top. The first lines of both may well
    // begin alike ("line 1" and "line 126", a time stamp, a name), so the trim is looked for
    // whatever they share.
    if (d.prefix < was.size() && !now.empty()) {
        if (size_t kept = KeptFrom(was, now); kept > 0) {
            tc.setPosition(0);
            tc.setPosition(static_cast<int>(kept), QTextCursor::KeepAnchor);
            tc.removeSelectedText();
            dropped = std::count(was.begin(), was.begin() + static_cast<long>(kept), '\n');
            was.remove_prefix(kept);
            d = Differ(was, now);
        }
    }
    tc.setPosition(static_cast<int>(d.prefix));
    tc.setPosition(static_cast<int>(was.size() - d.suffix), QTextCursor::KeepAnchor);
    std::string_view middle = now.substr(d.prefix, now.size() - d.suffix - d.prefix);
    if (middle.empty())
        tc.removeSelectedText();
    else
        tc.insertText(FromCp866(middle));
    tc.endEditBlock();
    const bool at_end = d.prefix == was.size();
    return {at_end && now.size() > was.size(), at_end ? dropped : -1};
}

}  // namespace

void ApplyMle(ControlView& c, const WinSnapshot& s, ULONG what) {
    auto* e = static_cast<MultiLineField*>(c.widget.data());
    e->BeforeChange();
    if (what & CHG_STATE) {
        e->setReadOnly(s.readonly);
        if (s.readonly)
            e->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    TextEdit edit{.moved_up = 0};  // no change of the text leaves the lines in place
    // The lines coming in are coloured as they come.
    if (what & CHG_TEXT) e->SetLineColors(s.line_colors);
    if (what & CHG_TEXT && s.text != c.text) {
        edit = ReplaceText(e, c.text, s.text);
        c.text = s.text;
    }
    if (what & CHG_TEXT) {
        e->SetEmphasis(s.emphasised_lines);
        e->RecolorChanged(edit.moved_up);
    }
    if (what & (CHG_TEXT | CHG_SELECTION)) e->SetSelection(s.sel_anchor, s.sel_cursor);
    e->AfterChange(edit.appended, what & CHG_SCROLL ? s.first_char : -1);
}

// The items' edits since the last frame are made to the widget as they were made to the list,
// so a long list is never copied whole; a new widget, or one that fell too far behind, gets
// every item. The view paints the rows in sight only, once per frame.
void ApplyList(ControlView& c, const WinSnapshot& s, ULONG what, bool fresh) {
    auto* l = static_cast<ListBoxView*>(c.widget.data());
    if (what & CHG_ITEMS) {
        std::vector<WinListEdit> edits;
        std::vector<std::string> items;
        if (WinTakeListChanges(s.hwnd, edits, items, fresh)) {
            for (WinListEdit& e : edits) {
                const bool in_range = e.index >= 0 && e.index < l->count();
                switch (e.kind) {
                    case WinListEdit::Insert:
                        if (e.index >= 0 && e.index <= l->count())
                            l->Insert(e.index, std::move(e.text));
                        break;
                    case WinListEdit::Erase:
                        if (in_range) l->Erase(e.index);
                        break;
                    case WinListEdit::Set:
                        if (in_range) l->Set(e.index, std::move(e.text));
                        break;
                    case WinListEdit::Clear:
                        l->Clear();
                        break;
                }
            }
        } else {
            l->Clear();
            for (std::string& item : items) l->Insert(l->count(), std::move(item));
        }
    }
    if (what & (CHG_ITEMS | CHG_SELECTION)) l->Select(s.selected);
    if (what & CHG_ITEMS) l->Refresh();
}

// A drop-down list holds a few items (the conversations): it is filled anew when they change.
void ApplyCombo(ControlView& c, const WinSnapshot& s, ULONG what) {
    auto* cb = static_cast<QComboBox*>(c.widget.data());
    if (what & CHG_ITEMS) {
        std::vector<WinListEdit> edits;
        std::vector<std::string> items;
        WinTakeListChanges(s.hwnd, edits, items, true);
        if (items != c.items) {
            cb->clear();
            for (const std::string& item : items) cb->addItem(FromCp866(item));
            c.items = std::move(items);
        }
    }
    if (what & (CHG_ITEMS | CHG_SELECTION | CHG_TEXT) && cb->currentIndex() != s.selected)
        cb->setCurrentIndex(s.selected < cb->count() ? s.selected : -1);
}
