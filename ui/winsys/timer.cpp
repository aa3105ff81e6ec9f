// Timers: one thread of the layer's own sleeps until the next one is due and posts its
// WM_TIMER, so that no driver needs to know of timers.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "ui/winsys/winsys.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
    std::chrono::milliseconds interval;
    Clock::time_point due;
};

void Run();

struct Timers {
    std::mutex mu;
    std::condition_variable changed;
    std::map<std::pair<HWND, ULONG>, Timer> all;
    std::thread thread;
    bool quit = false;

    // Made after the layer (a timer's window has to exist first), so ended before it: the
    // thread never posts into a layer that is gone.
    ~Timers() {
        {
            std::lock_guard lk(mu);
            quit = true;
        }
        changed.notify_all();
        if (thread.joinable()) thread.join();
    }
};

Timers& T() {
    static Timers timers;
    return timers;
}

void Run() {
    Timers& t = T();
    std::unique_lock lk(t.mu);
    while (!t.quit) {
        if (t.all.empty()) {
            t.changed.wait(lk);
            continue;
        }
        // The earliest due time, copied: the timer may go while the thread sleeps.
        Clock::time_point due = Clock::time_point::max();
        for (const auto& [key, timer] : t.all) due = std::min(due, timer.due);
        t.changed.wait_until(lk, due);
        if (t.quit) break;
        const Clock::time_point now = Clock::now();
        std::vector<std::pair<HWND, ULONG>> fire;
        for (auto& [key, timer] : t.all) {
            if (timer.due > now) continue;
            fire.push_back(key);
            timer.due = now + timer.interval;
        }
        lk.unlock();
        std::vector<std::pair<HWND, ULONG>> gone;
        for (const auto& [hwnd, id] : fire)
            if (!WinPostMsg(hwnd, WM_TIMER, MPFROMSHORT(id), MPVOID)) gone.push_back({hwnd, id});
        lk.lock();
        for (const auto& key : gone) t.all.erase(key);  // the window is gone
    }
}

}  // namespace

BOOL WinStartTimer(HAB, HWND hwnd, ULONG id, ULONG interval_ms) {
    if (!WinIsWindow(0, hwnd) || interval_ms == 0) return FALSE;
    Timers& t = T();
    std::lock_guard lk(t.mu);
    const std::chrono::milliseconds interval(interval_ms);
    t.all[{hwnd, id}] = Timer{interval, Clock::now() + interval};
    if (!t.thread.joinable()) t.thread = std::thread(Run);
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
