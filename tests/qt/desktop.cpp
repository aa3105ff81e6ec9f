/*
 * Brings up an X server and window manager for GUI tests, runs programs against them and compares
 * window positions. StartDesktop launches Xvfb and then openbox through Spawn, waiting for each to
 * report in, the first through a pipe and the second through a file. It passes the display on
 * through the environment, which openbox, Qt and the programs OnDesktop starts all inherit or
 * read. Framed relies on XPlaceOf to see whether Qt and the server agree about a window.
 */
#include "tests/qt/desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <QWidget>
#include <QWindow>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/qt/fixture.h"

namespace qttest {
namespace {

// An unset PATH falls back to /usr/bin:/bin, and empty entries are skipped.
bool Installed(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// Starts argv with its output in `log` and `keep_fd` left open for it; the child ends when
// this process does. The child's pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log, int keep_fd = -1) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Taken before the fork so that the child can compare it with getppid().
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The setting survives the exec. Linux ties it to the thread that forked, so the calling
    // thread must live as long as the desktop is needed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal would ever come, so the child leaves
    // by itself.
    if (getppid() != parent) _exit(127);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    // Keeps the test's own descriptors out of a long-lived child. It also closes the originals of
    // out and null, whose copies are already on 0 to 2.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keep_fd) close(fd);
    execvp(args[0], args.data());
    _exit(127);
}

// The last 600 bytes at most, enough for an error message; a log that can't be opened gives an
// empty string.
std::string Tail(const std::string& log) {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

}  // namespace

std::string StartDesktop(QSize screen) {
    for (const char* program : {"Xvfb", "openbox", "xdotool"})
        if (!Installed(program))
            return std::string(program) + " is not installed (tools/setup installs it)";
    // An array, not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
    char dir_template[] = "/tmp/tessarine-desktop-XXXXXX";
    if (!mkdtemp(dir_template)) return "no temporary directory";
    const std::string dir = dir_template;

    // Xvfb picks a free display itself and writes its number to the pipe.
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const std::string size =
        std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + "x24";
    const pid_t xvfb = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", size,
                              "-nolisten", "tcp", "-noreset"},
                             dir + "/xvfb.log", fds[1]);
    // With this copy closed, an Xvfb that dies early makes read return 0 at once instead of
    // leaving poll to wait out its 10 seconds.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (xvfb > 0 && poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) return "Xvfb did not start: " + Tail(dir + "/xvfb.log");
    // A number of 7 becomes ":7". It must be set before openbox is spawned, which finds the server
    // through it.
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    // Openbox runs its start-up command once it manages the screen.
    const std::string ready = dir + "/ready";
    const pid_t wm =
        Spawn({"openbox", "--sm-disable", "--startup", "touch " + ready}, dir + "/openbox.log");
    struct stat st {};
    // Looks every 10 ms for about 10 s: waited counts milliseconds, usleep takes microseconds.
    for (int waited = 0; wm > 0 && stat(ready.c_str(), &st) != 0 && waited < 10000; waited += 10)
        usleep(10000);
    if (stat(ready.c_str(), &st) != 0)
        return "openbox did not start: " + Tail(dir + "/openbox.log");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return "";
}

// argv must hold at least the program. ms limits the start and the run separately, and a program
// that overruns is killed and waited for, so none outlives the call.
bool OnDesktop(const std::vector<std::string>& argv, int ms) {
    QProcess process;
    QStringList args;
    for (size_t i = 1; i < argv.size(); ++i) args << QString::fromStdString(argv[i]);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QString::fromStdString(argv.front()), args);
    if (!process.waitForStarted(ms)) return false;
    if (!Spin([&] { return process.state() == QProcess::NotRunning; }, ms)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

XPlace XPlaceOf(QWidget* w) {
    // The interface exists only on Qt's xcb platform; elsewhere this pointer is null.
    auto* x = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x->connection();
    // X reports the size without the border, which lies on both sides: 100 wide with a border of 1
    // gives 102. A failed query gives an invalid QSize.
    auto geometry = [c](xcb_window_t win) {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> g(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, win), nullptr), &free);
        return g ? QSize(g->width + 2 * g->border_width, g->height + 2 * g->border_width) : QSize();
    };
    auto origin = [c](xcb_window_t win, xcb_window_t root) {
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&free)> t(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, win, root, 0, 0),
                                            nullptr),
            &free);
        return t ? QPoint(t->dst_x, t->dst_y) : QPoint();
    };
    const auto client = static_cast<xcb_window_t>(w->winId());
    xcb_window_t frame = client, root = 0;
    // A window manager puts its own windows around the client, perhaps several deep, so this
    // climbs until the parent is the root. An unframed window is its own frame.
    for (;;) {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> t(
            xcb_query_tree_reply(c, xcb_query_tree(c, frame), nullptr), &free);
        if (!t) break;
        root = t->root;
        if (t->parent == t->root || t->parent == 0) break;
        frame = t->parent;
    }
    return {QRect(origin(frame, root), geometry(frame)),
            QRect(origin(client, root), geometry(client))};
}

// The cheap checks come first, so the server is asked only about a window that is already exposed.
// Differing geometries mean Qt knows of the frame; the last comparison means it has caught up with
// the move.
bool Framed(QWidget* w) {
    return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed() &&
           w->frameGeometry() != w->geometry() && XPlaceOf(w).client == w->geometry();
}

}  // namespace qttest
