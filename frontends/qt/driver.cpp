#include "frontends/qt/driver.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "frontends/qt/icon.h"
#include "frontends/qt/view.h"
#include "ui/winsys/winsys.h"

namespace {

constexpr ULONG kEverything = 0xFFFF;

void PostKey(HWND h, const LayerKey& k) {
    WinPostMsg(h, WM_CHAR, CharMp1(k.flags), CharMp2(k.ch, k.vk));
    WinPostMsg(h, WM_CHAR, CharMp1(static_cast<USHORT>(k.flags | KC_KEYUP)), CharMp2(k.ch, k.vk));
}

bool IsUserInput(QEvent::Type t) {
    switch (t) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::Drop:
        case QEvent::InputMethod:
            return true;
        default:
            return false;
    }
}

// Input to a frame the layer has disabled goes nowhere, whether or not Qt's own modality
// already stops it (a message box has no window in Qt's sense of the owner's modality).
class InputGate : public QObject {
  public:
    explicit InputGate(QtDriver& d) : driver_(d) {}

  protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (!IsUserInput(e->type()) || !obj->isWidgetType()) return false;
        driver_.UserPresent();
        return !driver_.FrameEnabled(static_cast<QWidget*>(obj));
    }

  private:
    QtDriver& driver_;
};

// The caret stops blinking after this long without input, as desktops do: a blinking
// caret is the one thing an idle chat window would otherwise spend time on.
constexpr int kBlinkTimeoutMs = 10000;

QMessageBox::Icon BoxIcon(ULONG style) {
    switch (style & 0x00F0) {
        case MB_ERROR:
            return QMessageBox::Critical;
        case MB_WARNING:
            return QMessageBox::Warning;
        case MB_INFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

ULONG BoxResult(int button) {
    switch (button) {
        case QMessageBox::Ok:
            return MBID_OK;
        case QMessageBox::Cancel:
            return MBID_CANCEL;
        case QMessageBox::Yes:
            return MBID_YES;
        case QMessageBox::No:
            return MBID_NO;
        default:
            return MBID_CANCEL;
    }
}

}  // namespace

QtDriver::QtDriver()
    : context_(std::make_unique<QObject>()),
      gate_(std::make_unique<InputGate>(*this)),
      thread_(std::this_thread::get_id()) {
    qApp->installEventFilter(gate_.get());
    flash_time_ = QApplication::cursorFlashTime();
    blink_timeout_ = std::make_unique<QTimer>();
    blink_timeout_->setSingleShot(true);
    blink_timeout_->setInterval(kBlinkTimeoutMs);
    QObject::connect(blink_timeout_.get(), &QTimer::timeout, context_.get(),
                     [] { QApplication::setCursorFlashTime(0); });
    blink_timeout_->start();
    frame_timer_ = std::make_unique<QTimer>();
    frame_timer_->setSingleShot(true);
    frame_timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(frame_timer_.get(), &QTimer::timeout, context_.get(), [this] {
        if (pending_) Mirror();
    });
}

void QtDriver::UserPresent() {
    if (QApplication::cursorFlashTime() != flash_time_)
        QApplication::setCursorFlashTime(flash_time_);
    blink_timeout_->start();
}

QtDriver::~QtDriver() {
    if (WinQueryDriver() == this) WinSetDriver(nullptr);
    qApp->removeEventFilter(gate_.get());
    for (auto& [id, box] : boxes_) delete box.data();
    // Owned windows first: a dialog's window is a Qt child of its owner's.
    while (!frames_.empty()) frames_.erase(std::prev(frames_.end()));
    delete tray_.data();
    QApplication::setCursorFlashTime(flash_time_);
}

void QtDriver::Install() {
    thread_ = std::this_thread::get_id();
    WinSetDriver(this);
}

// ---- The loop ---------------------------------------------------------------------------

void QtDriver::Queue(std::function<void()> action) {
    actions_.push_back(std::move(action));
    if (loop_) loop_->quit();
}

bool QtDriver::RunAction() {
    if (actions_.empty()) return false;
    auto action = std::move(actions_.front());
    actions_.pop_front();
    action();
    // What the user did shows at once: its first change, and the rest at the end of the
    // turn it causes, without waiting for the frame clock.
    input_ = input_turn_ = true;
    // What the action changed is shown at the next OnChanged; what it was refused is put
    // back now, since a refusal changes nothing and brings no OnChanged.
    if (!resync_.empty() || resync_active_) Mirror();
    return true;
}

void QtDriver::Wait(int queue_fd) {
    if (RunAction()) {
        turn_start_ = Clock::now();
        return;
    }
    FrameIfDue();
    input_turn_ = false;
    if (queue_fd != notifier_fd_) {
        notifier_ = std::make_unique<QSocketNotifier>(queue_fd, QSocketNotifier::Read);
        notifier_fd_ = queue_fd;
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, context_.get(), [this] {
            if (loop_) loop_->quit();
        });
    }
    notifier_->setEnabled(true);
    QEventLoop loop;
    QEventLoop* outer = std::exchange(loop_, &loop);
    loop.exec();
    loop_ = outer;
    // The layer drains the descriptor; until then it stays readable, and the notifier
    // would fire in every nested loop.
    notifier_->setEnabled(false);
    RunAction();
    turn_start_ = Clock::now();
}

void QtDriver::OnChanged() {
    pending_ = true;
    if (!OnDriverThread()) {
        // Another thread dispatched: the views are Qt's and change on its thread only. One
        // call on its way is enough, however many changes follow it.
        if (!wake_posted_.exchange(true)) {
            QMetaObject::invokeMethod(
                context_.get(),
                [this] {
                    wake_posted_ = false;
                    FrameIfDue();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    // What the user's action causes shows at once, and a turn that goes on for longer than
    // a frame (a long run of posted messages) still shows what it does, a frame at a time.
    if (input_ || Clock::now() - std::max(last_frame_, turn_start_) >= kFrameInterval) Mirror();
}

void QtDriver::FrameIfDue() {
    if (!pending_) return;
    const Clock::time_point due = last_frame_ + kFrameInterval, now = Clock::now();
    if (input_turn_ || now >= due) {
        Mirror();
        return;
    }
    if (!frame_timer_->isActive())
        frame_timer_->start(std::chrono::ceil<std::chrono::milliseconds>(due - now));
}

// ---- Mirroring ----------------------------------------------------------------------------

FrameView* QtDriver::ViewOf(HWND hwnd) const {
    if (auto f = frames_.find(hwnd); f != frames_.end()) return f->second.get();
    if (auto c = control_frame_.find(hwnd); c != control_frame_.end()) {
        auto f = frames_.find(c->second);
        return f == frames_.end() ? nullptr : f->second.get();
    }
    return nullptr;
}

void QtDriver::Mirror() {
    // Cleared before the changes are taken: one made meanwhile is either taken now or
    // sets the flag again for the next frame.
    pending_ = false;
    input_ = false;
    frame_timer_->stop();
    last_frame_ = Clock::now();
    std::vector<WinChange> changes = WinTakeChanges();
    for (auto& [hwnd, what] : resync_) changes.push_back({hwnd, what});
    resync_.clear();
    if (!changes.empty()) ++frame_count_;
    bool force_active = std::exchange(resync_active_, false);
    bool focus_dirty = force_active;
    mirroring_ = true;
    std::vector<HWND> shown;
    for (const WinChange& ch : changes) {
        WinSnapshot s;
        // A list's items come as edits (FrameView::ApplyControl): not copied here.
        if (ch.what & CHG_DESTROYED || !WinQuerySnapshot(ch.hwnd, s, SnapshotItems::Left)) {
            if (auto f = frames_.find(ch.hwnd); f != frames_.end()) {
                frames_.erase(f);
            } else if (FrameView* v = ViewOf(ch.hwnd)) {
                v->RemoveControl(ch.hwnd);
            }
            control_frame_.erase(ch.hwnd);
            focus_dirty = true;
            continue;
        }
        if (s.cls == WinClass::Frame && s.parent == HWND_DESKTOP) {
            ULONG what = ch.what;
            auto it = frames_.find(s.hwnd);
            if (it == frames_.end()) {
                FrameView* owner = ViewOf(s.owner);
                // A window that belongs with its owner is one of the owner's tabs.
                const DlgTemplate* t = s.dlg_id ? WinQueryDlgTemplate(s.dlg_id) : nullptr;
                const bool dock = owner && !owner->docked() && t && t->dock_as_tab;
                auto view = std::make_unique<FrameView>(*this, s, owner ? owner->top() : nullptr,
                                                        dock ? owner->hwnd() : NULLHANDLE);
                it = frames_.emplace(s.hwnd, std::move(view)).first;
                what = kEverything;
            }
            FrameView& f = *it->second;
            f.ApplyFrame(s, what);
            for (HWND child : s.children) {
                if (f.HasControl(child)) continue;
                WinSnapshot cs;
                if (!WinQuerySnapshot(child, cs, SnapshotItems::Left)) continue;
                control_frame_[child] = s.hwnd;
                f.ApplyControl(cs, kEverything);
            }
            if (what & (CHG_VISIBLE | CHG_CREATED)) shown.push_back(s.hwnd);
        } else {
            auto parent = frames_.find(s.parent);
            if (parent == frames_.end()) continue;  // controls of controls are not drawn
            control_frame_[s.hwnd] = s.parent;
            parent->second->ApplyControl(s, ch.what);
        }
        if (ch.what & (CHG_FOCUS | CHG_ACTIVE | CHG_VISIBLE | CHG_ENABLED | CHG_CREATED))
            focus_dirty = true;
    }
    for (auto& [h, f] : frames_) f->ApplyTabTexts();
    for (HWND h : shown) {
        WinSnapshot s;
        auto it = frames_.find(h);
        if (it != frames_.end() && WinQuerySnapshot(h, s)) it->second->ApplyVisible(s);
    }
    if (focus_dirty) ApplyActiveAndFocus(force_active);
    SyncMessageBoxes();
    mirroring_ = false;
}

void QtDriver::ApplyActiveAndFocus(bool force) {
    HWND active = WinQueryActiveWindow(HWND_DESKTOP);
    // Activation is taken from the desktop only when the program moved it (or the user's
    // move was refused): a line arriving while the user is in another program must not
    // pull the window forward.
    if (active != shown_active_ || force) {
        shown_active_ = active;
        if (FrameView* f = ViewOf(active)) {
            // The tab shown is the active window's, in the window that has it as a tab.
            if (FrameView* owner = f->docked() ? View(f->dock_owner()) : f) owner->ShowTab(active);
            QWidget* top = f->top();
            if (top && top->isVisible() && QApplication::activeWindow() != top)
                top->activateWindow();
        }
    }
    HWND focus = WinQueryFocus(HWND_DESKTOP);
    const bool moved = focus != std::exchange(shown_focus_, focus);
    FrameView* f = ViewOf(focus);
    if (!f) return;
    // A widget of the window's own that is no control of the layer (a find bar) keeps the
    // keys the user gave it until the layer moves its focus.
    if (QWidget* has = QApplication::focusWidget(); !moved && !force && has &&
                                                    has->window() == f->top() &&
                                                    !has->property("tessarine_hwnd").isValid())
        return;
    QWidget* w = focus == f->hwnd() ? f->client() : f->ControlWidget(focus);
    if (w && !w->hasFocus()) w->setFocus(Qt::OtherFocusReason);
}

void QtDriver::Resync(HWND hwnd) {
    resync_[hwnd] |= kEverything;
    resync_active_ = true;
}

bool QtDriver::FrameEnabled(const QWidget* widget) const {
    // The frames it is in: its window's and, in a tab, the tab's own.
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        auto* fw = dynamic_cast<const FrameWindow*>(w);
        if (!fw) continue;
        for (auto& [h, f] : frames_)
            if (f->window() == fw && !f->enabled()) return false;
    }
    return true;
}

FrameView* QtDriver::View(HWND frame) const {
    auto it = frames_.find(frame);
    return it == frames_.end() ? nullptr : it->second.get();
}

QWidget* QtDriver::FrameWidget(HWND frame) const {
    auto it = frames_.find(frame);
    return it == frames_.end() ? nullptr : it->second->window();
}

QWidget* QtDriver::ControlWidget(HWND control) const {
    FrameView* f = ViewOf(control);
    return f ? f->ControlWidget(control) : nullptr;
}

// ---- Actions ------------------------------------------------------------------------------

bool QtDriver::Usable(HWND hwnd) const {
    FrameView* f = ViewOf(hwnd);
    if (!f || !WinIsWindowVisible(f->hwnd()) || !WinIsWindowEnabled(f->hwnd())) return false;
    return hwnd == f->hwnd() || (WinIsWindowVisible(hwnd) && WinIsWindowEnabled(hwnd));
}

void QtDriver::UserKeys(HWND target, std::vector<LayerKey> keys) {
    Queue([this, target, keys = std::move(keys)] {
        if (!Usable(target)) return Resync(target);
        if (WinQueryFocus(HWND_DESKTOP) != target && !WinSetFocus(HWND_DESKTOP, target))
            return Resync(target);
        for (const LayerKey& k : keys) PostKey(target, k);
    });
}

void QtDriver::UserReplace(HWND control, LONG from, LONG to, const QString& inserted) {
    Queue([this, control, from, to, inserted] {
        WinSnapshot s;
        if (!Usable(control) || !WinQuerySnapshot(control, s)) return Resync(control);
        if (WinQueryFocus(HWND_DESKTOP) != control) WinSetFocus(HWND_DESKTOP, control);
        bool mle = s.cls == WinClass::Mle;
        if (mle)
            WinSendMsg(control, MLM_SETSEL, MPFROMLONG(from), MPFROMLONG(to));
        else
            WinSendMsg(control, EM_SETSEL,
                       MPFROM2SHORT(static_cast<SHORT>(from), static_cast<SHORT>(to)), 0);
        std::vector<LayerKey> keys = TextToLayer(inserted, mle);
        if (keys.empty() && from != to) keys.push_back({KC_VIRTUALKEY, 0, VK_DELETE});
        for (const LayerKey& k : keys) PostKey(control, k);
        // What the layer refuses (beyond the limit, a character it drops) shows once the
        // keys are handled; the widget already shows Qt's idea until then.
        resync_[control] |= CHG_TEXT | CHG_SELECTION;
    });
}

void QtDriver::UserSelection(HWND control, LONG anchor, LONG cursor) {
    Queue([this, control, anchor, cursor] {
        WinSnapshot s;
        if (!WinQuerySnapshot(control, s)) return;
        if (s.sel_anchor == anchor && s.sel_cursor == cursor) return;
        if (s.cls == WinClass::Mle)
            WinSendMsg(control, MLM_SETSEL, MPFROMLONG(anchor), MPFROMLONG(cursor));
        else if (s.cls == WinClass::Entry)
            WinSendMsg(control, EM_SETSEL,
                       MPFROM2SHORT(static_cast<SHORT>(anchor), static_cast<SHORT>(cursor)), 0);
    });
}

void QtDriver::UserClick(HWND button) {
    Queue([this, button] {
        WinSnapshot s;
        if (!Usable(button) || !WinQuerySnapshot(button, s)) return Resync(button);
        FrameView* f = ViewOf(button);
        if (s.style & BS_NOPOINTERFOCUS)
            WinSetActiveWindow(HWND_DESKTOP, f->hwnd());
        else
            WinSetFocus(HWND_DESKTOP, button);
        WinPostMsg(button, WM_BUTTON1CLICK, 0, 0);
    });
}

void QtDriver::UserListChoice(HWND list, LONG index, bool enter) {
    Queue([this, list, index, enter] {
        if (!Usable(list)) return Resync(list);
        WinSetFocus(HWND_DESKTOP, list);
        WinPostMsg(list, enter ? WM_BUTTON1DBLCLK : WM_BUTTON1CLICK, MPFROMLONG(index), 0);
        resync_[list] |= CHG_SELECTION;  // an index the layer refuses leaves its selection
    });
}

void QtDriver::UserMenu(HWND frame, ULONG id) {
    Queue([this, frame, id] {
        if (!Usable(frame)) return;
        // The menu bar of a window that shows a tab is the tab's window's too: that tab
        // stays the active one.
        FrameView* f = View(frame);
        const bool in_tab = f && f->tabs() && f->ShownTab() == WinQueryActiveWindow(HWND_DESKTOP);
        if (WinQueryActiveWindow(HWND_DESKTOP) != frame && !in_tab)
            WinSetActiveWindow(HWND_DESKTOP, frame);
        WinPostMsg(frame, WM_COMMAND, MPFROMSHORT(static_cast<SHORT>(id)),
                   MPFROM2SHORT(CMDSRC_MENU, TRUE));
    });
}

void QtDriver::UserFocus(HWND control) {
    Queue([this, control] {
        if (WinQueryFocus(HWND_DESKTOP) == control) return;
        if (!Usable(control) || !WinSetFocus(HWND_DESKTOP, control)) Resync(control);
    });
}

void QtDriver::UserActivated(HWND frame) {
    Queue([this, frame] {
        if (WinQueryActiveWindow(HWND_DESKTOP) == frame) return;
        if (!WinSetActiveWindow(HWND_DESKTOP, frame)) resync_active_ = true;
        shown_active_ = WinQueryActiveWindow(HWND_DESKTOP);
    });
}

void QtDriver::UserDeactivated() {
    Queue([this] {
        // Moving between two of the program's windows passes through here too; only when
        // none of them is active did the user turn to another program.
        if (QApplication::activeWindow() != nullptr) return;
        WinSetActiveWindow(HWND_DESKTOP, NULLHANDLE);
        shown_active_ = NULLHANDLE;
    });
}

void QtDriver::UserClose(HWND frame) {
    Queue([frame] {
        if (WinIsWindow(0, frame) && WinIsWindowEnabled(frame)) WinPostMsg(frame, WM_CLOSE, 0, 0);
    });
}

void QtDriver::UserPlaced(HWND frame) {
    Queue([this, frame] {
        if (FrameView* f = View(frame)) f->ReportPlace();
    });
}

// ---- Message boxes and attention ------------------------------------------------------------

void QtDriver::OpenMessageBox(const MessageBoxInfo& info) {
    // An owner made in this turn is shown first, so the box can be modal to its window.
    if (pending_ && !ViewOf(info.owner)) Mirror();
    FrameView* owner = ViewOf(info.owner);
    auto* box = new QMessageBox(owner ? owner->window() : nullptr);
    box->setIcon(BoxIcon(info.style));
    box->setTextFormat(Qt::PlainText);
    box->setText(FromCp866(info.text));
    box->setWindowTitle(info.title.empty() ? ProgramName() : FromCp866(info.title));
    switch (info.style & 0x000F) {
        case MB_OKCANCEL:
            box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MB_YESNO:
            box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        default:
            box->setStandardButtons(QMessageBox::Ok);
            break;
    }
    box->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    ULONG id = info.box;
    QObject::connect(box, &QMessageBox::finished, context_.get(), [this, box, id](int result) {
        boxes_.erase(id);
        box->deleteLater();
        WinDismissMessageBox(id, BoxResult(result));
        if (loop_) loop_->quit();
    });
    boxes_[id] = box;
    box->show();
}

void QtDriver::SyncMessageBoxes() {
    if (boxes_.empty()) return;
    std::vector<MessageBoxInfo> open = WinQueryMessageBoxes();
    for (auto it = boxes_.begin(); it != boxes_.end();) {
        bool still = std::any_of(open.begin(), open.end(),
                                 [&](const MessageBoxInfo& b) { return b.box == it->first; });
        if (still) {
            ++it;
            continue;
        }
        // Answered some other way: the layer has closed it already.
        if (QMessageBox* box = it->second) {
            QObject::disconnect(box, &QMessageBox::finished, context_.get(), nullptr);
            box->hide();
            box->deleteLater();
        }
        it = boxes_.erase(it);
    }
}

std::vector<QMessageBox*> QtDriver::MessageBoxes() const {
    std::vector<QMessageBox*> out;
    for (auto& [id, box] : boxes_)
        if (box) out.push_back(box);
    return out;
}

void QtDriver::RequestAttention(HWND frame, const std::string& text_cp866) {
    if (!OnDriverThread()) {
        QMetaObject::invokeMethod(
            context_.get(), [this, frame, text_cp866] { RequestAttention(frame, text_cp866); },
            Qt::QueuedConnection);
        return;
    }
    if (pending_ && !FrameWidget(frame)) Mirror();  // a frame made in this turn
    if (QWidget* w = FrameWidget(frame)) QApplication::alert(w);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    if (!tray_) {
        tray_ = new QSystemTrayIcon(ProgramIcon());
        tray_->setToolTip(ProgramName());
        if (QWidget* w = FrameWidget(frame) ? FrameWidget(frame)->window() : nullptr) {
            QObject::connect(tray_, &QSystemTrayIcon::activated, w, [w] {
                w->showNormal();
                w->raise();
                w->activateWindow();
            });
        }
    }
    tray_->show();
    // The sender's text goes in the title: notification servers read markup in the body,
    // and a peer's "<b>" must show as it was typed.
    tray_->showMessage(FromCp866(text_cp866), ProgramName(), QSystemTrayIcon::Information);
}
