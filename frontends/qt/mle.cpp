#include "frontends/qt/mle.h"

#include <QApplication>

#include <QAbstractTextDocumentLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <algorithm>
#include <climits>
#include <utility>

#include "frontends/qt/line_colors.h"
#include "ui/winsys/messages.h"

namespace {

// What a block was drawn with, kept as its state so that a colour that changed shows: -1 for
// nothing.
int ColorKey(const LineColor& c) {
    return (std::min(c.begin, 0x3FFF) << 14 | std::min(c.length, 0x3FF) << 4) | (c.color & 0xF);
}

// Draws each line's coloured part; the field's blocks are the layer's lines.
class LineHighlighter : public QSyntaxHighlighter {
  public:
    LineHighlighter(MultiLineField& field) : QSyntaxHighlighter(field.document()), field_(field) {}

  protected:
    void highlightBlock(const QString&) override {
        const std::vector<LineColor>& colors = field_.line_colors();
        const int line = currentBlock().blockNumber();
        const auto it =
            std::lower_bound(colors.begin(), colors.end(), line,
                             [](const LineColor& c, int wanted) { return c.line < wanted; });
        if (it == colors.end() || it->line != line) {
            setCurrentBlockState(-1);
            return;
        }
        QTextCharFormat format;
        format.setForeground(field_.SlotColor(it->color));
        setFormat(it->begin, it->length, format);
        setCurrentBlockState(ColorKey(*it));
    }

  private:
    MultiLineField& field_;
};

}  // namespace

MultiLineField::MultiLineField(QWidget* parent) : QPlainTextEdit(parent), place_(document()) {
    more_ = new QToolButton(this);
    more_->setObjectName(QStringLiteral("more_below"));
    more_->setText(QString::fromUtf8("\u25BC more below"));
    more_->setToolTip(QStringLiteral("More lines below; click to go to the last one"));
    more_->setAutoRaise(true);
    more_->setFocusPolicy(Qt::NoFocus);
    more_->setCursor(Qt::PointingHandCursor);
    QFont small = more_->font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.85));
    more_->setFont(small);
    more_->setAutoFillBackground(true);
    more_->hide();
    QObject::connect(more_, &QToolButton::clicked, this, [this] { ToEnd(); });

    QScrollBar* bar = verticalScrollBar();
    // The user scrolled (wheel, scroll bar, keys): whether they are at the end now.
    QObject::connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!adjusting_) at_end_ = value >= bar->maximum();
        UpdateMark();
    });
    // The lines laid out anew (a width that wraps them otherwise, lines laid out as they are
    // first shown): a view at its end stays there.
    QObject::connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (!adjusting_ && at_end_ && Follows()) ToEnd();
        UpdateMark();
    });
}

bool MultiLineField::Follows() const {
    return isReadOnly() && verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

void MultiLineField::BeforeChange() {
    adjusting_ = true;
    // Only a view scrolled up goes back to its place (AfterChange). Placing the cursor lays
    // out the line it is in, and a line laid out anew may make Qt measure every line again.
    if (Follows() && at_end_) return;
    const int top = verticalScrollBar()->value();
    const QTextBlock block = document()->findBlockByLineNumber(top);
    place_.setPosition(block.isValid() ? block.position() : 0);
    place_line_ = block.isValid() ? top - block.firstLineNumber() : 0;
}

void MultiLineField::AfterChange(bool appended, long first_char) {
    QScrollBar* bar = verticalScrollBar();
    if (Follows() && at_end_ && (appended || first_char > 0)) {
        // Lines came, or the program scrolls down: a view at its end stays there.
        ToEnd();
    } else if (Follows() && appended) {
        // The edits moved the cursor with the text it stands in; a first line that was
        // dropped leaves it at the start of what is left.
        const QTextBlock block = place_.block();
        document()->documentLayout()->blockBoundingRect(block);  // lays it out
        bar->setValue(block.firstLineNumber() +
                      std::min(place_line_, std::max(0, block.lineCount() - 1)));
    } else {
        // A new text, or a view the user has scrolled: the program's first line.
        if (first_char >= 0) ScrollToChar(first_char);
        at_end_ = bar->value() >= bar->maximum();
    }
    adjusting_ = false;
    UpdateMark();
}

void MultiLineField::SetSelection(int anchor, int cursor) {
    if (!isVisible()) {
        deferred_anchor_ = anchor;
        deferred_cursor_ = cursor;
        return;
    }
    ApplySelection(anchor, cursor);
}

void MultiLineField::ApplySelection(int anchor, int cursor) {
    deferred_anchor_ = deferred_cursor_ = -1;
    QTextCursor tc = textCursor();
    if (tc.anchor() == anchor && tc.position() == cursor) return;
    tc.setPosition(anchor);
    tc.setPosition(cursor, QTextCursor::KeepAnchor);
    setTextCursor(tc);
}

void MultiLineField::showEvent(QShowEvent* e) {
    QPlainTextEdit::showEvent(e);
    if (deferred_anchor_ < 0) return;
    // The program's own selection, not the user's: not to be told back to the program, which
    // may have moved it on since.
    const QSignalBlocker quiet(this);
    ApplySelection(deferred_anchor_, deferred_cursor_);
}

QColor MultiLineField::EmphasisTint(const QPalette& p) {
    // A quarter of the selection's colour over the field's: plain to see, and the text on
    // it reads as well as on the field.
    const QColor base = p.color(QPalette::Base), mark = p.color(QPalette::Highlight);
    const auto mix = [](int a, int b) { return (3 * a + b) / 4; };
    return QColor(mix(base.red(), mark.red()), mix(base.green(), mark.green()),
                  mix(base.blue(), mark.blue()));
}

void MultiLineField::SetEmphasis(const std::vector<std::int32_t>& lines) {
    if (lines.empty() && !emphasis_) return;
    emphasis_ = !lines.empty();
    QList<QTextEdit::ExtraSelection> marks;
    QTextCharFormat format;
    format.setBackground(EmphasisTint(palette()));
    format.setProperty(QTextFormat::FullWidthSelection, true);
    for (std::int32_t line : lines) {
        const QTextBlock b = document()->findBlockByNumber(line);
        if (!b.isValid()) continue;
        QTextCursor tc(b);
        tc.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        marks.append({tc, format});
    }
    setExtraSelections(marks);
}

void MultiLineField::SetLineColors(std::vector<LineColor> colors) {
    if (!highlighter_ && colors.empty()) return;
    drawn_ = std::exchange(colors_, std::move(colors));
    if (!highlighter_) highlighter_ = new LineHighlighter(*this);
}

QColor MultiLineField::SlotColor(long color) {
    const QRgb background = palette().color(QPalette::Base).rgba();
    if (slot_colors_.empty() || background != slot_background_) {
        slot_background_ = background;
        slot_colors_.clear();
        for (long slot = 0; slot <= kLineColors; ++slot)
            slot_colors_.push_back(LineColorOn(slot, QColor::fromRgba(background)));
    }
    return color >= 0 && color <= kLineColors ? slot_colors_[static_cast<std::size_t>(color)]
                                              : QColor();
}

void MultiLineField::RecolorChanged(long moved_up) {
    if (!highlighter_ || (colors_.empty() && drawn_.empty())) return;
    const auto mend = [this](const QTextBlock& b, const LineColor* want) {
        if (b.isValid() && b.userState() != (want ? ColorKey(*want) : -1))
            highlighter_->rehighlightBlock(b);
    };
    if (moved_up < 0) {
        auto it = colors_.begin();
        int line = 0;
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next(), ++line) {
            while (it != colors_.end() && it->line < line) ++it;
            mend(b, it != colors_.end() && it->line == line ? &*it : nullptr);
        }
        return;
    }
    // Lines whose text changed were drawn anew as it changed; of the others, only those whose
    // colour is not what it was can be wrong. Both lists are by line, so one pass over the two
    // finds them, and only those blocks are looked up.
    auto was = std::lower_bound(drawn_.begin(), drawn_.end(), moved_up,
                                [](const LineColor& c, long l) { return c.line < l; });
    auto now = colors_.begin();
    const auto same = [moved_up](const LineColor& a, const LineColor& b) {
        return a.line - moved_up == b.line && ColorKey(a) == ColorKey(b);
    };
    while (was != drawn_.end() || now != colors_.end()) {
        const long was_line = was != drawn_.end() ? was->line - moved_up : LONG_MAX;
        const long now_line = now != colors_.end() ? now->line : LONG_MAX;
        if (was_line == now_line && same(*was, *now)) {
            ++was, ++now;
        } else if (now_line <= was_line) {
            mend(document()->findBlockByNumber(static_cast<int>(now_line)), &*now);
            if (was_line == now_line) ++was;
            ++now;
        } else {
            mend(document()->findBlockByNumber(static_cast<int>(was_line)), nullptr);
            ++was;
        }
    }
}

void MultiLineField::changeEvent(QEvent* e) {
    QPlainTextEdit::changeEvent(e);
    // A new background may call for the other palette: the coloured lines are drawn again.
    if (e->type() == QEvent::PaletteChange && highlighter_ && !slot_colors_.empty() &&
        palette().color(QPalette::Base).rgba() != slot_background_)
        highlighter_->rehighlight();
}

void MultiLineField::ScrollToChar(long offset) {
    QTextBlock b = document()->findBlock(static_cast<int>(offset));
    if (!b.isValid()) return;
    // The vertical scroll bar counts lines as shown, wrapped lines included.
    document()->documentLayout()->blockBoundingRect(b);  // lays it out
    verticalScrollBar()->setValue(b.firstLineNumber());
}

void MultiLineField::ToEnd() {
    const bool was = std::exchange(adjusting_, true);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    adjusting_ = was;
    at_end_ = true;
    UpdateMark();
}

// ---- Finding --------------------------------------------------------------------------------

bool MultiLineField::finding() const {
    return find_bar_ && !find_bar_->isHidden();
}

void MultiLineField::OpenFind(QWidget* back) {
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
    PlaceFindBar();
    find_bar_->raise();
    find_field_->selectAll();
    find_field_->setFocus(Qt::ShortcutFocusReason);
}

void MultiLineField::CloseFind() {
    if (!finding()) return;
    const bool had_keys = find_bar_->isAncestorOf(QApplication::focusWidget());
    find_bar_->hide();
    if (had_keys && find_back_) find_back_->setFocus(Qt::OtherFocusReason);
}

bool MultiLineField::FindNext(bool older) {
    const QString text = find_field_ ? find_field_->text() : QString();
    if (text.isEmpty()) return false;
    QTextCursor from = found_;
    if (from.isNull() || !from.hasSelection() || text != found_for_) {
        // The first time, and after the match has gone from the text: from the end.
        from = QTextCursor(document());
        from.movePosition(QTextCursor::End);
        older = true;
    }
    const QTextCursor hit = document()->find(
        text, from, older ? QTextDocument::FindBackward : QTextDocument::FindFlags());
    if (hit.isNull()) {
        find_status_->setText(
            found_.hasSelection() && text == found_for_
                ? (older ? QStringLiteral("No older one") : QStringLiteral("No newer one"))
                : QStringLiteral("Not found"));
        PlaceFindBar();
        return false;
    }
    found_ = hit;
    found_for_ = text;
    find_status_->clear();
    setTextCursor(hit);
    centerCursor();
    PlaceFindBar();
    return true;
}

bool MultiLineField::eventFilter(QObject* obj, QEvent* e) {
    if (obj == find_field_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool newer = k->modifiers() & Qt::ShiftModifier;
        switch (k->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_F3:
                FindNext(!newer);
                return true;
            case Qt::Key_Escape:
                CloseFind();
                return true;
            default:
                break;
        }
    }
    return QPlainTextEdit::eventFilter(obj, e);
}

void MultiLineField::PlaceFindBar() {
    if (!finding()) return;
    find_bar_->adjustSize();
    const QRect view = viewport()->geometry();
    find_bar_->move(std::max(view.left(), view.right() + 1 - find_bar_->width() - 2),
                    view.top() + 2);
}

void MultiLineField::resizeEvent(QResizeEvent* e) {
    const bool end = at_end_;
    const bool was = std::exchange(adjusting_, true);
    QPlainTextEdit::resizeEvent(e);
    adjusting_ = was;
    if (end && Follows()) ToEnd();
    UpdateMark();
    PlaceFindBar();
}

void MultiLineField::UpdateMark() {
    const QScrollBar* bar = verticalScrollBar();
    const bool below = Follows() && bar->value() < bar->maximum();
    if (below) {
        more_->adjustSize();
        const QRect view = viewport()->geometry();
        more_->move(view.right() + 1 - more_->width() - 2, view.bottom() + 1 - more_->height() - 2);
        more_->raise();
    }
    if (more_->isHidden() == below) more_->setVisible(below);
}
