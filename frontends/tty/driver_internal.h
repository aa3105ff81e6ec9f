#pragma once

// Shared by the terminal driver's files (loop.cpp, keys.cpp, draw.cpp) only.

#include <vector>

#include "ui/winsys/winsys.h"

namespace tty {

inline bool Snapshot(HWND h, WinSnapshot& s) {
    return h != NULLHANDLE && WinQuerySnapshot(h, s);
}

// The frame a window belongs to (itself for a frame).
inline HWND FrameOf(HWND h) {
    for (HWND p = h; p != NULLHANDLE && p != HWND_DESKTOP; p = WinQueryWindowParent(p)) {
        HWND up = WinQueryWindowParent(p);
        if (up == HWND_DESKTOP || up == NULLHANDLE) return p;
    }
    return NULLHANDLE;
}

// A window that its template asks to show as a tab of its owner.
inline bool Docked(const WinSnapshot& s) {
    const DlgTemplate* t = s.dlg_id ? WinQueryDlgTemplate(s.dlg_id) : nullptr;
    return t && t->dock_as_tab && s.owner != NULLHANDLE;
}

}  // namespace tty
