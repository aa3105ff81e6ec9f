#pragma once

// The widget of a read-only multi-line field (a transcript): it draws its lines from one
// compact buffer (line_buffer.h) and lays out only the lines in sight, so that a line kept
// costs its bytes and a few more, not a text document's blocks. Its vertical scroll bar
// counts lines: its value is the first line shown.
//
// Its scrolling is the user's: while it shows its last line it keeps showing it as lines are
// added and whatever size the window takes; once the user has scrolled up it keeps the lines
// they read where they are, and a mark at its lower edge says that more lines wait below (a
// click on it goes there). The layer's first visible line applies when the view is scrolled
// up, or its text replaced, not while it follows its end or when lines are added at its end.
//
// The user selects with the mouse (across lines, a word with a double click, all with
// Ctrl+A) and copies with Ctrl+C or the context menu; arrows, Page Up and Down, Home and End
// and the wheel scroll. Ctrl-F finds text (the find bar at its upper right).
//
// Assistive technology reads it as a read-only text (LineViewAccessible): its whole text,
// by line or word, the selection, and where the characters in sight are drawn.

#include <QAbstractScrollArea>
#include <QColor>
#include <QPointer>
#include <QTextLayout>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frontends/qt/line_buffer.h"
#include "frontends/qt/line_colors.h"
#include "ui/winsys/driver.h"

class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;

class LineView : public QAbstractScrollArea {
  public:
    static constexpr int kMargin = 2;  // around the text, as a text document's margin

    LineView(QWidget* parent, bool wrap);
    ~LineView() override;

    // ---- The layer's changes, once per frame: BeforeChange, the edits, AfterChange.
    const LineBuffer& lines() const { return lines_; }
    void BeforeChange();
    // Replaces [from, to) with `with` (code page 866); the selection and the match found move
    // with the text they are in.
    void Replace(std::size_t from, std::size_t to, std::string_view with);
    // The emphasised lines (ascending) and the coloured parts (by line ascending), as the layer
    // has them now; or one line's.
    void SetLooks(const std::vector<LONG>& emphasised, const std::vector<LineColor>& colors);
    void SetLook(long line, const LineColor& color, bool emphasised);
    // Whether it follows the layer's edits (WinTakeTextChanges), having taken its whole text.
    bool following() const { return following_; }
    void Follow() { following_ = true; }
    // `appended`: lines were added at the end (and maybe `moved_up` dropped at the front),
    // nothing else changed. `first_char`: the layer made the line holding that offset the
    // first visible one, or -1.
    void AfterChange(bool appended, long moved_up, long first_char);

    // The selection, as offsets of the text: the program's, or what the user made (told to
    // `on_selection`).
    void SetSelection(long anchor, long cursor);
    std::pair<long, long> selection() const { return {anchor_, cursor_}; }
    std::function<void(long anchor, long cursor)> on_selection;
    QString SelectedText() const;
    // The whole text, as shown.
    QString Text() const;

    bool AtEnd() const { return at_end_; }
    QToolButton* more_mark() const { return more_; }
    // The line shown at the top of the view, and where a line is drawn in the viewport (empty
    // when it is out of sight).
    long FirstShownLine() const;
    QRect LineRect(long line) const;
    // The text offset at a point of the viewport.
    long OffsetAt(QPoint p) const;
    // What a line is drawn with: its coloured part, in the colour it reads in on the field.
    QList<QTextLayout::FormatRange> Formats(long line) const;
    // Slot `color`'s colour on the field's background.
    QColor SlotColor(long color) const {
        return slot_colors_.On(color, palette().color(QPalette::Base));
    }

    // Finding text (see MultiLineField): Enter finds the text typed, whatever its case,
    // backwards from the end, then each older one (F3 too; with Shift the newer one); the
    // match is selected and scrolled to the middle. Esc gives the keys back to `back`.
    void OpenFind(QWidget* back);
    void CloseFind();
    bool FindNext(bool older);
    QLineEdit* find_field() const { return find_field_; }
    bool finding() const;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* e) override;

  private:
    friend class LineViewAccessible;

    struct Laid {
        std::unique_ptr<QTextLayout> layout;
        LineLook look;
        int height = 0;
    };
    // The layout of a line at the viewport's width, made when it is first needed and kept
    // while it is in sight.
    Laid& LaidOut(long line) const;
    // A line's height at the viewport's width; only the lines in sight keep their layouts
    // (a layout costs more than a kilobyte), the others their heights.
    int Height(long line) const;
    void Forget() const;
    // Lets go of the layouts out of sight, and of the heights far from sight and the end.
    void Prune() const;
    // Where each line in sight is drawn: (line, its top in the viewport).
    std::vector<std::pair<long, int>> Shown() const;
    int TextWidth() const;
    long MaxTop() const;
    void UpdateRange();
    // The range anew (another size, font or visibility); a view at its end stays there.
    void Refit();
    void ToEnd();
    void ScrollToLine(long line);
    void UpdateMark();
    void PlaceFindBar();
    void Select(long anchor, long cursor, bool by_user);
    void Copy(bool to_selection) const;
    void ScrollBy(int lines);
    // Where a character is drawn in the viewport: empty when its line is out of sight.
    QRect CharacterRect(long offset) const;
    // Tells a screen reader that [at, at + was) became `now`.
    void Told(int at, const QString& was, const QString& now);

    LineBuffer lines_;
    bool following_ = false;
    bool wrap_;
    bool at_end_ = true;
    bool adjusting_ = false;  // the view moves for a change, not for the user
    long cut_before_ = 0;     // lines_.cut() at BeforeChange
    long anchor_ = 0, cursor_ = 0;
    bool selecting_ = false;                         // the mouse button is down
    mutable std::unordered_map<long, Laid> laid_;    // by line number plus lines_.cut()
    mutable std::unordered_map<long, int> heights_;  // the same way
    mutable int laid_width_ = 0;                     // the width both are for
    mutable SlotColors slot_colors_;
    QToolButton* more_;
    QFrame* find_bar_ = nullptr;
    QLineEdit* find_field_ = nullptr;
    QLabel* find_status_ = nullptr;
    QPointer<QWidget> find_back_;
    long found_at_ = -1, found_length_ = 0;  // the match selected last, moving with the text
    QString found_for_;
};
