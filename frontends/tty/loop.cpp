// The terminal driver's loop: waiting on the terminal and the wake-ups, one key per wait.

#include "frontends/tty/driver.h"
#include "ui/winsys/winsys.h"

// After the layer's headers: curses defines TRUE, FALSE and OK as macros.
#include <curses.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

TtyDriver::TtyDriver(int resize_fd, int input_fd)
    : Canvas(MB_CUR_MAX > 1),
      resize_fd_(resize_fd),
      input_fd_(input_fd),
      input_is_terminal_(isatty(input_fd) == 1),
      wake_fd_(OpenWakeDescriptor("the terminal window",
                                  "changes from other threads may show only after the next key")),
      thread_(std::this_thread::get_id()) {}

TtyDriver::~TtyDriver() {
    if (WinQueryDriver() == this) WinSetDriver(nullptr);
    if (wake_fd_ >= 0) close(wake_fd_);
}

void TtyDriver::Install() {
    thread_ = std::this_thread::get_id();
    WinSetDriver(this);
}

// ---- The loop -------------------------------------------------------------------------------

void TtyDriver::Wait(int queue_fd) {
    struct TurnStarts {
        Clock::time_point& at;
        ~TurnStarts() { at = Clock::now(); }
    } turn{turn_start_};
    if (!keys_.empty()) {
        Key k = keys_.front();
        keys_.pop_front();
        HandleKey(k);
        return;
    }
    for (;;) {
        if (bells_.exchange(0) > 0) beep();
        const int timeout = DrawIfDue();
        pollfd fds[4] = {{input_gone_ ? -1 : input_fd_, POLLIN, 0},
                         {queue_fd, POLLIN, 0},
                         {wake_fd_, POLLIN, 0},
                         {resize_fd_, POLLIN, 0}};
        const int ready = poll(fds, resize_fd_ >= 0 ? 4 : 3, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (ready == 0) continue;  // the frame is due
        if (fds[2].revents) {
            std::uint64_t drained;
            [[maybe_unused]] ssize_t n = read(wake_fd_, &drained, sizeof drained);
        }
        if (resize_fd_ >= 0 && fds[3].revents) {
            char buf[64];
            while (read(resize_fd_, buf, sizeof buf) > 0) {
            }
            winsize ws{};
            if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
                resizeterm(ws.ws_row, ws.ws_col);
            stale_ = true;
            input_ = true;  // the user's doing: drawn at once
        }
        if (fds[0].revents) {
            const bool any = ReadKeys();
            if (!keys_.empty()) {
                Key k = keys_.front();
                keys_.pop_front();
                HandleKey(k);
                return;
            }
            // A terminal that goes away hangs up. Other input (a file, /dev/null) stays
            // readable at its end and gives nothing: it has ended, or the loop would spin.
            if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) ||
                (!any && !input_is_terminal_)) {
                // The input is gone: close the window as a hang-up would, and stop
                // listening to it.
                input_gone_ = true;
                if (HWND f = ActiveOrTop()) WinPostMsg(f, WM_CLOSE, 0, 0);
                return;
            }
        }
        if (fds[1].revents) return;
    }
}

int TtyDriver::DrawIfDue() {
    if (!stale_) return -1;
    const Clock::time_point due = last_draw_ + kFrameInterval, now = Clock::now();
    if (input_ || now >= due) {
        Draw();
        return -1;
    }
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
}

void TtyDriver::OnChanged() {
    stale_ = true;
    if (std::this_thread::get_id() != thread_) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
        return;
    }
    // A turn that goes on for longer than a frame (a long run of posted messages) still
    // shows what it does, a frame at a time.
    if (Clock::now() - std::max(last_draw_, turn_start_) >= kFrameInterval) Draw();
}

void TtyDriver::OpenMessageBox(const MessageBoxInfo&) {
    // The box is the layer's (WinQueryMessageBoxes); it is drawn at the next wait.
    OnChanged();
}

void TtyDriver::RequestAttention(HWND, const std::string&) {
    ++bells_;
    OnChanged();
}
