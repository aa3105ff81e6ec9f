// The list box as the user sees it: its selection is the layer's, the keys and the mouse
// move it there, edits keep the selected item selected, and a long list shows the rows it is
// scrolled to.

#include <QAccessible>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "frontends/qt/list_box.h"
#include "tests/qt/fixture.h"
#include "ui/winsys/messages.h"

namespace qttest {
namespace {

// Drives the list box from two sides, window messages to the layer and Qt key, mouse and scroll
// events on the widget, and checks that both end up with the same rows and selection. After
// messages to the layer the tests wait in Spin until the view has caught up, and only then look at
// texts, rectangles or pixels. Row texts can be rebuilt from their number, so a row is still
// recognised after edits have moved it.
constexpr ULONG kUsers = 103;

class QtListBoxTest : public QtWindowTest {
  protected:
    ListBoxView* List() const { return As<ListBoxView>(kUsers); }
    LONG LayerSelection() const {
        return SHORT1FROMMR(WinSendMsg(Ctl(kUsers), LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
    }
    // The position is cut to a SHORT, so row numbers must stay within 32767. Fill passes a
    // temporary, whose text is good only until the call returns.
    void Insert(LONG at, const std::string& text) const {
        WinSendMsg(Ctl(kUsers), LM_INSERTITEM, MPFROMSHORT(static_cast<SHORT>(at)),
                   MPFROMP(text.c_str()));
    }
    void Fill(int count) const {
        for (int i = 0; i < count; ++i) Insert(LIT_END, Row(i));
        ASSERT_TRUE(Spin([&] { return List()->count() == count; }));
    }
    // Five padded digits give the rows one length and distinct beginnings: Row(42) is "user00042
    // [Normal   ]", 21 characters, which fits the buffer with its terminating null.
    static std::string Row(int i) {
        char text[32];
        std::snprintf(text, sizeof text, "user%05d [Normal   ]", i);
        return text;
    }
    // The row is wholly in view, top to bottom.
    bool InView(int row) const {
        // QRect::bottom() is the last pixel line inside the row, hence the strict comparison: in a
        // viewport 100 high, a row at 80 that is 20 high ends at 99 and is in view.
        const QRect rect = List()->RowRect(row);
        return rect.top() >= 0 && rect.bottom() < List()->viewport()->height();
    }
    // The view shows the layer's selection.
    bool Shows(LONG row) const {
        // Both sides must agree, as one may change before the other. For no selection the view has
        // to report the negative row itself and the layer LIT_NONE.
        return List()->currentRow() == row && LayerSelection() == (row < 0 ? LIT_NONE : row);
    }
};

TEST_F(QtListBoxTest, ShowsTheSelectionTheLayerMakesAndBringsItIntoView) {
    Fill(500);
    ListBoxView* l = List();
    struct Step {
        const char* what;
        LONG select;  // LIT_NONE: deselect
    } steps[] = {{"near the top", 3},
                 {"far down", 420},
                 {"the last", 499},
                 {"none", LIT_NONE},
                 {"the first", 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.select == LIT_NONE)
            WinSendMsg(Ctl(kUsers), LM_SELECTITEM, MPFROMSHORT(LIT_NONE), MPFROMSHORT(FALSE));
        else
            WinSendMsg(Ctl(kUsers), LM_SELECTITEM, MPFROMSHORT(s.select), MPFROMSHORT(TRUE));
        ASSERT_TRUE(Spin([&] { return Shows(s.select); }));
        if (s.select == LIT_NONE) continue;
        const QRect rect = l->RowRect(s.select);
        EXPECT_TRUE(InView(s.select));
        EXPECT_EQ(l->RowAt(rect.center()), s.select);
    }
}

TEST_F(QtListBoxTest, KeysAndClicksMoveTheLayersSelection) {
    Fill(200);
    ListBoxView* l = List();
    l->setFocus();
    // A page is one row less than the whole rows in view. With a viewport 200 high and rows of 16,
    // 12 rows fit and page is 11: Page Down takes row 1 to 12, and Up then gives 11, which is
    // page.
    const int page = l->viewport()->height() / l->RowHeight() - 1;
    ASSERT_GT(page, 1);
    int clicked = -1;
    // Each step starts from the selection the one before it left, so the order matters. The click
    // step finds its row when it runs, because that depends on how far the list has scrolled by
    // then.
    struct Step {
        const char* what;
        std::function<void()> act;
        LONG selected;  // -1: the row clicked
    } steps[] = {
        {"Down from none", [&] { QTest::keyClick(l, Qt::Key_Down); }, 0},
        {"Down", [&] { QTest::keyClick(l, Qt::Key_Down); }, 1},
        {"Page Down", [&] { QTest::keyClick(l, Qt::Key_PageDown); }, 1 + page},
        {"Up", [&] { QTest::keyClick(l, Qt::Key_Up); }, page},
        {"End", [&] { QTest::keyClick(l, Qt::Key_End); }, 199},
        {"Down at the end", [&] { QTest::keyClick(l, Qt::Key_Down); }, 199},
        {"Home", [&] { QTest::keyClick(l, Qt::Key_Home); }, 0},
        {"Up at the top", [&] { QTest::keyClick(l, Qt::Key_Up); }, 0},
        {"typing a name", [&] { QTest::keyClicks(l, "user00042"); }, 42},
        {"a click on the third row in view",
         [&] {
             clicked = l->TopRow() + 2;
             QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->RowRect(clicked).center());
         },
         -1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        const LONG want = s.selected == -1 ? clicked : s.selected;
        ASSERT_TRUE(Spin([&] { return Shows(want); }));
        EXPECT_TRUE(InView(want));
    }
}

TEST_F(QtListBoxTest, InsertionsAndRemovalsKeepTheSelectedUserSelected) {
    Fill(50);
    ListBoxView* l = List();
    WinSendMsg(Ctl(kUsers), LM_SELECTITEM, MPFROMSHORT(20), MPFROMSHORT(TRUE));
    ASSERT_TRUE(Spin([&] { return Shows(20); }));
    const QString selected = l->Text(20);
    // Row numbers run on from step to step: 20, then 21 after the insertion at 0, 20 after row 5
    // goes, 23 after three more at 1. Row 23 is then the user itself and row 22 its neighbour.
    struct Step {
        const char* what;
        std::function<void()> edit;
        LONG selected;  // where the selected user is afterwards; LIT_NONE once it is gone
    } steps[] = {
        {"one inserted before", [&] { Insert(0, "aaa [Normal   ]"); }, 21},
        {"one inserted after", [&] { Insert(40, "zzz [Normal   ]"); }, 21},
        {"one removed before", [&] { WinSendMsg(Ctl(kUsers), LM_DELETEITEM, MPFROMSHORT(5), 0); },
         20},
        {"three inserted before in one frame",
         [&] {
             for (int i = 0; i < 3; ++i) Insert(1, "bbb [Normal   ]");
         },
         23},
        {"its neighbour's text changed",
         [&] {
             WinSendMsg(Ctl(kUsers), LM_SETITEMTEXT, MPFROMSHORT(22), MPFROMP("ccc [DND      ]"));
         },
         23},
        {"itself removed", [&] { WinSendMsg(Ctl(kUsers), LM_DELETEITEM, MPFROMSHORT(23), 0); },
         LIT_NONE},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.edit();
        ASSERT_TRUE(Spin([&] { return Shows(s.selected); }));
        if (s.selected != LIT_NONE) {
            EXPECT_EQ(l->Text(s.selected), selected);
        }
    }
    EXPECT_EQ(l->Text(22), "ccc [DND      ]");
    // 50 rows, plus 5 inserted, less 2 removed.
    EXPECT_EQ(l->count(), 53);
}

// What a list scrolled far down draws is what a list holding only the rows in view draws.
TEST_F(QtListBoxTest, ALongListShowsTheRowsItIsScrolledTo) {
    Fill(20000);
    ListBoxView* l = List();
    const int visible = l->viewport()->height() / l->RowHeight();
    ASSERT_GT(visible, 3);
    ListBoxView only(l->parentWidget());
    only.setFont(l->font());
    only.setPalette(l->palette());
    only.setFrameShape(l->frameShape());
    only.setHorizontalScrollBarPolicy(l->horizontalScrollBarPolicy());
    // A handful of rows may need no scroll bar, and without one the viewport would be wider than
    // that of the long list.
    only.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    only.setGeometry(l->geometry());
    only.show();
    const auto draws_alike = [&](int top) {
        only.Clear();
        // One row more than fits whole, for the one cut off at the bottom edge; at the end of the
        // list there is none, and the count stops the loop.
        for (int i = top; i < std::min(top + visible + 1, l->count()); ++i)
            only.Insert(only.count(), Row(i));
        only.Refresh();
        // Its first paint finds how wide its rows are, and the scroll bar follows.
        only.viewport()->grab();
        // Images of different sizes are never equal, so the sizes have to match before the
        // pictures are compared.
        EXPECT_TRUE(Spin([&] { return only.viewport()->size() == l->viewport()->size(); }));
        return l->viewport()->grab().toImage() == only.viewport()->grab().toImage();
    };
    // The scroll bar counts rows, so its value is the top row. The last value is the end of the
    // range: if 12 rows fit, 19988 shows the rows up to 19999.
    for (int top : {0, 7, 12345, 20000 - visible}) {
        SCOPED_TRACE(top);
        l->verticalScrollBar()->setValue(top);
        ASSERT_EQ(l->TopRow(), top);
        EXPECT_EQ(l->Text(l->RowAt(l->RowRect(top).center())), QString::fromStdString(Row(top)));
        EXPECT_TRUE(draws_alike(top));
    }
    // A user listed above the rows in view leaves them where they are.
    l->verticalScrollBar()->setValue(12345);
    // Row 10 lies above the view, so the row at 12345 moves to 12346 and the scroll position has
    // to move with it. draws_alike still gets 12345 below, as its argument picks the texts, not
    // the position.
    Insert(10, "aaa [Normal   ]");
    ASSERT_TRUE(Spin([&] { return l->count() == 20001; }));
    EXPECT_EQ(l->TopRow(), 12346);
    EXPECT_EQ(l->verticalScrollBar()->value(), 12346);
    EXPECT_EQ(l->Text(l->TopRow()), QString::fromStdString(Row(12345)));
    EXPECT_TRUE(draws_alike(12345));
}

// A screen reader reads the list as it read Qt's own: a list of rows by their text, the
// selected one marked, the same rows after an insertion above them.
TEST_F(QtListBoxTest, AssistiveTechnologyReadsTheRowsAndTheSelection) {
    Fill(300);
    ListBoxView* l = List();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(l);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 300);
    WinSendMsg(Ctl(kUsers), LM_SELECTITEM, MPFROMSHORT(120), MPFROMSHORT(TRUE));
    ASSERT_TRUE(Spin([&] { return Shows(120); }));

    // Checks the way down and back: the child at an index must give that same index and have this
    // list as its parent.
    const auto reads = [&](int index, const std::string& text, bool selected) {
        SCOPED_TRACE(index);
        QAccessibleInterface* row = list->child(index);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->text(QAccessible::Name), QString::fromStdString(text));
        EXPECT_EQ(row->state().selected, selected);
        EXPECT_EQ(list->indexOfChild(row), index);
        EXPECT_EQ(row->parent(), list);
    };
    reads(120, Row(120), true);
    reads(119, Row(119), false);
    reads(299, Row(299), false);
    EXPECT_EQ(list->child(300), nullptr);

    // Where the pointer is, the row under it.
    const QRect shown = l->RowRect(l->TopRow() + 1);
    // Accessibility works in screen coordinates, the row rectangles in those of the viewport.
    const QPoint at = l->viewport()->mapToGlobal(shown.center());
    QAccessibleInterface* pointed = list->childAt(at.x(), at.y());
    ASSERT_NE(pointed, nullptr);
    EXPECT_EQ(list->indexOfChild(pointed), l->TopRow() + 1);
    EXPECT_EQ(pointed->rect(), QRect(l->viewport()->mapToGlobal(shown.topLeft()), shown.size()));
    // The viewport's own pixels end at height - 1, so this point is the first one beneath it.
    const QPoint below =
        l->viewport()->mapToGlobal(QPoint(shown.center().x(), l->viewport()->height()));
    EXPECT_EQ(list->childAt(below.x(), below.y()), nullptr);

    Insert(0, "aaa [Normal   ]");
    ASSERT_TRUE(Spin([&] { return l->count() == 301; }));
    EXPECT_EQ(list->childCount(), 301);
    reads(0, "aaa [Normal   ]", false);
    reads(121, Row(120), true);
    reads(120, Row(119), false);
}

}  // namespace
}  // namespace qttest
