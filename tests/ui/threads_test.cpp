// Two threads: sends in both directions at once, a send into a modal loop, the order of
// posted and sent messages, the wait that keeps serving sends, and what one send costs. Run
// under the thread sanitizer too.

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "tests/ui/fixture.h"

namespace testui {

// Every allocation of the process, counted by the operator new below.
std::atomic<long> g_allocations{0};

namespace {

constexpr ULONG UM_ADD = WM_USER + 10;
constexpr ULONG UM_POSTED = WM_USER + 11;
constexpr ULONG UM_SENT = WM_USER + 12;
constexpr ULONG UM_SEND_BACK = WM_USER + 13;

// Fails the run instead of hanging when two threads deadlock.
class Watchdog {
  public:
    explicit Watchdog(int seconds)
        : t_([this, seconds] {
              std::unique_lock lk(mu_);
              if (!cv_.wait_for(lk, std::chrono::seconds(seconds), [this] { return done_; })) {
                  std::fprintf(stderr, "watchdog: the threads did not finish (deadlock?)\n");
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lk(mu_);
            done_ = true;
        }
        cv_.notify_all();
        t_.join();
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread t_;
};

// A window whose procedure answers UM_ADD with mp1 + 1 and records the thread it ran on.
thread_local std::vector<std::pair<ULONG, LONG>>* t_log = nullptr;
std::atomic<int> g_wrong_thread{0};

MRESULT AnswerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto* owner = static_cast<std::thread::id*>(WinQueryWindowPtr(hwnd, QWL_USER));
    if (owner && *owner != std::this_thread::get_id()) ++g_wrong_thread;
    switch (msg) {
        case UM_ADD:
            return mp1 + 1;
        case UM_POSTED:
        case UM_SENT:
            if (t_log) t_log->emplace_back(msg, LONGFROMMP(mp1));
            return 0;
        case UM_SEND_BACK:  // answer by asking the sender's window first
            return WinSendMsg(HWNDFROMMP(mp2), UM_ADD, mp1, 0) + 1;
        default:
            return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

struct Answerer {
    std::thread::id thread = std::this_thread::get_id();
    HWND hwnd = WinCreateWindow(HWND_DESKTOP, WinClass::Frame, "", 0, 0, 0, 0, 0, HWND_DESKTOP, 1,
                                AnswerProc);
    Answerer() { WinSetWindowPtr(hwnd, QWL_USER, &thread); }
    ~Answerer() { WinDestroyWindow(hwnd); }  // the window points at this
};

// A second thread with a window (AnswerProc) and a message loop, which waits on its queue's
// condition variable or, given a driver, inside the driver as the program's main thread does.
class LoopThread {
  public:
    explicit LoopThread(DisplayDriver* driver = nullptr)
        : thread_([this, driver] {
              HAB hab = WinInitialize(0);
              HMQ q = WinCreateMsgQueue(hab, 0);
              if (driver) WinSetDriver(driver);
              {
                  Answerer a;
                  hwnd_ = a.hwnd;
                  QMSG m;
                  while (WinGetMsg(hab, &m, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &m);
              }
              if (driver) WinSetDriver(nullptr);
              WinDestroyMsgQueue(q);
          }) {
        while (!hwnd_) std::this_thread::yield();
    }
    ~LoopThread() {
        WinPostMsg(hwnd_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND hwnd() const { return hwnd_; }

  private:
    std::atomic<HWND> hwnd_{0};
    std::thread thread_;
};

// A driver without a display: it waits for the queue's descriptor only.
class PollDriver : public DisplayDriver {
  public:
    void Wait(int queue_fd) override {
        pollfd p{queue_fd, POLLIN, 0};
        poll(&p, 1, -1);
    }
    void OpenMessageBox(const MessageBoxInfo& info) override { WinDismissMessageBox(info.box, 0); }
};

// The address-sanitizer build checks undefined behaviour too, and that checker opens a pipe
// to test a vtable it has not seen yet: it cannot run where no descriptor is left.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCheckerNeedsDescriptors = true;
#else
constexpr bool kCheckerNeedsDescriptors = false;
#endif

// While it lasts, the process can open no further descriptor.
class NoDescriptorsLeft {
  public:
    NoDescriptorsLeft() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowest_free = open("/dev/null", O_RDONLY | O_CLOEXEC);
        close(lowest_free);
        rlimit none = saved_;
        none.rlim_cur = static_cast<rlim_t>(lowest_free);
        setrlimit(RLIMIT_NOFILE, &none);
    }
    ~NoDescriptorsLeft() { setrlimit(RLIMIT_NOFILE, &saved_); }

  private:
    rlimit saved_{};
};

class ThreadsTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        g_wrong_thread = 0;
    }
};

TEST_F(ThreadsTest, SendsBothWaysAtOnceNeverDeadlock) {
    Watchdog dog(60);
    constexpr int kRounds = 2000;
    Answerer mine;
    std::atomic<HWND> theirs{0};
    WinSignal main_done, other_done;
    std::atomic<int> their_errors{0};
    std::thread other([&] {
        HMQ q = WinCreateMsgQueue(WinInitialize(0), 0);
        Answerer a;
        theirs = a.hwnd;
        for (int i = 0; i < kRounds; ++i) {
            if (WinSendMsg(mine.hwnd, UM_ADD, i, 0) != i + 1) ++their_errors;
            // a send whose handler sends back to this (blocked) thread
            if (WinSendMsg(mine.hwnd, UM_SEND_BACK, i, MPFROMHWND(a.hwnd)) != i + 2) ++their_errors;
        }
        other_done.Set();
        WinWaitServing(main_done);  // the main side may still be sending
        WinDestroyMsgQueue(q);
    });
    while (!theirs) std::this_thread::yield();
    int errors = 0;
    for (int i = 0; i < kRounds; ++i) {
        if (WinSendMsg(theirs, UM_ADD, i, 0) != i + 1) ++errors;
        if (WinSendMsg(theirs, UM_SEND_BACK, i, MPFROMHWND(mine.hwnd)) != i + 2) ++errors;
    }
    main_done.Set();
    WinWaitServing(other_done);
    other.join();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(their_errors, 0);
    EXPECT_EQ(g_wrong_thread, 0);
}

MRESULT DismissOnUser(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER) {
        WinDismissDlg(hwnd, 7);
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

TEST_F(ThreadsTest, SendReachesAWindowWhoseThreadIsInAModalLoop) {
    Watchdog dog(60);
    HWND owner = Open();
    std::atomic<HWND> modal{0};
    std::atomic<LONG> inserted{0};
    std::thread other([&] {
        while (!modal) std::this_thread::yield();
        HWND list = WinWindowFromID(modal, kList);
        for (int i = 0; i < 100; ++i) {
            std::string s = "item " + std::to_string(i);
            if (LONGFROMMR(
                    WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(s.c_str()))) == i)
                ++inserted;
        }
        WinPostMsg(modal, WM_USER, 0, 0);
    });
    HWND dlg = WinLoadDlg(HWND_DESKTOP, owner, DismissOnUser, 0, kDialog, nullptr);
    modal = dlg;
    EXPECT_EQ(WinProcessDlg(dlg), 7u);
    other.join();
    EXPECT_EQ(inserted, 100);
    EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dlg, kList, LM_QUERYITEMCOUNT, 0, 0)), 100);
    WinDestroyWindow(dlg);
}

TEST_F(ThreadsTest, PostedAndSentMessagesKeepTheirOrder) {
    Watchdog dog(60);
    constexpr int kCount = 500;
    Answerer mine;
    std::vector<std::pair<ULONG, LONG>> log;
    t_log = &log;
    std::thread other([&] {
        for (int i = 0; i < kCount; ++i) {
            WinPostMsg(mine.hwnd, UM_POSTED, i, 0);
            WinSendMsg(mine.hwnd, UM_SENT, i, 0);  // a thread without a queue may send too
        }
        WinPostMsg(mine.hwnd, WM_QUIT, 0, 0);
    });
    QMSG m;
    while (WinGetMsg(hab_, &m, NULLHANDLE, 0, 0)) WinDispatchMsg(hab_, &m);
    other.join();
    t_log = nullptr;
    ASSERT_EQ(log.size(), 2u * kCount);
    LONG next_posted = 0, next_sent = 0;
    std::vector<size_t> sent_at(kCount), posted_at(kCount);
    for (size_t k = 0; k < log.size(); ++k) {
        auto [msg, i] = log[k];
        if (msg == UM_POSTED) {
            EXPECT_EQ(i, next_posted++);
            posted_at[static_cast<size_t>(i)] = k;
        } else {
            EXPECT_EQ(i, next_sent++);
            sent_at[static_cast<size_t>(i)] = k;
        }
    }
    // Post i+1 was made only after send i returned.
    for (int i = 0; i + 1 < kCount; ++i)
        EXPECT_LT(sent_at[static_cast<size_t>(i)], posted_at[static_cast<size_t>(i + 1)]);
}

TEST_F(ThreadsTest, WaitServingServesSendsUntilSignalled) {
    Watchdog dog(60);
    Answerer mine;
    WinSignal ended;
    std::atomic<int> answered{0};
    std::thread other([&] {
        for (int i = 0; i < 200; ++i)
            if (WinSendMsg(mine.hwnd, UM_ADD, i, 0) == i + 1) ++answered;
        ended.Set();
    });
    EXPECT_TRUE(WinWaitServing(ended));
    other.join();
    EXPECT_EQ(answered, 200);
    EXPECT_EQ(g_wrong_thread, 0);
    WinSignal never;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(WinWaitServing(never, 50));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
}

TEST_F(ThreadsTest, SendToAThreadWhoseQueueWentAwayReturnsZero) {
    std::atomic<HWND> h{0};
    std::thread other([&] {
        HMQ q = WinCreateMsgQueue(WinInitialize(0), 0);
        h = WinCreateWindow(HWND_DESKTOP, WinClass::Frame, "", 0, 0, 0, 0, 0, HWND_DESKTOP, 1,
                            AnswerProc);
        WinDestroyMsgQueue(q);
    });
    other.join();
    EXPECT_EQ(WinSendMsg(h, UM_ADD, 1, 0), 0);
    EXPECT_FALSE(WinPostMsg(h, UM_ADD, 1, 0));
}

// A send needs no descriptor of its own: with none left to open, sends from a thread with a
// queue and from one without, and the wait for a signal, go through without a word.
TEST_F(ThreadsTest, SendsOpenNoDescriptor) {
    if (kCheckerNeedsDescriptors) GTEST_SKIP() << "the sanitizer needs descriptors of its own";
    Watchdog dog(60);
    LoopThread other;
    WinSignal set;
    set.Set();
    int answered = 0, queueless_answered = 0;
    bool waited = false;
    std::atomic<bool> go{false};
    std::thread queueless([&] {  // made first: starting a thread may take a descriptor
        while (!go) std::this_thread::yield();
        for (int i = 0; i < 100; ++i)
            if (WinSendMsg(other.hwnd(), UM_ADD, i, 0) == i + 1) ++queueless_answered;
        waited = WinWaitServing(set, 1000);
    });
    testing::internal::CaptureStderr();
    {
        NoDescriptorsLeft limit;
        const int probe = eventfd(0, EFD_CLOEXEC);
        EXPECT_LT(probe, 0) << "the limit did not take";
        if (probe >= 0) close(probe);
        for (int i = 0; i < 100; ++i)
            if (WinSendMsg(other.hwnd(), UM_ADD, i, 0) == i + 1) ++answered;
        go = true;
        queueless.join();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answered, 100);
    EXPECT_EQ(queueless_answered, 100);
    EXPECT_TRUE(waited);
    EXPECT_TRUE(said.empty()) << "said: " << said.substr(0, said.find('\n'));
}

// Once a thread has sent before, a further send allocates nothing, neither in the sender nor
// in the thread that answers, whichever way either of them waits.
TEST_F(ThreadsTest, SendsAllocateNothing) {
    Watchdog dog(60);
    PollDriver driver;
    for (bool driven : {false, true}) {
        LoopThread other(driven ? &driver : nullptr);
        for (bool own_queue : {true, false}) {
            long allocations = -1;
            int errors = 0;
            auto sends = [&] {
                for (int i = 0; i < 50; ++i) WinSendMsg(other.hwnd(), UM_ADD, i, 0);
                const long before = g_allocations;
                for (int i = 0; i < 1000; ++i)
                    if (WinSendMsg(other.hwnd(), UM_ADD, i, 0) != i + 1) ++errors;
                allocations = g_allocations - before;
            };
            if (own_queue)
                sends();  // the fixture gave this thread its queue
            else
                std::thread(sends).join();
            const std::string how =
                std::string(own_queue ? "a sender with its queue" : "a sender without a queue") +
                (driven ? " to a thread waiting in its driver"
                        : " to a thread waiting on its queue");
            EXPECT_EQ(errors, 0) << how;
            EXPECT_EQ(allocations, 0) << how;
        }
    }
}

}  // namespace
}  // namespace testui

// Counts the allocations; the array and aligned forms of the standard library end up here or
// in malloc as well. The compiler takes free() in a replaced operator delete for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++testui::g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
