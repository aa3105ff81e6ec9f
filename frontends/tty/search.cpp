/*
 * Keeps the last match as a byte offset, from which the next search goes on backwards until an
 * edit sends it to the view's end again.
 */
#include "frontends/tty/search.h"

#include <utility>

#include "frontends/tty/layout.h"

void SearchPrompt::Open(HWND view) {
    *this = {};
    open_ = true;
    view_ = view;
}

void SearchPrompt::Type(char cp866) {
    if (text_.size() < kMostBytes) text_ += cp866;
    searched_ = not_found_ = false;
}

void SearchPrompt::Backspace() {
    if (!text_.empty()) text_.pop_back();
    searched_ = not_found_ = false;
}

bool SearchPrompt::Next(std::string_view view_text) {
    const int from = searched_ && match_ >= 0 ? match_ : static_cast<int>(view_text.size());
    const int at = FindBackward(view_text, text_, from);
    searched_ = true;
    not_found_ = at < 0;
    if (at < 0) return false;
    match_ = at;
    reveal_ = true;
    return true;
}

bool SearchPrompt::MatchIn(std::string_view view_text, int& begin, int& end) const {
    // Searching again from one byte past the match tells whether the text still stands there.
    if (match_ < 0 || FindBackward(view_text, text_, match_ + 1) != match_) return false;
    begin = match_;
    end = match_ + static_cast<int>(text_.size());
    return true;
}

bool SearchPrompt::TakeReveal(HWND view) {
    // The view is compared first, so asking for another one leaves the reveal pending.
    return view_ == view && std::exchange(reveal_, false);
}
