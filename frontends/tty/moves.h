#pragma once

// What the moving keys do where the driver answers them itself: a read-only view scrolls,
// a list box's selection jumps by pages or to either end. Pure, no terminal involved.

enum class Move { kUp, kDown, kPageUp, kPageDown, kHome, kEnd };

// The rows a read-only view is scrolled by since its last draw, after `move` with `page`
// rows to a page; Home and End go past either end, which the next draw stops at.
int Scrolled(int scroll, Move move, int page);

// The item a list box of `count` items (at least one) selects after a page or end key, from
// `selected` (-1 for none, taken as the first); Up and Down are the list's own.
int ListPaged(int selected, int count, Move move, int page);
