#pragma once

// The widget of a multi-line field. A read-only one with a vertical scroll bar is a view the
// user reads, and its scrolling is the user's: while it shows its last line it keeps showing
// it as lines are added and whatever size the window takes; once the user has scrolled up it
// keeps the lines they read where they are, and a mark at its lower edge says that more
// lines wait below (a click on it goes there). The layer's first visible line applies to
// such a view when it is scrolled up, or its text replaced, not while it follows its end or
// when lines are added at its end.

#include <QColor>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <cstdint>
#include <vector>

#include "ui/winsys/driver.h"

class QFrame;
class QLabel;
class QLineEdit;
class QSyntaxHighlighter;
class QToolButton;

class MultiLineField : public QPlainTextEdit {
  public:
    explicit MultiLineField(QWidget* parent);

    // Around a change the layer made. Between the two calls the view moves as the change
    // makes it; AfterChange then puts it where the user reads. `appended`: lines were added
    // at the end (and maybe the first ones dropped), nothing else changed. `first_char`: the
    // layer made the line holding that offset of its text the first visible one, or -1.
    void BeforeChange();
    void AfterChange(bool appended, long first_char);

    // The lines the program emphasised (ascending line numbers of its text, which are the
    // document's blocks) stand out with a tint across the field's width. Called after each
    // change of the text, since the numbers move with it.
    void SetEmphasis(const std::vector<std::int32_t>& lines);
    static QColor EmphasisTint(const QPalette& p);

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
    // Slot `color`'s colour on the field's background (line_colors.h), worked out once for
    // each background.
    QColor SlotColor(long color);

    // Finding text in a read-only field: a small bar at its upper right. Enter there finds
    // the text typed, whatever its case, backwards from the end, then each older one (F3
    // too; with Shift the newer one); the match is selected and scrolled to the middle of
    // the view. Esc closes the bar and gives the keys back to `back`.
    void OpenFind(QWidget* back);
    void CloseFind();
    // False when there is no further match; the bar then says so.
    bool FindNext(bool older);
    QLineEdit* find_field() const { return find_field_; }
    bool finding() const;

    // The program's selection (offsets of the text). Qt's cursor, once set, is brought into
    // sight, laying out a screenful of lines around it: a field out of sight (in a tab behind
    // another) takes the last selection given when it is shown.
    void SetSelection(int anchor, int cursor);

    // Whether the view shows its last line (and follows it).
    bool AtEnd() const { return at_end_; }
    QToolButton* more_mark() const { return more_; }

  protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* e) override;

  private:
    bool Follows() const;
    void ApplySelection(int anchor, int cursor);
    void ToEnd();
    void ScrollToChar(long offset);
    void UpdateMark();
    void PlaceFindBar();

    QToolButton* more_;
    bool at_end_ = true;
    bool adjusting_ = false;  // the view moves for a change, not for the user
    QTextCursor place_;       // the first line the user sees; moves with the edits
    bool emphasis_ = false;   // some lines are emphasised
    std::vector<LineColor> colors_;
    std::vector<LineColor> drawn_;     // the colours before the change
    std::vector<QColor> slot_colors_;  // by slot, on slot_background_
    QRgb slot_background_ = 0;
    QSyntaxHighlighter* highlighter_ = nullptr;
    QFrame* find_bar_ = nullptr;
    QLineEdit* find_field_ = nullptr;
    QLabel* find_status_ = nullptr;
    QPointer<QWidget> find_back_;  // where the keys go when the bar closes
    QTextCursor found_;            // the match selected last; moves with the edits
    QString found_for_;            // the text it matched
    int place_line_ = 0;           // its wrapped line within its block
    // A selection given while out of sight, or -1.
    int deferred_anchor_ = -1, deferred_cursor_ = -1;
};
