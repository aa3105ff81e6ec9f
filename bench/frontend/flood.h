#pragma once

// What the flood benchmarks of the windows share: their options, the main window's
// procedure with the transcript's steps for one line, the flood itself on a second thread,
// and the keys typed meanwhile with the time each took to show.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ui/ids.h"
#include "ui/transcript.h"
#include "ui/winsys/winsys.h"

namespace flood {

using Clock = std::chrono::steady_clock;

constexpr ULONG UM_LINES = WM_USER + 1;  // mp1: the first line's number, mp2: how many
constexpr ULONG UM_DONE = WM_USER + 2;

struct Options {
    double seconds = 3;
    long rate = 10000;  // lines a second; 0: as fast as the window takes them
    int key_every_ms = 100;
    // Lines handed over in one send at most: the receive thread takes up to 64 waiting
    // datagrams at a time. When paced, a send takes the lines due by then.
    long batch = 64;
};

inline Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        auto value = [&](const char* name) -> const char* {
            if (std::strcmp(argv[i], name) != 0 || i + 1 >= argc) return nullptr;
            return argv[++i];
        };
        if (const char* v = value("--seconds")) {
            o.seconds = std::clamp(std::atof(v), 0.1, 60.0);
        } else if (const char* v = value("--rate")) {
            o.rate = std::max(0L, std::atol(v));
        } else if (const char* v = value("--key-every")) {
            o.key_every_ms = std::clamp(std::atoi(v), 5, 10000);
        } else if (const char* v = value("--batch")) {
            o.batch = std::clamp(std::atol(v), 1L, 1024L);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--seconds S] [--rate LINES] [--batch N] [--key-every MS]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    return o;
}

// One flood line added as the program adds one to the Transcript.
inline void AppendLine(HWND mle, long number) {
    char line[128];
    const int n = std::snprintf(line, sizeof line,
                                "[12:34:56] <peer%03ld> line %ld of the flood, a few words more\n",
                                number % 250, number);
    AppendToView(mle, line, static_cast<std::size_t>(n), 251);
}

// Set by UM_DONE; the benchmark's loop runs until then.
inline bool Done = false;
// Called on the window's thread after each line, when set.
inline void (*AfterLine)() = nullptr;

// The main window's procedure: the lines of each UM_LINES, the user's commands ignored.
inline MRESULT MainProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG:
            return FALSE;
        case UM_LINES:
            for (LONG i = 0; i < LONGFROMMP(mp2); ++i) {
                AppendLine(WinWindowFromID(h, Id::Transcript), LONGFROMMP(mp1) + i);
                if (AfterLine) AfterLine();
            }
            return 0;
        case UM_DONE:
            Done = true;
            return 0;
        case WM_CHAR:
        case WM_COMMAND:
        case WM_CONTROL:
        case WM_CLOSE:
            return 0;
        default:
            return WinDefDlgProc(h, msg, mp1, mp2);
    }
}

// The main window with MainProc, shown, the keys in its input line.
inline HWND OpenMainWindow() {
    const HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, MainProc, 0, Id::MainDialog, nullptr);
    WinCreateFrameControls(dlg, FCF_MENU, 0, Id::MainMenu, nullptr);
    WinSetWindowText(dlg, "Tessarine");
    WinShowWindow(dlg, TRUE);
    WinSetFocus(HWND_DESKTOP, dlg);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, Id::InputLine));
    return dlg;
}

// The keys typed during the flood, one on its way at a time: "x" into the empty input
// line, then Backspace to take it out again.
struct Keys {
    std::atomic<bool> open{false}, x{false};  // x: the one on its way is "x"
    std::atomic<Clock::rep> posted{0};        // when it was typed, in steady clock ticks
    int typed = 0;                            // the flood's thread only
    std::vector<double> latencies_ms;         // the window's thread only

    // The input line shows an "x" (or none): the key on its way is answered if that is
    // what it was to do.
    void Shown(bool has_x) {
        if (!open || has_x != x) return;
        const Clock::duration took{Clock::now().time_since_epoch().count() - posted};
        latencies_ms.push_back(std::chrono::duration<double, std::milli>(took).count());
        open = false;
    }

    // "key answered in ... (N of M keys)", and how long an unanswered last one has waited.
    std::string Report(Clock::time_point end) const {
        std::vector<double> v = latencies_ms;
        std::sort(v.begin(), v.end());
        auto at = [&](double p) {
            return v.empty() ? 0.0
                             : v[std::min(v.size() - 1,
                                          static_cast<size_t>(p * static_cast<double>(v.size())))];
        };
        char text[200];
        std::snprintf(text, sizeof text,
                      "key answered in %.1f ms median, %.1f ms p95, %.1f ms worst (%zu of %d keys)",
                      at(0.5), at(0.95), at(1.0), v.size(), typed);
        std::string out = text;
        if (open) {
            const Clock::time_point since{Clock::duration(posted.load())};
            out += "; the last key unanswered after " +
                   std::to_string(std::lround(
                       std::chrono::duration<double, std::milli>(end - since).count())) +
                   " ms";
        }
        return out;
    }
};

struct Result {
    long lines = 0;
    Clock::time_point start, end;
    double seconds() const { return std::chrono::duration<double>(end - start).count(); }
};

// The flood, on the calling thread: lines sent to the window as the receive thread hands
// over datagrams, up to o.batch in a send that waits for the window to take them, at o.rate
// lines a second or as fast as they are taken, for o.seconds; every o.key_every_ms a key
// typed with type(x) while none is on its way. Ends by posting UM_DONE.
template <class TypeKey>
Result Run(const Options& o, HWND window, Keys& keys, TypeKey type) {
    Result r;
    r.start = Clock::now();
    const Clock::time_point end = r.start + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(o.seconds));
    Clock::time_point next_key = r.start + std::chrono::milliseconds(o.key_every_ms);
    auto due_at = [&](long line) {
        return r.start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                             static_cast<double>(line) / static_cast<double>(o.rate)));
    };
    for (;;) {
        Clock::time_point now = Clock::now();
        if (now >= end) break;
        long count = o.batch;
        if (o.rate > 0) {
            // The lines that have come in by now, as many as wait, at least the next one.
            const auto came = static_cast<long>(
                std::chrono::duration<double>(now - r.start).count() * static_cast<double>(o.rate));
            if (came <= r.lines) {
                std::this_thread::sleep_until(due_at(r.lines));
                now = Clock::now();
                count = 1;
            } else {
                count = std::min(o.batch, came - r.lines);
            }
        }
        if (now >= next_key && !keys.open) {
            next_key = now + std::chrono::milliseconds(o.key_every_ms);
            const bool x = !keys.x;
            keys.x = x;
            keys.posted = Clock::now().time_since_epoch().count();
            keys.open = true;
            ++keys.typed;
            type(x);
        }
        WinSendMsg(window, UM_LINES, MPFROMLONG(r.lines), MPFROMLONG(count));
        r.lines += count;
    }
    r.end = Clock::now();
    WinPostMsg(window, UM_DONE, 0, 0);
    return r;
}

inline std::string RateText(const Options& o) {
    return (o.rate > 0 ? std::to_string(o.rate) + " lines/s" : std::string("unpaced")) +
           ", up to " + std::to_string(o.batch) + " a send";
}

}  // namespace flood
