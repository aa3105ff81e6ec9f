#include "frontends/tty/tty_frontend.h"

#include "frontends/tty/colors.h"
#include "frontends/tty/driver.h"

// After the layer's headers: curses defines TRUE, FALSE and OK as macros.
#include <curses.h>
#include <fcntl.h>
#include <signal.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// What a signal handler needs to give the terminal back: the mode it had before, and the
// terminal's own strings that leave the full-screen mode, computed while it is safe to.
struct termios SavedMode;
bool HaveSavedMode = false;
char RestoreBytes[256];
size_t RestoreLength = 0;
volatile sig_atomic_t CursesActive = 0;
int ResizePipe[2] = {-1, -1};

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
                                 SIGTERM, SIGINT, SIGHUP, SIGQUIT};

void AppendRestore(const char* capability) {
    char* s = tigetstr(const_cast<char*>(capability));
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
    size_t n = std::strlen(s);
    if (RestoreLength + n > sizeof RestoreBytes) return;
    std::memcpy(RestoreBytes + RestoreLength, s, n);
    RestoreLength += n;
}

// Async-signal-safe: write() and tcsetattr() only.
void RestoreFromSignal() {
    if (!CursesActive) return;
    CursesActive = 0;
    if (RestoreLength > 0) {
        [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, RestoreBytes, RestoreLength);
    }
    if (HaveSavedMode) tcsetattr(STDIN_FILENO, TCSANOW, &SavedMode);
}

void OnFatalSignal(int sig) {
    RestoreFromSignal();
    // SA_RESETHAND put the default action back: the signal now does what it would have.
    raise(sig);
}

void OnResize(int) {
    const int saved = errno;
    if (ResizePipe[1] >= 0) {
        [[maybe_unused]] ssize_t n = write(ResizePipe[1], "r", 1);
    }
    errno = saved;
}

void EndCurses() {
    if (!CursesActive) return;
    CursesActive = 0;
    endwin();
}

struct SignalSet {
    struct sigaction previous[sizeof kFatalSignals / sizeof kFatalSignals[0]];
    bool installed[sizeof kFatalSignals / sizeof kFatalSignals[0]] = {};
    struct sigaction previous_winch {};

    SignalSet() {
        if (pipe2(ResizePipe, O_NONBLOCK | O_CLOEXEC) != 0) ResizePipe[0] = ResizePipe[1] = -1;
        struct sigaction sa {};
        sa.sa_handler = OnResize;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        // Installed before ncurses starts, which then leaves SIGWINCH to us: the driver
        // learns of a resize through the pipe, on its own thread, whichever thread the
        // signal interrupted.
        sigaction(SIGWINCH, &sa, &previous_winch);
        for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
            struct sigaction now {};
            sigaction(kFatalSignals[i], nullptr, &now);
            // A signal the program takes itself (blocked and waited for, or handled)
            // stays its own.
            if (now.sa_handler != SIG_DFL) continue;
            struct sigaction fatal {};
            fatal.sa_handler = OnFatalSignal;
            fatal.sa_flags = SA_RESETHAND | SA_NODEFER;
            sigemptyset(&fatal.sa_mask);
            installed[i] = sigaction(kFatalSignals[i], &fatal, &previous[i]) == 0;
        }
    }
    ~SignalSet() {
        for (size_t i = 0; i < std::size(kFatalSignals); ++i)
            if (installed[i]) sigaction(kFatalSignals[i], &previous[i], nullptr);
        sigaction(SIGWINCH, &previous_winch, nullptr);
        for (int& fd : ResizePipe) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
};

// ncurses on the terminal for as long as it lives.
struct Curses {
    SCREEN* screen = nullptr;

    Curses() {
        std::setlocale(LC_ALL, "");
        HaveSavedMode = tcgetattr(STDIN_FILENO, &SavedMode) == 0;
        // newterm rather than initscr, which would end the process on an unknown terminal.
        screen = newterm(nullptr, stdout, stdin);
        if (!screen) return;
        raw();  // Ctrl-C and Ctrl-Q are keys of the window, not signals
        noecho();
        nonl();
        keypad(stdscr, TRUE);
        nodelay(stdscr, TRUE);
        set_escdelay(25);
        curs_set(0);
        if (has_colors()) {
            start_color();
            use_default_colors();
            for (short c = 0; c < 8; ++c) init_pair(static_cast<short>(c + 1), c, -1);
            // The nicknames' colours, readable on the terminal's background.
            const char* fgbg = std::getenv("COLORFGBG");
            const std::vector<short> colors =
                LineColorNumbers(COLORS, fgbg && LightBackground(fgbg));
            for (std::size_t i = 0; i < colors.size(); ++i)
                if (kFirstLineColorPair + static_cast<int>(i) < COLOR_PAIRS)
                    init_pair(static_cast<short>(kFirstLineColorPair + static_cast<int>(i)),
                              colors[i], -1);
        }
        RestoreLength = 0;
        for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) AppendRestore(cap);
        CursesActive = 1;
        static bool registered = false;
        if (!registered) std::atexit(EndCurses);  // a program that calls exit()
        registered = true;
    }
    ~Curses() {
        EndCurses();
        if (screen) delscreen(screen);
    }
    Curses(const Curses&) = delete;
    Curses& operator=(const Curses&) = delete;
};

}  // namespace

int RunWithTty(int (*program)()) {
    // Keys come from standard input and the screen goes to standard output: without a
    // terminal on both there is nobody to draw for and nothing to wait on.
    for (auto [fd, name] : {std::pair{STDIN_FILENO, "input"}, std::pair{STDOUT_FILENO, "output"}})
        if (!isatty(fd)) {
            std::fprintf(stderr,
                         "tessarine: the terminal window needs a terminal, and standard %s is "
                         "not one; use --headless\n",
                         name);
            return 2;
        }
    SignalSet signals;
    Curses curses;
    if (!curses.screen) {
        const char* term = std::getenv("TERM");
        std::fprintf(stderr, "tessarine: cannot use the terminal \"%s\"; try --headless\n",
                     term ? term : "");
        return 2;
    }
    TtyDriver driver(ResizePipe[0]);
    driver.Install();
    return program();
}
