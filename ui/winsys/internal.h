#pragma once

// The layer's inner records, shared by its source files and by nothing else.
//
// Locking: one layer mutex (Layer::mu) guards the window table, every window's state, focus,
// activation and the change log. Each queue has its own mutex. Never call a window procedure,
// the driver or WinSendMsg while holding either; take a queue's mutex after, never before,
// the layer mutex.

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "protocol/ranked_list.h"
#include "ui/winsys/driver.h"
#include "ui/winsys/line_starts.h"
#include "ui/winsys/winsys.h"

namespace winsys {

struct Queue;

// The items (kept in order as long as nothing is put out of place) and the selection. A list
// of tens of thousands (the user list) changes an item at a time at O(log n) each.
struct ListState : RankedList<std::string> {
    LONG selected = -1;
    // The item edits since a driver last took them (WinTakeListChanges), once one follows
    // them; `edits_lost` when too many piled up, so that it takes every item instead.
    bool followed = false;
    bool edits_lost = false;
    std::vector<WinListEdit> edits;
    void Note(WinListEdit::Kind kind, LONG index, const char* text = "") {
        if (!followed || edits_lost) return;
        if (edits.size() >= kListEditLimit) {
            edits_lost = true;
            edits.clear();
            return;
        }
        edits.push_back({kind, index, text});
    }
};

struct EntryState {
    LONG limit = 32;
    LONG anchor = 0, cursor = 0;
    bool changed = false;  // by the user, since the last EM_QUERYCHANGED
};

struct MleState {
    LONG limit = 4096;  // bounds the user's typing only
    LONG anchor = 0, cursor = 0;
    LONG first = 0;    // offset of the first visible line
    LineStarts lines;  // follows every change of the window's text
    SHORT format = MLFIE_CFTEXT;
    char* ie_buffer = nullptr;
    LONG ie_size = 0;
    bool changed = false;
    bool readonly = false;
    bool colors_shown = true;
    int refresh_off = 0;
    // The edits since a driver last took them (WinTakeTextChanges), once one follows them;
    // `edits_lost` when the text was set anew or too much piled up, so that it takes the
    // whole text instead. Text added where the last edit's text ended joins it.
    bool followed = false;
    bool edits_lost = false;
    std::size_t edit_bytes = 0;
    std::vector<WinTextEdit> edits;
    // `size`: the text's length after the edit.
    void NoteText(LONG at, LONG erased, std::string_view inserted, std::size_t size);
    static constexpr std::size_t kTextEditSlack = 16 * 1024;
    void NoteLook(LONG line);
    void LoseEdits() {
        if (!followed) return;
        edits_lost = true;
        edits.clear();
        edit_bytes = 0;
    }
};

struct FrameState {
    bool dialog = false;
    const DlgTemplate* tmpl = nullptr;
    HPOINTER icon = 0;
    ULONG menu_id = 0;
    std::vector<ULONG> checked_items;  // menu items shown with a check mark, ascending
    std::string switch_title;
    bool in_switch_list = false;
    std::string tab_title;
    LONG tab_color = 0;
    std::string heading;
    std::vector<std::string> status_fields;
    HWND saved_focus = NULLHANDLE;
    bool modal = false, dismissed = false;
    ULONG result = 0;
};

struct Window {
    HWND hwnd = NULLHANDLE;
    ULONG id = 0;
    WinClass cls = WinClass::Static;
    HWND parent = NULLHANDLE, owner = NULLHANDLE;
    std::string text;
    ULONG style = 0;
    PFNWP proc = nullptr;
    std::shared_ptr<Queue> queue;
    bool visible = false, enabled = true;
    const DlgItem* item = nullptr;
    SHORT x = 0, y = 0, cx = 0, cy = 0;
    std::vector<HWND> children;
    void* user = nullptr;
    ListState list;
    EntryState entry;
    MleState mle;
    FrameState frame;
    bool update_off = false;
    ULONG pending = 0;  // changes held back while update is off
    unsigned long long revision = 0;
    bool IsFrame() const { return cls == WinClass::Frame; }
};

struct SentMsg {
    HWND hwnd = NULLHANDLE;
    ULONG msg = 0;
    MPARAM mp1 = 0, mp2 = 0;
    MRESULT result = 0;
    bool done = false;  // under reply_to->mu
    Queue* reply_to = nullptr;
    SentMsg* next = nullptr;  // the next one sent to the same queue, under that queue's mu
};

// The messages sent to a queue and not yet served, oldest first. Each lives in the frame of
// the WinSendMsg that waits for its reply, so queuing one allocates nothing.
class SentList {
  public:
    SentList() = default;
    SentList(const SentList&) = delete;
    SentList& operator=(const SentList&) = delete;
    bool empty() const { return head_ == nullptr; }
    void push_back(SentMsg* m) {
        m->next = nullptr;
        *tail_ = m;
        tail_ = &m->next;
    }
    SentMsg* pop_front() {
        SentMsg* m = head_;
        head_ = m->next;
        if (!head_) tail_ = &head_;
        return m;
    }

  private:
    SentMsg* head_ = nullptr;
    SentMsg** tail_ = &head_;
};

struct Queue {
    // A queue that nothing waits on inside a driver (a thread's stand-in for replies and
    // signals while it has no queue of its own) needs no descriptor.
    explicit Queue(bool with_descriptor = true);
    ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;
    HMQ hmq = NULLHANDLE;
    std::thread::id thread;
    std::mutex mu;
    std::condition_variable cv;
    SentList sent;
    std::deque<QMSG> posted;
    int efd = -1;
    enum class Waiting { None, Cv, Fd } waiting = Waiting::None;
    bool alive = true;
    ULONG cp = 866;
};

struct Layer {
    std::mutex mu;
    std::map<HWND, std::shared_ptr<Window>> windows;  // ordered by handle: creation order
    HWND next_hwnd = 0x100;
    HWND focus = NULLHANDLE, active = NULLHANDLE;
    std::vector<WinChange> changes;
    std::unordered_map<HWND, size_t> change_index;
    unsigned long long serial = 0;  // bumped by every change
    DisplayDriver* driver = nullptr;
    std::thread::id driver_thread;
    std::unordered_map<HMQ, std::shared_ptr<Queue>> queues;
    HMQ next_hmq = 1;
};

Layer& L();

// The calling thread's queue, or nullptr.
std::shared_ptr<Queue>& ThisQueue();
// The queue a thread waits on for replies and signals: its own (mine, which the caller holds
// for the time of the wait), or else a stand-in kept for the thread for as long as it runs.
Queue& WaitQueue(const std::shared_ptr<Queue>& mine);

// Window lookup. Locked variants expect Layer::mu held.
Window* FindLocked(HWND hwnd);
std::shared_ptr<Window> Find(HWND hwnd);
// The top-level frame a window belongs to (itself for a frame). Layer::mu held.
Window* FrameOfLocked(Window* w);

// Records a change of a window. Layer::mu held.
void TouchLocked(Window& w, ULONG what);
// Tells the driver about changes when there are any new ones (no lock held).
void NotifyDriver();

// Wakes the queue's thread. Queue::mu held.
void WakeLocked(Queue& q);
// Serves every message sent to the calling thread's queue. Returns TRUE if any was served.
bool ServeSent(Queue& q);

// Sends WM_CONTROL (id, code) from a control to its owner.
void NotifyOwner(HWND control, USHORT code);
// Passes a key the control does not use to its owner.
MRESULT PassCharToOwner(HWND control, MPARAM mp1, MPARAM mp2);

// Dialog focus: on activation a dialog whose frame holds the focus passes it to its default
// control; FirstFocusOf tells which control that would be.
void FocusOnActivate(HWND frame);
HWND FirstFocusOf(HWND frame);

// Class procedures.
MRESULT FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT ListProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EntryProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT MleProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT StaticProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT ButtonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
PFNWP ClassProc(WinClass cls);

// Text and window-text handling shared by the controls: WM_SETWINDOWTEXT and
// WM_QUERYWINDOWTEXT(LENGTH) on the window's text field. Returns true when handled.
bool HandleTextMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT& result);

// Copies text into a buffer of size bytes, cut to size - 1 and NUL-terminated; returns the
// bytes copied without the NUL.
LONG CopyOut(const std::string& text, LONG size, char* buffer);

// Internal message: a dismissed modeless dialog destroys itself once its procedure returned.
constexpr ULONG WM_INTERNAL_DESTROY = 0x0FFF;

}  // namespace winsys
