// The cross-thread WinSendMsg round trip beside a bare condition-variable ping-pong between
// the same two threads: each round trip is timed, and the median and 99th percentile are
// reported as counters (microseconds). The last lines compare the two.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "ui/winsys/winsys.h"

namespace {

constexpr ULONG UM_PING = WM_USER + 1;
constexpr ULONG UM_CV_MODE = WM_USER + 2;

// The bare ping-pong: the client hands the turn over and waits for it back.
struct PingPong {
    std::mutex mu;
    std::condition_variable to_server, to_client;
    bool server_turn = false, stop = false;
};
PingPong g_pp;

MRESULT ServerProc(HWND, ULONG msg, MPARAM mp1, MPARAM) {
    if (msg == UM_PING) return mp1 + 1;
    if (msg == UM_CV_MODE) {  // serve the ping-pong on this same thread until told to stop
        std::unique_lock lk(g_pp.mu);
        for (;;) {
            g_pp.to_server.wait(lk, [] { return g_pp.server_turn || g_pp.stop; });
            if (g_pp.stop) break;
            g_pp.server_turn = false;
            g_pp.to_client.notify_one();
        }
        g_pp.stop = false;
    }
    return 0;
}

// The second thread: a message loop, as the main thread of the program runs one.
struct Server {
    std::thread thread;
    std::atomic<HWND> hwnd{0};
    Server() {
        thread = std::thread([this] {
            HAB hab = WinInitialize(0);
            HMQ q = WinCreateMsgQueue(hab, 0);
            hwnd = WinCreateWindow(HWND_DESKTOP, WinClass::Frame, "", 0, 0, 0, 0, 0, HWND_DESKTOP,
                                   1, ServerProc);
            QMSG m;
            while (WinGetMsg(hab, &m, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &m);
            WinDestroyMsgQueue(q);
        });
        while (!hwnd) std::this_thread::yield();
    }
    ~Server() {
        WinPostMsg(hwnd, WM_QUIT, 0, 0);
        thread.join();
    }
};

Server* g_server = nullptr;
double g_median[2], g_p99[2];

void Report(benchmark::State& state, std::vector<double>& us, int slot) {
    std::sort(us.begin(), us.end());
    g_median[slot] = us[us.size() / 2];
    g_p99[slot] = us[us.size() * 99 / 100];
    state.counters["median_us"] = g_median[slot];
    state.counters["p99_us"] = g_p99[slot];
}

using Clock = std::chrono::steady_clock;

void BM_WinSendMsgRoundTrip(benchmark::State& state) {
    static HMQ q = WinCreateMsgQueue(WinInitialize(0), 0);  // the sender has a queue too
    (void)q;
    std::vector<double> us;
    us.reserve(1 << 20);
    MPARAM i = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        MRESULT r = WinSendMsg(g_server->hwnd, UM_PING, i, 0);
        auto t1 = Clock::now();
        if (r != i + 1) state.SkipWithError("wrong result");
        ++i;
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    Report(state, us, 0);
}

void BM_CondVarPingPong(benchmark::State& state) {
    WinPostMsg(g_server->hwnd, UM_CV_MODE, 0, 0);
    std::vector<double> us;
    us.reserve(1 << 20);
    for (auto _ : state) {
        auto t0 = Clock::now();
        {
            std::unique_lock lk(g_pp.mu);
            g_pp.server_turn = true;
            g_pp.to_server.notify_one();
            g_pp.to_client.wait(lk, [] { return !g_pp.server_turn; });
        }
        auto t1 = Clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    {
        std::lock_guard lk(g_pp.mu);
        g_pp.stop = true;
    }
    g_pp.to_server.notify_one();
    Report(state, us, 1);
}

BENCHMARK(BM_WinSendMsgRoundTrip)->MinTime(2.0);
BENCHMARK(BM_CondVarPingPong)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Server server;
    g_server = &server;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_median[1] > 0)
        std::printf(
            "WinSendMsg / bare ping-pong: median %.2f us / %.2f us = %.2fx, p99 %.2f us / %.2f us "
            "= %.2fx\n",
            g_median[0], g_median[1], g_median[0] / g_median[1], g_p99[0], g_p99[1],
            g_p99[0] / g_p99[1]);
    return 0;
}
