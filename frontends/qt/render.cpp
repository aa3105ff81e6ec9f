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

// A transcript: its own buffer is what it shows, kept to the layer's text by the layer's
// edits (the text is not copied every frame, nor compared), or the whole text when the
// layer has no edits to give.
void ApplyLines(LineView* v, const WinSnapshot& s, ULONG what) {
    v->BeforeChange();
    bool appended = false;
    long moved_up = 0;  // no change of the text leaves the lines in place
    if (what & CHG_TEXT) {
        std::vector<WinTextEdit> edits;
        std::string text;
        std::vector<LONG> emphasised;
        std::vector<LineColor> colors;
        if (WinTakeTextChanges(s.hwnd, edits, text, emphasised, colors, !v->following())) {
            // Lines added at the end and lines cut at the front only: the lines kept moved up
            // by those cut.
            bool ends = true;
            for (const WinTextEdit& e : edits) {
                if (e.kind == WinTextEdit::Look) {
                    v->SetLook(e.at, e.color, e.emphasised);
                    continue;
                }
                const auto at = static_cast<std::size_t>(e.at);
                const auto to = at + static_cast<std::size_t>(e.erased);
                if (e.erased == 0 && at == v->lines().size()) {
                    appended = true;
                } else if (at == 0 && e.inserted.empty() &&
                           v->lines().Start(v->lines().LineOf(to)) == to) {
                    moved_up += v->lines().LineOf(to);
                } else {
                    ends = false;
                }
                v->Replace(at, to, e.inserted);
            }
            if (!ends) appended = false, moved_up = -1;
        } else {
            // As the replacement it is, so that a view scrolled up keeps its lines.
            const TextChange c = PlanChange(v->lines().text(), text);
            if (c.cut > 0) v->Replace(0, c.cut, {});
            const std::size_t size = v->lines().size();
            v->Replace(c.rest.prefix, size - c.rest.suffix,
                       std::string_view(text).substr(c.rest.prefix,
                                                     text.size() - c.rest.suffix - c.rest.prefix));
            v->SetLooks(emphasised, colors);
            v->Follow();
            appended = c.appended;
            moved_up = c.moved_up;
        }
    }
    if (what & (CHG_TEXT | CHG_SELECTION)) v->SetSelection(s.sel_anchor, s.sel_cursor);
    v->AfterChange(appended, moved_up, what & CHG_SCROLL ? s.first_char : -1);
}

}  // namespace

void ApplyMle(ControlView& c, const WinSnapshot& s, ULONG what) {
    if (auto* v = dynamic_cast<LineView*>(c.widget.data())) return ApplyLines(v, s, what);
    auto* e = static_cast<MultiLineField*>(c.widget.data());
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
    if (what & CHG_SCROLL && s.first_char >= 0) e->ScrollToChar(s.first_char);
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
