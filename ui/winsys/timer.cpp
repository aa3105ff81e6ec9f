// Timers: one thread of the layer's own sleeps until the next one is due and posts its
// WM_TIMER, so that no driver needs to know of timers.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "ui/winsys/winsys.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
    std::chrono::milliseconds interval;
    Clock::time_point due;
};

struct Timers {
    std::mutex mu;
    std::condition_variable changed;
    std::map<std::pair<HWND, ULONG>, Timer> all;
    bool running = false;
};

Timers& T() {
    static Timers* timers = new Timers;  // lives as long as its detached thread
    return *timers;
}

void Run() {
    Timers& t = T();
    std::unique_lock lk(t.mu);
    for (;;) {
        if (t.all.empty()) {
            t.changed.wait(lk);
            continue;
        }
        auto next = t.all.begin();
        for (auto it = t.all.begin(); it != t.all.end(); ++it)
            if (it->second.due < next->second.due) next = it;
        if (t.changed.wait_until(lk, next->second.due) == std::cv_status::no_timeout) continue;
        if (Clock::now() < next->second.due) continue;
        const auto [hwnd, id] = next->first;
        next->second.due = Clock::now() + next->second.interval;
        lk.unlock();
        const bool posted = WinPostMsg(hwnd, WM_TIMER, MPFROMSHORT(id), MPVOID);
        lk.lock();
        if (!posted) t.all.erase({hwnd, id});  // the window is gone
    }
}

}  // namespace

BOOL WinStartTimer(HAB, HWND hwnd, ULONG id, ULONG interval_ms) {
    if (!WinIsWindow(0, hwnd) || interval_ms == 0) return FALSE;
    Timers& t = T();
    std::lock_guard lk(t.mu);
    const std::chrono::milliseconds interval(interval_ms);
    t.all[{hwnd, id}] = Timer{interval, Clock::now() + interval};
    if (!t.running) {
        t.running = true;
        std::thread(Run).detach();
    }
    t.changed.notify_all();
    return TRUE;
}

BOOL WinStopTimer(HAB, HWND hwnd, ULONG id) {
    Timers& t = T();
    std::lock_guard lk(t.mu);
    const bool had = t.all.erase({hwnd, id}) > 0;
    t.changed.notify_all();
    return had;
}
