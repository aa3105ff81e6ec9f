#pragma once

// The Qt display driver: draws every top-level window of the layer as a Qt window and turns
// the user's actions into the layer's messages. It knows windows and controls, not chat.
//
// One thread, one loop: the layer's WinGetMsg calls Wait when its queue is empty, and Wait
// runs Qt's event loop until the queue's descriptor is readable or the user did something.
// What the user does is queued as an action and carried out at that moment, one action per
// wait, in order, so a key typed after Enter never overtakes the Enter's handling.
//
// Frames: the layer says after each dispatch that something changed; the driver gathers
// those changes and mirrors what WinTakeChanges names from the layer's snapshots once per
// turn of the loop, when it comes round to wait, and while changes keep coming at most once
// per kFrameInterval. So a flood of transcript lines costs about sixty repaints a second,
// not one per line, and the keys typed meanwhile are handled between frames. What the
// user's action changes shows at once: its first change as it is made, the rest at the end
// of the turn. The layer stays the single source of truth for every control.

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frontends/qt/text.h"
#include "ui/winsys/driver.h"

class FrameView;
class QEventLoop;
class QMessageBox;
class QSocketNotifier;
class QTimer;
class QWidget;

class QtDriver : public DisplayDriver {
  public:
    // Needs a QApplication.
    QtDriver();
    ~QtDriver() override;
    QtDriver(const QtDriver&) = delete;
    QtDriver& operator=(const QtDriver&) = delete;

    // Makes this the layer's driver, with the calling thread (Qt's) as its thread.
    void Install();

    // DisplayDriver.
    void Wait(int queue_fd) override;
    void OnChanged() override;
    void OpenMessageBox(const MessageBoxInfo& info) override;
    void RequestAttention(HWND frame, const std::string& text_cp866) override;

    // What the driver shows, for tests and tools: the window of a frame, the widget of a
    // control, the message boxes open. nullptr or empty when there is none.
    QWidget* FrameWidget(HWND frame) const;
    // The view of a frame, or nullptr.
    FrameView* View(HWND frame) const;
    QWidget* ControlWidget(HWND control) const;
    std::vector<QMessageBox*> MessageBoxes() const;
    QSystemTrayIcon* Tray() const { return tray_; }

    // While changes keep coming, the views are brought up to date at most this often (about
    // a display's frame rate); input and the end of a turn of the loop do not wait for it.
    static constexpr std::chrono::milliseconds kFrameInterval{16};
    // How many times the views were brought up to date with changes of the layer, for tests
    // and benchmarks.
    unsigned long long frames() const { return frame_count_; }

    // ---- The user's actions, called from the views' event handlers. Each is queued and
    // carried out when the loop is idle, and refused (the view then shows the layer's state
    // again) when the window could not take it, as a person could not reach it either.
    // Keystrokes into a control (or a frame's client area).
    void UserKeys(HWND target, std::vector<LayerKey> keys);
    // The user changed a text without keys the layer takes (paste, drop, composing): the
    // range [from, to) of the layer's text became `inserted`.
    void UserReplace(HWND control, LONG from, LONG to, const QString& inserted);
    // The cursor or the selection of an entry field moved.
    void UserSelection(HWND control, LONG anchor, LONG cursor);
    void UserClick(HWND button);
    // An item of a list or combo box chosen; enter for a double click on a list box item.
    void UserListChoice(HWND list, LONG index, bool enter);
    void UserMenu(HWND frame, ULONG id);
    void UserFocus(HWND control);
    void UserActivated(HWND frame);
    void UserDeactivated();
    void UserClose(HWND frame);
    // The user moved or resized the frame's window (or the window manager did): its place
    // goes to the layer once the moves of this turn are over.
    void UserPlaced(HWND frame);

    // True while the views are being brought up to date: their change signals then come
    // from the driver, not from the user.
    bool mirroring() const { return mirroring_; }
    // The user did something: the caret blinks again for a while.
    void UserPresent();
    // Whether the widget's frames take input at all (a modal window disables its owner): the
    // window it is in and, in a tab, the docked frame the tab shows.
    bool FrameEnabled(const QWidget* widget) const;

  private:
    using Clock = std::chrono::steady_clock;

    void Queue(std::function<void()> action);
    bool RunAction();
    // Mirrors the gathered changes now if a frame is due, else sets the frame timer for when
    // it is. Driver thread only.
    void FrameIfDue();
    void Mirror();
    void ApplyActiveAndFocus(bool force);
    void SyncMessageBoxes();
    FrameView* ViewOf(HWND hwnd) const;  // the frame view holding a frame or control
    bool Usable(HWND hwnd) const;
    void Resync(HWND hwnd);
    bool OnDriverThread() const { return std::this_thread::get_id() == thread_; }

    std::map<HWND, std::unique_ptr<FrameView>> frames_;
    std::map<HWND, HWND> control_frame_;
    std::deque<std::function<void()>> actions_;
    std::map<HWND, ULONG> resync_;
    bool resync_active_ = false;
    QEventLoop* loop_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    int notifier_fd_ = -1;
    bool mirroring_ = false;
    HWND shown_active_ = NULLHANDLE, shown_focus_ = NULLHANDLE;
    std::map<ULONG, QPointer<QMessageBox>> boxes_;
    QPointer<QSystemTrayIcon> tray_;
    std::unique_ptr<QObject> context_;  // the receiver of calls queued from other threads
    std::unique_ptr<QObject> gate_;     // drops input to disabled frames
    std::unique_ptr<QTimer> blink_timeout_;
    std::unique_ptr<QTimer> frame_timer_;
    std::atomic<bool> pending_{false};      // the layer changed since the last Mirror
    std::atomic<bool> wake_posted_{false};  // a frame check is queued from another thread
    bool input_ = false;                    // a user's action ran and nothing was mirrored since
    bool input_turn_ = false;               // this turn carries out a user's action
    Clock::time_point last_frame_{}, turn_start_{};
    unsigned long long frame_count_ = 0;
    int flash_time_ = 0;
    std::thread::id thread_;
};
