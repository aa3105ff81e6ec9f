#pragma once

// A combo box's choice list as the terminal shows it: which combo box has it open, the item
// highlighted, how the keys move it, and where the list drops. Pure: the driver says how
// many items there are and where the combo box is drawn.

#include "frontends/tty/layout.h"
#include "frontends/tty/moves.h"
#include "ui/winsys/types.h"

// Where the list of `items` opens for a combo box drawn at `combo`, in a window area of
// `area_rows` rows and `cols` columns: below it when three items (or all) fit there or
// there is more room below than above, else above; framed, at least ten columns inside,
// kept on the screen, as many items at once (`rows`) as that side has room for.
struct ChoicePlace {
    CellRect box;
    int rows = 1;
    bool operator==(const ChoicePlace&) const = default;
};
ChoicePlace PlaceChoices(CellRect combo, int items, int area_rows, int cols);

class ChoiceList {
  public:
    bool open() const { return combo_ != NULLHANDLE; }
    HWND combo() const { return combo_; }
    // The item highlighted.
    int at() const { return at_; }
    // Opens the list of `combo` with its selection `selected` (-1 for none) highlighted.
    void Open(HWND combo, int selected);
    void Close() { combo_ = NULLHANDLE; }
    // A moving key over `items` items, `page` rows to a page: the highlight moves and stops
    // at either end.
    void Press(Move move, int items, int page);
    // The first item shown in `rows` rows so that the highlighted one shows.
    int FirstShown(int rows, int items) const;

  private:
    HWND combo_ = NULLHANDLE;
    int at_ = 0;
};
