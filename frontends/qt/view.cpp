#include "frontends/qt/view.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "frontends/qt/controls.h"
#include "frontends/qt/diff.h"
#include "frontends/qt/driver.h"
#include "frontends/qt/icon.h"
#include "frontends/qt/line_colors.h"
#include "frontends/qt/line_view.h"
#include "frontends/qt/list_box.h"
#include "frontends/qt/render.h"
#include "frontends/qt/text.h"
#include "ui/winsys/winsys.h"

namespace {

constexpr const char* kHwndProperty = "tessarine_hwnd";
constexpr const char* kClassProperty = "tessarine_class";

// Keys and focus of a control: the keys the layer takes become keystrokes and go no
// further; a click into a control moves the layer's focus there.
class InputFilter : public QObject {
  public:
    InputFilter(QtDriver& d, FrameView& view) : driver_(d), view_(view) {}

  protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        HWND hwnd = obj->property(kHwndProperty).toUInt();
        auto cls = static_cast<WinClass>(obj->property(kClassProperty).toInt());
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            // Finding text in a view is the window's own, not the program's.
            if (k->matches(QKeySequence::Find) && obj->isWidgetType() &&
                view_.OpenFind(hwnd, static_cast<QWidget*>(obj)))
                return true;
            if (k->key() == Qt::Key_F3 && view_.FindAgain(!(k->modifiers() & Qt::ShiftModifier)))
                return true;
            std::vector<LayerKey> keys = KeyToLayer(cls, k->key(), k->modifiers(), k->text());
            if (keys.empty()) return false;
            driver_.UserKeys(hwnd, std::move(keys));
            return true;
        }
        if (e->type() == QEvent::FocusIn) {
            auto reason = static_cast<QFocusEvent*>(e)->reason();
            if (reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason)
                driver_.UserFocus(hwnd);
        }
        return false;
    }

  private:
    QtDriver& driver_;
    FrameView& view_;
};

Qt::WindowFlags FrameFlags(ULONG style, bool owned) {
    Qt::WindowFlags f = owned ? Qt::Dialog : Qt::Window;
    f |= Qt::CustomizeWindowHint;
    if (style & FCF_TITLEBAR) f |= Qt::WindowTitleHint;
    if (style & FCF_SYSMENU) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & FCF_MINBUTTON) f |= Qt::WindowMinimizeButtonHint;
    if (style & FCF_MAXBUTTON) f |= Qt::WindowMaximizeButtonHint;
    return f;
}

void SetTextColor(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::ButtonText, c);
    w->setPalette(p);
}

}  // namespace

// ---- Windows --------------------------------------------------------------------------------

void FrameWindow::closeEvent(QCloseEvent* e) {
    // The program decides: the layer gets WM_CLOSE, and the window goes when it says so.
    e->ignore();
    view_.driver().UserClose(view_.hwnd());
}

bool FrameWindow::event(QEvent* e) {
    // A tab's page hears of its owner's window's activation too; the owner's window speaks
    // for the tab it shows.
    if (isWindow()) {
        if (e->type() == QEvent::WindowActivate) view_.driver().UserActivated(view_.ShownTab());
        if (e->type() == QEvent::WindowDeactivate) view_.driver().UserDeactivated();
    }
    return QMainWindow::event(e);
}

void FrameWindow::WatchMapping() {
    if (QWindow* w = windowHandle()) w->installEventFilter(this);
}

bool FrameWindow::eventFilter(QObject* obj, QEvent* e) {
    auto* w = qobject_cast<QWindow*>(obj);
    if (w && w == windowHandle() && e->type() == QEvent::Expose && w->isExposed()) {
        w->removeEventFilter(this);
        view_.Mapped();
    }
    return QMainWindow::eventFilter(obj, e);
}

void FrameWindow::moveEvent(QMoveEvent* e) {
    QMainWindow::moveEvent(e);
    view_.Placed();
}

void FrameWindow::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    view_.Placed();
}

void ClientArea::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    view_.Layout();
}

FrameView::FrameView(QtDriver& driver, const WinSnapshot& s, QWidget* owner_window, HWND dock_owner)
    : driver_(driver),
      hwnd_(s.hwnd),
      filter_(std::make_unique<InputFilter>(driver, *this)),
      style_(s.style),
      dock_owner_(dock_owner) {
    const DlgItem* it = s.item;
    font_ = TemplateFont(it ? it->font : std::string_view{}, DefaultDialogFont());
    units_ = UnitsOf(font_);
    // The controls are laid out for the template's size; the window may have another.
    template_cy_ = it ? it->cy : s.cy;
    base_size_ = ToPixels(units_, it ? it->cx : s.cx, template_cy_);
    client_size_ = ToPixels(units_, s.cx, s.cy);

    window_ = new FrameWindow(*this);
    owner_window_ = owner_window;
    if (owner_window) window_->setParent(owner_window);
    // A tab is a page in its owner's window, hidden there until it is shown as a tab.
    window_->setWindowFlags(docked() ? Qt::Widget : FrameFlags(s.style, owner_window != nullptr));
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->setProperty(kHwndProperty, static_cast<uint>(hwnd_));
    window_->setProperty(kClassProperty, static_cast<int>(WinClass::Frame));
    window_->setFont(font_);

    client_ = new ClientArea(*this);
    client_->setProperty(kHwndProperty, static_cast<uint>(hwnd_));
    client_->setProperty(kClassProperty, static_cast<int>(WinClass::Frame));
    // Not ClickFocus: a click on a label or a group box would take the focus to the frame.
    client_->setFocusPolicy(Qt::NoFocus);
    client_->installEventFilter(filter_.get());
    window_->setCentralWidget(client_);
    if (s.style & FCF_SIZEBORDER || docked()) {
        // Smaller than this and the controls run into each other. A tab takes its owner's
        // size, whatever size its template has.
        client_->setMinimumSize(base_size_ * 0.6);
    } else {
        client_size_ = base_size_;
        client_->setFixedSize(base_size_);
        window_->layout()->setSizeConstraint(QLayout::SetFixedSize);
    }
    window_->resize(client_size_);
}

FrameView::~FrameView() {
    if (FrameView* owner = DockOwner(); owner && window_) owner->RemoveTab(*this);
    controls_.clear();
    delete window_.data();
}

QWidget* FrameView::top() const {
    return window_ ? window_->window() : nullptr;
}

FrameView* FrameView::DockOwner() const {
    return docked() ? driver_.View(dock_owner_) : nullptr;
}

// ---- Finding --------------------------------------------------------------------------------

LineView* FrameView::FindView(HWND from) const {
    LineView* largest = nullptr;
    int area = -1;
    for (auto& [h, c] : controls_) {
        auto* m = dynamic_cast<LineView*>(c.widget.data());
        if (!m || !m->isVisible()) continue;
        if (h == from) return m;
        if (m->width() * m->height() > area) {
            largest = m;
            area = m->width() * m->height();
        }
    }
    return largest;
}

bool FrameView::OpenFind(HWND from, QWidget* back) {
    LineView* m = FindView(from);
    if (!m) return false;
    m->OpenFind(back);
    return true;
}

bool FrameView::FindAgain(bool older) {
    for (auto& [h, c] : controls_) {
        auto* m = dynamic_cast<LineView*>(c.widget.data());
        if (m && m->finding()) {
            m->FindNext(older);
            return true;
        }
    }
    return false;
}

// ---- Tabs -----------------------------------------------------------------------------------

HWND FrameView::ShownTab() const {
    if (!tabs_ || !tabs_->currentWidget()) return hwnd_;
    return tabs_->currentWidget()->property(kHwndProperty).toUInt();
}

void FrameView::AddTab(FrameView& tab) {
    if (!window_ || !client_ || !tab.window_) return;
    if (!tabs_) {
        // The client area becomes the first tab; the window grows by the tab bar, so that
        // the client keeps its size.
        tabs_ = new QTabWidget(window_);
        tabs_->setDocumentMode(true);
        tabs_->setTabsClosable(true);
        tabs_->setFocusPolicy(Qt::NoFocus);
        tabs_->tabBar()->setFocusPolicy(Qt::NoFocus);
        tabs_->setFont(font_);
        QWidget* client = window_->takeCentralWidget();
        tabs_->addTab(client, own_tab_title_.isEmpty() ? window_->windowTitle() : own_tab_title_);
        tabs_->tabBar()->setTabButton(0, QTabBar::RightSide, nullptr);
        tabs_->tabBar()->setTabButton(0, QTabBar::LeftSide, nullptr);
        window_->setCentralWidget(tabs_);
        QObject::connect(tabs_, &QTabWidget::currentChanged, tabs_, [this](int index) {
            // The user chose a tab: its window is the active one. The driver's own choice
            // follows the layer and is not the user's.
            if (driver_.mirroring() || !tabs_ || index < 0) return;
            driver_.UserActivated(tabs_->widget(index)->property(kHwndProperty).toUInt());
        });
        QObject::connect(tabs_, &QTabWidget::tabCloseRequested, tabs_, [this](int index) {
            if (!tabs_ || index <= 0) return;
            driver_.UserClose(tabs_->widget(index)->property(kHwndProperty).toUInt());
        });
    }
    if (tabs_->indexOf(tab.window_) >= 0) return;
    // Added behind the tab shown: the user's keys stay where they are.
    tabs_->addTab(tab.window_, tab.window_->windowTitle());
    SetTabColor(tab.window_, tab.tab_color_);
    if (tab_bar_height_ == 0 && style_ & FCF_SIZEBORDER) {
        // Measured with a tab that has its close button, which the first tab has not.
        tab_bar_height_ = tabs_->tabBar()->sizeHint().height();
        GrowBy(tab_bar_height_);
    }
}

void FrameView::RemoveTab(FrameView& tab) {
    if (!tabs_ || !tab.window_) return;
    const int index = tabs_->indexOf(tab.window_);
    if (index < 0) return;
    tabs_->removeTab(index);
    // Back to a hidden page of its owner's window, where it waits to be shown again.
    tab.window_->hide();
    tab.window_->setParent(window_);
    if (tabs_->count() > 1) return;
    // The last docked window went: the window is as it was without tabs.
    QWidget* shown = window_->takeCentralWidget();
    if (client_) {
        tabs_->removeTab(tabs_->indexOf(client_));
        window_->setCentralWidget(client_);
        client_->show();
    }
    delete shown;
    if (tab_bar_height_ > 0) GrowBy(-std::exchange(tab_bar_height_, 0));
}

void FrameView::GrowBy(int dy) {
    window_->resize(window_->width(), window_->height() + dy);
    // Its place is its lower left corner, which stays: where the tab bar comes or goes
    // must not move the window that the next start puts there (tabs come back before or
    // after the window is on the screen, as the chat happens to start).
    QWindow* w = window_->windowHandle();
    QScreen* screen = window_->screen();
    if (!w || !screen || !placed_ || refit_ || !window_->isVisible()) return;
    w->setPosition(ClientAt(screen->availableGeometry(), window_->size(), w->frameMargins()));
}

QPoint FrameView::ClientAt(const QRect& avail, QSize size, QMargins frame) const {
    const int left = avail.left() + static_cast<int>(std::lround(template_x_ * units_.x));
    const int bottom = avail.bottom() + 1 - static_cast<int>(std::lround(template_y_ * units_.y));
    return QPoint(left + frame.left(), bottom - frame.bottom() - size.height());
}

void FrameView::ShowTab(HWND frame) {
    if (!tabs_) return;
    for (int i = 0; i < tabs_->count(); ++i)
        if (tabs_->widget(i)->property(kHwndProperty).toUInt() == frame) tabs_->setCurrentIndex(i);
}

void FrameView::SetTabText(QWidget* page, const QString& text) {
    if (!tabs_) return;
    for (auto& [p, t] : tab_texts_)
        if (p == page) {
            t = text;
            return;
        }
    tab_texts_.emplace_back(page, text);
}

void FrameView::ApplyTabTexts() {
    const auto texts = std::exchange(tab_texts_, {});
    if (!tabs_) return;
    QTabBar* bar = tabs_->tabBar();
    std::vector<std::pair<int, const QString*>> changed;
    for (const auto& [page, text] : texts)
        if (const int i = page ? tabs_->indexOf(page) : -1; i >= 0 && bar->tabText(i) != text)
            changed.emplace_back(i, &text);
    // A shown tab bar lays every tab out again for each title set, eliding each title: the
    // frame's titles go in while it is hidden, and it is laid out once as it shows again.
    const bool together = changed.size() > 1 && bar->isVisible();
    if (together) bar->hide();
    for (const auto& [i, text] : changed) bar->setTabText(i, *text);
    if (together) bar->show();
}

void FrameView::SetTabColor(QWidget* page, long color) {
    if (!tabs_) return;
    const int index = tabs_->indexOf(page);
    if (index < 0) return;
    QTabBar* bar = tabs_->tabBar();
    // Invalid for none: the bar's own colour.
    bar->setTabTextColor(index, LineColorOn(color, bar->palette().color(QPalette::Window)));
}

void FrameView::ApplyStatus(const std::vector<std::string>& fields) {
    if (fields.empty() && !status_) return;
    const QSize chrome = Chrome();
    if (!status_) {
        status_ = window_->statusBar();
        status_->setSizeGripEnabled(style_ & FCF_SIZEBORDER);
        status_->setFont(font_);
    }
    while (status_fields_.size() < fields.size()) {
        auto* label = new QLabel(status_);
        label->setObjectName(QStringLiteral("status_field_%1").arg(status_fields_.size()));
        // Apart from the one before it, as the fields of a status bar are.
        label->setContentsMargins(6, 0, 6, 0);
        status_->addWidget(label);
        status_fields_.emplace_back(label);
    }
    for (std::size_t i = 0; i < status_fields_.size(); ++i) {
        if (!status_fields_[i]) continue;
        status_fields_[i]->setVisible(i < fields.size());
        if (i < fields.size()) status_fields_[i]->setText(FromCp866(fields[i]));
    }
    // The client keeps its size; the window grows by the status bar, as by the menu bar.
    status_->setVisible(!fields.empty());
    if (style_ & FCF_SIZEBORDER && Chrome() != chrome)
        ResizeForClient(window_->isVisible() ? ShownPage()->size() : client_size_);
}

void FrameView::ApplyHeading(const std::string& heading) {
    if (menu_id_ != 0 || (heading.empty() && !heading_)) return;
    if (!heading_) {
        heading_ = new QLabel(window_);
        heading_->setObjectName(QStringLiteral("heading"));
        heading_->setWordWrap(true);
        heading_->setTextFormat(Qt::PlainText);
        heading_->setContentsMargins(6, 4, 6, 2);
        heading_->setFont(font_);
        window_->setMenuWidget(heading_);
    }
    heading_->setText(FromCp866(heading));
    heading_->setVisible(!heading.empty());
}

QWidget* FrameView::ControlWidget(HWND control) const {
    auto it = controls_.find(control);
    return it == controls_.end() ? nullptr : it->second.widget.data();
}

void FrameView::ApplyFrame(const WinSnapshot& s, ULONG what) {
    if (!window_) return;
    if (what & CHG_TEXT) {
        const QString title = FromCp866(s.text);
        window_->setWindowTitle(title);
        FitTitle(title);
        // A tab is named by its window's title, the owner's first tab by the owner's tab
        // title when it has one.
        own_tab_title_ = s.tab_title.empty() ? title : FromCp866(s.tab_title);
        if (FrameView* owner = DockOwner())
            owner->SetTabText(window_, title);
        else
            SetTabText(client_, own_tab_title_);
        tab_color_ = s.tab_color;
        if (FrameView* owner = DockOwner()) owner->SetTabColor(window_, tab_color_);
    }
    if (what & CHG_FRAME) {
        // Every window of the program shows its icon, whether its template names one or not:
        // drawn once, not for every change of the status line.
        if (!window_->testAttribute(Qt::WA_SetWindowIcon)) window_->setWindowIcon(ProgramIcon());
        if (s.menu_id != menu_id_) BuildMenu(s.menu_id);
        ApplyChecks(s.checked_items);
        ApplyStatus(s.status_fields);
        ApplyHeading(s.heading);
    }
    if (what & CHG_ENABLED) enabled_ = s.enabled;
    if (what & CHG_POS && !docked()) {
        // The program's place for the window: taken when it is first shown, at once after.
        if (style_ & FCF_SIZEBORDER) {
            client_size_ = ToPixels(units_, s.cx, s.cy);
            ResizeForClient(client_size_);
        }
        if (placed_ && window_->isVisible()) {
            template_x_ = s.x;
            template_y_ = s.y;
            QWindow* w = window_->windowHandle();
            PlaceWindow(w ? w->frameMargins() : QMargins());
        }
    }
}

void FrameView::FitTitle(const QString& title) {
    // A dialog of a fixed size widens for its title, which the window manager would cut
    // ("Informa... 'Pavel'"), with room for the buttons and the icon beside it; the controls
    // anchored on both sides widen with it.
    if (docked() || style_ & FCF_SIZEBORDER || !(style_ & FCF_TITLEBAR) || !client_) return;
    QFont bold = QApplication::font();
    bold.setBold(true);
    constexpr int kTitleBarExtras = 140;
    const int need = QFontMetrics(bold).horizontalAdvance(title) + kTitleBarExtras;
    if (need > client_->width()) client_->setFixedWidth(need);
}

void FrameView::Placed() {
    // Until the window is placed with the frame the window manager gave it, its moves are
    // the driver's own.
    if (!placed_ || refit_ || docked() || place_queued_ || !window_ || !window_->isVisible())
        return;
    place_queued_ = true;
    driver_.UserPlaced(hwnd_);
}

void FrameView::ReportPlace() {
    place_queued_ = false;
    if (!window_ || !client_ || !window_->isVisible()) return;
    QWindow* w = window_->windowHandle();
    QScreen* screen = window_->screen();
    if (!w || !screen) return;
    // A maximised window is stored at the place it goes back to.
    const bool whole = window_->isMaximized() || window_->isFullScreen();
    const QRect inner = whole ? window_->normalGeometry() : window_->geometry();
    if (!inner.isValid()) return;
    const QMargins frame = w->frameMargins();
    const QRect outer = inner.marginsAdded(frame);
    const QRect avail = screen->availableGeometry();
    // The client is the window less what ResizeForClient puts around it, not what the pages
    // measure now: a tab bar just added may not have been laid out yet.
    const QSize chrome = style_ & FCF_SIZEBORDER ? Chrome() : window_->size() - client_->size();
    const auto units = [](int pixels, double per_unit) {
        return static_cast<SHORT>(std::lround(pixels / per_unit));
    };
    const SHORT x = units(outer.left() - avail.left(), units_.x);
    const SHORT y = units(avail.bottom() - outer.bottom(), units_.y);
    const SHORT cx = units(inner.width() - chrome.width(), units_.x);
    const SHORT cy = units(inner.height() - chrome.height(), units_.y);
    WinReportWindowPos(hwnd_, x, y, cx, cy);
    if (whole || refit_ || !(style_ & FCF_SIZEBORDER)) return;
    template_x_ = x;
    template_y_ = y;
    // The window takes the place of the whole dialog units it is stored in at once, so that
    // it opens again exactly where it was closed: a unit is more than a pixel. Only that
    // rounding is taken back; a place further off is one the window manager is still busy
    // with, and its next move reports again.
    const QSize size = ToPixels(units_, cx, cy) + chrome;
    const QRect snapped = QRect(ClientAt(avail, size, frame), size).marginsAdded(frame);
    const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
    if (snapped == outer || !near(snapped.left(), outer.left()) ||
        !near(snapped.bottom(), outer.bottom()) || !near(snapped.width(), outer.width()) ||
        !near(snapped.height(), outer.height()))
        return;
    // Where the user put it, on the screen or not.
    if (window_->size() != size) window_->resize(size);
    w->setPosition(snapped.topLeft() + QPoint(frame.left(), frame.top()));
}

QSize FrameView::Chrome() const {
    const int menu_h = window_->menuWidget() ? window_->menuWidget()->sizeHint().height() : 0;
    const int status_h = status_ && !status_->isHidden() ? status_->sizeHint().height() : 0;
    return QSize(0, menu_h + tab_bar_height_ + status_h);
}

void FrameView::ApplyChecks(const std::vector<ULONG>& checked) {
    checked_ = std::set<ULONG>(checked.begin(), checked.end());
    for (auto& [id, a] : actions_) {
        if (!a) continue;
        const bool on = checked_.count(id) != 0;
        // Checkable once marked, so that the item keeps its place for the mark afterwards.
        if (on) a->setCheckable(true);
        a->setChecked(on);
    }
}

void FrameView::BuildMenu(ULONG menu_id) {
    menu_id_ = menu_id;
    actions_.clear();
    if (QWidget* old = window_->menuWidget()) {
        window_->setMenuWidget(nullptr);
        delete old;
    }
    const MenuTemplate* m = WinQueryMenuTemplate(menu_id);
    if (m) {
        auto* bar = new QMenuBar(window_);
        std::map<ULONG, QMenu*> submenus;
        for (const MenuItem& item : m->items) {
            QMenu* in = item.parent ? submenus[item.parent] : nullptr;
            if (item.parent && !in) continue;
            QString text = MnemonicText(item.text, true);
            if (item.style & MIS_SEPARATOR) {
                in ? in->addSeparator() : bar->addSeparator();
            } else if (item.style & MIS_SUBMENU) {
                submenus[item.id] = in ? in->addMenu(text) : bar->addMenu(text);
            } else {
                QAction* a = in ? in->addAction(text) : bar->addAction(text);
                ULONG id = item.id;
                actions_[id] = a;
                QObject::connect(a, &QAction::triggered, window_, [this, id, a] {
                    // The mark is the program's to set: Qt's own toggle is taken back.
                    a->setChecked(checked_.count(id) != 0);
                    driver_.UserMenu(hwnd_, id);
                });
            }
        }
        window_->setMenuBar(bar);
    }
    // The client keeps its size; the window grows by the menu bar.
    if (style_ & FCF_SIZEBORDER)
        ResizeForClient(window_->isVisible() ? ShownPage()->size() : client_size_);
}

QWidget* FrameView::ShownPage() const {
    return tabs_ && tabs_->currentWidget() ? tabs_->currentWidget() : client_.data();
}

void FrameView::ResizeForClient(QSize client) {
    window_->resize(client + Chrome());
}

void FrameView::PlaceWindow(QMargins frame) {
    const bool over_owner = owner_window_ && owner_window_->isVisible();
    QScreen* screen = over_owner ? owner_window_->screen() : window_->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    const QSize outer = window_->size().grownBy(frame);
    QRect wish;
    if (over_owner) {
        wish = CentredOver(owner_window_->frameGeometry(), outer);
    } else {
        // The template places the window from the desktop's lower left corner.
        // Rounded as a reported place is, so that a place read back goes where it was.
        const int left = avail.left() + static_cast<int>(std::lround(template_x_ * units_.x));
        const int bottom =
            avail.bottom() + 1 - static_cast<int>(std::lround(template_y_ * units_.y));
        wish = QRect(QPoint(left, bottom - outer.height()), outer);
    }
    const QSize minimum =
        style_ & FCF_SIZEBORDER ? window_->minimumSizeHint().grownBy(frame) : QSize();
    const QRect at = FitOnScreen(wish, avail, minimum);
    if (at.size() != outer) window_->resize(at.size().shrunkBy(frame));
    // The frame's position, whatever Qt has yet heard of the frame. Once the frame is known,
    // the client's own position says the same without leaving it to the window manager to
    // tell which of the two a request means (it may take one for the other as the window
    // is resized in the same turn).
    QWindow* w = window_->windowHandle();
    if (w && !frame.isNull())
        w->setPosition(at.topLeft() + QPoint(frame.left(), frame.top()));
    else if (w)
        w->setFramePosition(at.topLeft());
    else
        window_->move(at.topLeft());
}

void FrameView::Mapped() {
    if (!window_ || !window_->isVisible()) return;
    // Now the window manager has framed it: put it where it goes with the frame it has,
    // which could only be guessed before.
    if (refit_) {
        refit_ = false;
        QWindow* w = window_->windowHandle();
        const QMargins frame = w ? w->frameMargins() : QMargins();
        // The window manager maps the window at the size it had when it was asked to; what
        // grew meanwhile (the tab bar of tabs added as the chat started) is asked for again.
        const bool grown = style_ & FCF_SIZEBORDER && window_->size() != client_size_ + Chrome();
        if (grown) window_->resize(client_size_ + Chrome());
        if (frame != guessed_frame_ || grown) PlaceWindow(frame);
    }
    // A window manager takes a request for attention only for a window it manages. Unless
    // the program has activated the window meanwhile.
    if (alert_) {
        alert_ = false;
        if (WinQueryActiveWindow(HWND_DESKTOP) != hwnd_) QApplication::alert(window_);
    }
}

void FrameView::ApplyVisible(const WinSnapshot& s) {
    if (!window_) return;
    if (docked()) {
        // A tab: shown as its owner's tab, taken out when hidden.
        if (FrameView* owner = DockOwner(); owner && s.visible)
            owner->AddTab(*this);
        else if (owner)
            owner->RemoveTab(*this);
        return;
    }
    if (s.visible && !window_->isVisible()) {
        // Modality can only change while hidden; the layer disables the owner itself.
        window_->setWindowModality(s.modal ? Qt::WindowModal : Qt::NonModal);
        // A window the program shows without activating it must not take the keys away
        // from the window the user types in: it shows without the focus and asks for the
        // user's attention instead. Once the user clicks it or the program activates it, it
        // is active as any other. Such a window is a window of its own, not a dialog
        // standing for its owner: it gets its own taskbar entry, which is where the
        // attention shows, and which a dialog of the active window could not ask for.
        const bool quiet = !s.active && !s.modal;
        window_->setAttribute(Qt::WA_ShowWithoutActivating, !s.active);
        window_->winId();  // the platform window, made now to be told about
        if (QWindow* w = window_->windowHandle(); w && owner_window_)
            w->setTransientParent(quiet ? nullptr : owner_window_->windowHandle());
        if (!placed_) {
            // Placed once, when first shown: afterwards it stays where the user puts it. Its
            // frame is not known before the window manager has framed it; a dialog's is
            // taken to be its owner's, and the place is corrected once it is known.
            placed_ = refit_ = true;
            template_x_ = s.x;
            template_y_ = s.y;
            QWindow* owner = owner_window_ ? owner_window_->windowHandle() : nullptr;
            guessed_frame_ = owner ? owner->frameMargins() : QMargins();
            PlaceWindow(guessed_frame_);
        }
        alert_ = !s.active;
        window_->WatchMapping();
        window_->show();
    } else if (!s.visible && window_->isVisible()) {
        window_->hide();
    }
}

// ---- Controls -------------------------------------------------------------------------------

HWND FrameView::ControlOf(const QObject* widget) const {
    for (auto& [h, c] : controls_)
        if (c.widget == widget) return h;
    return NULLHANDLE;
}

void FrameView::CreateControl(ControlView& c, const WinSnapshot& s) {
    const DlgItem* it = s.item;
    c.hwnd = s.hwnd;
    c.cls = s.cls;
    c.style = s.style;
    c.anchors = it ? it->anchors : 0;
    QWidget* w = MakeControlWidget(s.cls, s.style, client_);
    if (s.cls == WinClass::ListBox && it && it->context_menu)
        OfferItemMenu(static_cast<ListBoxView*>(w), s.hwnd, it->context_menu);
    c.widget = w;
    w->setProperty(kHwndProperty, static_cast<uint>(s.hwnd));
    w->setProperty(kClassProperty, static_cast<int>(s.cls));
    w->setFont(TemplateFont(it ? it->font : std::string_view{}, font_));
    if (it) {
        if (auto color = TemplateColor(it->color)) SetTextColor(w, *color);
    }
    w->setFocusPolicy(TakesFocus(s.cls, s.style) ? Qt::ClickFocus : Qt::NoFocus);
    w->installEventFilter(filter_.get());

    c.base = ToPixels(units_, s.x, s.y, s.cx, s.cy, template_cy_);
    if (s.cls == WinClass::ComboBox) {
        // The template gave the field a line of the old desktop's font: a taller one moves
        // up, over the border of the group box it sits on, rather than into a control below.
        const int field = w->sizeHint().height();
        if (const DlgTemplate* t = WinQueryDlgTemplate(WinQueryDlgTemplateId(hwnd_))) {
            std::vector<QRect> others;
            for (const DlgItem& o : t->items)
                if (&o != it && o.cls != WinClass::GroupBox)
                    others.push_back(ToPixels(units_, o.x, o.y, o.cx, o.cy, template_cy_));
            c.base = ComboField(c.base, field, others);
        } else {
            c.base.setHeight(std::min(c.base.height(), field));
        }
    }
    if (s.cls == WinClass::Entry)
        c.base = GrownToLine(c.base, QFontMetrics(w->font()).height() + 4);
    if (s.cls == WinClass::GroupBox) w->lower();  // beneath the controls it frames
    KeepReadable(c);
    ConnectInput(c);
    w->setGeometry(Anchored(c.base, base_size_, client_->size(), c.anchors));
    c.created = true;
}

void FrameView::OfferItemMenu(ListBoxView* list, HWND hwnd, ULONG menu_id) {
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list, &QWidget::customContextMenuRequested, list,
                     [this, list, hwnd, menu_id](QPoint at) {
                         const MenuTemplate* m = WinQueryMenuTemplate(menu_id);
                         const int row = list->RowAt(at);
                         if (!m || row < 0 || !driver_.FrameEnabled(list)) return;
                         // The item clicked is the one the menu is for, as a click selects it.
                         driver_.UserListChoice(hwnd, row, false);
                         auto* menu = new QMenu(list);
                         menu->setAttribute(Qt::WA_DeleteOnClose);
                         for (const MenuItem& entry : m->items) {
                             if (entry.parent) continue;
                             if (entry.style & MIS_SEPARATOR) {
                                 menu->addSeparator();
                                 continue;
                             }
                             const ULONG id = entry.id;
                             QObject::connect(menu->addAction(MnemonicText(entry.text, true)),
                                              &QAction::triggered, menu,
                                              [this, id] { driver_.UserMenu(hwnd_, id); });
                         }
                         // Not a nested loop: the choice comes as an action, as the menu bar's do.
                         menu->popup(list->viewport()->mapToGlobal(at));
                     });
}

void FrameView::KeepReadable(const ControlView& c) {
    // A wrapping field that narrows with the window keeps room for a line of 60 characters:
    // the window is no narrower than that leaves it.
    constexpr int kLineChars = 60;
    auto* e = qobject_cast<QAbstractScrollArea*>(c.widget.data());
    if (!e || !client_ || !(c.style & MLS_WORDWRAP) || !(c.anchors & ANCHOR_LEFT) ||
        !(c.anchors & ANCHOR_RIGHT) || !(style_ & FCF_SIZEBORDER || docked()))
        return;
    const int scroll_bar =
        c.style & MLS_VSCROLL ? e->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, e) : 0;
    // The text's margins (2 each side), the frame, the scroll bar and a caret's width.
    const int need = QFontMetrics(e->font()).averageCharWidth() * kLineChars + 2 * 2 +
                     2 * e->frameWidth() + scroll_bar + 3;
    const int least = base_size_.width() - std::max(0, c.base.width() - need);
    if (least > client_->minimumWidth()) client_->setMinimumWidth(least);
}

void FrameView::ConnectInput(ControlView& c) {
    HWND h = c.hwnd;
    QtDriver& d = driver_;
    // The text change the user made in Qt, as one replacement of the layer's text.
    auto replace = [this, h](const QString& now) {
        auto it = controls_.find(h);
        if (it == controls_.end() || driver_.mirroring()) return;
        std::string was = it->second.text;
        std::string next = ToCp866(now);
        // Not an edit: the lines drawn anew in their colours (the highlighter) say so too.
        if (next == was) return;
        Difference diff = Differ(was, next);
        auto from = static_cast<LONG>(diff.prefix);
        auto to = static_cast<LONG>(was.size() - diff.suffix);
        QString inserted = now.mid(static_cast<qsizetype>(diff.prefix),
                                   static_cast<qsizetype>(next.size() - diff.suffix - diff.prefix));
        it->second.text = next;  // as Qt shows it now; the layer's answer follows
        driver_.UserReplace(h, from, to, inserted);
    };
    switch (c.cls) {
        case WinClass::Entry: {
            auto* e = static_cast<QLineEdit*>(c.widget.data());
            QObject::connect(e, &QLineEdit::textEdited, e, replace);
            auto sel = [e, h, &d] {
                if (d.mirroring()) return;
                auto [anchor, cursor] = LineEditSelection(e);
                d.UserSelection(h, anchor, cursor);
            };
            QObject::connect(e, &QLineEdit::cursorPositionChanged, e, sel);
            QObject::connect(e, &QLineEdit::selectionChanged, e, sel);
            break;
        }
        case WinClass::Mle: {
            if (auto* v = dynamic_cast<LineView*>(c.widget.data())) {
                v->on_selection = [h, &d](long anchor, long cursor) {
                    if (!d.mirroring()) d.UserSelection(h, anchor, cursor);
                };
                break;
            }
            auto* e = static_cast<QPlainTextEdit*>(c.widget.data());
            QObject::connect(e, &QPlainTextEdit::textChanged, e, [e, replace, &d] {
                if (!d.mirroring()) replace(e->toPlainText());
            });
            auto sel = [e, h, &d] {
                if (d.mirroring()) return;
                QTextCursor tc = e->textCursor();
                d.UserSelection(h, tc.anchor(), tc.position());
            };
            QObject::connect(e, &QPlainTextEdit::cursorPositionChanged, e, sel);
            QObject::connect(e, &QPlainTextEdit::selectionChanged, e, sel);
            break;
        }
        case WinClass::ListBox: {
            static_cast<ListBoxView*>(c.widget.data())->choose = [h, &d](int row, bool enter) {
                d.UserListChoice(h, row, enter);
            };
            break;
        }
        case WinClass::ComboBox: {
            auto* cb = static_cast<QComboBox*>(c.widget.data());
            QObject::connect(cb, &QComboBox::activated, cb,
                             [h, &d](int index) { d.UserListChoice(h, index, false); });
            break;
        }
        case WinClass::Button: {
            auto* b = static_cast<QPushButton*>(c.widget.data());
            QObject::connect(b, &QPushButton::clicked, b, [h, &d] { d.UserClick(h); });
            break;
        }
        default:
            break;
    }
}

void FrameView::ApplyControl(const WinSnapshot& s, ULONG what) {
    ControlView& c = controls_[s.hwnd];
    const bool fresh = !c.created;
    if (fresh) {
        if (!client_) return;
        CreateControl(c, s);
        what = 0xFFFF;
    }
    QWidget* w = c.widget;
    if (!w) return;
    if (what & CHG_VISIBLE) w->setVisible(s.visible);
    if (what & CHG_ENABLED) w->setEnabled(s.enabled);
    switch (s.cls) {
        case WinClass::Entry:
            ApplyEntry(c, s, what);
            break;
        case WinClass::Mle:
            ApplyMle(c, s, what);
            break;
        case WinClass::ListBox:
            ApplyList(c, s, what, fresh);
            break;
        case WinClass::ComboBox:
            ApplyCombo(c, s, what);
            break;
        case WinClass::GroupBox:
            if (what & CHG_TEXT)
                static_cast<QGroupBox*>(w)->setTitle(MnemonicText(s.text, s.style & DT_MNEMONIC));
            break;
        case WinClass::Button:
            if (what & CHG_TEXT)
                static_cast<QPushButton*>(w)->setText(
                    MnemonicText(MnemonicMarked(s.text, s.item), true));
            break;
        case WinClass::Static:
        case WinClass::Frame:
            if (what & CHG_TEXT) {
                QString t = FromCp866(s.text);
                if (qsizetype at = t.indexOf(u'~'); s.style & DT_MNEMONIC && at >= 0)
                    t.remove(at, 1);
                static_cast<QLabel*>(w)->setText(t);
            }
            break;
    }
}

void FrameView::RemoveControl(HWND control) {
    auto it = controls_.find(control);
    if (it == controls_.end()) return;
    delete it->second.widget.data();
    controls_.erase(it);
}

void FrameView::Layout() {
    if (!client_) return;
    for (auto& [h, c] : controls_)
        if (c.widget)
            c.widget->setGeometry(Anchored(c.base, base_size_, client_->size(), c.anchors));
}
