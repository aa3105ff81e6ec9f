// Lines arriving faster than a display shows them: the driver gathers the layer's changes
// and mirrors them once per turn of its loop, at most about once a frame while they keep
// coming, and the keys typed meanwhile are still handled.

#include <QLineEdit>
#include <atomic>
#include <chrono>
#include <thread>

#include "frontends/qt/line_view.h"
#include "tests/qt/fixture.h"
#include "tests/support/event_counter.h"

namespace qttest {
namespace {

using Clock = std::chrono::steady_clock;

// The frames a burst that lasted `elapsed` may take: one a frame interval, one to start
// with, and two for each key typed meanwhile (its first change shown at once, the rest at
// the end of its turn). Per change it would be one for each of thousands of lines.
long long FrameBound(Clock::duration elapsed, int keys) {
    return 2 + elapsed / QtDriver::kFrameInterval + 2 * keys;
}

std::string LayerTextOf(HWND h) {
    WinSnapshot s;
    return WinQuerySnapshot(h, s) ? s.text : std::string();
}

TEST_F(QtWindowTest, ABurstOfPostedLinesIsShownAFrameAtATimeKeepingTheLinesThatStay) {
    auto* view = As<LineView>(102);
    const HWND transcript = Ctl(102);
    EventCounter paints(view->viewport(), QEvent::Paint);
    const std::size_t written_before = view->lines().written();

    constexpr long kLines = 5000;
    long long appended = 0;
    for (long i = 0; i < kLines; ++i) {
        WinPostMsg(dlg_, UM_APPEND_LINE, MPFROMLONG(i), 0);
        appended += static_cast<long long>(TranscriptLine(i).size());
    }
    const std::string last = TranscriptLine(kLines - 1);
    const unsigned long long frames_before = driver_->frames();
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(Spin([&] {
        const std::string text = LayerTextOf(transcript);
        return text.ends_with(last) && view->lines().text() == text;
    }));
    const Clock::duration elapsed = Clock::now() - start;
    const auto frames = static_cast<long long>(driver_->frames() - frames_before);

    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, FrameBound(elapsed, 0)) << kLines << " lines";
    EXPECT_LE(paints.count, FrameBound(elapsed, 0));
    // Most frames both trimmed the top and added lines at the end: applied as two edits,
    // nothing is inserted twice, and the lines that stay are never written again.
    EXPECT_LE(static_cast<long long>(view->lines().written() - written_before), appended);
}

TEST_F(QtWindowTest,
       LinesSentFromAnotherThreadAreShownAFrameAtATimeAndAKeyTypedMeanwhileIsHandled) {
    auto* view = As<LineView>(102);
    auto* input = As<QLineEdit>(105);
    const HWND transcript = Ctl(102), input_line = Ctl(105);
    EventCounter paints(view->viewport(), QEvent::Paint);

    // As the receive thread hands over datagrams: one line per send, the sender waiting
    // for each. The key is typed after 500 lines; the lines keep coming until the layer
    // has taken it, then 500 more. Should it never be taken, the flood stops at kMaxLines.
    constexpr long kTypeAt = 500, kAfter = 500, kMaxLines = 60000;
    std::atomic<long> handled_at{-1};
    std::atomic<bool> flood_done{false};
    const unsigned long long frames_before = driver_->frames();
    const Clock::time_point start = Clock::now();
    std::thread flood([&] {
        for (long i = 0; i < kMaxLines; ++i) {
            if (i == kTypeAt) {
                QMetaObject::invokeMethod(
                    input, [input] { Type(input, "k"); }, Qt::QueuedConnection);
            }
            if (i > kTypeAt && handled_at < 0 && LayerTextOf(input_line) == "k") handled_at = i;
            if (handled_at >= 0 && i >= handled_at + kAfter) break;
            WinSendMsg(dlg_, UM_APPEND_LINE, MPFROMLONG(i), 0);
        }
        flood_done = true;
    });
    const bool shown =
        Spin([&] { return flood_done && view->lines().text() == LayerTextOf(transcript); }, 30000);
    flood.join();
    const Clock::duration elapsed = Clock::now() - start;
    const auto frames = static_cast<long long>(driver_->frames() - frames_before);

    EXPECT_TRUE(shown) << "the transcript shows what the layer holds";
    EXPECT_GT(handled_at, kTypeAt) << "the key was taken while the lines kept coming";
    EXPECT_EQ(input->text(), "k");
    EXPECT_LE(frames, FrameBound(elapsed, 1));
    EXPECT_LE(paints.count, FrameBound(elapsed, 1));
}

}  // namespace
}  // namespace qttest
