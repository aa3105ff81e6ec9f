#pragma once

// The headless display driver: the layer's windows with no display. The user's actions are
// C++ calls or lines of a script; what the windows show is read back as text or JSON.
//
// Actions run on the driver's thread (the one that called Install), at the moment its
// message loop has nothing else to do, and become the messages a person's keys and clicks
// would give. Called from another thread, an action returns once the driver's thread has
// handled everything it caused and is idle again, even when it opened a modal dialog; so a
// test runs the program's loop on one thread and acts from another. Called on the driver's
// thread itself, outside its loop, an action dispatches what it caused before returning
// (and a modal dialog it opens then waits for actions from another thread or the script).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ui/winsys/driver.h"
#include "ui/winsys/winsys.h"

struct ActionResult {
    bool ok = true;
    std::string error;   // why the action could not be done
    std::string output;  // what a query printed
    explicit operator bool() const { return ok; }
};

class HeadlessDriver : public DisplayDriver {
  public:
    HeadlessDriver();
    ~HeadlessDriver() override;
    HeadlessDriver(const HeadlessDriver&) = delete;
    HeadlessDriver& operator=(const HeadlessDriver&) = delete;

    // Makes this the layer's driver, with the calling thread as its thread.
    void Install();

    // Reads script lines from a descriptor (standard input for `--headless --script`) while
    // the loop runs, one line each time the program is idle; query output and errors go to
    // out. at_end runs on the driver's thread once the input has ended and every line has run.
    void SetScriptInput(int fd, std::ostream* out, std::function<void()> at_end = {});
    // Reads lines from a descriptor like SetScriptInput, but hands each line (without its
    // LF) to on_line on the driver's thread instead of running it as a script line.
    void SetLineInput(int fd, std::function<void(std::string_view)> on_line,
                      std::function<void()> at_end = {});
    // Runs on the driver's thread each time the program has handled everything and is about
    // to wait (e.g. to flush what it has written meanwhile).
    void SetIdleHook(std::function<void()> on_idle);
    // Queues script lines (text with LF between lines) for the same treatment.
    void AddScript(std::string_view lines, std::ostream* out);

    // Message boxes: answered at once with result when auto-dismiss is on (the default is
    // off: a box waits for Dismiss). Every box shown is recorded.
    void SetAutoDismiss(bool on, ULONG result = MBID_OK);
    std::vector<MessageBoxInfo> BoxesShown() const;
    // The texts of the requests for the user's attention so far (code page 866).
    std::vector<std::string> AttentionRequests() const;
    // Also writes each box's title and text, as UTF-8, to out (nullptr: nowhere).
    void SetPrintBoxes(std::ostream* out);

    // A limit for an action called from another thread to wait for the driver's thread.
    void SetActionTimeout(int milliseconds);

    // ---- The user's actions. Controls are named by id within the target window: the one
    // chosen with Target, else the active window, else the newest visible one. Texts are
    // code page 866. Each fails, changing nothing, when the control is missing, hidden or
    // disabled (a modal dialog disables its owner), as a person could not reach it either.

    // Clicks into the control and types the text as keystrokes ('\n' is the Enter key).
    ActionResult Type(ULONG id, std::string_view text);
    // Presses a key (VK_*) in the control with the focus.
    ActionResult Key(USHORT vkey);
    ActionResult Click(ULONG id);                    // a push button
    ActionResult Menu(ULONG id);                     // a command of the target window's menu bar
    ActionResult Select(ULONG id, LONG index);       // an item of a list or combo box
    ActionResult DoubleClick(ULONG id, LONG index);  // an item of a list box
    ActionResult Focus(ULONG id);                    // clicks into a control
    ActionResult Activate(HWND frame = NULLHANDLE);  // brings a window (the target) forward
    ActionResult Deactivate();                       // the user turns to another program
    ActionResult Close(HWND frame = NULLHANDLE);     // the window's close button
    ActionResult Dismiss(ULONG result = MBID_OK);    // answers the newest message box
    // Chooses the window later actions address; NULLHANDLE goes back to the active one.
    ActionResult Target(HWND frame);
    // Runs one script line (an action or a query) and returns its output.
    ActionResult Run(std::string_view line);

    // ---- Observation. Any thread; a consistent picture while the program is idle.
    std::string Dump() const;          // every window and control, one per line
    std::string Json() const;          // the same as one JSON document
    std::string Show(ULONG id) const;  // one control of the target window
    HWND TargetWindow() const;

    // DisplayDriver.
    void Wait(int queue_fd) override;
    void OpenMessageBox(const MessageBoxInfo& info) override;
    void RequestAttention(HWND frame, const std::string& text) override;

  private:
    struct Pending {
        std::function<ActionResult()> run;
        unsigned long long id;
    };
    ActionResult Do(std::function<ActionResult()> action);
    ActionResult RunLine(std::string_view line);
    // "wait SECONDS ID TEXT": ok with output "pending" while control ID does not show TEXT
    // yet, ok when it does, an error once the time is up.
    static bool IsWaitLine(std::string_view line);
    ActionResult CheckWait(std::string_view line);
    ActionResult DoType(ULONG id, std::string_view text);
    ActionResult DoKey(USHORT vkey);
    ActionResult DoChars(std::string_view text);
    ActionResult DoClick(ULONG id);
    ActionResult DoMenu(ULONG id);
    ActionResult DoSelect(ULONG id, LONG index, bool dbl);
    ActionResult DoFocus(ULONG id);
    ActionResult DoActivate(HWND frame);
    ActionResult DoClose(HWND frame);
    ActionResult DoDismiss(ULONG result);
    ActionResult DoLoad(ULONG id);
    HWND Control(ULONG id, ActionResult& r) const;
    bool OnDriverThread() const;
    void ReadScript();

    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Pending> pending_;
    std::map<unsigned long long, ActionResult> results_;
    unsigned long long next_id_ = 0, last_done_ = 0, idle_after_ = 0;
    std::deque<std::pair<std::string, std::ostream*>> lines_;
    int wake_fd_ = -1;
    int script_fd_ = -1;
    std::ostream* script_out_ = nullptr;
    std::string script_partial_;
    std::function<void()> script_end_;
    std::function<void(std::string_view)> line_handler_;
    std::function<void()> idle_hook_;
    std::ostream* print_boxes_ = nullptr;
    bool in_wait_ = false;
    bool auto_dismiss_ = false;
    ULONG auto_result_ = MBID_OK;
    std::vector<MessageBoxInfo> boxes_shown_;
    std::vector<std::string> attention_;
    std::chrono::steady_clock::time_point wait_until_{};  // of the wait line in progress
    bool waiting_ = false;
    HWND target_ = NULLHANDLE;
    int timeout_ms_ = 10000;
    std::atomic<bool> installed_{false};
    std::atomic<std::thread::id> thread_{};
};

// Observation helpers, also for other drivers' tests: a control's class as a word, and a
// code page 866 text as UTF-8 with C escapes for control characters, in quotes.
const char* ClassName(WinClass cls);
std::string QuoteText(std::string_view cp866);
