#pragma once

// The Qt windows that show the layer's frames and their controls. A FrameView is one
// top-level window; it builds its controls from the templates the layer made them from and
// mirrors each control's state from the layer's snapshots. What the user does there goes
// to the driver as actions, never straight into the layer.

#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontends/qt/units.h"
#include "ui/winsys/driver.h"

class QtDriver;
class FrameView;

// One control of a frame.
struct ControlView {
    HWND hwnd = NULLHANDLE;
    WinClass cls = WinClass::Static;
    ULONG style = 0;
    ULONG anchors = 0;
    QPointer<QWidget> widget;
    QRect base;  // its place at the frame's template size
    // What the widget shows, as the layer gave it, so that a change is applied as a change.
    std::string text;
    std::vector<std::string> items;
    bool created = false;
};

// The top-level window of a frame.
class FrameWindow : public QMainWindow {
  public:
    FrameWindow(FrameView& view) : view_(view) {}

    // Tells the view when the window is next on the screen, framed by the window manager.
    void WatchMapping();

  protected:
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* e) override;

  private:
    FrameView& view_;
};

// The client area: lays the controls out by their anchors when the window is resized.
class ClientArea : public QWidget {
  public:
    ClientArea(FrameView& view) : view_(view) {}

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    FrameView& view_;
};

class FrameView {
  public:
    FrameView(QtDriver& driver, const WinSnapshot& frame, QWidget* owner_window);
    ~FrameView();
    FrameView(const FrameView&) = delete;
    FrameView& operator=(const FrameView&) = delete;

    HWND hwnd() const { return hwnd_; }
    QtDriver& driver() const { return driver_; }
    FrameWindow* window() const { return window_; }
    QWidget* client() const { return client_; }
    // The widget of one of its controls, or nullptr.
    QWidget* ControlWidget(HWND control) const;
    HWND ControlOf(const QObject* widget) const;
    bool HasControl(HWND control) const { return controls_.count(control) != 0; }
    bool enabled() const { return enabled_; }
    DialogUnits units() const { return units_; }
    // The client size the template gives.
    QSize base_size() const { return base_size_; }

    // Mirrors the frame's own state (title, icon, menu bar, enabled) from its snapshot.
    void ApplyFrame(const WinSnapshot& s, ULONG what);
    // Shows or hides the window as the layer says. The first time, the window goes wholly
    // on the screen: at its template's place (a dialog centred over its owner), shrunk when
    // the screen is too small for it.
    void ApplyVisible(const WinSnapshot& s);
    // The window is on the screen.
    void Mapped();
    // Creates the control when it is new, then mirrors what changed.
    void ApplyControl(const WinSnapshot& s, ULONG what);
    void RemoveControl(HWND control);
    // Puts every control at its anchored place for the client's current size.
    void Layout();

  private:
    void CreateControl(ControlView& c, const WinSnapshot& s);
    void ConnectInput(ControlView& c);
    void BuildMenu(ULONG menu_id);
    // Puts the window where it goes with that frame around it.
    void PlaceWindow(QMargins frame);

    QtDriver& driver_;
    HWND hwnd_;
    std::unique_ptr<QObject> filter_;  // keys and focus of the controls
    ULONG style_ = 0;
    DialogUnits units_;
    QFont font_;
    SHORT template_cy_ = 0;
    QSize base_size_;
    QPointer<FrameWindow> window_;
    QPointer<QWidget> owner_window_;  // the window of its owner, for a dialog
    QPointer<ClientArea> client_;     // gone with the window, which an owner may take along
    ULONG menu_id_ = 0;
    bool enabled_ = true;
    bool placed_ = false;
    bool refit_ = false;  // placed with a guessed frame, to be placed again once mapped
    bool alert_ = false;  // to ask for the user's attention once mapped
    QMargins guessed_frame_;
    SHORT template_x_ = 0, template_y_ = 0;
    std::map<HWND, ControlView> controls_;
};
