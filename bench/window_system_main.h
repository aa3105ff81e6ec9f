#pragma once

// The main of a benchmark program whose benchmarks use windows: the calling thread gets the
// window system and a message queue for the whole run, as the program's main thread has.

#include <benchmark/benchmark.h>

#include "ui/winsys/winsys.h"

inline int RunBenchmarksWithWindows(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 0;
}
