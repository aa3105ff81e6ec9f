// tessarine-flood-bench [--seconds S] [--rate LINES] [--batch N] [--key-every MS]
//
// The desktop window under a flood of transcript lines: the program's main window on Qt's
// offscreen platform (unless QT_QPA_PLATFORM names another), a second thread that hands it
// lines as the receive thread hands over datagrams (WinSendMsg with up to N lines, 64 unless
// --batch says otherwise, each appended on the window's thread with the transcript's own
// steps), and a key typed into the input line every so often, as the window system
// delivers one. It sends nothing on any network. Reports:
//   - lines per second the window took (LINES a second, or as many as it takes with 0);
//   - repaints per second: of the window (Qt's update requests to it) and of the transcript
//     (paint events of its view);
//   - the key-answer latency: from the key's event posted to the input line until the
//     input line shows what the key did (median, 95th percentile, worst).
// Built by the bench preset:
//   cmake --preset bench && cmake --build --preset bench --target tessarine-flood-bench
//   build/bench/bench/frontend/tessarine-flood-bench --seconds 3 --rate 10000

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include "bench/frontend/flood.h"
#include "frontends/qt/driver.h"
#include "frontends/qt/line_view.h"
#include "frontends/qt/text.h"
#include "tests/support/event_counter.h"
#include "tests/support/qt_loop.h"
#include "ui/ids.h"
#include "ui/templates.h"
#include "ui/winsys/winsys.h"

int main(int argc, char** argv) {
    const flood::Options opt = flood::Parse(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    RegisterTemplates();
    int rc = 1;
    {
        QtDriver driver;
        driver.Install();
        const HWND dlg = flood::OpenMainWindow();
        const HWND input = WinWindowFromID(dlg, Id::InputLine);
        const HWND transcript = WinWindowFromID(dlg, Id::Transcript);
        QLineEdit* line_edit = nullptr;
        LineView* view = nullptr;
        const bool shown = Spin(
            [&] {
                line_edit = dynamic_cast<QLineEdit*>(driver.ControlWidget(input));
                view = dynamic_cast<LineView*>(driver.ControlWidget(transcript));
                return line_edit && view && line_edit->window()->isVisible() &&
                       QApplication::focusWidget() == line_edit;
            },
            5000);
        if (!shown) {
            std::fprintf(stderr, "the main window did not show\n");
        } else {
            // Repaints: Qt's update requests to the window, paint events of the transcript.
            EventCounter window_repaints(line_edit->window(), QEvent::UpdateRequest);
            EventCounter transcript_paints(view->viewport(), QEvent::Paint);
            // A key is answered once the input line shows what it did.
            flood::Keys keys;
            QObject::connect(line_edit, &QLineEdit::textChanged, line_edit,
                             [&](const QString& t) { keys.Shown(t == QStringLiteral("x")); });
            flood::Result result;
            std::thread flooding([&] {
                result = flood::Run(opt, dlg, keys, [line_edit](bool x) {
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
                });
            });
            QMSG m;
            while (!flood::Done && WinGetMsg(hab, &m, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &m);
            flooding.join();
            const long window_count = window_repaints.count;
            const long transcript_count = transcript_paints.count;

            // What the window shows in the end is what the layer holds.
            const bool same = Spin(
                [&] {
                    WinSnapshot s;
                    return WinQuerySnapshot(transcript, s) && view->lines().text() == s.text;
                },
                5000);
            const double secs = result.seconds();
            std::printf(
                "flood %s for %.1f s: %ld lines, %.0f lines/s; repaints %.0f/s (window), %.0f/s "
                "(transcript); %s%s\n",
                flood::RateText(opt).c_str(), secs, result.lines,
                static_cast<double>(result.lines) / secs, static_cast<double>(window_count) / secs,
                static_cast<double>(transcript_count) / secs, keys.Report(result.end).c_str(),
                same ? "" : "; THE TRANSCRIPT DOES NOT SHOW THE LAYER'S TEXT");
            rc = same ? 0 : 1;
        }
        WinDestroyWindow(dlg);
    }
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return rc;
}
