// What a new nickname costs the roster when the list is empty and when it is full, where
// the entry heard from longest ago gives way to it: a peer that sends fresh nicknames at the
// wire's rate must not make the second much dearer than the first. Measured for the roster
// alone and with the main window's view of it, which mirrors it in the user list box.
//
//   bench_roster --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/window_system_main.h"
#include "chat/roster.h"
#include "chat/view.h"
#include "ui/chat_view.h"
#include "ui/windows.h"
#include "ui/winsys/winsys.h"

namespace {

constexpr int kBatch = 256;  // new nicknames per timed iteration

// Fresh nicknames in no order, as invented ones come: each lands anywhere in the list.
std::string Nick(uint32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "u%08x", n * 2654435761u);
    return text;
}

// range(0): 0 for an empty list, 1 for one at its cap; range(1): 1 with the list box.
void BM_NewNickname(benchmark::State& state) {
    const bool full = state.range(0) != 0;
    // The main window's own view, with a list box as its user list; or no view at all.
    if (state.range(1) != 0) {
        UserList = WinCreateWindow(HWND_DESKTOP, WinClass::ListBox, "", WS_VISIBLE, 0, 0, 100, 100,
                                   HWND_DESKTOP, 1, nullptr);
        ShowChatInMainWindow();
    } else {
        SetChatView(nullptr);
    }
    Roster roster;
    uint32_t next = 0;
    if (full)
        while (roster.Size() < Roster::kCapacity) roster.List(Nick(next++), '0');
    std::vector<std::string> batch(kBatch);
    for (auto _ : state) {
        state.PauseTiming();
        if (!full) roster.Clear();
        for (std::string& nick : batch) nick = Nick(next++);
        state.ResumeTiming();
        for (const std::string& nick : batch) roster.List(nick, '0');
    }
    const std::size_t listed = full ? Roster::kCapacity : static_cast<std::size_t>(kBatch);
    if (roster.Size() != listed) state.SkipWithError("the roster does not hold what it should");
    if (UserList && LONGFROMMR(WinSendMsg(UserList, LM_QUERYITEMCOUNT, MPVOID, MPVOID)) !=
                        static_cast<LONG>(listed))
        state.SkipWithError("the list box does not show what the roster holds");
    const double nicks = static_cast<double>(state.iterations()) * kBatch;
    state.counters["us_per_nick"] =
        benchmark::Counter(nicks * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["listed"] = static_cast<double>(roster.Size());
    roster.Clear();
    SetChatView(nullptr);
    if (UserList) WinDestroyWindow(UserList);
    UserList = NULLHANDLE;
}

BENCHMARK(BM_NewNickname)
    ->ArgNames({"full", "listbox"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithWindows(argc, argv);
}
