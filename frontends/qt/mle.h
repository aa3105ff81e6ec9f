#pragma once

// The widget of a multi-line field. A read-only one with a vertical scroll bar is a view the
// user reads, and its scrolling is the user's: while it shows its last line it keeps showing
// it as lines are added and whatever size the window takes; once the user has scrolled up it
// keeps the lines they read where they are, and a mark at its lower edge says that more
// lines wait below (a click on it goes there). The layer's first visible line applies to
// such a view when it is scrolled up, or its text replaced, not while it follows its end or
// when lines are added at its end.

#include <QPlainTextEdit>
#include <QTextCursor>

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

    // Whether the view shows its last line (and follows it).
    bool AtEnd() const { return at_end_; }
    QToolButton* more_mark() const { return more_; }

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    bool Follows() const;
    void ToEnd();
    void ScrollToChar(long offset);
    void UpdateMark();

    QToolButton* more_;
    bool at_end_ = true;
    bool adjusting_ = false;  // the view moves for a change, not for the user
    QTextCursor place_;       // the first line the user sees; moves with the edits
    int place_line_ = 0;      // its wrapped line within its block
};
