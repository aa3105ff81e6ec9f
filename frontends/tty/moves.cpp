/*
 * Works out where a moving key leads by plain arithmetic, holding no state between calls.
 */
#include "frontends/tty/moves.h"

#include <algorithm>

int Scrolled(int scroll, Move move, int page) {
    constexpr int kFar = 1 << 20;
    switch (move) {
        case Move::kUp:
            return scroll - 1;
        case Move::kDown:
            return scroll + 1;
        case Move::kPageUp:
            return scroll - page;
        case Move::kPageDown:
            return scroll + page;
        case Move::kHome:
            return -kFar;
        case Move::kEnd:
            return kFar;
    }
    return scroll;
}

int ListPaged(int selected, int count, Move move, int page) {
    const int sel = std::max(selected, 0);
    switch (move) {
        case Move::kHome:
            return 0;
        case Move::kEnd:
            return count - 1;
        case Move::kPageUp:
            return std::max(0, sel - page);
        default:
            // With 5 items, a page of 3 and nothing selected, a page down counts from item 0 and
            // lands on 3; the next one stops at 4, the last.
            return std::min(count - 1, sel + page);
    }
}
