#pragma once

// The widget of a multi-line field the user types into (a read-only one, a transcript, is a
// LineView): a text document, with the program's emphasised lines and coloured line parts.

#include <QColor>
#include <QPlainTextEdit>
#include <cstdint>
#include <vector>

#include "frontends/qt/line_colors.h"
#include "ui/winsys/driver.h"

class QSyntaxHighlighter;

class MultiLineField : public QPlainTextEdit {
  public:
    explicit MultiLineField(QWidget* parent);

    // The layer made the line holding that offset of its text the first visible one.
    void ScrollToChar(long offset);

    // The lines the program emphasised (ascending line numbers of its text, which are the
    // document's blocks) stand out with a tint across the field's width. Called after each
    // change of the text, since the numbers move with it.
    void SetEmphasis(const std::vector<std::int32_t>& lines);

    // The layer's coloured parts of lines (by line ascending), each in its colour as it reads
    // on the field (line_colors.h). Set before a change of the text, so that the lines it
    // brings are drawn coloured as they come; RecolorChanged then mends the lines whose
    // colour changed without their text. `moved_up`: the change only dropped that many lines
    // at the top and added lines at the end (0: it left the lines where they were), so only
    // the lines whose colour differs from before are looked at; -1: any other change, and
    // every line is.
    void SetLineColors(std::vector<LineColor> colors);
    void RecolorChanged(long moved_up);
    const std::vector<LineColor>& line_colors() const { return colors_; }
    // Slot `color`'s colour on the field's background (line_colors.h).
    QColor SlotColor(long color) { return slot_colors_.On(color, palette().color(QPalette::Base)); }

    // The program's selection (offsets of the text).
    void SetSelection(int anchor, int cursor);

  protected:
    void changeEvent(QEvent* e) override;

  private:
    bool emphasis_ = false;  // some lines are emphasised
    std::vector<LineColor> colors_;
    std::vector<LineColor> drawn_;  // the colours before the change
    SlotColors slot_colors_;
    QSyntaxHighlighter* highlighter_ = nullptr;
};
