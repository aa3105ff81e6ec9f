// Message queues: posting, sending within and across threads, the message loop calls and the
// wait that keeps serving sent messages.
//
// A queue's thread waits either on the queue's condition variable (when it waits for a
// reply, a signal, or has no driver) or inside the driver with the queue's eventfd among its
// descriptors. Wakers look at which one it is, so a reply costs a condition-variable wake-up
// and no system call on the descriptor.
//
// A send from another thread costs no descriptor and no allocation: the message waits in the
// target's list from the sender's own frame, and the sender waits on its own queue, or on the
// stand-in its thread keeps when it has none.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ui/winsys/driver.h"
#include "ui/winsys/internal.h"

int OpenWakeDescriptor(const char* whose, const char* cost) {
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        char text[96];
        std::fprintf(stderr, "tessarine: no wake-up descriptor for %s (%s); %s\n", whose,
                     strerror_r(errno, text, sizeof text), cost);
    }
    return fd;
}

namespace winsys {

Queue::Queue(bool with_descriptor)
    : efd(with_descriptor
              ? OpenWakeDescriptor("a message queue",
                                   "messages from other threads may wait until the next input")
              : -1) {}

Queue::~Queue() {
    if (efd >= 0) close(efd);
}

std::shared_ptr<Queue>& ThisQueue() {
    thread_local std::shared_ptr<Queue> queue;
    return queue;
}

Queue& WaitQueue(const std::shared_ptr<Queue>& mine) {
    if (mine) return *mine;
    thread_local Queue stand_in(false);
    return stand_in;
}

void WakeLocked(Queue& q) {
    if (q.waiting == Queue::Waiting::Cv) {
        q.cv.notify_one();
    } else if (q.waiting == Queue::Waiting::Fd) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(q.efd, &one, sizeof one);
    }
}

// Sets how the queue's thread waits, and puts back the previous way afterwards. Waits nest
// (a driver may send while the layer waits inside it), and a wake-up that arrived meanwhile
// must not be lost to an outer wait on the descriptor. Queue::mu held for both.
static Queue::Waiting EnterWait(Queue& q, Queue::Waiting how) {
    Queue::Waiting prev = q.waiting;
    q.waiting = how;
    return prev;
}

static void LeaveWait(Queue& q, Queue::Waiting prev) {
    q.waiting = prev;
    if (prev == Queue::Waiting::Fd && (!q.sent.empty() || !q.posted.empty())) WakeLocked(q);
}

static MRESULT CallProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto w = Find(hwnd);
    if (!w) return 0;
    return w->proc(hwnd, msg, mp1, mp2);
}

static void Reply(SentMsg& m, MRESULT result) {
    Queue* rq = m.reply_to;  // m may be gone once the lock is released
    std::lock_guard lk(rq->mu);
    m.result = result;
    m.done = true;
    WakeLocked(*rq);
}

bool ServeSent(Queue& q) {
    bool any = false;
    for (;;) {
        SentMsg* m;
        {
            std::lock_guard lk(q.mu);
            if (q.sent.empty()) break;
            m = q.sent.pop_front();
        }
        Reply(*m, CallProc(m->hwnd, m->msg, m->mp1, m->mp2));
        NotifyDriver();
        any = true;
    }
    return any;
}

// Waits on the queue's condition variable until pred() holds or a message is sent to it;
// serves sent messages meanwhile. Returns false on time-out.
template <class Pred>
static bool WaitServing(Queue& q, Pred pred, LONG timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::unique_lock lk(q.mu);
        if (pred()) return true;
        if (!q.sent.empty()) {
            lk.unlock();
            ServeSent(q);
            continue;
        }
        auto prev = EnterWait(q, Queue::Waiting::Cv);
        auto ready = [&] { return pred() || !q.sent.empty(); };
        bool woke = true;
        if (timeout_ms < 0)
            q.cv.wait(lk, ready);
        else
            woke = q.cv.wait_until(lk, deadline, ready);
        LeaveWait(q, prev);
        if (!woke) return false;
    }
}

}  // namespace winsys

using namespace winsys;

HAB WinInitialize(ULONG) {
    static std::atomic<HAB> next{1};
    return next++;
}

BOOL WinTerminate(HAB) {
    return TRUE;
}

HMQ WinCreateMsgQueue(HAB, LONG) {
    auto& q = ThisQueue();
    if (q) return q->hmq;
    auto nq = std::make_shared<Queue>();
    nq->thread = std::this_thread::get_id();
    std::lock_guard lk(L().mu);
    nq->hmq = L().next_hmq++;
    L().queues.emplace(nq->hmq, nq);
    q = nq;
    return nq->hmq;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    auto q = ThisQueue();
    if (!q || q->hmq != hmq) return FALSE;
    for (;;) {  // top-level windows of this thread first; their children go with them
        HWND victim = NULLHANDLE;
        {
            std::lock_guard lk(L().mu);
            for (auto& [h, w] : L().windows) {
                Window* p = FindLocked(w->parent);
                if (w->queue == q && (!p || p->queue != q)) {
                    victim = h;
                    break;
                }
            }
        }
        if (!victim) break;
        WinDestroyWindow(victim);
    }
    SentList orphans;
    {
        std::lock_guard lk(q->mu);
        q->alive = false;
        while (!q->sent.empty()) orphans.push_back(q->sent.pop_front());
        q->posted.clear();
    }
    while (!orphans.empty()) Reply(*orphans.pop_front(), 0);
    {
        std::lock_guard lk(L().mu);
        L().queues.erase(hmq);
    }
    ThisQueue().reset();
    return TRUE;
}

HMQ WinQueryQueue() {
    auto& q = ThisQueue();
    return q ? q->hmq : NULLHANDLE;
}

int WinQueueDescriptor(HMQ hmq) {
    std::lock_guard lk(L().mu);
    auto it = L().queues.find(hmq);
    return it == L().queues.end() ? -1 : it->second->efd;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    std::shared_ptr<Queue> q;
    if (hwnd == NULLHANDLE) {
        q = ThisQueue();
    } else if (auto w = Find(hwnd)) {
        q = w->queue;
    }
    if (!q) return FALSE;
    std::lock_guard lk(q->mu);
    if (!q->alive) return FALSE;
    q->posted.push_back({hwnd, msg, mp1, mp2});
    WakeLocked(*q);
    return TRUE;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto w = Find(hwnd);
    if (!w) return 0;
    std::shared_ptr<Queue> mine = ThisQueue();  // held: a message served meanwhile may end it
    if (w->queue == mine) return w->proc(hwnd, msg, mp1, mp2);

    std::shared_ptr<Queue> target = w->queue;
    w.reset();
    Queue& rq = WaitQueue(mine);
    SentMsg m{hwnd, msg, mp1, mp2, 0, false, &rq};
    {
        std::lock_guard lk(target->mu);
        if (!target->alive) return 0;
        target->sent.push_back(&m);
        WakeLocked(*target);
    }
    WaitServing(
        rq, [&] { return m.done; }, -1);
    return m.result;
}

BOOL WinGetMsg(HAB, PQMSG pqmsg, HWND, ULONG, ULONG) {
    auto q = ThisQueue();
    if (!q) {
        *pqmsg = QMSG{NULLHANDLE, WM_QUIT, 0, 0};
        return FALSE;
    }
    for (;;) {
        ServeSent(*q);
        {
            std::lock_guard lk(q->mu);
            if (!q->sent.empty()) continue;
            if (!q->posted.empty()) {
                *pqmsg = q->posted.front();
                q->posted.pop_front();
                return pqmsg->msg == WM_QUIT ? FALSE : TRUE;
            }
        }
        NotifyDriver();
        DisplayDriver* driver = nullptr;
        {
            std::lock_guard lk(L().mu);
            if (L().driver_thread == std::this_thread::get_id()) driver = L().driver;
        }
        std::unique_lock lk(q->mu);
        if (!q->sent.empty() || !q->posted.empty()) continue;
        if (driver) {
            auto prev = EnterWait(*q, Queue::Waiting::Fd);
            lk.unlock();
            driver->Wait(q->efd);
            lk.lock();
            std::uint64_t drained;
            [[maybe_unused]] ssize_t n = read(q->efd, &drained, sizeof drained);
            LeaveWait(*q, prev);
        } else {
            auto prev = EnterWait(*q, Queue::Waiting::Cv);
            q->cv.wait(lk, [&] { return !q->sent.empty() || !q->posted.empty(); });
            LeaveWait(*q, prev);
        }
    }
}

BOOL WinPeekMsg(HAB, PQMSG pqmsg, HWND, ULONG, ULONG, BOOL remove) {
    auto q = ThisQueue();
    if (!q) return FALSE;
    ServeSent(*q);
    std::lock_guard lk(q->mu);
    if (q->posted.empty()) return FALSE;
    *pqmsg = q->posted.front();
    if (remove) q->posted.pop_front();
    return TRUE;
}

MRESULT WinDispatchMsg(HAB, const QMSG* pqmsg) {
    MRESULT r = 0;
    if (pqmsg->msg == WM_INTERNAL_DESTROY) {
        bool dismissed_modeless = false;
        {
            std::lock_guard lk(L().mu);
            Window* w = FindLocked(pqmsg->hwnd);
            dismissed_modeless = w && w->frame.dismissed && !w->frame.modal;
        }
        if (dismissed_modeless) WinDestroyWindow(pqmsg->hwnd);
    } else if (auto w = Find(pqmsg->hwnd)) {
        r = w->proc(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
    }
    NotifyDriver();
    return r;
}

struct WinSignal::State {
    std::atomic<bool> set{false};
    std::mutex mu;
    std::vector<Queue*> waiters;
};

WinSignal::WinSignal() : state_(std::make_shared<State>()) {}
WinSignal::~WinSignal() = default;

void WinSignal::Set() {
    std::lock_guard lk(state_->mu);
    state_->set = true;
    for (Queue* q : state_->waiters) {
        std::lock_guard qlk(q->mu);
        WakeLocked(*q);
    }
}

bool WinSignal::IsSet() const {
    return state_->set;
}

bool WinWaitServing(WinSignal& signal, LONG timeout_ms) {
    auto state = signal.state_;
    std::shared_ptr<Queue> mine = ThisQueue();
    Queue* q = &WaitQueue(mine);
    {
        std::lock_guard lk(state->mu);
        state->waiters.push_back(q);
    }
    bool ok = WaitServing(
        *q, [&] { return state->set.load(); }, timeout_ms);
    std::lock_guard lk(state->mu);
    std::erase(state->waiters, q);
    return ok;
}
