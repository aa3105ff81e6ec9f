#pragma once

// Message boxes as the terminal shows them: their buttons and what each answers, which
// button is highlighted in each box, what a key does there, and where a box and its
// buttons go. Pure: the driver says which boxes there are and how big the screen is.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/tty/layout.h"
#include "ui/winsys/types.h"

// A message box's buttons, left to right, and what each answers.
struct BoxButton {
    const char* label;
    ULONG result;
};
std::vector<BoxButton> ButtonsOf(ULONG style);
// What Esc answers: the box's way out.
ULONG EscapeResult(ULONG style);

// A key in a message box: Left or Back-Tab, Right or Tab, Enter or Space, Esc, or a letter
// (the first letter of a button's label answers with that button).
enum class BoxPress { kPrevious, kNext, kAnswer, kEscape, kLetter };

class BoxButtons {
  public:
    // The button highlighted in `box` (the first until a key moves it).
    int Highlighted(ULONG box) const;
    // A key in `box` of `style` (`letter` for kLetter, ASCII): the box's answer, or 0 while
    // it stays open. A box that is answered is forgotten.
    ULONG Press(ULONG box, ULONG style, BoxPress key, unsigned char letter = 0);

  private:
    std::map<ULONG, int> highlighted_;
};

// Where a box with `text` (lines ended by LF) and `title` goes in a window area of
// `area_rows` by `cols`: centred, wide enough for its longest line, its title and 24
// columns (at most the screen's less six), its text wrapped at word ends and cut to the
// rows there are; the buttons in one row, centred, as "[ label ]" one column apart.
struct BoxPlace {
    CellRect frame;
    int inner = 0;              // columns of text
    std::vector<TextRow> rows;  // the text's rows shown
    std::vector<int> button_cols;
    int button_row = 0;
};
BoxPlace PlaceBox(std::string_view text, std::string_view title, ULONG style, int area_rows,
                  int cols);
