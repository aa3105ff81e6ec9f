#pragma once

// The screen as the terminal driver draws on it: code page 866 text put in its cells and cut
// to the clipping rectangle, boxes' frames, scroll bars, and where the terminal's cursor
// goes once a screen is drawn. It knows cells, not windows; ncurses does the writing.

#include <string_view>

#include "frontends/tty/layout.h"

class Canvas {
  public:
    // `utf8`: the terminal shows more than ASCII (else whatever is not shows as '?').
    explicit Canvas(bool utf8) : utf8_(utf8) {}

    // Text from position 0 of `cp866`, at most `max_cols` cells, in `attr`; the cell at
    // `mark` (a mnemonic letter) in `attr | mark_attr`. Control characters, which a peer
    // may have sent, never reach the terminal as such: a tab shows as a blank, the others
    // as '?'.
    void Put(int row, int col, int max_cols, std::string_view cp866, int attr, int mark = -1,
             int mark_attr = 0);
    void PutGlyph(int row, int col, char32_t glyph, int attr);
    void Fill(CellRect r, int attr);
    // Lines round the edge of `r`.
    void Frame(CellRect r, int attr);
    // A bar of `rows` cells down from (row, col) for a view showing `shown` of `total` rows
    // from `first` on: its thumb as long and as far down as that. Nothing when all show.
    void ScrollBar(int col, int row, int rows, int first, int shown, int total);

    // Shows the cursor where cursor_row_ and cursor_col_ say (hides it for -1) and brings
    // the terminal up to date with what was drawn.
    void Present();

  protected:
    // The drawing code sets these as it goes: where drawing is cut, and where the focused
    // field wants the cursor (row -1: nowhere).
    CellRect clip_;
    int cursor_row_ = -1, cursor_col_ = -1;
    const bool utf8_;

  private:
    int cursor_shown_ = -1;
};
