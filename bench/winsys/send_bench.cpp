// The cross-thread WinSendMsg round trip beside a bare condition-variable ping-pong between
// the same two threads: each round trip is timed, and the median and 99th percentile are
// reported as counters (microseconds). The last lines compare the two.
//
// BM_WinSendMsgRate is the send rate, one send after the other, from a sender with a queue of
// its own (as the ReceiveThread has) and from one without, to a thread that waits on its
// queue's condition variable or, as the program's main thread does, inside a display driver
// polling the queue's descriptor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include <poll.h>
#include <vector>

#include "ui/winsys/driver.h"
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

// A display driver that has no display: it waits for the queue's descriptor only.
class PollDriver : public DisplayDriver {
  public:
    void Wait(int queue_fd) override {
        pollfd p{queue_fd, POLLIN, 0};
        poll(&p, 1, -1);
    }
    void OpenMessageBox(const MessageBoxInfo& info) override { WinDismissMessageBox(info.box, 0); }
};

// The second thread: a message loop, as the main thread of the program runs one; with a
// driver, it waits inside it.
struct Server {
    std::thread thread;
    std::atomic<HWND> hwnd{0};
    PollDriver driver;
    explicit Server(bool with_driver) {
        thread = std::thread([this, with_driver] {
            HAB hab = WinInitialize(0);
            HMQ q = WinCreateMsgQueue(hab, 0);
            if (with_driver) WinSetDriver(&driver);
            hwnd = WinCreateWindow(HWND_DESKTOP, WinClass::Frame, "", 0, 0, 0, 0, 0, HWND_DESKTOP,
                                   1, ServerProc);
            QMSG m;
            while (WinGetMsg(hab, &m, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &m);
            if (with_driver) WinSetDriver(nullptr);
            WinDestroyMsgQueue(q);
        });
        while (!hwnd) std::this_thread::yield();
    }
    ~Server() {
        WinPostMsg(hwnd, WM_QUIT, 0, 0);
        thread.join();
    }
};

Server* g_server = nullptr;         // waits on its condition variable
Server* g_driven_server = nullptr;  // waits inside its driver
double g_median[2], g_p99[2];

void Report(benchmark::State& state, std::vector<double>& us, int slot) {
    std::sort(us.begin(), us.end());
    g_median[slot] = us[us.size() / 2];
    g_p99[slot] = us[us.size() * 99 / 100];
    state.counters["median_us"] = g_median[slot];
    state.counters["p99_us"] = g_p99[slot];
}

using Clock = std::chrono::steady_clock;

// The benchmark thread's own queue for the time of one benchmark.
struct SenderQueue {
    HMQ hmq = WinCreateMsgQueue(WinInitialize(0), 0);
    ~SenderQueue() { WinDestroyMsgQueue(hmq); }
};

void BM_WinSendMsgRoundTrip(benchmark::State& state) {
    SenderQueue own;  // the sender has a queue too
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

void BM_WinSendMsgRate(benchmark::State& state) {
    std::optional<SenderQueue> own;
    if (state.range(0)) own.emplace();
    const HWND target = (state.range(1) ? g_driven_server : g_server)->hwnd;
    MPARAM i = 0;
    for (auto _ : state) {
        if (WinSendMsg(target, UM_PING, i, 0) != i + 1) state.SkipWithError("wrong result");
        ++i;
    }
    state.counters["sends_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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
BENCHMARK(BM_WinSendMsgRate)
    ->ArgNames({"own_queue", "driver"})
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->MinTime(2.0)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Server server(false), driven(true);
    g_server = &server;
    g_driven_server = &driven;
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
