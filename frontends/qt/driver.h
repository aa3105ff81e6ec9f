#pragma once

// The Qt display driver: draws every top-level window of the layer as a Qt window and turns
// the user's actions into the layer's messages. It knows windows and controls, not chat.
//
// One thread, one loop: the layer's WinGetMsg calls Wait when its queue is empty, and Wait
// runs Qt's event loop until the queue's descriptor is readable or the user did something.
// What the user does is queued as an action and carried out at that moment, one action per
// wait, in order, so a key typed after Enter never overtakes the Enter's handling. After
// each dispatch the driver mirrors what WinTakeChanges names from the layer's snapshots;
// the layer stays the single source of truth for every control.

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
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
    QWidget* ControlWidget(HWND control) const;
    std::vector<QMessageBox*> MessageBoxes() const;
    QSystemTrayIcon* Tray() const { return tray_; }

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

    // True while the views are being brought up to date: their change signals then come
    // from the driver, not from the user.
    bool mirroring() const { return mirroring_; }
    // The user did something: the caret blinks again for a while.
    void UserPresent();
    // Whether a frame takes input at all (a modal window disables its owner).
    bool FrameEnabled(const QWidget* window) const;

  private:
    void Queue(std::function<void()> action);
    bool RunAction();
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
    int flash_time_ = 0;
    std::thread::id thread_;
};
