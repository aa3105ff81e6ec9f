// The Transcript: scrolling to the newest lines, trimming the oldest half, the time prefix,
// the chat log, and lines too long for the line buffer.

#include "ui/transcript.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "chat/profile.h"
#include "chat/state.h"
#include "ui/chatlog.h"
#include "ui/ids.h"
#include "ui/line.h"
#include "ui/templates.h"
#include "ui/visible_text.h"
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

// A shown line as it was made with printf: "[%02d:%02d:%02d] " when stamped, the line with
// its control characters made visible, cut to fit with "...", and LF; and its nickname's
// place in it. The formatting made without printf must give the same, byte for byte.
std::string PrintfViewLine(const char* line, const std::tm& now, bool stamped,
                           const NickPlace& nick, MLELINECOLOR& color) {
    char formatted[kLineBuffer] = {};
    std::size_t used = 0;
    if (stamped)
        used = static_cast<std::size_t>(std::snprintf(
            formatted, sizeof formatted, "[%02d:%02d:%02d] ", now.tm_hour, now.tm_min, now.tm_sec));
    const std::size_t prefix = used;
    const std::string visible = VisibleControls(line);
    CopyCutWithEllipsis(formatted + used, sizeof formatted - used - 1, visible.c_str(),
                        visible.size());
    used += std::strlen(formatted + used);
    color = {};
    const std::string text = line;
    if (nick.colour > 0 && nick.begin < text.size()) {
        const std::size_t begin = prefix + VisibleControls(text.substr(0, nick.begin)).size();
        const std::size_t length = VisibleControls(text.substr(nick.begin, nick.length)).size();
        if (begin < used && length > 0)
            color = {static_cast<LONG>(begin), static_cast<LONG>(std::min(length, used - begin)),
                     nick.colour};
    }
    formatted[used++] = '\n';
    return std::string(formatted, used);
}

TEST_F(TranscriptTest, ShownLinesAreThoseThePrintfFormatMade) {
    const std::string near(1012, 'n');  // with a stamp: 1 byte short of the cut, 1 over...
    const std::string controls = "\x1b[31m<\x01Bob\x7f>: \r\nhi\tthere";
    const struct {
        std::tm time;
        std::string line;
        NickPlace nick;
    } cases[] = {
        {FixedTime(9, 5, 3), "<Bob>: abc", {1, 3, 4}},
        {FixedTime(0, 0, 0), "", {}},
        {FixedTime(23, 59, 59), "<Bob>: ", {1, 3, 2}},
        {FixedTime(12, 0, 60), "a leap second", {}},  // localtime may say 60
        {FixedTime(7, 9, 10), near, {}},
        {FixedTime(7, 9, 10), near + "m", {}},
        {FixedTime(7, 9, 10), near + "mm", {}},
        {FixedTime(7, 9, 10), near + "mmm", {}},
        {FixedTime(7, 9, 10), std::string(2047, 'x'), {0, 51, 3}},
        {FixedTime(1, 2, 3), controls, {7, 3, 5}},
        {FixedTime(1, 2, 3), near + "\x01\x02", {}},  // escapes at the cut
        {FixedTime(1, 2, 3), std::string(1009, 'c') + "\x01", {1000, 20, 1}},
        {FixedTime(1, 2, 3), "<" + std::string(51, 'N') + ">: long nickname", {1, 51, 6}},
        {FixedTime(1, 2, 3), "\t<Tab>: a tab stays", {2, 3, 1}},
        {FixedTime(1, 2, 3), "nick beyond", {40, 3, 1}},
    };
    for (const int stamped : {0, 1}) {
        ShowTimestamps = stamped;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.line.substr(0, 40) + (stamped ? ", stamped" : ""));
            Clock = c.time;
            MLELINECOLOR expected_color, color;
            const std::string expected =
                PrintfViewLine(c.line.c_str(), c.time, stamped == 1, c.nick, expected_color);
            EXPECT_EQ(ViewLine(c.line.c_str(), c.nick, &color), expected);
            EXPECT_EQ(color.begin, expected_color.begin);
            EXPECT_EQ(color.length, expected_color.length);
            EXPECT_EQ(color.color, expected_color.color);
        }
    }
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

// A line that cannot be logged is said once, in the transcript and on standard error, and
// so is the first one logged again; the log gets that line, and each line stays one write.
TEST_F(TranscriptTest, ALogThatCannotBeWrittenIsSaidOnceAndAgainWhenItCanBe) {
    Logging = 1;
    struct {
        const char* what;
        void (*make)();  // puts what fails in the log's place
        const char* reason;
    } cases[] = {
        {"a full disk", [] { ASSERT_EQ(symlink("/dev/full", kChatLogFileName), 0); },
         "No space left on device"},
        {"a folder in its place", [] { ASSERT_EQ(mkdir(kChatLogFileName, 0755), 0); },
         "Is a directory"},
    };
    for (const auto& c : cases) {
        WinSetWindowText(Transcript, "");
        c.make();
        testing::internal::CaptureStderr();
        AppendTranscript("one");
        AppendTranscript("two");
        const std::string failed = testing::internal::GetCapturedStderr();
        const std::string said = std::string("Cannot write chatlog.txt (") + c.reason +
                                 "): lines are not logged until it can be written again; free "
                                 "space on its disk, or check the file and its permissions.";
        EXPECT_EQ(failed, "tessarine: " + said + "\n") << c.what;
        EXPECT_EQ(View().text, "one\n" + said + "\ntwo\n") << c.what;

        ASSERT_EQ(std::remove(kChatLogFileName), 0) << c.what;
        WinSetWindowText(Transcript, "");
        testing::internal::CaptureStderr();
        AppendTranscript("three");
        AppendTranscript("four");
        const std::string again =
            "chatlog.txt can be written again: lines are logged from here on.";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "tessarine: " + again + "\n") << c.what;
        EXPECT_EQ(View().text, "three\n" + again + "\nfour\n") << c.what;
        EXPECT_EQ(Log(), "three\n" + again + "\nfour\n") << c.what;
        std::remove(kChatLogFileName);
    }
}

std::string Echoed;
void Echo(const char* bytes, std::size_t count) {
    Echoed.append(bytes, count);
}

// A peer's text is one line in every output: control characters show as visible escapes, so
// nothing a peer sends starts a line that looks like the program's own.
TEST_F(TranscriptTest, ControlCharactersNeverStartALine) {
    Logging = 1;
    SetTranscriptEcho(Echo);
    const HWND window = WinCreateWindow(HWND_DESKTOP, WinClass::Mle, "", MLS_READONLY, 0, 0, 100,
                                        100, HWND_DESKTOP, 1, nullptr);
    struct {
        const char* what;
        std::string line;
        std::string shown;
    } cases[] = {
        {"a forged line", "<Ann>: hi\nMessage from admin (IP10.0.0.1) received.",
         "<Ann>: hi^JMessage from admin (IP10.0.0.1) received."},
        {"a nickname with a line end", "Bob\r\nAnn enters the chat.",
         "Bob^M^JAnn enters the chat."},
        {"terminal sequences", "\x1b]0;owned\x07\x1b[2J", "^[]0;owned^G^[[2J"},
        {"every other control", "\x01\x08\x0b\x0c\x1f\x7f", "^A^H^K^L^_^?"},
        {"a TAB starts no line", "a\tb", "a\tb"},
        {"code page 866 letters are no controls", "\x8F\xE0\xA8\xA2\xA5\xE2 \xFF",
         "\x8F\xE0\xA8\xA2\xA5\xE2 \xFF"},
        // 1022 bytes and the NUL fill the buffer: 1019 of the escapes and "...".
        {"escaped, then cut to fit", std::string(1020, '\n'),
         [] {
             std::string escapes;
             for (int i = 0; i < 1020; ++i) escapes += "^J";
             return escapes.substr(0, 1019) + "...";
         }()},
    };
    for (const auto& c : cases) {
        WinSetWindowText(Transcript, "");
        WinSetWindowText(window, "");
        std::remove(kChatLogFileName);
        Echoed.clear();
        AppendTranscript(c.line.c_str());
        AppendConversationLine(window, c.line.c_str(), c.line.c_str());
        const std::string one_line = c.shown + "\n";
        EXPECT_EQ(View().text, one_line) << c.what;
        EXPECT_EQ(Echoed, one_line) << c.what;
        EXPECT_EQ(Log(), one_line + one_line) << c.what;
        WinSnapshot conversation;
        WinQuerySnapshot(window, conversation);
        EXPECT_EQ(conversation.text, one_line) << c.what;
    }
    SetTranscriptEcho(nullptr);
    WinDestroyWindow(window);
}

// A batch's lines go in at its end in a few calls; the view must end as it would have line
// by line, however the batch crosses the scrolling and the trimming.
TEST_F(TranscriptTest, ABatchEndsTheViewAsLineByLineWould) {
    struct {
        int lines_before;
        int batch;
        long trim_at;
        bool with_inner_lf = false;  // one line of the batch is two lines of the view
    } cases[] = {
        {0, 1, 251},   {0, 5, 251}, {18, 8, 251},    {240, 30, 251},     {250, 1, 251},
        {0, 600, 251}, {3, 40, 4},  {100, 7, 10000}, {30, 9, 251, true}, {245, 12, 251, true},
    };
    const auto run = [](auto c, bool batched) {
        WinSendMsg(Transcript, MLM_DELETE, MPFROMLONG(0), MPFROMLONG(1 << 20));
        WinSendMsg(Transcript, MLM_SETFIRSTCHAR, MPFROMLONG(0), MPVOID);
        WinSendMsg(Transcript, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(0));
        Fill(c.lines_before);
        if (batched) BeginTranscriptBatch();
        for (int i = 0; i < c.batch; ++i) {
            std::string line = "new " + std::to_string(i);
            if (c.with_inner_lf && i == c.batch / 2) line += "\nand more";
            line += "\n";
            AppendToView(Transcript, line.data(), line.size(), c.trim_at);
        }
        if (batched) EndTranscriptBatch();
        return View();
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(c.lines_before) + " + " + std::to_string(c.batch) +
                     ", trimmed at " + std::to_string(c.trim_at));
        const WinSnapshot one_by_one = run(c, false);
        const WinSnapshot batched = run(c, true);
        EXPECT_EQ(batched.text, one_by_one.text);
        EXPECT_EQ(batched.first_char, one_by_one.first_char);
        EXPECT_EQ(batched.sel_anchor, one_by_one.sel_anchor);
        EXPECT_EQ(batched.sel_cursor, one_by_one.sel_cursor);
    }
}

// Text the user selected (to copy it) stays selected while lines come and the oldest are
// trimmed; a selection whose text is trimmed away is gone rather than over other text.
TEST_F(TranscriptTest, ASelectionStaysOnItsTextWhileLinesComeAndGo) {
    // Lines "0" to "39", then 50 more; at 70 lines the oldest 35 ("0" to "34") go.
    constexpr int kFilled = 40;
    constexpr int kAppended = 50;
    constexpr long kTrimAt = 70;
    struct {
        int from_line, to_line;  // selected from the start of one line to the start of another
        bool backwards;          // the anchor after the cursor
        const char* kept;        // the selected text afterwards, "": none selected
    } cases[] = {
        {37, 38, false, "37\n"}, {36, 39, true, "36\n37\n38\n"},
        {33, 36, false, "35\n"},  // its first lines are trimmed: the rest stays selected
        {20, 21, false, ""},      // all of it trimmed away
        {10, 36, true, "35\n"},
    };
    const auto start = [](int line) {
        return LONGFROMMR(WinSendMsg(Transcript, MLM_CHARFROMLINE, MPFROMLONG(line), MPVOID));
    };
    for (bool batched : {false, true}) {
        for (auto c : cases) {
            SCOPED_TRACE(std::to_string(c.from_line) + ".." + std::to_string(c.to_line) +
                         (batched ? ", batched" : ""));
            WinSendMsg(Transcript, MLM_DELETE, MPFROMLONG(0), MPFROMLONG(1 << 20));
            Fill(kFilled);
            const LONG from = start(c.from_line), to = start(c.to_line);
            WinSendMsg(Transcript, MLM_SETSEL, MPFROMLONG(c.backwards ? to : from),
                       MPFROMLONG(c.backwards ? from : to));
            if (batched) BeginTranscriptBatch();
            for (int i = 0; i < kAppended; ++i) {
                const std::string line = "new " + std::to_string(i) + "\n";
                AppendToView(Transcript, line.data(), line.size(), kTrimAt);
            }
            if (batched) EndTranscriptBatch();
            const WinSnapshot view = View();
            ASSERT_EQ(view.text.rfind("35\n", 0), 0u) << view.text.substr(0, 20);
            const auto [low, high] = std::minmax(view.sel_anchor, view.sel_cursor);
            EXPECT_EQ(view.text.substr(low, high - low), c.kept);
            if (*c.kept) {
                EXPECT_EQ(view.sel_anchor > view.sel_cursor, c.backwards);
            }
            // The view still follows its newest lines.
            EXPECT_EQ(view.first_char, start(Lines() - 1 - 22));
        }
    }
}

std::vector<std::string> EchoedPieces;
void RecordEcho(const char* bytes, std::size_t count) {
    EchoedPieces.emplace_back(bytes, count);
}

// The log and the echo get a batch's lines in one piece at its end, and each is complete
// once the batch is done.
TEST_F(TranscriptTest, ABatchIsLoggedAndEchoedInOnePieceAtItsEnd) {
    Logging = 1;
    EchoedPieces.clear();
    SetTranscriptEcho(RecordEcho);
    BeginTranscriptBatch();
    AppendTranscript("one");
    AppendTranscript("two");
    EXPECT_EQ(View().text, "") << "the view waits for the batch";
    EXPECT_TRUE(EchoedPieces.empty());
    EndTranscriptBatch();
    AppendTranscript("alone");
    SetTranscriptEcho(nullptr);
    EXPECT_EQ(View().text, "one\ntwo\nalone\n");
    EXPECT_EQ(Log(), "one\ntwo\nalone\n");
    EXPECT_EQ(EchoedPieces, (std::vector<std::string>{"one\ntwo\n", "alone\n"}));
}

// How many of this process's descriptors lead to `path` (absolute; a deleted file's link
// ends in " (deleted)").
int DescriptorsOn(const std::string& path) {
    int n = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (!error && (target == path || target == path + " (deleted)")) ++n;
    }
    return n;
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The log stays open from one write to the next, and follows its name: a file moved away,
// deleted or replaced (a rotation) is let go and the next line goes to what the name leads
// to now; another writer's lines are never overwritten.
TEST_F(TranscriptTest, TheLogStaysOpenAndFollowsItsName) {
    const std::string log = dir_ + "/" + kChatLogFileName;
    const std::string old = dir_ + "/old.txt";
    struct {
        const char* what;
        void (*meanwhile)(const std::string& log, const std::string& old);
        const char* log_after;
        const char* old_after;  // nullptr: no such file
    } cases[] = {
        {"nothing", [](const std::string&, const std::string&) {}, "a\nb\n", nullptr},
        {"moved away",
         [](const std::string& log, const std::string& old) {
             ASSERT_EQ(std::rename(log.c_str(), old.c_str()), 0);
         },
         "b\n", "a\n"},
        {"deleted", [](const std::string& log, const std::string&) { std::remove(log.c_str()); },
         "b\n", nullptr},
        {"replaced",
         [](const std::string& log, const std::string& old) {
             std::ofstream(old, std::ios::binary) << "x\n";
             ASSERT_EQ(std::rename(old.c_str(), log.c_str()), 0);
         },
         "x\nb\n", nullptr},
        {"written to by another program",
         [](const std::string& log, const std::string&) {
             std::ofstream(log, std::ios::binary | std::ios::app) << "y\n";
         },
         "a\ny\nb\n", nullptr},
    };
    for (const auto& c : cases) {
        std::remove(log.c_str());
        std::remove(old.c_str());
        ASSERT_EQ(AppendLog("a\n", 2), 0) << c.what;
        EXPECT_EQ(DescriptorsOn(log), 1) << c.what << ": the log is held open";
        c.meanwhile(log, old);
        ASSERT_EQ(AppendLog("b\n", 2), 0) << c.what;
        EXPECT_EQ(Contents(log), c.log_after) << c.what;
        if (c.old_after) {
            EXPECT_EQ(Contents(old), c.old_after) << c.what;
        }
        EXPECT_EQ(DescriptorsOn(log), 1) << c.what << ": one descriptor, on the file named now";
        EXPECT_EQ(DescriptorsOn(old), 0) << c.what;
    }
}

}  // namespace

namespace {

std::string StoredScrollback;
std::optional<std::string> ReadStored(const char* key) {
    if (std::string(key) != "SCROLLBACK" || StoredScrollback.empty()) return std::nullopt;
    return StoredScrollback;
}
bool WriteStored(const char* key, const char* text) {
    if (std::string(key) == "SCROLLBACK") StoredScrollback = text;
    return true;
}

}  // namespace

// SCROLLBACK: a number keeps that many lines in every view, the oldest going one by one; a
// missing or unreadable value keeps each view's own bound (the main transcript's half at 251).
TEST_F(TranscriptTest, ScrollbackKeepsThatManyLinesInEveryViewDroppingTheOldestOneByOne) {
    SetProfileStore({ReadStored, WriteStored});
    struct {
        const char* stored;
        long trim_at;  // the view's own bound: the main transcript's, or a conversation's
        int lines_before;
        const char* first_kept;
        LONG lines_after;  // with the empty line after the last LF
    } cases[] = {
        {"250", 251, 248, "0\n", 250},       {"250", 251, 249, "0\n", 251},
        {"250", 251, 250, "1\n", 251},       {"250", 251, 400, "151\n", 251},
        {"2000", 251, 300, "0\n", 302},      {"2000", 10000, 2000, "1\n", 2001},
        {"", 251, 250, "125\n", 127},        {"0", 251, 250, "125\n", 127},
        {"12x", 251, 250, "125\n", 127},     {"-5", 10000, 300, "0\n", 302},
        {"2000000", 251, 250, "125\n", 127},
    };
    for (auto c : cases) {
        StoredScrollback = c.stored;
        ReadScrollback();
        WinSendMsg(Transcript, MLM_DELETE, MPFROMLONG(0), MPFROMLONG(1 << 20));
        Fill(c.lines_before);
        AppendToView(Transcript, "new\n", 4, c.trim_at);
        const std::string text = View().text;
        EXPECT_EQ(text.rfind(c.first_kept, 0), 0u)
            << c.stored << ", " << c.lines_before << ": " << text.substr(0, 20);
        EXPECT_EQ(Lines(), c.lines_after) << c.stored << ", " << c.lines_before;
        EXPECT_EQ(text.substr(text.size() - 4), "new\n");
    }
    // Chosen in the menu: kept from now on, and stored.
    ChooseScrollback(10000);
    EXPECT_EQ(Scrollback(), 10000);
    EXPECT_EQ(StoredScrollback, "10000");
    StoredScrollback.clear();
    ReadScrollback();
    SetProfileStore({nullptr, nullptr});
}
