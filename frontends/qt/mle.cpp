#include "frontends/qt/mle.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocument>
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

MultiLineField::MultiLineField(QWidget* parent) : QPlainTextEdit(parent) {}

void MultiLineField::SetSelection(int anchor, int cursor) {
    QTextCursor tc = textCursor();
    if (tc.anchor() == anchor && tc.position() == cursor) return;
    tc.setPosition(anchor);
    tc.setPosition(cursor, QTextCursor::KeepAnchor);
    setTextCursor(tc);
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
    if (e->type() == QEvent::PaletteChange && highlighter_) highlighter_->rehighlight();
}

void MultiLineField::ScrollToChar(long offset) {
    QTextBlock b = document()->findBlock(static_cast<int>(offset));
    if (!b.isValid()) return;
    // The vertical scroll bar counts lines as shown, wrapped lines included.
    document()->documentLayout()->blockBoundingRect(b);  // lays it out
    verticalScrollBar()->setValue(b.firstLineNumber());
}
