#pragma once

// The Qt driver on Qt's offscreen platform (unless QT_QPA_PLATFORM names another), with the
// program's templates: a fixture that opens the main window with a dialog procedure that
// records what reaches it, and helpers that act as the user does, through Qt's events.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontends/qt/driver.h"
#include "frontends/qt/line_view.h"
#include "tests/support/qt_loop.h"
#include "ui/templates.h"
#include "ui/transcript.h"
#include "ui/winsys/winsys.h"

namespace qttest {

inline QApplication& App() {
    static int argc = 1;
    static char arg0[] = "qt_test";
    static char* argv[] = {arg0, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = [] {
        // The offscreen platform says so for every fixed-size window; nothing to see.
        static QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType t, const QMessageLogContext& c, const QString& m) {
                if (!m.startsWith(QLatin1String("This plugin does not support"))) previous(t, c, m);
            });
        auto* a = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return a;
    }();
    return *app;
}

// As the program writes its lines (AppendTranscript, which scrolls for a view of its own
// idea of the size): `n` more of "line 1", "line 2", ... after the `lines` written so far, a
// few at a time, each ten shown in `view` before the next come. False when they were not.
inline bool AppendNumberedLines(LineView* view, int& lines, int n) {
    for (int i = 0; i < n; ++i) {
        AppendTranscript(("line " + std::to_string(++lines)).c_str());
        if (lines % 10 == 0 || i == n - 1) {
            const QString last = QString("line %1\n").arg(lines);
            if (!Spin([&] { return view->Text().endsWith(last); })) return false;
        }
    }
    return true;
}

// A key pressed and released on a widget, as the window system delivers it.
inline void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

// Typed text, one key per character (QTest's keyClicks knows Latin-1 only).
inline void Type(QWidget* w, const QString& text) {
    for (QChar c : text) Key(w, 0, Qt::NoModifier, QString(c));
}

struct Seen {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1, mp2;
    std::string input_line;  // the layer's InputLine text when it arrived
};

inline std::vector<Seen>& Log() {
    static std::vector<Seen> log;
    return log;
}

// A line for the Transcript (102), added with the program's own steps (AppendToView): the
// newest lines scrolled into sight, the oldest half dropped once the view holds 251 lines.
// Posted or sent to the dialog with the line's number in mp1.
constexpr ULONG UM_APPEND_LINE = WM_USER + 1;

inline std::string TranscriptLine(long number) {
    return "line " + std::to_string(number) + " \x8F\xE0\xA8\xA2\xA5\xE2\n";  // "Привет"
}

inline void AppendLine(HWND mle, long number) {
    const std::string line = TranscriptLine(number);
    AppendToView(mle, line.data(), line.size(), 251);
}

// What a test's window does with a message once it is recorded, as a program's procedure
// would (open a dialog on a list's Enter); nothing unless a test says.
using Reaction = std::function<void(HWND, ULONG, MPARAM, MPARAM)>;
inline Reaction& React() {
    static Reaction react;
    return react;
}

// Records the messages a user's action gives, and handles the rest as a dialog does.
inline MRESULT RecordingProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CHAR || msg == WM_COMMAND || msg == WM_CONTROL || msg == WM_CLOSE ||
        msg == WM_ACTIVATE) {
        char text[1100] = {};
        WinQueryDlgItemText(h, 105, sizeof text, text);
        Log().push_back({h, msg, mp1, mp2, text});
        if (React()) React()(h, msg, mp1, mp2);
    }
    switch (msg) {
        case WM_INITDLG:
            return FALSE;
        case UM_APPEND_LINE:
            AppendLine(WinWindowFromID(h, 102), LONGFROMMP(mp1));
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

inline const Seen* Find(const std::function<bool(const Seen&)>& pred) {
    for (const Seen& s : Log())
        if (pred(s)) return &s;
    return nullptr;
}

// A main window loaded at the place the program gives (a stored one) and shown.
inline HWND OpenPlaced(const SWP& place) {
    HWND h = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, 100, nullptr);
    WinCreateFrameControls(h, FCF_MENU, 0, 100, nullptr);
    WinSetWindowPos(h, NULLHANDLE, place.x, place.y, place.cx, place.cy, SWP_MOVE | SWP_SIZE);
    WinShowWindow(h, TRUE);
    return h;
}

class QtWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        App();
        static HAB hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
        RegisterTemplates();
    }

    void SetUp() override {
        driver_ = std::make_unique<QtDriver>();
        driver_->Install();
        Log().clear();
        React() = nullptr;
        // As the program opens its main window: loaded hidden, menu bar, title, shown and
        // focused, the focus put in the InputLine.
        dlg_ = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, 100, nullptr);
        ASSERT_NE(dlg_, NULLHANDLE);
        WinCreateFrameControls(dlg_, FCF_MENU, 0, 100, nullptr);
        WinSetWindowText(dlg_, "Tessarine");
        WinShowWindow(dlg_, TRUE);
        WinSetFocus(HWND_DESKTOP, dlg_);
        WinSetFocus(HWND_DESKTOP, Ctl(105));
        ASSERT_TRUE(Spin([&] {
            return Window() && Window()->isVisible() && QApplication::focusWidget() == W(105);
        }));
    }

    void TearDown() override {
        for (HWND h : WinQueryTopWindows()) WinDestroyWindow(h);
        Spin([] { return true; });
        driver_.reset();
        WinTakeChanges();
    }

    HWND Ctl(ULONG id, HWND dlg = NULLHANDLE) const {
        return WinWindowFromID(dlg ? dlg : dlg_, id);
    }
    QWidget* Window(HWND dlg = NULLHANDLE) const { return driver_->FrameWidget(dlg ? dlg : dlg_); }
    QWidget* W(ULONG id, HWND dlg = NULLHANDLE) const {
        return driver_->ControlWidget(Ctl(id, dlg));
    }
    template <class T>
    T* As(ULONG id, HWND dlg = NULLHANDLE) const {
        return dynamic_cast<T*>(W(id, dlg));
    }
    std::string LayerText(ULONG id, HWND dlg = NULLHANDLE) const {
        char buf[4096] = {};
        WinQueryWindowText(Ctl(id, dlg), sizeof buf, buf);
        return buf;
    }

    std::unique_ptr<QtDriver> driver_;
    HWND dlg_ = NULLHANDLE;
};

}  // namespace qttest
