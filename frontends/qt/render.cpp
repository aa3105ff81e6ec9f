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
#include "frontends/qt/line_view.h"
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

// Applies a text change to the document as the replacement it is (PlanChange), in one edit
// block: as two changes of their own, a flood over 19 tabs was taken in at half the rate.
TextChange ReplaceText(QPlainTextEdit* e, std::string_view was, std::string_view now) {
    const TextChange c = PlanChange(was, now);
    QTextCursor tc(e->document());
    tc.beginEditBlock();
    if (c.cut > 0) {
        tc.setPosition(0);
        tc.setPosition(static_cast<int>(c.cut), QTextCursor::KeepAnchor);
        tc.removeSelectedText();
        was.remove_prefix(c.cut);
    }
    tc.setPosition(static_cast<int>(c.rest.prefix));
    tc.setPosition(static_cast<int>(was.size() - c.rest.suffix), QTextCursor::KeepAnchor);
    std::string_view middle = now.substr(c.rest.prefix, now.size() - c.rest.suffix - c.rest.prefix);
    if (middle.empty())
        tc.removeSelectedText();
    else
        tc.insertText(FromCp866(middle));
    tc.endEditBlock();
    return c;
}

// A transcript: its own buffer is what it shows, so nothing else keeps a copy of the text.
void ApplyLines(LineView* v, const WinSnapshot& s, ULONG what) {
    v->BeforeChange();
    TextChange change;
    change.moved_up = 0;  // no change of the text leaves the lines in place
    if (what & CHG_TEXT && v->lines().text() != s.text) {
        change = PlanChange(v->lines().text(), s.text);
        if (change.cut > 0) v->Replace(0, change.cut, {});
        const std::size_t size = v->lines().size();
        const std::string_view now = s.text;
        v->Replace(
            change.rest.prefix, size - change.rest.suffix,
            now.substr(change.rest.prefix, now.size() - change.rest.suffix - change.rest.prefix));
    }
    if (what & CHG_TEXT) v->SetLooks(s.emphasised_lines, s.line_colors);
    if (what & (CHG_TEXT | CHG_SELECTION)) v->SetSelection(s.sel_anchor, s.sel_cursor);
    v->AfterChange(change.appended, change.moved_up, what & CHG_SCROLL ? s.first_char : -1);
}

}  // namespace

void ApplyMle(ControlView& c, const WinSnapshot& s, ULONG what) {
    if (auto* v = dynamic_cast<LineView*>(c.widget.data())) return ApplyLines(v, s, what);
    auto* e = static_cast<MultiLineField*>(c.widget.data());
    e->BeforeChange();
    if (what & CHG_STATE) {
        e->setReadOnly(s.readonly);
        if (s.readonly)
            e->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    TextChange edit;
    edit.moved_up = 0;  // no change of the text leaves the lines in place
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
