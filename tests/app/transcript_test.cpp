// The Transcript: scrolling to the newest lines, trimming the oldest half, the time prefix,
// the chat log, and lines too long for the line buffer.

#include "ui/transcript.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "chat/state.h"
#include "ui/chatlog.h"
#include "ui/ids.h"
#include "ui/templates.h"
#include "ui/windows.h"
#include "ui/winsys/driver.h"
#include "ui/winsys/winsys.h"

namespace {

std::tm FixedTime(int h, int m, int s) {
    std::tm t{};
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    return t;
}

std::tm Clock = FixedTime(9, 5, 3);
std::tm TestClock() {
    return Clock;
}

// The main window's controls on the test thread, without the rest of the program.
class TranscriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tessarine-transcript-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        RegisterTemplates();
        MainWindow = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, 0, Id::MainDialog, nullptr);
        Transcript = WinWindowFromID(MainWindow, Id::Transcript);
        ShowTimestamps = 0;
        Logging = 0;
        SetTranscriptClock(TestClock);
    }
    void TearDown() override {
        SetTranscriptClock(nullptr);
        WinDestroyWindow(MainWindow);
        MainWindow = Transcript = NULLHANDLE;
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        EXPECT_EQ(chdir("/"), 0);
        std::filesystem::remove_all(dir_);
    }
    static LONG Lines() {
        return LONGFROMMR(WinSendMsg(Transcript, MLM_QUERYLINECOUNT, MPVOID, MPVOID));
    }
    static WinSnapshot View() {
        WinSnapshot s;
        WinQuerySnapshot(Transcript, s);
        return s;
    }
    static std::string Log() {
        std::ifstream in(kChatLogFileName, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Puts lines "0" to "n-1" into the view directly, so that nothing is trimmed or
    // scrolled on the way.
    static void Fill(int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += std::to_string(i) + "\n";
        WinSendMsg(Transcript, MLM_FORMAT, MPFROMSHORT(MLFIE_NOTRANS), MPVOID);
        WinSendMsg(Transcript, MLM_SETIMPORTEXPORT, MPFROMP(text.data()),
                   MPFROMLONG(static_cast<LONG>(text.size())));
        LONG at = 0;
        WinSendMsg(Transcript, MLM_IMPORT, MPFROMP(&at),
                   MPFROMLONG(static_cast<LONG>(text.size())));
    }
    std::string dir_;
    HAB hab_ = 0;
    HMQ hmq_ = 0;
};

TEST_F(TranscriptTest, ScrollsTheNewestLinesIntoSight) {
    // The line count N (LF count + 1) is taken before the new line goes in; from 23 on, line
    // N - 22 becomes the first visible one.
    struct {
        int lines_before;  // lines appended before the one under test
        LONG first_line;   // the first visible line afterwards, -1: not scrolled
    } cases[] = {{20, -1}, {21, -1}, {22, 1}, {99, 78}};
    for (auto c : cases) {
        WinSendMsg(Transcript, MLM_DELETE, MPFROMLONG(0), MPFROMLONG(1 << 20));
        WinSendMsg(Transcript, MLM_SETFIRSTCHAR, MPFROMLONG(0), MPVOID);
        Fill(c.lines_before);
        const LONG before = View().first_char;
        AppendTranscript("new");
        const LONG expected = c.first_line < 0
                                  ? before
                                  : LONGFROMMR(WinSendMsg(Transcript, MLM_CHARFROMLINE,
                                                          MPFROMLONG(c.first_line), MPVOID));
        EXPECT_EQ(View().first_char, expected) << c.lines_before;
    }
}

TEST_F(TranscriptTest, DropsTheOldestHalfFrom251Lines) {
    struct {
        int lines_before;
        const char* first_kept;
    } cases[] = {{249, "0\n"}, {250, "125\n"}, {251, "126\n"}};
    for (auto c : cases) {
        WinSendMsg(Transcript, MLM_DELETE, MPFROMLONG(0), MPFROMLONG(1 << 20));
        Fill(c.lines_before);  // N = lines_before + 1 (the empty line after the last LF)
        AppendTranscript("new");
        const std::string text = View().text;
        EXPECT_EQ(text.rfind(c.first_kept, 0), 0u) << c.lines_before << ": " << text.substr(0, 20);
        EXPECT_EQ(text.substr(text.size() - 4), "new\n");
    }
}

TEST_F(TranscriptTest, TimePrefixAndLogGetTheSameBytes) {
    ShowTimestamps = 1;
    Logging = 1;
    struct {
        std::tm time;
        const char* line;
        const char* shown;
    } cases[] = {
        {FixedTime(9, 5, 3), "abc", "[09:05:03] abc\n"},
        {FixedTime(23, 59, 59), "", "[23:59:59] \n"},
        {FixedTime(0, 5, 0), "x", "[00:05:00] x\n"},
    };
    std::string expected;
    for (auto c : cases) {
        Clock = c.time;
        AppendTranscript(c.line);
        expected += c.shown;
    }
    EXPECT_EQ(View().text, expected);
    EXPECT_EQ(Log(), expected);
}

TEST_F(TranscriptTest, OnlyExactlyOneTurnsStampsAndLoggingOn) {
    ShowTimestamps = 2;
    Logging = 2;
    AppendTranscript("plain");
    EXPECT_EQ(View().text, "plain\n");
    EXPECT_FALSE(std::ifstream(kChatLogFileName).good());
}

TEST_F(TranscriptTest, LogIsAppendedToAndCreated) {
    std::ofstream(kChatLogFileName, std::ios::binary) << "old line\n";
    Logging = 1;
    AppendTranscript("new line");
    Logging = 0;
    AppendTranscript("not logged");
    EXPECT_EQ(Log(), "old line\nnew line\n");
}

TEST_F(TranscriptTest, OverlongLineIsCutAndMarked) {
    ShowTimestamps = 1;
    Logging = 1;
    const std::string text(2047, 'x');
    AppendTranscript(text.c_str());
    const std::string log = Log();
    ASSERT_EQ(log.size(), 1023u) << "prefix, cut text, \"...\" and LF fill the buffer";
    EXPECT_EQ(log.substr(0, 11), "[09:05:03] ");
    EXPECT_EQ(log.substr(log.size() - 4), "...\n");
    EXPECT_EQ(log.find('\0'), std::string::npos);
}

}  // namespace
