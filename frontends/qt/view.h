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
#include <set>
#include <string>
#include <vector>

#include "frontends/qt/units.h"
#include "ui/winsys/driver.h"

class LineView;
class QAction;
class QLabel;
class ListBoxView;
class QStatusBar;
class QTabWidget;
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
    std::vector<std::string> items;  // a combo box's (a list follows its edits instead)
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
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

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
    // dock_owner: the frame this one shows as a tab of (its template asks to be docked and
    // its owner has a window of its own), NULLHANDLE for a window of its own.
    FrameView(QtDriver& driver, const WinSnapshot& frame, QWidget* owner_window,
              HWND dock_owner = NULLHANDLE);
    ~FrameView();
    FrameView(const FrameView&) = delete;
    FrameView& operator=(const FrameView&) = delete;

    HWND hwnd() const { return hwnd_; }
    QtDriver& driver() const { return driver_; }
    // The frame's own window widget; for a tab, the page it is in its owner's window.
    FrameWindow* window() const { return window_; }
    // The top-level window it shows in: its own, or its owner's for a tab.
    QWidget* top() const;
    bool docked() const { return dock_owner_ != NULLHANDLE; }
    HWND dock_owner() const { return dock_owner_; }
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
    // The window was moved or resized: the layer hears of its place, once per turn.
    void Placed();
    // Tells the layer where the window is now, in dialog units (WinReportWindowPos).
    void ReportPlace();
    // Creates the control when it is new, then mirrors what changed.
    void ApplyControl(const WinSnapshot& s, ULONG what);
    void RemoveControl(HWND control);
    // Puts every control at its anchored place for the client's current size.
    void Layout();

    // Finding text in the window's read-only multi-line field: the one the key went to, else
    // the largest one shown. Ctrl-F opens its find bar, F3 finds again where a bar is open
    // (older, or newer with Shift). False when the window has no such field.
    bool OpenFind(HWND from, QWidget* back);
    bool FindAgain(bool older);

    // ---- Tabs, of a window that has docked windows: its client area is the first tab, each
    // docked window a further one, in the order they were shown.
    QTabWidget* tabs() const { return tabs_; }
    // The frame whose tab is shown: this one when it has no tabs.
    HWND ShownTab() const;
    // Adds a docked window's tab without showing it, or removes it; the last one removed
    // leaves the window as it was without tabs.
    void AddTab(FrameView& tab);
    void RemoveTab(FrameView& tab);
    // Shows the tab of that frame (this one or a docked one), when it has one.
    void ShowTab(HWND frame);
    // The tab titles given in this frame go in together, those that changed only: once per
    // frame, after every change of the frame has been applied.
    void ApplyTabTexts();

  private:
    void CreateControl(ControlView& c, const WinSnapshot& s);
    void ConnectInput(ControlView& c);
    // Makes the window's least size keep a line of 60 characters in a wrapping field that
    // narrows with it.
    void KeepReadable(const ControlView& c);
    // A right click on an item of the list selects it and offers that menu template there.
    void OfferItemMenu(ListBoxView* list, HWND hwnd, ULONG menu_id);
    void BuildMenu(ULONG menu_id);
    // Shows the check marks the layer has on the menu's items.
    void ApplyChecks(const std::vector<ULONG>& checked);
    // The client area, or with tabs the page shown (only that one follows the window's size).
    QWidget* ShownPage() const;
    // The window takes the size that gives its client area `client`, with the menu bar and
    // the tab bar around it.
    void ResizeForClient(QSize client);
    // Makes the window dy pixels higher (lower when negative), keeping its lower edge.
    void GrowBy(int dy);
    // Where the client area of that size goes for the window's place in dialog units.
    QPoint ClientAt(const QRect& avail, QSize size, QMargins frame) const;
    // What the window puts around its client area: the menu bar and the tab bar.
    QSize Chrome() const;
    // Puts the window where it goes with that frame around it.
    void PlaceWindow(QMargins frame);
    void SetTabText(QWidget* page, const QString& text);
    // The tab of that page in colour slot `color` (0: the tab bar's own).
    void SetTabColor(QWidget* page, long color);
    // The status line's fields, one label each (none: no status bar); the window grows by it.
    void ApplyStatus(const std::vector<std::string>& fields);
    // The line above the controls, for a frame without a menu bar (a tab's page).
    void ApplyHeading(const std::string& heading);
    void FitTitle(const QString& title);
    LineView* FindView(HWND from) const;
    // The owner's view for a docked frame, or nullptr.
    FrameView* DockOwner() const;

    QtDriver& driver_;
    HWND hwnd_;
    QString own_tab_title_;  // what its first tab is called once it has tabs
    long tab_color_ = 0;     // its tab's title colour, for a docked frame
    QPointer<QStatusBar> status_;
    std::vector<QPointer<QLabel>> status_fields_;
    QPointer<QLabel> heading_;
    std::unique_ptr<QObject> filter_;  // keys and focus of the controls
    ULONG style_ = 0;
    DialogUnits units_;
    QFont font_;
    SHORT template_cy_ = 0;
    QSize base_size_;    // the client size of the template, which the controls are laid out for
    QSize client_size_;  // the client size the layer gave last
    QPointer<FrameWindow> window_;
    QPointer<QWidget> owner_window_;  // the window of its owner, for a dialog
    QPointer<ClientArea> client_;     // gone with the window, which an owner may take along
    HWND dock_owner_ = NULLHANDLE;
    QPointer<QTabWidget> tabs_;  // around the client area while docked windows are its tabs
    int tab_bar_height_ = 0;     // what the window grew by for the tabs
    std::vector<std::pair<QPointer<QWidget>, QString>> tab_texts_;  // given in this frame
    ULONG menu_id_ = 0;
    std::map<ULONG, QPointer<QAction>> actions_;  // the menu's items by id
    std::set<ULONG> checked_;                     // the items the layer marks
    bool enabled_ = true;
    bool placed_ = false;
    bool refit_ = false;         // placed with a guessed frame, to be placed again once mapped
    bool alert_ = false;         // to ask for the user's attention once mapped
    bool place_queued_ = false;  // a report of the window's place is on its way
    QMargins guessed_frame_;
    SHORT template_x_ = 0, template_y_ = 0;
    std::map<HWND, ControlView> controls_;
};
