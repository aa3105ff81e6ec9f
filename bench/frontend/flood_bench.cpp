// tessarine-flood-bench [--seconds S] [--rate LINES] [--key-every MS]
//
// The desktop window under a flood of transcript lines: the program's main window on Qt's
// offscreen platform (unless QT_QPA_PLATFORM names another), a second thread that hands it
// one line at a time as the receive thread hands over datagrams (WinSendMsg, the line
// appended on the window's thread with the transcript's own steps), and a key typed into
// the input line every so often, as the window system delivers one. It sends nothing on
// any network. Reports:
//   - lines per second the window took (LINES a second, or as many as it takes with 0);
//   - repaints per second: of the window (Qt's update requests to it) and of the transcript
//     (paint events of its view);
//   - the key-answer latency: from the key's event posted to the input line until the
//     input line shows what the key did (median, 95th percentile, worst).
// Built by the bench preset:
//   cmake --preset bench && cmake --build --preset bench --target tessarine-flood-bench
//   build/bench/bench/frontend/tessarine-flood-bench --seconds 3 --rate 10000

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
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

#include "frontends/qt/driver.h"
#include "frontends/qt/text.h"
#include "ui/ids.h"
#include "ui/templates.h"
#include "ui/winsys/winsys.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr ULONG UM_LINE = WM_USER + 1;  // mp1: the line's number
constexpr ULONG UM_DONE = WM_USER + 2;

struct Options {
    double seconds = 3;
    long rate = 10000;  // lines a second; 0: as fast as the window takes them
    int key_every_ms = 100;
};

bool g_done = false;

LONG Send(HWND mle, ULONG msg, MPARAM mp1 = 0, MPARAM mp2 = 0) {
    return LONGFROMMR(WinSendMsg(mle, msg, mp1, mp2));
}

// The transcript's steps for one line: the newest 22 lines scrolled into sight, the oldest
// half dropped at 251 lines, the line imported at the end.
void AppendLine(HWND mle, long number) {
    const LONG lines = Send(mle, MLM_QUERYLINECOUNT);
    if (lines >= 23) {
        const LONG top = Send(mle, MLM_CHARFROMLINE, MPFROMLONG(lines - 22));
        Send(mle, MLM_SETFIRSTCHAR, MPFROMLONG(top));
        Send(mle, MLM_SETSEL, MPFROMLONG(top), MPFROMLONG(top));
    }
    if (lines >= 251) {
        const LONG keep_from = Send(mle, MLM_CHARFROMLINE, MPFROMLONG(lines / 2));
        Send(mle, MLM_DELETE, MPFROMLONG(0), MPFROMLONG(keep_from));
    }
    char line[128];
    const int n = std::snprintf(line, sizeof line,
                                "[12:34:56] <peer%03ld> line %ld of the flood, a few words more\n",
                                number % 250, number);
    Send(mle, MLM_FORMAT, MPFROMSHORT(MLFIE_NOTRANS));
    Send(mle, MLM_SETIMPORTEXPORT, MPFROMP(line), MPFROMLONG(n));
    LONG at = Send(mle, MLM_QUERYTEXTLENGTH);
    Send(mle, MLM_IMPORT, MPFROMP(&at), MPFROMLONG(n));
}

MRESULT BenchProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG:
            return FALSE;
        case UM_LINE:
            AppendLine(WinWindowFromID(h, Id::Transcript), LONGFROMMP(mp1));
            return 0;
        case UM_DONE:
            g_done = true;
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

// Counts repaints: Qt's update requests to the window, paint events of the transcript.
class RepaintCounter : public QObject {
  public:
    RepaintCounter(QObject* window, QObject* transcript)
        : window_(window), transcript_(transcript) {}
    std::atomic<long> window_repaints{0}, transcript_paints{0};

  protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (e->type() == QEvent::UpdateRequest && obj == window_) ++window_repaints;
        if (e->type() == QEvent::Paint && obj == transcript_) ++transcript_paints;
        return false;
    }

  private:
    QObject* window_;
    QObject* transcript_;
};

// Runs the message loop until done() holds or ms have passed; a tick keeps it coming round.
bool Spin(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [] { WinPostMsg(NULLHANDLE, WM_NULL, 0, 0); });
    tick.start();
    QMSG m;
    while (!done()) {
        if (clock.elapsed() > ms || !WinGetMsg(0, &m, NULLHANDLE, 0, 0)) return false;
        WinDispatchMsg(0, &m);
    }
    return true;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

Options Parse(int argc, char** argv) {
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
        } else {
            std::fprintf(stderr, "usage: %s [--seconds S] [--rate LINES] [--key-every MS]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options opt = Parse(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    RegisterTemplates();
    int rc = 0;
    {
        QtDriver driver;
        driver.Install();
        HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, BenchProc, 0, Id::MainDialog, nullptr);
        WinCreateFrameControls(dlg, FCF_MENU, 0, Id::MainMenu, nullptr);
        WinSetWindowText(dlg, "Tessarine");
        WinShowWindow(dlg, TRUE);
        WinSetFocus(HWND_DESKTOP, dlg);
        const HWND input = WinWindowFromID(dlg, Id::InputLine);
        const HWND transcript = WinWindowFromID(dlg, Id::Transcript);
        WinSetFocus(HWND_DESKTOP, input);
        auto* line_edit = dynamic_cast<QLineEdit*>(driver.ControlWidget(input));
        auto* view = dynamic_cast<QPlainTextEdit*>(driver.ControlWidget(transcript));
        if (!Spin(
                [&] {
                    line_edit = dynamic_cast<QLineEdit*>(driver.ControlWidget(input));
                    view = dynamic_cast<QPlainTextEdit*>(driver.ControlWidget(transcript));
                    return line_edit && view && line_edit->window()->isVisible() &&
                           QApplication::focusWidget() == line_edit;
                },
                5000)) {
            std::fprintf(stderr, "the main window did not show\n");
            return 1;
        }
        RepaintCounter counter(line_edit->window(), view->viewport());
        app.installEventFilter(&counter);

        // A key is answered once the input line shows what it did: "x" typed into the empty
        // line, or taken out again with Backspace. One key is on its way at a time.
        std::atomic<bool> key_open{false}, typed_x{false};
        std::atomic<Clock::rep> key_posted{0};
        std::vector<double> latencies_ms;
        QObject::connect(line_edit, &QLineEdit::textChanged, line_edit, [&](const QString& t) {
            if (!key_open || t != (typed_x ? QStringLiteral("x") : QString())) return;
            const Clock::duration took{Clock::now().time_since_epoch().count() - key_posted};
            latencies_ms.push_back(std::chrono::duration<double, std::milli>(took).count());
            key_open = false;
        });

        std::atomic<long> sent{0};
        std::atomic<int> keys_posted{0};
        Clock::time_point flood_start, flood_end;
        std::thread flood([&] {
            const auto length = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(opt.seconds));
            flood_start = Clock::now();
            const auto end = flood_start + length;
            auto next_key = flood_start + std::chrono::milliseconds(opt.key_every_ms);
            for (long i = 0;; ++i) {
                const auto now = Clock::now();
                if (now >= end) break;
                if (opt.rate > 0) {
                    const auto at =
                        flood_start +
                        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                            static_cast<double>(i) / static_cast<double>(opt.rate)));
                    if (at > now) std::this_thread::sleep_until(at);
                }
                if (now >= next_key && !key_open) {
                    next_key = now + std::chrono::milliseconds(opt.key_every_ms);
                    const bool x = !typed_x;
                    typed_x = x;
                    key_posted = Clock::now().time_since_epoch().count();
                    key_open = true;
                    ++keys_posted;
                    // Delivered on the window's thread when its loop runs, as the window
                    // system's events are.
                    QMetaObject::invokeMethod(
                        line_edit,
                        [line_edit, x] {
                            const int key = x ? Qt::Key_X : Qt::Key_Backspace;
                            const QString text = x ? QStringLiteral("x") : QStringLiteral("\b");
                            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
                            QApplication::sendEvent(line_edit, &press);
                            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
                            QApplication::sendEvent(line_edit, &release);
                        },
                        Qt::QueuedConnection);
                }
                WinSendMsg(dlg, UM_LINE, MPFROMLONG(i), 0);
                ++sent;
            }
            flood_end = Clock::now();
            WinPostMsg(dlg, UM_DONE, 0, 0);
        });
        QMSG m;
        while (!g_done && WinGetMsg(hab, &m, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &m);
        flood.join();
        const long window_repaints = counter.window_repaints, paints = counter.transcript_paints;
        // A key still on its way has waited at least this long.
        const double unanswered_ms =
            key_open ? std::chrono::duration<double, std::milli>(
                           flood_end - Clock::time_point(Clock::duration(key_posted.load())))
                           .count()
                     : -1;

        // What the window shows in the end is what the layer holds.
        const bool same = Spin(
            [&] {
                WinSnapshot s;
                return WinQuerySnapshot(transcript, s) && view->toPlainText() == FromCp866(s.text);
            },
            5000);
        const double secs = std::chrono::duration<double>(flood_end - flood_start).count();
        std::printf(
            "flood %s for %.1f s: %ld lines, %.0f lines/s; repaints %.0f/s (window), %.0f/s "
            "(transcript); key answered in %.1f ms median, %.1f ms p95, %.1f ms worst (%zu of %d "
            "keys)%s%s\n",
            opt.rate > 0 ? (std::to_string(opt.rate) + " lines/s").c_str() : "unpaced", secs,
            sent.load(), static_cast<double>(sent) / secs,
            static_cast<double>(window_repaints) / secs, static_cast<double>(paints) / secs,
            Percentile(latencies_ms, 0.5), Percentile(latencies_ms, 0.95),
            Percentile(latencies_ms, 1.0), latencies_ms.size(), keys_posted.load(),
            unanswered_ms >= 0 ? ("; the last key unanswered after " +
                                  std::to_string(std::lround(unanswered_ms)) + " ms")
                                     .c_str()
                               : "",
            same ? "" : "; THE TRANSCRIPT DOES NOT SHOW THE LAYER'S TEXT");
        rc = same ? 0 : 1;
        app.removeEventFilter(&counter);
        WinDestroyWindow(dlg);
    }
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return rc;
}
