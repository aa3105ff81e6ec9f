// Appending transcript lines to a multi-line entry field with the main window's own steps
// (AppendToView: ask the line count, scroll the newest 22 lines into sight, trim the oldest
// half at 251 lines, import the line at the end). Measured over the first 250 lines of an empty
// field and over 250 lines after 100,000 have gone through it; the time per line should be the
// same.
//
//   winsys_mle_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/window_system_main.h"
#include "ui/transcript.h"
#include "ui/winsys/winsys.h"

namespace {

constexpr LONG kTrimAtLines = 251;
constexpr int kBatch = 250;  // lines per timed iteration

LONG Send(HWND mle, ULONG msg, MPARAM mp1 = 0, MPARAM mp2 = 0) {
    return LONGFROMMR(WinSendMsg(mle, msg, mp1, mp2));
}

void Append(HWND mle, const char* line, LONG length) {
    AppendToView(mle, line, static_cast<std::size_t>(length), kTrimAtLines);
}

// A transcript line of `bytes` bytes, LF included, with a time prefix like the real ones.
std::string Line(int bytes) {
    std::string s = "[12:34:56] <Ann> ";
    while (static_cast<int>(s.size()) < bytes - 1) s += static_cast<char>('a' + s.size() % 26);
    s.resize(static_cast<size_t>(bytes - 1));
    s += '\n';
    return s;
}

void BM_TranscriptAppend(benchmark::State& state) {
    const auto before = static_cast<long>(state.range(0));
    std::string line = Line(static_cast<int>(state.range(1)));
    const auto length = static_cast<LONG>(line.size());
    HWND mle = WinCreateWindow(HWND_DESKTOP, WinClass::Mle, "", MLS_READONLY | WS_VISIBLE, 0, 0,
                               100, 100, HWND_DESKTOP, 1, nullptr);
    for (long i = 0; i < before; ++i) Append(mle, line.data(), length);
    for (auto _ : state) {
        if (before == 0) {
            state.PauseTiming();
            WinSetWindowText(mle, "");
            state.ResumeTiming();
        }
        for (int i = 0; i < kBatch; ++i) Append(mle, line.data(), length);
    }
    const double lines = static_cast<double>(state.iterations()) * kBatch;
    state.counters["us_per_line"] =
        benchmark::Counter(lines * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["lines_shown"] = Send(mle, MLM_QUERYLINECOUNT);
    WinDestroyWindow(mle);
}

BENCHMARK(BM_TranscriptAppend)
    ->ArgNames({"before", "bytes"})
    ->ArgsProduct({{0, 100000}, {60, 1000}})
    ->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithWindows(argc, argv);
}
