#pragma once

// The strip of tabs: a window whose template asks to be docked is a tab of its owner, and
// the uppermost window that has tabs shows its strip. Pure: the driver says which windows
// are docked now and how they are stacked.

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "ui/winsys/types.h"

// The tabs on the screen, the owner first, then its docked windows in the order they were
// made; current, the one shown (-1 with no tabs).
struct TabStrip {
    std::vector<HWND> tabs;
    int current = -1;
};

// The owner of each window that is one of a strip of tabs (the owner itself among them),
// from each docked window shown now and its owner, in the order the windows were made.
std::map<HWND, HWND> TabOwnersOf(const std::vector<std::pair<HWND, HWND>>& docked);

// The strip of the uppermost of `shown` (bottom to top) that has tabs; `made` is every
// top-level window in the order they were made.
TabStrip TabStripOf(const std::map<HWND, HWND>& owners, const std::vector<HWND>& made,
                    const std::vector<HWND>& shown);

// The index of the tab `by` steps from the current one, round the strip; the strip has tabs.
size_t TabStepped(const TabStrip& strip, int by);
