/*
 * Shows a long read-only text in a scroll area, laying out just the lines it needs for drawing,
 * measuring and hit testing. The scroll bar counts lines, not pixels: its value is the top line,
 * and Shown turns it into the places of the lines, on which painting, the mouse and screen readers
 * all rely. A change of the text runs as BeforeChange, then the edits and looks, then AfterChange,
 * which settles the range and the position. Layouts and heights are cached under a line's number
 * plus the lines cut at the front, so they outlive such cuts. Selecting, copying and a find bar
 * work on offsets into the same buffer.
 */
#include "frontends/qt/line_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "frontends/qt/line_colors.h"
#include "frontends/qt/text.h"
#include "ui/winsys/messages.h"

namespace {

// Decides how far a double click reaches: `foo_1` is taken whole, `foo-1` ends at the hyphen.
bool InWord(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

}  // namespace

// ---- What assistive technology sees -----------------------------------------------------------

// The view as a read-only text, read from the buffer when asked. Its offsets are the layer's:
// code page 866 is one UTF-16 unit a byte, so they count the characters as Qt does.
class LineViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    // The role is that of a text field; state() adds that it cannot be edited.
    explicit LineViewAccessible(LineView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        // The cast to the text base comes before the pointer turns into void*: with two base
        // classes their addresses can differ, and the caller casts straight back to the interface.
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Value ? View()->Text() : QAccessibleWidget::text(t);
    }

    int characterCount() const override { return static_cast<int>(Lines().size()); }
    QString text(int start, int end) const override {
        // Both ends are held inside the text and hi is never below lo, so a reversed range such as
        // 5 to 2 gives an empty string.
        const long lo = Clamp(start), hi = std::max(lo, Clamp(end));
        return FromCp866(
            Lines().text().substr(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo)));
    }
    // The three queries differ only in the step handed to Around: -1 for the unit before the one
    // at the offset, 0 for that unit itself, 1 for the one after it.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        return Around(offset, type, -1, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        return Around(offset, type, 0, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        return Around(offset, type, 1, start, end);
    }

    int selectionCount() const override {
        const auto [anchor, cursor] = View()->selection();
        return anchor != cursor ? 1 : 0;
    }
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        const auto [anchor, cursor] = View()->selection();
        // Start and end stay 0 for an empty selection and for any index but 0, as the view has at
        // most one selection.
        if (index != 0 || anchor == cursor) return;
        *start = static_cast<int>(std::min(anchor, cursor));
        *end = static_cast<int>(std::max(anchor, cursor));
    }
    // With a single selection, adding one replaces the one there is.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        // Removing collapses the selection onto its moving end, so the text does not scroll or
        // change.
        if (index == 0) setCursorPosition(static_cast<int>(View()->selection().second));
    }
    void setSelection(int index, int start, int end) override {
        // Passed on as the user's doing, so on_selection hears of it just as it does of the mouse.
        if (index == 0) View()->Select(start, end, true);
    }
    // There is no caret: the selection's moving end, or the end, where new lines come.
    int cursorPosition() const override {
        const auto [anchor, cursor] = View()->selection();
        return static_cast<int>(anchor != cursor ? cursor : static_cast<long>(Lines().size()));
    }
    void setCursorPosition(int position) override { View()->Select(position, position, true); }

    QRect characterRect(int offset) const override {
        // CharacterRect answers in the viewport's coordinates and is empty for a character out of
        // sight; the interface wants screen coordinates.
        const QRect at = View()->CharacterRect(offset);
        if (at.isEmpty()) return {};
        return {View()->viewport()->mapToGlobal(at.topLeft()), at.size()};
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QWidget* port = View()->viewport();
        const QPoint at = port->mapFromGlobal(point);
        // OffsetAt gives the nearest offset for any point, so points outside the viewport are
        // sorted out here.
        return port->rect().contains(at) ? static_cast<int>(View()->OffsetAt(at)) : -1;
    }
    void scrollToSubstring(int start, int) override {
        View()->ScrollToLine(Lines().LineOf(static_cast<std::size_t>(Clamp(start))));
    }
    // The whole text is reported as one run without attributes; the coloured parts are not told.
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

  private:
    LineView* View() const { return static_cast<LineView*>(widget()); }
    const LineBuffer& Lines() const { return View()->lines_; }
    long Clamp(int offset) const {
        return std::clamp<long>(offset, 0, static_cast<long>(Lines().size()));
    }

    // A line (with its line end) of the offset, or the one before or after it; the lines are
    // those shown, so a text that ends with a line end has no empty one after it.
    bool LineSpan(long offset, int step, long* lo, long* hi) const {
        const LineBuffer& lines = Lines();
        const long size = static_cast<long>(lines.size());
        long count = lines.Lines();
        // "a\nb\n" has three lines in the buffer but counts as two here, so the offset at its very
        // end belongs to "b".
        if (count > 1 && lines.Start(count - 1) == lines.size()) --count;
        const long line =
            std::min(lines.LineOf(static_cast<std::size_t>(offset)), count - 1) + step;
        // A step off either end fails and leaves lo and hi as they were.
        if (line < 0 || line >= count) return false;
        *lo = static_cast<long>(lines.Start(line));
        *hi = line + 1 < lines.Lines() ? static_cast<long>(lines.Start(line + 1)) : size;
        return true;
    }
    // The character, word or sentence at an offset, found within its line (they end there).
    bool Segment(long offset, QTextBoundaryFinder::BoundaryType type, long* lo, long* hi) const {
        const long size = static_cast<long>(Lines().size());
        if (size == 0) return false;
        // The end of the text holds no character, so it is taken as the last one.
        offset = std::min(offset, size - 1);
        long from = 0, to = 0;
        // With step 0 this finds the offset's own line, which is then the only text converted and
        // searched.
        LineSpan(offset, 0, &from, &to);
        const QString line = text(static_cast<int>(from), static_cast<int>(to));
        QTextBoundaryFinder finder(type, line);
        finder.setPosition(static_cast<qsizetype>(offset - from));
        // From inside a unit go back to its start, then forward to its end. An offset on a
        // boundary is already the start of its unit, and going back would give the unit before.
        if (!finder.isAtBoundary()) finder.toPreviousBoundary();
        *lo = from + static_cast<long>(finder.position());
        const qsizetype next = finder.toNextBoundary();
        *hi = from + static_cast<long>(next < 0 ? line.size() : next);
        return true;
    }
    // Finds the unit at the offset and, for a step, the one that touches it. In "ab cd", offset 3
    // lies in the word unit [3, 5); the unit before holds offset 2 and is the space [2, 3), and
    // there is none after it because 5 is the size. When nothing is found, start and end are -1
    // and the text is empty.
    QString Around(int offset, QAccessible::TextBoundaryType type, int step, int* start,
                   int* end) const {
        *start = *end = -1;
        const long size = static_cast<long>(Lines().size());
        if (offset < 0 || offset > size) return {};
        long lo = 0, hi = size;
        bool found = true;
        switch (type) {
            case QAccessible::NoBoundary:
                // Without a boundary type the unit is the whole text, which has nothing before or
                // after it.
                found = step == 0;
                break;
            case QAccessible::LineBoundary:
            case QAccessible::ParagraphBoundary:
                found = LineSpan(offset, step, &lo, &hi);
                break;
            default: {
                const auto finder =
                    type == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
                    : type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                        : QTextBoundaryFinder::Sentence;
                found = Segment(offset, finder, &lo, &hi);
                if (found && step < 0) found = lo > 0 && Segment(lo - 1, finder, &lo, &hi);
                if (found && step > 0) found = hi < size && Segment(hi, finder, &lo, &hi);
            }
        }
        if (!found) return {};
        *start = static_cast<int>(lo);
        *end = static_cast<int>(hi);
        return text(*start, *end);
    }
};

namespace {

QAccessibleInterface* LineViewAccessibleFactory(const QString&, QObject* object) {
    // Qt offers the factory objects of other classes too; nullptr leaves them to the other
    // factories.
    if (auto* view = dynamic_cast<LineView*>(object)) return new LineViewAccessible(view);
    return nullptr;
}

}  // namespace

// ---- LineView ---------------------------------------------------------------------------------

LineView::LineView(QWidget* parent, bool wrap) : QAbstractScrollArea(parent), wrap_(wrap) {
    // A static local is set up once, so the first view made installs the factory for all views.
    static const bool accessible = (QAccessible::installFactory(LineViewAccessibleFactory), true);
    (void)accessible;
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    // There is no scrolling sideways: with wrapping off, a line wider than the view is cut at its
    // edge.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    more_ = new QToolButton(this);
    more_->setObjectName(QStringLiteral("more_below"));
    more_->setText(QString::fromUtf8("\u25BC more below"));
    more_->setToolTip(QStringLiteral("More lines below; click to go to the last one"));
    more_->setAutoRaise(true);
    // A click on the button leaves the keyboard focus where it was.
    more_->setFocusPolicy(Qt::NoFocus);
    more_->setCursor(Qt::PointingHandCursor);
    QFont small = more_->font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.85));
    more_->setFont(small);
    more_->setAutoFillBackground(true);
    more_->hide();
    QObject::connect(more_, &QToolButton::clicked, this, [this] { ToEnd(); });

    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(1);
    // The user scrolled (wheel, scroll bar, keys): whether they are at the end now.
    QObject::connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        // While adjusting_ is set, the bar moves because the view itself changes range or value.
        // Taking that for the user's scrolling would make a view at its end lose its place there
        // as soon as new lines raise the maximum.
        if (!adjusting_) at_end_ = value >= bar->maximum();
        UpdateMark();
        viewport()->update();
    });
}

LineView::~LineView() = default;

// ---- Lines laid out -------------------------------------------------------------------------

int LineView::TextWidth() const {
    // At least 1, so a viewport narrower than its margins still gives a usable width to wrap at.
    return std::max(1, viewport()->width() - 2 * kMargin);
}

QList<QTextLayout::FormatRange> LineView::Formats(long line) const {
    QList<QTextLayout::FormatRange> out;
    const LineLook& look = lines_.Look(line);
    // No range leaves the line in the field's own colour. Emphasis has no format here; paintEvent
    // fills the row behind the text instead.
    if (look.color == 0 || look.length == 0) return out;
    QTextLayout::FormatRange r;
    // The look counts bytes and the layout UTF-16 units, which agree because each byte of the text
    // becomes one unit.
    r.start = look.begin;
    r.length = look.length;
    r.format.setForeground(SlotColor(look.color));
    out.push_back(r);
    return out;
}

// Looks for a known height first, then for a layout that has one, and only then lays the line out.
// Heights are kept for many more lines than layouts are, since the scroll range needs them while
// the layouts take far more memory.
int LineView::Height(long line) const {
    if (wrap_ && TextWidth() != laid_width_) {
        // Wrapped at another width.
        Forget();
        laid_width_ = TextWidth();
    }
    const long key = line + lines_.cut();
    if (auto it = heights_.find(key); it != heights_.end()) return it->second;
    if (auto it = laid_.find(key); it != laid_.end()) return heights_[key] = it->second.height;
    // No layout was cached for this line, so dropping the new one cannot take away a layout that
    // someone holds by reference.
    const int height = LaidOut(line).height;
    laid_.erase(key);  // laid out for its height alone
    return heights_[key] = height;
}

// Keeps the caches from growing with the text. It destroys layouts that LaidOut gave out by
// reference, so paintEvent and AfterChange call it as their last step. A hidden view keeps no
// layouts at all.
void LineView::Prune() const {
    const std::vector<std::pair<long, int>> shown = isVisible() ? Shown() : decltype(Shown()){};
    const long cut = lines_.cut();
    const auto in_sight = [&](long key) {
        return !shown.empty() && key - cut >= shown.front().first &&
               key - cut <= shown.back().first;
    };
    std::erase_if(laid_, [&](const auto& entry) { return !in_sight(entry.first); });
    // The heights around the view and at the end, which the scroll bar's range is made of.
    const long page = std::max(1, verticalScrollBar()->pageStep());
    const long top = verticalScrollBar()->value();
    const long end = lines_.Lines();
    if (static_cast<long>(heights_.size()) > 8 * page + 64)
        std::erase_if(heights_, [&](const auto& entry) {
            const long line = entry.first - cut;
            return !(line >= top - 2 * page && line <= top + 3 * page) && line < end - 2 * page;
        });
}

LineView::Laid& LineView::LaidOut(long line) const {
    // Rows depend on the width only when lines wrap. The change of width is noticed here and in
    // Height, on first use, rather than by whoever resized the view.
    if (wrap_ && TextWidth() != laid_width_) {
        Forget();
        laid_width_ = TextWidth();
    }
    const LineLook& look = lines_.Look(line);
    // The reference stays good until Prune, Forget or an edit of the line drops its entry. The
    // text is not compared below, so whoever changes a line must erase its entry, as Replace does.
    // Emphasis is left out of the comparison because it does not affect the layout.
    Laid& l = laid_[line + lines_.cut()];
    if (l.layout && l.look.begin == look.begin && l.look.length == look.length &&
        l.look.color == look.color)
        return l;
    l.look = look;
    l.layout = std::make_unique<QTextLayout>(FromCp866(lines_.Line(line)), font());
    QTextOption option;
    option.setWrapMode(wrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    l.layout->setTextOption(option);
    l.layout->setFormats(Formats(line));
    l.layout->setCacheEnabled(true);
    qreal y = 0;
    l.layout->beginLayout();
    // The rows of a wrapped line are stacked from 0 down, so their positions are relative to the
    // line's upper edge.
    for (QTextLine t = l.layout->createLine(); t.isValid(); t = l.layout->createLine()) {
        if (wrap_) t.setLineWidth(TextWidth());
        t.setPosition(QPointF(0, y));
        y += t.height();
    }
    l.layout->endLayout();
    // Rounded up to whole pixels, and no lower than the font, so that an empty line takes up a row
    // too.
    l.height = std::max(static_cast<int>(std::ceil(y)), fontMetrics().height());
    return l;
}

// Drops what was measured, not the text. Any reference from LaidOut is dead after this.
void LineView::Forget() const {
    laid_.clear();
    heights_.clear();
}

long LineView::MaxTop() const {
    // The first line from which the rest fits the view.
    const int room = viewport()->height() - 2 * kMargin;
    int used = 0;
    long line = lines_.Lines() - 1;
    for (; line >= 0; --line) {
        used += Height(line);
        if (used > room) break;
    }
    // 0 when everything fits. A last line higher than the view gives the number of lines, one past
    // the last.
    return line < 0 ? 0 : line + 1;
}

// Gives each line in sight with the y of its upper edge in the viewport, in order from top to
// bottom.
std::vector<std::pair<long, int>> LineView::Shown() const {
    std::vector<std::pair<long, int>> out;
    const int height = viewport()->height();
    const long top = verticalScrollBar()->value();
    const long count = lines_.Lines();
    // A text that fits whole has a top of 0 and starts at the upper edge. Otherwise the end is
    // aligned to the lower edge: in a view 100 high with a margin of 2 and lines of 20, the edges
    // are 78, 58, 38, 18 and -2, the uppermost line being cut.
    if (top > 0 && top >= MaxTop()) {
        // At the end: the last line at the lower edge, the first one shown maybe in part.
        int y = height - kMargin;
        for (long line = count - 1; line >= 0 && y > 0; --line) {
            y -= Height(line);
            out.emplace_back(line, y);
        }
        std::reverse(out.begin(), out.end());
        return out;
    }
    int y = kMargin;
    for (long line = std::min(top, count - 1); line < count && y < height; ++line) {
        out.emplace_back(line, y);
        y += Height(line);
    }
    return out;
}

long LineView::FirstShownLine() const {
    for (const auto& [line, y] : Shown())
        if (y + Height(line) > 0) return line;
    return 0;
}

// Empty for a line that is out of sight.
QRect LineView::LineRect(long line) const {
    for (const auto& [l, y] : Shown())
        if (l == line) return QRect(0, y, viewport()->width(), Height(l));
    return {};
}

long LineView::OffsetAt(QPoint p) const {
    const std::vector<std::pair<long, int>> shown = Shown();
    // Every point gets an offset: above the first line shown it is that line's start, below the
    // last one that line's end. In between, the line is found first, then the row within it if it
    // wraps.
    if (shown.empty()) return 0;
    if (p.y() < shown.front().second) return static_cast<long>(lines_.Start(shown.front().first));
    for (const auto& [line, y] : shown) {
        const Laid& l = LaidOut(line);
        if (p.y() >= y + l.height) continue;
        for (int i = 0; i < l.layout->lineCount(); ++i) {
            const QTextLine t = l.layout->lineAt(i);
            // The last row takes whatever is left of the line's height, so rounding up leaves no
            // gap without an answer.
            if (p.y() - y < t.y() + t.height() || i == l.layout->lineCount() - 1)
                return static_cast<long>(lines_.Start(line)) + t.xToCursor(p.x() - kMargin);
        }
    }
    return static_cast<long>(lines_.End(shown.back().first));
}

QRect LineView::CharacterRect(long offset) const {
    if (offset < 0 || offset >= static_cast<long>(lines_.size())) return {};
    const long line = lines_.LineOf(static_cast<std::size_t>(offset));
    const QRect row = LineRect(line);
    if (row.isEmpty()) return {};
    const QTextLayout& layout = *LaidOut(line).layout;
    const int at = static_cast<int>(offset - static_cast<long>(lines_.Start(line)));
    // A line end is drawn after the line's last row.
    const QTextLine t = at < layout.text().size() ? layout.lineForTextPosition(at)
                                                  : layout.lineAt(layout.lineCount() - 1);
    if (!t.isValid()) return {};
    const qreal x = t.cursorToX(at);
    // A line end has no next character to measure to, so it is given an average width.
    const qreal next = at < t.textStart() + t.textLength() ? t.cursorToX(at + 1)
                                                           : x + fontMetrics().averageCharWidth();
    // The smaller edge and the absolute width keep the rectangle the right way round, and it is at
    // least a pixel wide so that it never counts as empty.
    return QRectF(kMargin + std::min(x, next), row.top() + t.y(),
                  std::max<qreal>(1, std::abs(next - x)), t.height())
        .toAlignedRect();
}

void LineView::UpdateRange() {
    QScrollBar* bar = verticalScrollBar();
    // A smaller range can pull the bar's value along, which must not count as scrolling. The old
    // flag is put back rather than cleared, because AfterChange calls this with it already set.
    const bool was = std::exchange(adjusting_, true);
    bar->setRange(0, static_cast<int>(MaxTop()));
    const int line = std::max(1, fontMetrics().height());
    // Counted in rows of the font's height; where lines wrap, a page step therefore passes more
    // than one view of text.
    bar->setPageStep(std::max(1, (viewport()->height() - 2 * kMargin) / line));
    adjusting_ = was;
}

void LineView::ToEnd() {
    const bool was = std::exchange(adjusting_, true);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    adjusting_ = was;
    // Set by hand: the bar's handler skips it while adjusting_ is set, and is not called at all if
    // the value was the maximum already.
    at_end_ = true;
    UpdateMark();
    viewport()->update();
}

void LineView::ScrollToLine(long line) {
    // Lines of the last page cannot come to the top, so the target stops at the last top line
    // there is.
    verticalScrollBar()->setValue(static_cast<int>(std::clamp<long>(line, 0, MaxTop())));
}

void LineView::ScrollBy(int lines) {
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + lines);
}

// ---- The layer's changes ----------------------------------------------------------------------

void LineView::BeforeChange() {
    // Opens a change that AfterChange must close; until then moves of the scroll bar do not count
    // as the user's.
    adjusting_ = true;
    cut_before_ = lines_.cut();
}

// Edits the buffer and carries along what refers to it: the caches, the selection and the search
// match. on_selection is not called, since the change comes from the layer. The last line's
// number, the append test and the old text are all taken first, because the edit changes what they
// are read from.
void LineView::Replace(std::size_t from, std::size_t to, std::string_view with) {
    const long last = lines_.Lines() - 1;
    const bool append = from >= lines_.size();
    // Told to a screen reader only while one runs: a flood of lines must not pay for it.
    const bool told = QAccessible::isActive();
    const std::size_t at = std::min(from, lines_.size());
    const QString was =
        told ? FromCp866(lines_.text().substr(at, std::min(to, lines_.size()) - at)) : QString();
    lines_.Replace(from, to, with);
    if (told) Told(static_cast<int>(at), was, FromCp866(with));
    if (append) {
        laid_.erase(last + lines_.cut());  // the last line may have grown
        heights_.erase(last + lines_.cut());
    } else if (lines_.cut() - cut_before_ > lines_.Lines())
        Forget();  // every line was numbered anew
    const auto delta = static_cast<long>(with.size()) - static_cast<long>(to - from);
    // Offsets from `to` on move with the text, those inside the edit fall back to its start. If
    // the first 10 bytes are cut, 25 becomes 15 and 4 becomes 0.
    const auto shift = [&](long& p) {
        if (p >= static_cast<long>(to))
            p += delta;
        else if (p > static_cast<long>(from))
            p = static_cast<long>(from);
    };
    shift(anchor_);
    shift(cursor_);
    // A match wholly before the edit stays and one after it moves along; -1 means there is none.
    if (found_at_ >= 0) {
        if (found_at_ + found_length_ <= static_cast<long>(from))
            ;
        else if (found_at_ >= static_cast<long>(to))
            found_at_ += delta;
        else
            found_at_ = -1;  // the match is gone: the next search starts from the end
    }
    // Each further edit of the same change is then judged by its own cut alone.
    cut_before_ = lines_.cut();
}

// Sent once the buffer has the new text, so a reader that asks back on the event gets the text
// after the edit. What was removed has to travel in the event, as the buffer no longer holds it.
void LineView::Told(int at, const QString& was, const QString& now) {
    if (was.isEmpty()) {
        QAccessibleTextInsertEvent e(this, at, now);
        QAccessible::updateAccessibility(&e);
    } else if (now.isEmpty()) {
        QAccessibleTextRemoveEvent e(this, at, was);
        QAccessible::updateAccessibility(&e);
    } else {
        QAccessibleTextUpdateEvent e(this, at, was, now);
        QAccessible::updateAccessibility(&e);
    }
}

namespace {

LineLook LookOf(const LineColor* c, bool emphasised) {
    LineLook look;
    look.emphasised = emphasised;
    // A slot out of range gives the same look as no colour at all.
    if (c && c->color > 0 && c->color <= kLineColors) {
        // The look stores 16 bits, so a begin of 70000 becomes 65535 instead of wrapping round to
        // 4464.
        look.begin = static_cast<std::uint16_t>(std::clamp<LONG>(c->begin, 0, 0xFFFF));
        look.length = static_cast<std::uint16_t>(std::clamp<LONG>(c->length, 0, 0xFFFF));
        look.color = static_cast<std::uint8_t>(c->color);
    }
    return look;
}

}  // namespace

// Walks both lists alongside the lines in one pass, so they must be sorted by line; an entry out
// of order would be passed over. Where two colours name the same line, the first one counts. A
// line in neither list goes back to a plain look.
void LineView::SetLooks(const std::vector<LONG>& emphasised, const std::vector<LineColor>& colors) {
    auto e = emphasised.begin();
    auto c = colors.begin();
    bool changed = false;
    for (long line = 0; line < lines_.Lines(); ++line) {
        while (e != emphasised.end() && *e < line) ++e;
        while (c != colors.end() && c->line < line) ++c;
        changed |= lines_.SetLook(line, LookOf(c != colors.end() && c->line == line ? &*c : nullptr,
                                               e != emphasised.end() && *e == line));
    }
    if (changed) viewport()->update();
}

void LineView::SetLook(long line, const LineColor& color, bool emphasised) {
    if (line < 0 || line >= lines_.Lines()) return;
    // The cached layout can stay: LaidOut compares the coloured part and lays the line out again
    // when it differs.
    if (lines_.SetLook(line, LookOf(&color, emphasised))) viewport()->update();
}

void LineView::AfterChange(bool appended, long moved_up, long first_char) {
    QScrollBar* bar = verticalScrollBar();
    // Read before the range changes, which may pull the value down. If lines were appended while
    // the user reads further up, a top of 50 and 3 lines moved up give 47, the same text as
    // before.
    const long top = bar->value();
    // Out of sight (a tab behind another), the range waits until the view is shown: it takes
    // laying out the last lines, which nobody sees meanwhile.
    if (isVisible()) UpdateRange();
    if (at_end_ && (appended || first_char > 0)) {
        // Lines came, or the program scrolls down: a view at its end stays there.
        ToEnd();
    } else if (appended) {
        // The user's lines stay in place; a first line that was dropped leaves the view at
        // the start of what is left.
        bar->setValue(static_cast<int>(std::max(0L, top - std::max(0L, moved_up))));
    } else {
        // A new text, or a view the user has scrolled: the program's first line.
        if (first_char >= 0)
            ScrollToLine(lines_.LineOf(static_cast<std::size_t>(
                std::clamp<long>(first_char, 0, static_cast<long>(lines_.size())))));
        // The bar's handler leaves at_end_ alone until adjusting_ is cleared below, so it is
        // worked out here.
        at_end_ = bar->value() >= bar->maximum();
    }
    adjusting_ = false;
    UpdateMark();
    viewport()->update();
    Prune();
}

// ---- Selection --------------------------------------------------------------------------------

void LineView::SetSelection(long anchor, long cursor) {
    // This is the layer's own selection, so on_selection is not called and the layer does not get
    // it back as the user's.
    Select(anchor, cursor, false);
}

// Every change of selection made by the mouse, keys, search or a screen reader comes through here.
// The anchor may lie behind the cursor; that order is kept for extending the selection, and
// readers of the range sort the two.
void LineView::Select(long anchor, long cursor, bool by_user) {
    const auto size = static_cast<long>(lines_.size());
    anchor = std::clamp(anchor, 0L, size);
    cursor = std::clamp(cursor, 0L, size);
    // Mouse moves within one character end here, without a repaint or a message.
    if (anchor == anchor_ && cursor == cursor_) return;
    anchor_ = anchor;
    cursor_ = cursor;
    viewport()->update();
    if (QAccessible::isActive()) {
        const auto [lo, hi] = std::minmax(anchor_, cursor_);
        QAccessibleTextSelectionEvent e(this, static_cast<int>(lo), static_cast<int>(hi));
        e.setCursorPosition(static_cast<int>(cursor_));
        QAccessible::updateAccessibility(&e);
    }
    if (by_user && on_selection) on_selection(anchor_, cursor_);
}

QString LineView::SelectedText() const {
    // std::minmax returns references, so lo and hi are the two members themselves and would follow
    // any change made to them.
    const auto [lo, hi] = std::minmax(anchor_, cursor_);
    return FromCp866(
        lines_.text().substr(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo)));
}

QString LineView::Text() const {
    return FromCp866(lines_.text());
}

void LineView::Copy(bool to_selection) const {
    const QString text = SelectedText();
    QClipboard* board = QApplication::clipboard();
    // An empty selection leaves the clipboard's contents alone. The selection clipboard, pasted
    // with the middle button on X11, does not exist on every platform.
    if (text.isEmpty() || (to_selection && !board->supportsSelection())) return;
    board->setText(text, to_selection ? QClipboard::Selection : QClipboard::Clipboard);
}

void LineView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(e);
    const long at = OffsetAt(e->position().toPoint());
    // Shift keeps the old anchor and so extends the selection; a plain click puts both ends at one
    // place and clears it.
    Select(e->modifiers() & Qt::ShiftModifier ? anchor_ : at, at, true);
    selecting_ = true;
}

void LineView::mouseMoveEvent(QMouseEvent* e) {
    if (!selecting_) return QAbstractScrollArea::mouseMoveEvent(e);
    QPoint p = e->position().toPoint();
    // Dragged beyond an edge: the view scrolls on, a line for each move.
    if (p.y() < 0) ScrollBy(-1);
    if (p.y() >= viewport()->height()) ScrollBy(1);
    // Held inside the viewport, so that the line at the edge, the one just scrolled in, is the one
    // picked.
    p.setY(std::clamp(p.y(), 0, viewport()->height() - 1));
    Select(anchor_, OffsetAt(p), true);
}

void LineView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !selecting_)
        return QAbstractScrollArea::mouseReleaseEvent(e);
    selecting_ = false;
    // Selecting with the mouse fills the selection clipboard, not the ordinary one.
    Copy(true);
}

void LineView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(e);
    // The word clicked.
    const long at = OffsetAt(e->position().toPoint());
    const long line = lines_.LineOf(static_cast<std::size_t>(at));
    const QString text = FromCp866(lines_.Line(line));
    const auto start = static_cast<long>(lines_.Start(line));
    // Both ends start at the click and walk outwards within the line. In "hi bob!", a click at 4
    // gives 3 and 6, which is "bob"; with no word character on either side the selection is empty.
    long lo = at - start, hi = at - start;
    while (lo > 0 && InWord(text[lo - 1])) --lo;
    while (hi < text.size() && InWord(text[hi])) ++hi;
    Select(start + lo, start + hi, true);
    // Dragging on from here extends the selection from the word's start, its anchor.
    selecting_ = true;
}

void LineView::contextMenuEvent(QContextMenuEvent* e) {
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(QStringLiteral("&Copy"), [this] { Copy(false); });
    // Lets the menu show the key; keyPressEvent is what handles it in the view.
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(anchor_ != cursor_);
    QAction* all = menu->addAction(QStringLiteral("Select &All"),
                                   [this] { Select(0, static_cast<long>(lines_.size()), true); });
    all->setShortcut(QKeySequence::SelectAll);
    menu->popup(e->globalPos());
}

void LineView::keyPressEvent(QKeyEvent* e) {
    QScrollBar* bar = verticalScrollBar();
    if (e->matches(QKeySequence::Copy)) return Copy(false);
    if (e->matches(QKeySequence::SelectAll))
        return Select(0, static_cast<long>(lines_.size()), true);
    switch (e->key()) {
        case Qt::Key_Up:
            return ScrollBy(-1);
        case Qt::Key_Down:
            return ScrollBy(1);
        case Qt::Key_PageUp:
            return ScrollBy(-bar->pageStep());
        case Qt::Key_PageDown:
            return ScrollBy(bar->pageStep());
        case Qt::Key_Home:
            return bar->setValue(0);
        case Qt::Key_End:
            // ToEnd, unlike a plain setValue, marks the view as being at its end even if the bar
            // does not move.
            return ToEnd();
        default:
            return QAbstractScrollArea::keyPressEvent(e);
    }
}

// ---- Drawing ----------------------------------------------------------------------------------

void LineView::scrollContentsBy(int, int) {
    // Paint works out all places from the bar's value, so there are no pixels to shift, only a
    // repaint to ask for.
    viewport()->update();
}

void LineView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const QPalette& pal = palette();
    const QColor tint = EmphasisTint(pal);
    const auto [lo, hi] = std::minmax(anchor_, cursor_);
    p.setPen(pal.color(QPalette::Text));
    const int width = viewport()->width();
    for (const auto& [line, y] : Shown()) {
        Laid& l = LaidOut(line);
        // Filled before the text is drawn, so that the text and its selection lie on top.
        if (lines_.Look(line).emphasised) p.fillRect(QRect(0, y, width, l.height), tint);
        QList<QTextLayout::FormatRange> selected;
        const auto start = static_cast<long>(lines_.Start(line));
        const auto end = static_cast<long>(lines_.End(line));
        if (lo < hi && lo <= end && hi > start) {
            QTextLayout::FormatRange r;
            // The layout wants positions within the line. For a line from 40 to 50 and a selection
            // from 45 to 60, the start is 5 and the length min(60, 50) - 40 - 5 = 5.
            r.start = static_cast<int>(std::max(lo, start) - start);
            r.length = static_cast<int>(std::min(hi, end) - start) - r.start;
            r.format.setBackground(pal.brush(QPalette::Highlight));
            r.format.setForeground(pal.brush(QPalette::HighlightedText));
            // The length is 0 when just the line end is selected; there is nothing to highlight
            // then.
            if (r.length > 0) selected.push_back(r);
        }
        l.layout->draw(&p, QPointF(kMargin, y), selected);
    }
    Prune();
}

// Used for a new size, a new font and on showing. A view at its end goes to the new end; any other
// keeps its top line as far as the new range allows.
void LineView::Refit() {
    const bool end = at_end_;
    UpdateRange();
    if (end) ToEnd();
    UpdateMark();
    viewport()->update();
}

void LineView::showEvent(QShowEvent* e) {
    QAbstractScrollArea::showEvent(e);
    // Changes made while the view was hidden left the range as it was, so it is brought up to date
    // now.
    Refit();
}

void LineView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    // The caches need no clearing here: Height notices the new width when lines wrap, and without
    // wrapping the heights do not depend on it.
    Refit();
    PlaceFindBar();
}

void LineView::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    // Cached layouts hold the old font and colours, and LaidOut does not compare those, so without
    // clearing they would go on being drawn.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::PaletteChange) {
        // Other metrics, or the colours that read on another background.
        Forget();
        Refit();
    }
}

void LineView::UpdateMark() {
    const QScrollBar* bar = verticalScrollBar();
    const bool below =
        verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && bar->value() < bar->maximum();
    if (below) {
        more_->adjustSize();
        const QRect view = viewport()->geometry();
        // The button is a child of the view, not of the viewport, hence the geometry in the view's
        // coordinates. QRect's right() is one less than the true edge: for a viewport 300 wide at
        // 0 and a button of 80, x is 299 + 1 - 80 - 2 = 218.
        more_->move(view.right() + 1 - more_->width() - 2, view.bottom() + 1 - more_->height() - 2);
        more_->raise();
    }
    // isHidden() tells the button's own state even while the whole view is out of sight, where
    // isVisible() would be false regardless.
    if (more_->isHidden() == below) more_->setVisible(below);
}

// ---- Finding ----------------------------------------------------------------------------------

bool LineView::finding() const {
    return find_bar_ && !find_bar_->isHidden();
}

// The bar is built on first use and kept, with its text, for the next time. Opening it while it is
// open selects the text and takes the focus again; `back` is the widget that CloseFind returns the
// focus to.
void LineView::OpenFind(QWidget* back) {
    if (!find_bar_) {
        find_bar_ = new QFrame(this);
        find_bar_->setObjectName(QStringLiteral("find_bar"));
        find_bar_->setFrameShape(QFrame::StyledPanel);
        find_bar_->setAutoFillBackground(true);
        auto* row = new QHBoxLayout(find_bar_);
        row->setContentsMargins(3, 2, 3, 2);
        row->setSpacing(4);
        find_field_ = new QLineEdit(find_bar_);
        find_field_->setPlaceholderText(QStringLiteral("Find (Enter: older, Esc: close)"));
        find_field_->setMinimumWidth(fontMetrics().averageCharWidth() * 24);
        // This way Enter, F3 and Esc reach eventFilter before the field handles them.
        find_field_->installEventFilter(this);
        find_status_ = new QLabel(find_bar_);
        find_status_->setTextFormat(Qt::PlainText);
        row->addWidget(find_field_);
        row->addWidget(find_status_);
        // A new text is looked for from the end again.
        QObject::connect(find_field_, &QLineEdit::textEdited, find_bar_,
                         [this] { find_status_->clear(); });
    }
    find_back_ = back;
    find_bar_->show();
    // Comes after show(), as a hidden bar is not placed.
    PlaceFindBar();
    find_bar_->raise();
    find_field_->selectAll();
    find_field_->setFocus(Qt::ShortcutFocusReason);
}

void LineView::CloseFind() {
    if (!finding()) return;
    // Asked before hiding, which takes the focus away from the field. If the user has moved on to
    // another widget, the focus stays there.
    const bool had_keys = find_bar_->isAncestorOf(QApplication::focusWidget());
    find_bar_->hide();
    if (had_keys && find_back_) find_back_->setFocus(Qt::OtherFocusReason);
}

// Searches line by line, so a match cannot span a line end, and capitals do not matter. In "ana
// banana", looking for "ana" finds 7, then 5, then 0; a newer one from there is looked for from 3
// on and is the one at 5. A miss leaves the last match and the selection in place.
bool LineView::FindNext(bool older) {
    const QString text = find_field_ ? find_field_->text() : QString();
    if (text.isEmpty()) return false;
    const bool again = found_at_ >= 0 && text == found_for_;
    // The first time, and after the match has gone from the text: from the end.
    const auto from = static_cast<long>(again ? (older ? found_at_ : found_at_ + found_length_)
                                              : static_cast<long>(lines_.size()));
    // A first search goes backwards whichever way was asked, as nothing lies after the end.
    if (!again) older = true;
    long hit = -1;
    const long first = lines_.LineOf(static_cast<std::size_t>(from));
    for (long line = first; hit < 0 && line >= 0 && line < lines_.Lines(); line += older ? -1 : 1) {
        const QString s = FromCp866(lines_.Line(line));
        const auto start = static_cast<long>(lines_.Start(line));
        qsizetype at = -1;
        if (older) {
            // A match that starts before `from`.
            const long before = line == first ? from - start - 1 : s.size();
            // lastIndexOf counts a negative start from the string's end, so -1, when the last
            // match began its line, must not reach it; the search goes on in the line above.
            if (before >= 0) at = s.lastIndexOf(text, before, Qt::CaseInsensitive);
        } else {
            at = s.indexOf(text, line == first ? from - start : 0, Qt::CaseInsensitive);
        }
        if (at >= 0) hit = start + at;
    }
    if (hit < 0) {
        find_status_->setText(
            again ? (older ? QStringLiteral("No older one") : QStringLiteral("No newer one"))
                  : QStringLiteral("Not found"));
        // The status text changes the bar's width, so it is placed anew to keep its right edge.
        PlaceFindBar();
        return false;
    }
    found_at_ = hit;
    found_length_ = text.size();
    found_for_ = text;
    find_status_->clear();
    Select(hit, hit + found_length_, true);
    // In the middle of the view, which stays there as lines come.
    const long line = lines_.LineOf(static_cast<std::size_t>(hit));
    ScrollToLine(line - verticalScrollBar()->pageStep() / 2);
    // Worked out here as well because the bar sends no signal if its value stays the same.
    at_end_ = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    UpdateMark();
    PlaceFindBar();
    return true;
}

bool LineView::eventFilter(QObject* obj, QEvent* e) {
    if (obj == find_field_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool newer = k->modifiers() & Qt::ShiftModifier;
        switch (k->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_F3:
                // Shift turns the direction round. Returning true keeps the key from the field.
                FindNext(!newer);
                return true;
            case Qt::Key_Escape:
                CloseFind();
                return true;
            default:
                break;
        }
    }
    return QAbstractScrollArea::eventFilter(obj, e);
}

void LineView::PlaceFindBar() {
    if (!finding()) return;
    find_bar_->adjustSize();
    const QRect view = viewport()->geometry();
    // Sits in the upper right corner, but if the bar is wider than the view its left edge wins, so
    // the field's beginning stays in sight.
    find_bar_->move(std::max(view.left(), view.right() + 1 - find_bar_->width() - 2),
                    view.top() + 2);
}
