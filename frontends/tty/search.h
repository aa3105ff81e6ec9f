#pragma once

// The search prompt on the status line over one read-only multi-line view: what is typed,
// the match shown and whether the view still has to be scrolled to it. Pure: the driver
// turns keys into these calls and hands over the view's text.

#include <string>
#include <string_view>

#include "ui/winsys/types.h"

class SearchPrompt {
  public:
    // The longest text the prompt takes, in bytes of code page 866.
    static constexpr size_t kMostBytes = 200;

    void Open(HWND view);
    void Close() { *this = {}; }
    bool open() const { return open_; }
    HWND view() const { return view_; }
    const std::string& text() const { return text_; }
    bool searched() const { return searched_; }
    bool not_found() const { return not_found_; }
    int match() const { return match_; }

    // A character typed (code page 866) or the last one taken back: the next search starts
    // again at the view's end.
    void Type(char cp866);
    void Backspace();
    // Searches `view_text` for the text, older than the match shown once one was searched
    // for; false when there is no (older) match, which leaves the match shown as it was.
    bool Next(std::string_view view_text);
    // The match's byte range in `view_text` while the text there is still what was searched
    // for; false otherwise.
    bool MatchIn(std::string_view view_text, int& begin, int& end) const;
    // Whether the view is to be scrolled to the match, once: true a first time after each
    // match found.
    bool TakeReveal(HWND view);

  private:
    bool open_ = false;
    HWND view_ = NULLHANDLE;
    std::string text_;       // code page 866
    bool searched_ = false;  // the text was searched for: n and Enter go on to older ones
    int match_ = -1;         // the byte offset of the match shown, -1 for none
    bool not_found_ = false;
    bool reveal_ = false;
};
