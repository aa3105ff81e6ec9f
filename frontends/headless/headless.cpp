// The headless driver's waiting and its user actions.

#include "frontends/headless/headless.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <thread>

#include "protocol/codepage.h"

namespace {

// Posts a key press and its release to the window's queue. Nothing is handled here: the messages
// wait until the loop (or Pump) dispatches them, in the order they were posted.
void PostKey(HWND h, USHORT flags, UCHAR ch, USHORT vk) {
    WinPostMsg(h, WM_CHAR, CharMp1(flags), CharMp2(ch, vk));
    WinPostMsg(h, WM_CHAR, CharMp1(flags | KC_KEYUP), CharMp2(ch, vk));
}

ActionResult Fail(std::string why) {
    return ActionResult{false, std::move(why), {}};
}

std::string Hex(HWND h) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", h);
    return b;
}

// Dispatches what an action caused, when it was called on the driver's thread outside the
// loop. A WM_QUIT is left for the program's loop.
void Pump() {
    // Stops right after putting WM_QUIT back: one more peek would take the same message out again,
    // and the loop would never end.
    QMSG m;
    while (WinPeekMsg(0, &m, NULLHANDLE, 0, 0, TRUE)) {
        if (m.msg == WM_QUIT) {
            WinPostMsg(NULLHANDLE, WM_QUIT, m.mp1, m.mp2);
            break;
        }
        WinDispatchMsg(0, &m);
    }
}

}  // namespace

// The descriptor may be negative if it could not be opened. poll skips negative entries, so Wait
// still works, but writes from other threads then cannot interrupt it.
HeadlessDriver::HeadlessDriver()
    : wake_fd_(OpenWakeDescriptor("the headless driver",
                                  "actions and output from other threads may wait or time out")) {}

// Unregisters only while this object is still the layer's driver, so that a driver installed later
// is not removed by mistake.
HeadlessDriver::~HeadlessDriver() {
    if (installed_ && WinQueryDriver() == this) WinSetDriver(nullptr);
    if (wake_fd_ >= 0) close(wake_fd_);
}

// Stores the thread id before the flag, since OnDriverThread tests the flag first and must not
// compare with an unset id. The layer learns of the driver last, once both are in place.
void HeadlessDriver::Install() {
    thread_ = std::this_thread::get_id();
    installed_ = true;
    WinSetDriver(this);
}

// False on every thread until Install has run.
bool HeadlessDriver::OnDriverThread() const {
    return installed_ && std::this_thread::get_id() == thread_.load();
}

void HeadlessDriver::SetScriptInput(int fd, std::ostream* out, std::function<void()> at_end) {
    std::lock_guard lk(mu_);
    script_fd_ = fd;
    script_out_ = out;
    script_end_ = std::move(at_end);
    // Wakes a Wait that is already inside poll: its descriptor list was built without the new
    // descriptor, and only another pass of its loop picks that up.
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
}

void HeadlessDriver::SetIdleHook(std::function<void()> on_idle) {
    std::lock_guard lk(mu_);
    idle_hook_ = std::move(on_idle);
}

// The handler is stored before the input is switched on, so no line from the descriptor can be run
// as a script line first. The inner scope matters: SetScriptInput takes mu_ itself, and the mutex
// is not recursive.
void HeadlessDriver::SetLineInput(int fd, std::function<void(std::string_view)> on_line,
                                  std::function<void()> at_end) {
    {
        std::lock_guard lk(mu_);
        line_handler_ = std::move(on_line);
    }
    SetScriptInput(fd, nullptr, std::move(at_end));
}

std::vector<std::string> HeadlessDriver::AttentionRequests() const {
    std::lock_guard lk(mu_);
    return attention_;
}

void HeadlessDriver::RequestAttention(HWND, const std::string& text) {
    std::lock_guard lk(mu_);
    attention_.push_back(text);
}

void HeadlessDriver::SetPrintBoxes(std::ostream* out) {
    std::lock_guard lk(mu_);
    print_boxes_ = out;
}

// Splits at LF and keeps empty lines in the middle, but a final LF adds no extra line: "a\nb\n"
// queues "a" and "b". The pointer to `out` is stored with each line, so the stream must live until
// the last of them has run.
void HeadlessDriver::AddScript(std::string_view text, std::ostream* out) {
    std::lock_guard lk(mu_);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines_.emplace_back(std::string(text.substr(start, end - start)), out);
        start = end + 1;
    }
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
}

// Read when a box opens, so a box already waiting is not answered by turning this on.
void HeadlessDriver::SetAutoDismiss(bool on, ULONG result) {
    std::lock_guard lk(mu_);
    auto_dismiss_ = on;
    auto_result_ = result;
}

std::vector<MessageBoxInfo> HeadlessDriver::BoxesShown() const {
    std::lock_guard lk(mu_);
    return boxes_shown_;
}

// Do reads the limit as it begins to wait; a change does not affect a wait in progress.
void HeadlessDriver::SetActionTimeout(int milliseconds) {
    std::lock_guard lk(mu_);
    timeout_ms_ = milliseconds;
}

// Records and prints the box under the lock, but answers it only after the lock is released, using
// copies of the settings, so that mu_ is not held during the call into the window layer.
void HeadlessDriver::OpenMessageBox(const MessageBoxInfo& info) {
    bool dismiss;
    ULONG result;
    {
        std::lock_guard lk(mu_);
        boxes_shown_.push_back(info);
        dismiss = auto_dismiss_;
        result = auto_result_;
        if (print_boxes_) {
            // A box titled "Error" with text "Full" is written as "Error: Full" and a line end;
            // the line end is added only when the text lacks one.
            std::string text = Cp866ToUtf8(info.text);
            if (!info.title.empty()) text = Cp866ToUtf8(info.title) + ": " + text;
            if (text.empty() || text.back() != '\n') text += '\n';
            *print_boxes_ << text << std::flush;
        }
    }
    if (dismiss) WinDismissMessageBox(info.box, result);
}

// Does one read per poll wake-up and queues the complete lines. The tail without an LF stays in
// script_partial_ for the next read.
void HeadlessDriver::ReadScript() {
    char buf[4096];
    ssize_t n = read(script_fd_, buf, sizeof buf);
    // Not the end of the input: the descriptor is kept and polled again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    std::lock_guard lk(mu_);
    // End of file and a real read error both end the input. A last line without LF is still
    // queued, and script_fd_ = -1 lets Wait call script_end_ once the queue is empty.
    if (n <= 0) {
        if (!script_partial_.empty()) lines_.emplace_back(std::move(script_partial_), script_out_);
        script_partial_.clear();
        script_fd_ = -1;
        return;
    }
    script_partial_.append(buf, static_cast<size_t>(n));
    size_t nl;
    // With "ab" left from the last read and "c\nde" arriving, "abc" is queued and "de" is kept.
    while ((nl = script_partial_.find('\n')) != std::string::npos) {
        lines_.emplace_back(script_partial_.substr(0, nl), script_out_);
        script_partial_.erase(0, nl + 1);
    }
}

// Runs at most one piece of work per call, then returns so the caller's loop can dispatch the
// messages it caused before the next one. Actions from other threads go first, then one script
// line, then the end-of-input callback. Only when none of these is due does it report idleness and
// block in poll.
void HeadlessDriver::Wait(int queue_fd) {
    struct InWait {
        bool& flag;
        explicit InWait(bool& f) : flag(f) { flag = true; }
        ~InWait() { flag = false; }
    } guard(in_wait_);
    for (;;) {
        std::unique_lock lk(mu_);
        if (!pending_.empty()) {
            // Taken off the queue and run unlocked: the actions take mu_ themselves (TargetWindow
            // does), and other threads must be able to queue more meanwhile.
            Pending p = std::move(pending_.front());
            pending_.pop_front();
            lk.unlock();
            ActionResult r = p.run();
            lk.lock();
            // The caller is not woken yet. It waits for idle_after_, which moves only in a later
            // pass that finds nothing left to run, so it also sees the effects of the messages
            // posted.
            results_[p.id] = std::move(r);
            last_done_ = p.id;
            return;  // let the loop handle what the action caused
        }
        int timeout_ms = -1;
        if (!lines_.empty() && !line_handler_ && IsWaitLine(lines_.front().first)) {
            // Copied, not moved, because the line stays at the front of the queue while its
            // condition is pending.
            const auto [line, out] = lines_.front();
            lk.unlock();
            const ActionResult r = CheckWait(line);
            lk.lock();
            // A pending wait falls through to the idle part below, so callers in Do are released
            // and messages still get handled, and poll gives up after 20 ms to test the condition
            // again. The line left in lines_ also holds back script_end_.
            if (r.ok && r.output == "pending") {
                timeout_ms = 20;  // look again after whatever comes meanwhile
            } else {
                // Met or timed out: either way the line is finished. Success prints nothing.
                lines_.pop_front();
                lk.unlock();
                if (out && !r.ok)
                    *out << "error: " << line << ": " << r.error << "\n" << std::flush;
                return;
            }
        } else if (!lines_.empty()) {
            // The line and a copy of the handler are taken under the lock and used without it, so
            // the handler may call the driver's setters.
            auto [line, out] = std::move(lines_.front());
            lines_.pop_front();
            auto handler = line_handler_;
            lk.unlock();
            if (handler) {
                handler(line);
                return;
            }
            ActionResult r = RunLine(line);
            if (out) {
                *out << r.output;
                if (!r.ok) *out << "error: " << line << ": " << r.error << "\n";
                out->flush();
            }
            return;
        }
        // Moved out and cleared before the call, so the callback runs once for each input and may
        // itself set a new input with its own callback.
        if (lines_.empty() && script_fd_ < 0 && script_end_ && script_partial_.empty()) {
            auto at_end = std::move(script_end_);
            script_end_ = nullptr;
            lk.unlock();
            at_end();
            return;
        }
        // Ids rise in queue order, so one number releases all finished callers: with last_done_ at
        // 3, those waiting for 1, 2 and 3 go on, while 4 keeps waiting.
        idle_after_ = last_done_;
        cv_.notify_all();
        int sfd = script_fd_;
        auto on_idle = idle_hook_;
        lk.unlock();
        if (on_idle) on_idle();

        // The script descriptor comes last so that a count of 2 leaves it out when there is none.
        // A timeout of -1 blocks until something happens.
        pollfd fds[3] = {{queue_fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}, {sfd, POLLIN, 0}};
        int n = poll(fds, sfd >= 0 ? 3 : 2, timeout_ms);
        if (n < 0) continue;  // EINTR: a signal handler may have posted
        if (n == 0) continue;
        if (fds[1].revents) {
            // Emptied so that the next poll can block. Several wake-ups may merge into one read;
            // nothing is lost, because the next pass looks at the queues themselves.
            std::uint64_t drained;
            [[maybe_unused]] ssize_t r = read(wake_fd_, &drained, sizeof drained);
        }
        if (sfd >= 0 && fds[2].revents) ReadScript();
        // Checked after the script input, so a steady flow of messages does not keep script text
        // from being read. Without queue messages the loop goes round and takes up whatever woke
        // it.
        if (fds[0].revents) return;
    }
}

// On the driver's thread the action runs directly, since waiting for that same thread could only
// time out. From any other thread it is queued, the driver is woken, and the caller sleeps until
// the driver is idle after this action or the time limit passes.
ActionResult HeadlessDriver::Do(std::function<ActionResult()> action) {
    if (OnDriverThread()) {
        ActionResult r = action();
        // Inside Wait the messages are left alone: the loop that called Wait dispatches them when
        // it returns.
        if (!in_wait_) Pump();
        return r;
    }
    std::unique_lock lk(mu_);
    // Ids start at 1, above the initial idle_after_ of 0, so a new action cannot be taken for a
    // finished one.
    unsigned long long id = ++next_id_;
    pending_.push_back({std::move(action), id});
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
    bool idle =
        cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms_), [&] { return idle_after_ >= id; });
    if (!idle) {
        // An action still in the queue is withdrawn, so it cannot run after its caller was told it
        // failed. One that has already begun is not interrupted.
        std::erase_if(pending_, [&](const Pending& p) { return p.id == id; });
        results_.erase(id);
        return Fail("the program did not become idle in time");
    }
    ActionResult r = std::move(results_[id]);
    results_.erase(id);
    return r;
}

// A chosen target that no longer exists is passed over, not cleared. The scan of top windows runs
// from the back, where the newest are. NULLHANDLE when no window is visible either.
HWND HeadlessDriver::TargetWindow() const {
    HWND t;
    {
        std::lock_guard lk(mu_);
        t = target_;
    }
    if (t && WinIsWindow(0, t)) return t;
    if (HWND a = WinQueryActiveWindow(HWND_DESKTOP)) return a;
    auto tops = WinQueryTopWindows();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
        if (WinIsWindowVisible(*it)) return *it;
    return NULLHANDLE;
}

// Finds a control that a person could use now. On failure it returns NULLHANDLE and puts the
// reason in `r`; on success it leaves `r` alone, so callers can return their fresh `r` as the
// success result.
HWND HeadlessDriver::Control(ULONG id, ActionResult& r) const {
    HWND frame = TargetWindow();
    if (!frame) {
        r = Fail("no window is open");
        return NULLHANDLE;
    }
    HWND c = WinWindowFromID(frame, id);
    if (!c) {
        r = Fail("window " + Hex(frame) + " has no control " + std::to_string(id));
    } else if (!WinIsWindowEnabled(frame)) {
        r = Fail("window " + Hex(frame) + " takes no input (a modal window is open)");
    } else if (!WinIsWindowVisible(frame) || !WinIsWindowVisible(c)) {
        r = Fail("control " + std::to_string(id) + " is not visible");
    } else if (!WinIsWindowEnabled(c)) {
        r = Fail("control " + std::to_string(id) + " is disabled");
    } else {
        return c;
    }
    return NULLHANDLE;
}

// Moves the focus first, then posts two messages for each byte, which is one character in code
// page 866: "A\n" gives press and release of A, then press and release of VK_NEWLINE.
ActionResult HeadlessDriver::DoType(ULONG id, std::string_view text) {
    ActionResult r;
    HWND c = Control(id, r);
    if (!c) return r;
    if (!WinSetFocus(HWND_DESKTOP, c))
        return Fail("control " + std::to_string(id) + " takes no focus");
    for (char ch : text) {
        if (ch == '\n')
            PostKey(c, KC_VIRTUALKEY, 0, VK_NEWLINE);
        else
            PostKey(c, KC_CHAR, static_cast<UCHAR>(ch), 0);
    }
    return r;
}

// Needs no control id, so it skips Control and checks for itself that a modal dialog has not
// disabled the active window.
ActionResult HeadlessDriver::DoKey(USHORT vkey) {
    HWND f = WinQueryFocus(HWND_DESKTOP);
    if (!f) return Fail("no window has the focus");
    HWND frame = WinQueryActiveWindow(HWND_DESKTOP);
    if (frame && !WinIsWindowEnabled(frame)) return Fail("the active window takes no input");
    PostKey(f, KC_VIRTUALKEY, 0, vkey);
    return {};
}

// Keystrokes where a person's typing goes: into the control with the focus now. A script
// that types one character a line lets the program handle what comes in between them.
ActionResult HeadlessDriver::DoChars(std::string_view text) {
    // Bytes go out as they are: unlike DoType, an LF is not turned into the Enter key.
    HWND f = WinQueryFocus(HWND_DESKTOP);
    if (!f) return Fail("no window has the focus");
    for (char ch : text) PostKey(f, KC_CHAR, static_cast<UCHAR>(ch), 0);
    return {};
}

ActionResult HeadlessDriver::DoClick(ULONG id) {
    ActionResult r;
    HWND c = Control(id, r);
    if (!c) return r;
    WinSnapshot s;
    WinQuerySnapshot(c, s);
    if (s.cls != WinClass::Button)
        return Fail("control " + std::to_string(id) + " is not a button");
    // A button with this style leaves the focus where it was when clicked, so only its window is
    // brought forward.
    if (s.style & BS_NOPOINTERFOCUS)
        WinSetActiveWindow(HWND_DESKTOP, TargetWindow());
    else
        WinSetFocus(HWND_DESKTOP, c);
    // Posted, not sent: if the click opens a modal dialog, that happens when the message is
    // dispatched, not inside this function.
    WinPostMsg(c, WM_BUTTON1CLICK, 0, 0);
    return r;
}

ActionResult HeadlessDriver::DoMenu(ULONG id) {
    HWND frame = TargetWindow();
    if (!frame) return Fail("no window is open");
    if (!WinIsWindowEnabled(frame)) return Fail("window " + Hex(frame) + " takes no input");
    // The id is looked up in the window's menu template, so an id the menu does not offer is
    // refused instead of reaching the program as a command. A submenu only opens further items and
    // has no command to post.
    const MenuTemplate* m = WinQueryMenuTemplate(WinQueryMenuId(frame));
    if (!m) return Fail("window " + Hex(frame) + " has no menu bar");
    const MenuItem* item = WinFindMenuItem(*m, id);
    if (!item) return Fail("the menu has no item " + std::to_string(id));
    if (item->style & MIS_SUBMENU) return Fail("menu item " + std::to_string(id) + " is a submenu");
    if (WinQueryActiveWindow(HWND_DESKTOP) != frame) WinSetActiveWindow(HWND_DESKTOP, frame);
    WinPostMsg(frame, WM_COMMAND, MPFROMSHORT(static_cast<SHORT>(id)),
               MPFROM2SHORT(CMDSRC_MENU, TRUE));
    return {};
}

ActionResult HeadlessDriver::DoSelect(ULONG id, LONG index, bool dbl) {
    ActionResult r;
    HWND c = Control(id, r);
    if (!c) return r;
    WinSnapshot s;
    WinQuerySnapshot(c, s);
    bool list = s.cls == WinClass::ListBox, combo = s.cls == WinClass::ComboBox;
    // A list box takes single and double clicks, a combo box only single ones.
    if (!list && !(combo && !dbl))
        return Fail("control " + std::to_string(id) +
                    (dbl ? " is not a list box" : " is not a list"));
    // Indexes count from 0: with three items, 2 is the last and 3 is refused.
    if (index < 0 || index >= static_cast<LONG>(s.items.size()))
        return Fail("control " + std::to_string(id) + " has no item " + std::to_string(index));
    WinSetFocus(HWND_DESKTOP, c);
    WinPostMsg(c, dbl ? WM_BUTTON1DBLCLK : WM_BUTTON1CLICK, MPFROMLONG(index), 0);
    return r;
}

// When Control fails, its reason is already in `r` and is returned unchanged.
ActionResult HeadlessDriver::DoFocus(ULONG id) {
    ActionResult r;
    HWND c = Control(id, r);
    if (c && !WinSetFocus(HWND_DESKTOP, c)) return Fail("control takes no focus");
    return r;
}

ActionResult HeadlessDriver::DoActivate(HWND frame) {
    if (!frame) frame = TargetWindow();
    if (!frame) return Fail("no window is open");
    if (!WinSetActiveWindow(HWND_DESKTOP, frame))
        return Fail("window " + Hex(frame) +
                    " cannot be activated (hidden, disabled or not a window)");
    return {};
}

ActionResult HeadlessDriver::DoClose(HWND frame) {
    // A handle given by the caller may belong to a window that is gone, so it is tested before
    // use. The window gets WM_CLOSE in its queue, as from its close button, and is not destroyed
    // here.
    if (!frame) frame = TargetWindow();
    if (!frame || !WinIsWindow(0, frame)) return Fail("no such window");
    if (!WinIsWindowEnabled(frame)) return Fail("window " + Hex(frame) + " takes no input");
    WinPostMsg(frame, WM_CLOSE, 0, 0);
    return {};
}

ActionResult HeadlessDriver::DoDismiss(ULONG result) {
    auto boxes = WinQueryMessageBoxes();
    if (boxes.empty()) return Fail("no message box is open");
    // The last box in the list is the newest, the one on top when boxes are nested.
    WinDismissMessageBox(boxes.back().box, result);
    return {};
}

ActionResult HeadlessDriver::DoLoad(ULONG id) {
    // Loaded without a dialog procedure of the program's, so the template appears but the
    // program's own handling of that dialog does not run.
    HWND h = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, 0, id, nullptr);
    if (!h) return Fail("no dialog template " + std::to_string(id));
    WinShowWindow(h, TRUE);
    WinSetFocus(HWND_DESKTOP, h);
    return {};
}

ActionResult HeadlessDriver::Type(ULONG id, std::string_view text) {
    // The text is copied into the action: after a timeout the action may still be running when the
    // caller's buffer is gone.
    return Do([this, id, t = std::string(text)] { return DoType(id, t); });
}
ActionResult HeadlessDriver::Key(USHORT vkey) {
    return Do([this, vkey] { return DoKey(vkey); });
}
ActionResult HeadlessDriver::Click(ULONG id) {
    return Do([this, id] { return DoClick(id); });
}
ActionResult HeadlessDriver::Menu(ULONG id) {
    return Do([this, id] { return DoMenu(id); });
}
ActionResult HeadlessDriver::Select(ULONG id, LONG index) {
    return Do([this, id, index] { return DoSelect(id, index, false); });
}
ActionResult HeadlessDriver::DoubleClick(ULONG id, LONG index) {
    return Do([this, id, index] { return DoSelect(id, index, true); });
}
ActionResult HeadlessDriver::Focus(ULONG id) {
    return Do([this, id] { return DoFocus(id); });
}
ActionResult HeadlessDriver::Activate(HWND frame) {
    return Do([this, frame] { return DoActivate(frame); });
}
ActionResult HeadlessDriver::Deactivate() {
    return Do([] {
        WinSetActiveWindow(HWND_DESKTOP, NULLHANDLE);
        return ActionResult{};
    });
}
ActionResult HeadlessDriver::Close(HWND frame) {
    return Do([this, frame] { return DoClose(frame); });
}
ActionResult HeadlessDriver::Dismiss(ULONG result) {
    return Do([this, result] { return DoDismiss(result); });
}
// Does not go through Do: it checks the handle and stores it on the calling thread, without
// waiting for the program to be idle. The window may close later; TargetWindow tests it again at
// each use.
ActionResult HeadlessDriver::Target(HWND frame) {
    if (frame && !WinIsWindow(0, frame)) return Fail("no window " + Hex(frame));
    std::lock_guard lk(mu_);
    target_ = frame;
    return {};
}
// A script line sent this way takes the same path as the calls above, with the same wait for
// idleness and the same time limit.
ActionResult HeadlessDriver::Run(std::string_view line) {
    return Do([this, l = std::string(line)] { return RunLine(l); });
}
