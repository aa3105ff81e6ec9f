// The terminal driver on a pseudo-terminal of the test's own, with the program's main
// window: lines arriving faster than screens are drawn are drawn a frame at a time, the
// screen ends up showing the newest of them, and a key typed meanwhile is handled.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "frontends/tty/driver.h"
#include "tests/support/pseudo_terminal.h"
#include "ui/templates.h"
#include "ui/transcript.h"
#include "ui/winsys/winsys.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr ULONG UM_APPEND_LINE = WM_USER + 1;  // mp1: the line's number

std::atomic<int> Closes{0};  // WM_CLOSE to the main window

std::string TranscriptLine(long number) {
    return "line " + std::to_string(number) + " of the flood\n";
}

// As the program adds a line to the Transcript.
void AppendLine(HWND mle, long number) {
    const std::string line = TranscriptLine(number);
    AppendToView(mle, line.data(), line.size(), 251);
}

MRESULT MainProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG:
            return FALSE;
        case UM_APPEND_LINE:
            AppendLine(WinWindowFromID(h, 102), LONGFROMMP(mp1));
            return 0;
        case WM_CLOSE:
            ++Closes;
            return 0;
        case WM_CHAR:
        case WM_COMMAND:
        case WM_CONTROL:
            return 0;
        default:
            return WinDefDlgProc(h, msg, mp1, mp2);
    }
}

std::string LayerTextOf(HWND h) {
    WinSnapshot s;
    return WinQuerySnapshot(h, s) ? s.text : std::string();
}

// The draws a burst that lasted `elapsed` may take: one a frame interval, one to start
// with, and one for each key typed meanwhile. Per change it would be one for each of
// thousands of lines.
long long DrawBound(Clock::duration elapsed, int keys) {
    return 2 + elapsed / TtyDriver::kFrameInterval + keys;
}

// The program's main window drawn by the driver on a pseudo-terminal of the test's own.
class TtyFrameTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static HAB hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
        RegisterTemplates();
    }

    void SetUp() override {
        terminal_ = std::make_unique<PseudoTerminal>(30, 100);
        if (!terminal_->ready()) GTEST_SKIP() << terminal_->error();
        driver_ = std::make_unique<TtyDriver>(-1, terminal_->input());
        driver_->Install();
        dlg_ = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, MainProc, 0, 100, nullptr);
        ASSERT_NE(dlg_, NULLHANDLE);
        WinCreateFrameControls(dlg_, FCF_MENU, 0, 100, nullptr);
        WinShowWindow(dlg_, TRUE);
        WinSetFocus(HWND_DESKTOP, dlg_);
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg_, 105));
        ticker_ = std::thread([this] {
            while (!stop_) {
                WinPostMsg(dlg_, WM_NULL, 0, 0);  // keeps the loop coming round to look
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        ASSERT_TRUE(Spin([&] { return driver_->draws() > 0; }));
    }

    void TearDown() override {
        stop_ = true;
        if (ticker_.joinable()) ticker_.join();
        for (HWND h : WinQueryTopWindows()) WinDestroyWindow(h);
        QMSG m;
        while (WinPeekMsg(0, &m, NULLHANDLE, 0, 0, TRUE)) {
        }
        driver_.reset();
        WinTakeChanges();
        terminal_.reset();
    }

    // Runs the message loop, as the program does, until done() holds; false after ms.
    bool Spin(const std::function<bool()>& done, int ms = 5000) {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
        QMSG m;
        while (!done()) {
            if (Clock::now() > end || !WinGetMsg(0, &m, NULLHANDLE, 0, 0)) return false;
            WinDispatchMsg(0, &m);
        }
        return true;
    }

    std::unique_ptr<PseudoTerminal> terminal_;
    std::atomic<bool> stop_{false};
    std::thread ticker_;
    std::unique_ptr<TtyDriver> driver_;
    HWND dlg_ = NULLHANDLE;
};

TEST_F(TtyFrameTest, ABurstOfPostedLinesIsDrawnAFrameAtATime) {
    constexpr long kLines = 5000;
    for (long i = 0; i < kLines; ++i) WinPostMsg(dlg_, UM_APPEND_LINE, MPFROMLONG(i), 0);
    const std::wstring last = L"line " + std::to_wstring(kLines - 1) + L" of the flood";
    const unsigned long long draws_before = driver_->draws();
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(Spin([&] { return PseudoTerminal::OnScreen(last); }));
    const Clock::duration elapsed = Clock::now() - start;
    const auto draws = static_cast<long long>(driver_->draws() - draws_before);
    EXPECT_LE(draws, DrawBound(elapsed, 0)) << kLines << " lines";
}

TEST_F(TtyFrameTest,
       LinesSentFromAnotherThreadAreDrawnAFrameAtATimeAndAKeyTypedMeanwhileIsHandled) {
    const HWND input_line = WinWindowFromID(dlg_, 105);
    // As the receive thread hands over datagrams: one line per send, the sender waiting
    // for each. The key is typed after 500 lines; the lines keep coming until the layer
    // has taken it, then 500 more. Should it never be taken, the flood stops at kMaxLines.
    constexpr long kTypeAt = 500, kAfter = 500, kMaxLines = 60000;
    std::atomic<long> handled_at{-1}, last_sent{-1};
    std::atomic<bool> flood_done{false};
    const unsigned long long draws_before = driver_->draws();
    const Clock::time_point start = Clock::now();
    std::thread flood([&] {
        for (long i = 0; i < kMaxLines; ++i) {
            if (i == kTypeAt) {
                terminal_->Type("k");
            }
            if (i > kTypeAt && handled_at < 0 && LayerTextOf(input_line) == "k") handled_at = i;
            if (handled_at >= 0 && i >= handled_at + kAfter) break;
            WinSendMsg(dlg_, UM_APPEND_LINE, MPFROMLONG(i), 0);
            last_sent = i;
        }
        flood_done = true;
    });
    const bool shown = Spin(
        [&] {
            return flood_done &&
                   PseudoTerminal::OnScreen(L"line " + std::to_wstring(last_sent.load()) +
                                            L" of the flood");
        },
        30000);
    flood.join();
    const Clock::duration elapsed = Clock::now() - start;
    const auto draws = static_cast<long long>(driver_->draws() - draws_before);

    EXPECT_TRUE(shown) << "the screen shows the newest line";
    EXPECT_GT(handled_at, kTypeAt) << "the key was taken while the lines kept coming";
    EXPECT_EQ(PseudoTerminal::BeforeCursor(), L'k')
        << "and drawn in the input line, before its cursor";
    EXPECT_LE(draws, DrawBound(elapsed, 1));
}

// Input that is not a terminal and has ended (/dev/null) stays readable and gives nothing:
// the driver takes it for gone, as a terminal that hangs up, and closes the window rather
// than wait on it again and again.
TEST_F(TtyFrameTest, InputAtItsEndClosesTheWindowAsAHangUpDoes) {
    const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(devnull, 0);
    driver_ = std::make_unique<TtyDriver>(-1, devnull);
    driver_->Install();
    Closes = 0;
    EXPECT_TRUE(Spin([] { return Closes > 0; }));
    driver_.reset();
    close(devnull);
}

}  // namespace
