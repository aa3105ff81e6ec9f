#pragma once

// The list box of the desktop window: rows of text, one selected, that paints only the rows
// in view. A list of tens of thousands (the user list) changes an item at a time; a change
// costs the same however long the list is, and nothing is laid out again, as Qt's item views
// do for every row after each insert. The rows scroll a row at a time. What the user does
// (a click, a double click, the keys that move the selection) goes out through `choose`; the
// driver puts the layer's items and selection in. Assistive technology sees a list whose rows
// are its items, made when asked for.

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Items by index, in blocks of up to 128: an insertion or removal anywhere moves at most a
// block's items (a few cache lines, however long the list), and finding the block walks an
// array of their sizes.
class ListRows {
  public:
    std::size_t Size() const { return size_; }
    const std::string& At(std::size_t index) const;
    void Insert(std::size_t index, std::string text);
    void Erase(std::size_t index);
    void Set(std::size_t index, std::string text);
    void Clear();

  private:
    static constexpr std::size_t kBlock = 64;  // what a full block halves to
    // The block holding `index` (less than Size(), or equal for the end), and the index in it.
    std::pair<std::size_t, std::size_t> Find(std::size_t index) const;

    std::vector<std::vector<std::string>> blocks_;
    std::vector<uint32_t> sizes_;  // of each block, side by side
    std::size_t size_ = 0;
};

class ListBoxView : public QAbstractScrollArea {
  public:
    explicit ListBoxView(QWidget* parent = nullptr);

    // The user chose a row: selected it (enter false) or chose it with a double click.
    std::function<void(int row, bool enter)> choose;

    int count() const { return static_cast<int>(rows_.Size()); }
    // The text of a row as shown, or empty.
    QString Text(int row) const;
    // The row selected, or -1.
    int currentRow() const { return selected_; }
    // The first row in view.
    int TopRow() const { return top_; }
    // Where a row is in the viewport (it may be out of view), and the row at a point of it
    // (-1 for none).
    QRect RowRect(int row) const;
    int RowAt(QPoint at) const;
    int RowHeight() const { return row_height_; }
    // Counts the edits that moved rows to other indexes (insertions, removals, clearing).
    std::uint64_t Reshapes() const { return reshapes_; }

    // The layer's edits, in code page 866. Rows before the one at the top keep the rows in
    // view where they are; the selection stays with its item.
    void Insert(int row, std::string text);
    void Erase(int row);
    void Set(int row, std::string text);
    void Clear();
    // The layer's selection (-1: none), brought into view.
    void Select(int row);
    // After a frame's edits: the scroll bars and the repaint follow them once.
    void Refresh();

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

  private:
    int VisibleRows() const;  // rows that fit wholly, at least 1
    // An edit at that row: the rows in view repaint when it is among them or above the top
    // (which moves them).
    void Edited(int row);
    void EnsureVisible(int row);
    // The user's choice: shown at once, then told.
    void UserChoose(int row, bool enter);
    // Assistive technology hears of a selection moved from `was`, and of the row focused.
    void AnnounceSelection(int was);
    void AnnounceFocus();
    // Type-ahead: the first row after the selected one that starts with what was typed.
    void Search(const QString& typed);
    void Measure();

    ListRows rows_;
    int selected_ = -1;
    int top_ = 0;
    int row_height_ = 1;
    int widest_ = 0;  // the widest row painted, for the horizontal scroll bar
    std::uint64_t reshapes_ = 0;
    bool syncing_ = false;
    bool dirty_ = false;  // a row in view changed since the last repaint
    QString typed_;
    QElapsedTimer typed_at_;
};
