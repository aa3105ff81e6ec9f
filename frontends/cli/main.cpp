// tessarine: the chat program. Picks a frontend (the desktop window when a display is
// available, the terminal window on a terminal, headless otherwise, or what --ui says) and
// runs the program's start-up, message loop and stop with it.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "app/startup.h"
#include "app/version.h"
#include "frontends/cli/headless_mode.h"
#include "frontends/cli/options.h"
#include "frontends/cli/transport_reports.h"
#include "ui/mainwindow.h"
#include "ui/winsys/driver.h"
#ifdef TESSARINE_HAVE_QT
#include "frontends/qt/qt_frontend.h"
#endif
#ifdef TESSARINE_HAVE_TTY
#include "frontends/tty/tty_frontend.h"
#endif

namespace {

// SIGINT, SIGTERM and SIGHUP close the window, so a closed terminal or an ended session
// still says goodbye to the peers. The signals are taken by a thread of their own (they
// are blocked everywhere else), which can post a message where a handler could not.
void WatchCloseSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        for (;;) {
            int signal_number = 0;
            if (sigwait(&set, &signal_number) != 0) continue;
            // Kept until the main window exists when it comes during start-up.
            RequestClose();
        }
    }).detach();
}

Frontend Choose(Frontend wanted) {
    if (wanted != Frontend::Automatic) return wanted;
#ifdef TESSARINE_HAVE_QT
    if (QtDisplayAvailable()) return Frontend::Qt;
#endif
#ifdef TESSARINE_HAVE_TTY
    if (TtyAvailable()) return Frontend::Tty;
#endif
    return Frontend::Headless;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s\n\n%s", error.c_str(), UsageText());
        return 2;
    }
    if (options.help) {
        std::fputs(UsageText(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("tessarine %s\n", TessarineVersion());
        return 0;
    }

    UseNicknameForThisRun(options.nick);
    WatchCloseSignals();
    const Frontend frontend = Choose(options.frontend);
    if (frontend != Frontend::Headless) ShowTransportReportsInTranscript();
    switch (frontend) {
        case Frontend::Headless:
            return RunHeadless(options.script);
        case Frontend::Qt:
#ifdef TESSARINE_HAVE_QT
            return RunWithQt(argc, argv, RunProgram);
#else
            std::fprintf(stderr, "tessarine: this build has no desktop window; use --headless\n");
            return 2;
#endif
        case Frontend::Tty:
#ifdef TESSARINE_HAVE_TTY
            return RunWithTty(RunProgram);
#else
            break;
#endif
        case Frontend::Automatic:
            break;
    }
    std::fprintf(stderr,
                 "tessarine: the terminal window is not part of this build; use "
                 "--headless\n");
    return 2;
}
