/*
 * Shows a long list of strings by storing them in small blocks and painting just the rows that
 * meet the area to redraw. Edits shift `selected_` and `top_` to follow their items and may set
 * `dirty_`, but the scroll bars and the repaint wait for Refresh, which has to follow them. Mouse,
 * keys and type-ahead all end in UserChoose, which moves the selection, refreshes, announces it
 * and then calls `choose`; Select takes the same path without calling `choose`. The accessible
 * list makes row interfaces on demand and compares Reshapes() with its own copy to learn that
 * their indexes have gone stale.
 */
#include "frontends/qt/list_box.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "frontends/qt/text.h"
#include "protocol/collate.h"

// ---- ListRows -------------------------------------------------------------------------------

std::pair<std::size_t, std::size_t> ListRows::Find(std::size_t index) const {
    // Stops at the last block whatever is left of the index, so an index equal to Size() lands one
    // past that block's last item, where Insert can append. With sizes {64, 70}, index 70 gives
    // block 1, item 6, and index 134 gives block 1, item 70.
    std::size_t b = 0;
    while (b + 1 < sizes_.size() && index >= sizes_[b]) index -= sizes_[b++];
    return {b, index};
}

const std::string& ListRows::At(std::size_t index) const {
    const auto [b, i] = Find(index);
    return blocks_[b][i];
}

void ListRows::Insert(std::size_t index, std::string text) {
    // Find answers block 0 even when there are no blocks, so one has to exist before it is
    // indexed.
    if (blocks_.empty()) {
        blocks_.emplace_back().reserve(2 * kBlock);
        sizes_.push_back(0);
    }
    const auto [b, i] = Find(index);
    std::vector<std::string>& block = blocks_[b];
    block.insert(block.begin() + static_cast<std::ptrdiff_t>(i), std::move(text));
    ++sizes_[b];
    ++size_;
    // The 128th item splits the block into 64 and 64, so no block is left full. With 128 reserved,
    // the insertion above has room without reallocating.
    if (block.size() < 2 * kBlock) return;
    // A full block halves, so that an insertion never moves more than a block's items.
    std::vector<std::string> upper;
    upper.reserve(2 * kBlock);
    upper.assign(std::make_move_iterator(block.begin() + kBlock),
                 std::make_move_iterator(block.end()));
    // Drops the moved-from strings that the move left in the upper half.
    block.resize(kBlock);
    sizes_[b] = kBlock;
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(upper));
    // The insertion into `blocks_` may have moved its storage, so `block` can no longer be used
    // here and the new block is reached by index. Both arrays must gain their entry at the same
    // place, as Find pairs them by position.
    sizes_.insert(sizes_.begin() + static_cast<std::ptrdiff_t>(b) + 1,
                  static_cast<uint32_t>(blocks_[b + 1].size()));
}

void ListRows::Erase(std::size_t index) {
    const auto [b, i] = Find(index);
    std::vector<std::string>& block = blocks_[b];
    block.erase(block.begin() + static_cast<std::ptrdiff_t>(i));
    --sizes_[b];
    --size_;
    // An emptied block goes together with its size, which keeps the two arrays in step.
    // Neighbouring small blocks are not joined.
    if (block.empty()) {
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
        sizes_.erase(sizes_.begin() + static_cast<std::ptrdiff_t>(b));
    }
}

void ListRows::Set(std::size_t index, std::string text) {
    const auto [b, i] = Find(index);
    blocks_[b][i] = std::move(text);
}

void ListRows::Clear() {
    blocks_.clear();
    sizes_.clear();
    size_ = 0;
}

// ---- What assistive technology sees -------------------------------------------------------

namespace {

// A row, known by its index: what is there now is what it reads.
class ListRowAccessible : public QAccessibleInterface {
  public:
    ListRowAccessible(ListBoxView* view, int row) : view_(view), row_(row) {}

    ListBoxView* View() const { return view_; }
    int Row() const { return row_; }

    // False once the list is destroyed or has shrunk to this row or below; text, rect and state
    // test it before they ask the view about the row.
    bool isValid() const override { return view_ && row_ < view_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        const QAccessibleInterface* list = parent();
        return list ? list->window() : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        return isValid() && t == QAccessible::Name ? view_->Text(row_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect at = view_->RowRect(row_);
        // RowRect answers in viewport coordinates, while accessibility wants the screen's, so the
        // corner is mapped and the size kept.
        return {view_->viewport()->mapToGlobal(at.topLeft()), at.size()};
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        const bool selected = row_ == view_->currentRow();
        s.selected = selected;
        s.focused = selected && view_->hasFocus();
        s.active = selected;
        const QRect at = view_->RowRect(row_);
        s.offscreen = !view_->viewport()->rect().intersects(at);
        s.invisible = !view_->isVisible();
        return s;
    }

  private:
    // Becomes null by itself when the list is destroyed, so an interface that outlives it turns
    // invalid instead of reaching a dead widget.
    QPointer<ListBoxView> view_;
    int row_;
};

// The list, whose children are its rows. A row's interface is made when asked for and a few
// are kept, so that a list of tens of thousands costs nothing until they are read.
class ListBoxAccessible : public QAccessibleWidget {
  public:
    explicit ListBoxAccessible(ListBoxView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~ListBoxAccessible() override { Forget(); }

    int childCount() const override { return View()->count(); }
    QAccessibleInterface* child(int index) const override {
        ListBoxView* view = View();
        // This also turns -1 into no child, which childAt and focusChild count on when there is no
        // row at the point or none is selected.
        if (index < 0 || index >= view->count()) return nullptr;
        // An insertion or removal moved the rows the kept ones named.
        if (reshapes_ != view->Reshapes()) {
            // Set does not count as a reshape and need not: a kept interface reads its row's text
            // from the view each time.
            Forget();
            reshapes_ = view->Reshapes();
        }
        for (const auto& [row, id] : kept_)
            if (row == index)
                if (QAccessibleInterface* kept = QAccessible::accessibleInterface(id)) return kept;
        // At 32 kept, the one made first is deleted, however recently it was read. A pointer
        // returned by child() can therefore die during a later call.
        if (kept_.size() >= kKept) {
            QAccessible::deleteAccessibleInterface(kept_.front().second);
            kept_.erase(kept_.begin());
        }
        auto* iface = new ListRowAccessible(view, index);
        // Registering hands the interface to Qt, which is why it is later deleted through its id
        // and not with delete.
        kept_.emplace_back(index, QAccessible::registerAccessibleInterface(iface));
        return iface;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* row = dynamic_cast<const ListRowAccessible*>(child);
        // A row of another list, or one whose index is now past the end, is no child of this list.
        return row && row->View() == View() && row->isValid() ? row->Row() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QWidget* viewport = View()->viewport();
        const QPoint at = viewport->mapFromGlobal(QPoint(x, y));
        return viewport->rect().contains(at) ? child(View()->RowAt(at)) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        return View()->hasFocus() ? child(View()->currentRow()) : nullptr;
    }

  private:
    static constexpr std::size_t kKept = 32;
    ListBoxView* View() const { return static_cast<ListBoxView*>(widget()); }
    void Forget() const {
        for (const auto& [row, id] : kept_) QAccessible::deleteAccessibleInterface(id);
        kept_.clear();
    }

    // Mutable because child() is const and yet fills and trims this cache.
    mutable std::vector<std::pair<int, QAccessible::Id>> kept_;
    mutable std::uint64_t reshapes_ = 0;
};

QAccessibleInterface* ListBoxAccessibleFactory(const QString&, QObject* object) {
    // The cast decides, not the class name: without Q_OBJECT the view reports its base class's
    // name. Null lets Qt go on to other factories.
    if (auto* view = dynamic_cast<ListBoxView*>(object)) return new ListBoxAccessible(view);
    return nullptr;
}

}  // namespace

// ---- ListBoxView ----------------------------------------------------------------------------

ListBoxView::ListBoxView(QWidget* parent) : QAbstractScrollArea(parent) {
    // A static initialiser runs once per process, so the factory is installed a single time
    // however many lists are made.
    static const bool accessible = (QAccessible::installFactory(ListBoxAccessibleFactory), true);
    (void)accessible;
    // The vertical bar counts rows and the horizontal one pixels, hence steps of 1 and 20.
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);
    Measure();
}

QString ListBoxView::Text(int row) const {
    if (row < 0 || row >= count()) return {};
    return FromCp866(rows_.At(static_cast<std::size_t>(row)));
}

QRect ListBoxView::RowRect(int row) const {
    const int width = std::max(viewport()->width(), widest_);
    // With `top_` 10 and rows 20 high, row 12 starts at y 40 and row 9 at -20, just above the
    // view.
    return {-horizontalScrollBar()->value(), (row - top_) * row_height_, width, row_height_};
}

int ListBoxView::RowAt(QPoint at) const {
    // A negative y has to be turned away before the division, which rounds towards zero: -5 / 20
    // is 0 and would name the top row.
    if (at.y() < 0 || at.x() < 0 || at.x() >= viewport()->width()) return -1;
    const int row = top_ + at.y() / row_height_;
    return row < count() ? row : -1;
}

int ListBoxView::VisibleRows() const {
    return std::max(1, viewport()->height() / row_height_);
}

void ListBoxView::Edited(int row) {
    // A row edited above the top leaves the rows in view as they were: the top follows it.
    if (row >= top_ && row < top_ + VisibleRows() + 1) dirty_ = true;
}

void ListBoxView::Insert(int row, std::string text) {
    rows_.Insert(static_cast<std::size_t>(row), std::move(text));
    ++reshapes_;
    // An insertion at the selected row pushes that item down, so the selection moves with it.
    // Nothing selected (-1) stays so, as `row` is at least 0.
    if (selected_ >= row) ++selected_;
    if (row < top_)
        ++top_;
    else
        Edited(row);
}

void ListBoxView::Erase(int row) {
    rows_.Erase(static_cast<std::size_t>(row));
    ++reshapes_;
    // Removing the selected item leaves nothing selected; neither `choose` nor an accessibility
    // event tells of it here.
    if (selected_ == row)
        selected_ = -1;
    else if (selected_ > row)
        --selected_;
    if (row < top_)
        --top_;
    else
        Edited(row);
}

void ListBoxView::Set(int row, std::string text) {
    rows_.Set(static_cast<std::size_t>(row), std::move(text));
    Edited(row);
}

void ListBoxView::Clear() {
    rows_.Clear();
    ++reshapes_;
    selected_ = -1;
    top_ = 0;
    // Painting can only raise this width, so clearing is what lets the horizontal range shrink
    // again.
    widest_ = 0;
    dirty_ = true;
}

void ListBoxView::Select(int row) {
    if (row < 0 || row >= count()) row = -1;
    // Selecting the row already selected does nothing, not even scroll it back into view.
    if (row == selected_) return;
    const int was = std::exchange(selected_, row);
    if (row >= 0) EnsureVisible(row);
    dirty_ = true;
    Refresh();
    AnnounceSelection(was);
}

void ListBoxView::EnsureVisible(int row) {
    // Moves `top_` as little as will do: with 5 whole rows and `top_` 10, row 17 gives 17 - 5 + 1
    // = 13, making it the last whole row. The caller has to Refresh afterwards.
    const int visible = VisibleRows();
    if (row < top_)
        top_ = row;
    else if (row >= top_ + visible)
        top_ = row - visible + 1;
}

void ListBoxView::Refresh() {
    const int visible = VisibleRows();
    // The last page stays full: 100 rows with 10 visible allow a top of 90 at most, and a list
    // shorter than the view stays at 0.
    const int top = std::clamp(top_, 0, std::max(0, count() - visible));
    if (top != top_) dirty_ = true;
    top_ = top;
    // Setting a range or value can call scrollContentsBy at once, with the bar still at an old
    // value. The flag keeps that value from overwriting `top_`.
    syncing_ = true;
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, std::max(0, count() - visible));
    v->setPageStep(visible);
    v->setValue(top_);
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, widest_ - viewport()->width()));
    h->setPageStep(viewport()->width());
    syncing_ = false;
    if (std::exchange(dirty_, false)) viewport()->update();
}

void ListBoxView::scrollContentsBy(int, int) {
    // The distances passed in are not needed, since RowRect works from `top_` and the horizontal
    // bar's value.
    if (!syncing_) top_ = verticalScrollBar()->value();
    viewport()->update();
}

void ListBoxView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    dirty_ = true;
    Refresh();
}

void ListBoxView::Measure() {
    QStyleOptionViewItem opt;
    opt.initFrom(this);
    opt.font = font();
    opt.features = QStyleOptionViewItem::HasDisplay;
    opt.text = QStringLiteral("Xg");
    // At least 1, because RowAt, VisibleRows and paintEvent divide by it.
    row_height_ = std::max(
        1, style()->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), this).height());
}

void ListBoxView::paintEvent(QPaintEvent* e) {
    QPainter p(viewport());
    QStyleOptionViewItem opt;
    opt.initFrom(this);
    opt.font = font();
    opt.widget = this;
    opt.features = QStyleOptionViewItem::HasDisplay;
    opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    const bool sideways = horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    opt.textElideMode = sideways ? Qt::ElideNone : Qt::ElideRight;
    opt.viewItemPosition = QStyleOptionViewItem::OnlyOne;
    // As Qt's own lists: the selection across the row where the style says so.
    opt.showDecorationSelected =
        style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, this) != 0;
    const bool focused = hasFocus();
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, this) + 1);
    const QRect area = e->rect();
    const int first = top_ + std::max(0, area.top()) / row_height_;
    // The bottom of a QRect is its last pixel inside, so `last` is inclusive. With `top_` 10 and
    // rows 20 high, an area from y 45 to 99 paints rows 12 to 14. An empty list gives -1 and the
    // loop does not run.
    const int last = std::min(count() - 1, top_ + area.bottom() / row_height_);
    int widest = widest_;
    for (int row = first; row <= last; ++row) {
        opt.rect = RowRect(row);
        opt.text = Text(row);
        // The same option serves each row in turn, and initFrom may have set the focus flag from
        // the widget, so both flags are cleared before the selected row gets its own.
        opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        if (row == selected_) {
            opt.state |= QStyle::State_Selected;
            if (focused) opt.state |= QStyle::State_HasFocus;
        }
        style()->drawControl(QStyle::CE_ItemViewItem, &opt, &p, this);
        if (sideways)
            widest = std::max(widest, opt.fontMetrics.horizontalAdvance(opt.text) + margin);
    }
    // A wider row than any before widens what the scroll bar scrolls over, after this paint.
    if (widest > widest_) {
        widest_ = widest;
        // Refresh changes scroll bar ranges, which can lay the widget out again, so it waits for
        // the event loop. With `this` as context, the call is dropped if the list is destroyed
        // first.
        QTimer::singleShot(0, this, [this] {
            dirty_ = true;
            Refresh();
        });
    }
}

void ListBoxView::UserChoose(int row, bool enter) {
    if (row < 0 || row >= count()) return;
    const bool changed = row != selected_;
    if (changed) {
        const int was = std::exchange(selected_, row);
        EnsureVisible(row);
        dirty_ = true;
        Refresh();
        AnnounceSelection(was);
    }
    // Choosing the selected row again is silent unless `enter` is set, so a double click still
    // goes out after its first press made the selection. The call comes last, when the view is
    // already up to date and nothing here needs `row` any more.
    if ((changed || enter) && choose) choose(row, enter);
}

void ListBoxView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton)
        UserChoose(RowAt(e->position().toPoint()), false);
    QAbstractScrollArea::mousePressEvent(e);
}

void ListBoxView::mouseMoveEvent(QMouseEvent* e) {
    // Dragging with the button held moves the selection along, as in any list.
    if (e->buttons() & Qt::LeftButton) {
        const QPoint at = e->position().toPoint();
        // Above the view, each move steps one row up. Otherwise x is taken as 0, so a pointer that
        // strays sideways still selects by height, and a y below the view names a later row that
        // UserChoose scrolls to.
        const int row = at.y() < 0 ? top_ - 1 : RowAt({0, at.y()});
        if (row >= 0) UserChoose(row, false);
    }
}

void ListBoxView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) UserChoose(RowAt(e->position().toPoint()), true);
}

void ListBoxView::keyPressEvent(QKeyEvent* e) {
    const int n = count();
    // Paging keeps one row of the old view: 10 whole rows move by 9.
    const int page = std::max(1, VisibleRows() - 1);
    const int at = selected_;
    int row = -1;
    switch (e->key()) {
        case Qt::Key_Up:
            row = at < 0 ? 0 : at - 1;
            break;
        case Qt::Key_Down:
            row = at < 0 ? 0 : at + 1;
            break;
        case Qt::Key_PageUp:
            row = at < 0 ? 0 : at - page;
            break;
        case Qt::Key_PageDown:
            row = at < 0 ? 0 : at + page;
            break;
        case Qt::Key_Home:
            row = 0;
            break;
        case Qt::Key_End:
            row = n - 1;
            break;
        default:
            if (const QString t = e->text();
                !t.isEmpty() && t.at(0).isPrint() &&
                !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
                Search(t);
                return;
            }
            // Left to the parent widget, as with keys that type nothing printable.
            e->ignore();
            return;
    }
    // Up on row 0 gives -1, clamped back to 0, which changes nothing. An empty list is kept out
    // because the clamp's upper bound would be -1, below its lower one.
    if (n > 0) UserChoose(std::clamp(row, 0, n - 1), false);
}

void ListBoxView::Search(const QString& typed) {
    // Letters typed in quick succession make one word to look for, as in other lists.
    if (!typed_at_.isValid() || typed_at_.elapsed() > QApplication::keyboardInputInterval())
        typed_.clear();
    // Restarted at each key, so the limit is on the pause between letters and not on the whole
    // word.
    typed_at_.start();
    typed_ += typed;
    // Rows are stored in code page 866, so the typed word is converted once instead of decoding
    // each row.
    const std::string sought = ToCp866(typed_);
    const int n = count();
    // A first letter looks from the row after the selected one, so that typing it again
    // steps through the rows it begins; a longer word from the selected one itself.
    const int from = std::max(0, selected_ + (typed_.size() == typed.size() ? 1 : 0));
    for (int k = 0; k < n; ++k) {
        const int row = (from + k) % n;
        if (ItemMatches(rows_.At(static_cast<std::size_t>(row)), sought, false, true, false)) {
            UserChoose(row, false);
            return;
        }
    }
}

void ListBoxView::AnnounceSelection(int was) {
    if (!QAccessible::isActive()) return;
    // The old row may no longer exist, so its index is checked before it is named as a child.
    if (was >= 0 && was < count()) {
        QAccessibleEvent removed(this, QAccessible::SelectionRemove);
        removed.setChild(was);
        QAccessible::updateAccessibility(&removed);
    }
    if (selected_ >= 0) {
        QAccessibleEvent added(this, QAccessible::SelectionAdd);
        added.setChild(selected_);
        QAccessible::updateAccessibility(&added);
    }
    AnnounceFocus();
}

void ListBoxView::AnnounceFocus() {
    // A row takes the accessible focus only while the list itself has the keyboard focus.
    if (!QAccessible::isActive() || !hasFocus() || selected_ < 0) return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(selected_);
    QAccessible::updateAccessibility(&focus);
}

void ListBoxView::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
    // After the focus on the list itself, which goes out once this returns.
    QTimer::singleShot(0, this, [this] { AnnounceFocus(); });
}

void ListBoxView::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

void ListBoxView::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
        // The height comes first, because Refresh derives the number of visible rows from it.
        // Other changes just repaint.
        Measure();
        dirty_ = true;
        Refresh();
    }
    viewport()->update();
}
