#pragma once

// The thread's message loop run as the program runs it, for the desktop window's tests and
// its flood benchmark: until done() holds; false when that takes longer than `ms`. A tick
// keeps the loop coming round to look.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

#include "ui/winsys/winsys.h"

inline bool Spin(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [] { WinPostMsg(NULLHANDLE, WM_NULL, 0, 0); });
    tick.start();
    QMSG m;
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        if (!WinGetMsg(0, &m, NULLHANDLE, 0, 0)) return false;
        WinDispatchMsg(0, &m);
    }
    return true;
}
