// tessarine-tty-flood-bench [--seconds S] [--rate LINES] [--batch N] [--key-every MS]
//
// The terminal window under a flood of transcript lines: the program's main window drawn
// by the terminal driver on a pseudo-terminal of this process's own (100x30, the one the
// driver's frame tests draw on: tests/support/pseudo_terminal.h), a second thread that hands the
// window lines as the receive thread hands over datagrams (up to N a send, 64 unless --batch says
// otherwise), and a key typed into the terminal every so often. It sends nothing on any network.
// Reports lines per second, screens drawn per second (where the driver counts them), the bytes per
// second written to the terminal, the CPU time the process spent per second, and the key-answer
// latency: from the key written to the terminal until the screen shows it in the input line
// (median, 95th percentile, worst).
//   cmake --preset bench && cmake --build --preset bench --target tessarine-tty-flood-bench
//   build/bench/bench/frontend/tessarine-tty-flood-bench --seconds 3 --rate 10000

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "bench/frontend/flood.h"
#include "frontends/tty/driver.h"
#include "tests/support/pseudo_terminal.h"
#include "ui/ids.h"
#include "ui/templates.h"
#include "ui/winsys/winsys.h"

namespace {

flood::Keys TheKeys;

// The screens a driver has drawn, where it counts them.
template <class Driver>
long long Screens(const Driver& d) {
    if constexpr (requires { d.draws(); })
        return static_cast<long long>(d.draws());
    else
        return -1;
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const flood::Options opt = flood::Parse(argc, argv);
    PseudoTerminal terminal(30, 100);
    if (!terminal.ready()) {
        std::fprintf(stderr, "%s\n", terminal.error().c_str());
        return 1;
    }

    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    RegisterTemplates();
    {
        TtyDriver driver(-1, terminal.input());
        driver.Install();
        const HWND dlg = flood::OpenMainWindow();

        // A key is answered once the screen shows it before the input line's cursor: looked
        // at with each line, on the window's thread, where the screen is drawn.
        flood::AfterLine = [] { TheKeys.Shown(PseudoTerminal::BeforeCursor() == L'x'); };
        const double cpu_start = CpuSeconds();
        const long long screens_start = Screens(driver), bytes_start = terminal.bytes_drawn();
        flood::Result result;
        std::thread flooding([&] {
            result = flood::Run(opt, dlg, TheKeys,
                                [&terminal](bool x) { terminal.Type(x ? "x" : "\x7f"); });
        });
        QMSG m;
        while (!flood::Done && WinGetMsg(hab, &m, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &m);
        flooding.join();
        const double secs = result.seconds(), cpu = CpuSeconds() - cpu_start;
        const long long screens = Screens(driver) - screens_start;
        const std::string screens_text =
            screens_start >= 0
                ? std::to_string(std::lround(static_cast<double>(screens) / secs)) + "/s"
                : std::string("not counted by this driver");
        std::printf(
            "terminal, flood %s for %.1f s: %ld lines, %.0f lines/s; screens %s, %.0f KB/s to "
            "the terminal, CPU %.2f s/s; %s\n",
            flood::RateText(opt).c_str(), secs, result.lines,
            static_cast<double>(result.lines) / secs, screens_text.c_str(),
            static_cast<double>(terminal.bytes_drawn() - bytes_start) / secs / 1024, cpu / secs,
            TheKeys.Report(result.end).c_str());
        WinDestroyWindow(dlg);
    }
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 0;
}
