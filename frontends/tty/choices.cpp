/*
 * Places a combo box's drop-down list and moves its highlight; ChoiceList stores the highlight
 * alone and works out the first row shown from it.
 */
#include "frontends/tty/choices.h"

#include <algorithm>

ChoicePlace PlaceChoices(CellRect combo, int items, int area_rows, int cols) {
    // The 2 is the list's top and bottom edge: in 24 rows, a combo ending at row 20 leaves 2 items
    // below.
    const int below = area_rows - combo.bottom() - 2, above = combo.row - 2;
    const bool down = below >= std::min(items, 3) || below >= above;
    // As many as the side it opens on has room for: the highlighted item must show.
    const int rows = std::max(1, std::min(items, down ? below : above));
    CellRect box{down ? combo.bottom() : combo.row - rows - 2, combo.col, rows + 2,
                 std::max(combo.cols, 10) + 2};
    if (box.right() > cols) box.col = std::max(0, cols - box.cols);
    if (box.row < 0) box.row = 0;
    return {box, rows};
}

void ChoiceList::Open(HWND combo, int selected) {
    combo_ = combo;
    at_ = std::max(0, selected);
}

void ChoiceList::Press(Move move, int items, int page) {
    switch (move) {
        case Move::kUp:
            at_ = std::max(0, at_ - 1);
            break;
        case Move::kDown:
            at_ = std::min(items - 1, at_ + 1);
            break;
        default:
            at_ = ListPaged(at_, items, move, page);
            break;
    }
}

int ChoiceList::FirstShown(int rows, int items) const {
    // Item 7 in 5 rows gives 7 - 5 + 1 = 3, so items 3 to 7 show.
    const int top = std::clamp(at_ - rows + 1, 0, std::max(0, items - rows));
    return std::min(top, at_);
}
