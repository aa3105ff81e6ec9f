#include "frontends/qt/mle.h"

#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <algorithm>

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

void MultiLineField::resizeEvent(QResizeEvent* e) {
    const bool end = at_end_;
    const bool was = std::exchange(adjusting_, true);
    QPlainTextEdit::resizeEvent(e);
    adjusting_ = was;
    if (end && Follows()) ToEnd();
    UpdateMark();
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
