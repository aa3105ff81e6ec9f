#pragma once

// The stacking of the top-level windows as the terminal shows them: bottom to top, which
// came up behind the active window and waits there, and in what order they came up. Pure:
// the driver says which windows there are and which one is active.

#include <map>
#include <set>
#include <vector>

#include "ui/winsys/types.h"

// A top-level window as the stacking sees it.
struct TopWindow {
    HWND hwnd = NULLHANDLE;
    bool visible = false;
    bool docked = false;            // a tab of its owner: named in the strip, never waiting
    HWND modal_owner = NULLHANDLE;  // the owner a modal window stays above
};

class Stacking {
  public:
    // Takes the windows there are now (in the order they were made) and the active one.
    // A window that has just come up goes to the front when it is the active one, else
    // behind the active one, which keeps the keys, and waits there until activated.
    void Restack(const std::vector<TopWindow>& tops, HWND active, bool active_shown);

    const std::vector<HWND>& z() const { return z_; }  // bottom to top
    bool Waiting(HWND h) const;
    // When the window came up, counted in the order windows did; 0 for one not up.
    unsigned Arrival(HWND h) const;

  private:
    std::vector<HWND> z_;
    HWND last_active_ = NULLHANDLE;
    std::set<HWND> shown_;              // the windows visible at the last restack
    std::map<HWND, unsigned> arrival_;  // when each came up
    unsigned arrivals_ = 0;
    std::vector<HWND> waiting_;  // came up behind the active window, not yet up
};
