// The transcript's line view: the user's selection across lines and its copy, following the
// end against a view the user scrolled up, lines wrapped at the view's width, what a screen
// reader reads of it.

#include <QAccessible>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <string>

#include "frontends/qt/line_view.h"
#include "frontends/qt/text.h"
#include "tests/qt/fixture.h"
#include "ui/windows.h"
#include "ui/winsys/messages.h"

namespace qttest {
namespace {

std::pair<LONG, LONG> LayerSelection(HWND mle) {
    return {LONGFROMMR(WinSendMsg(mle, MLM_QUERYSEL, MPFROMSHORT(MLFQS_ANCHORSEL), 0)),
            LONGFROMMR(WinSendMsg(mle, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL), 0))};
}

TEST_F(QtWindowTest, ADragAcrossLinesSelectsThemInTheLayerTooAndCtrlCCopiesThem) {
    HWND t = Ctl(102);
    auto* view = As<LineView>(102);
    WinSetWindowText(t, "alpha one\nbeta two\ngamma three\n");
    ASSERT_TRUE(Spin([&] { return view->Text() == "alpha one\nbeta two\ngamma three\n"; }));
    QWidget* port = view->viewport();
    // From the start of the first line to beyond the end of the second.
    const QPoint from(1, view->LineRect(0).center().y());
    const QPoint to(port->width() - 2, view->LineRect(1).center().y());
    QTest::mousePress(port, Qt::LeftButton, {}, from);
    QTest::mouseMove(port, (from + to) / 2);
    QTest::mouseMove(port, to);
    QTest::mouseRelease(port, Qt::LeftButton, {}, to);
    EXPECT_EQ(view->SelectedText(), "alpha one\nbeta two");
    EXPECT_TRUE(Spin([&] { return WinQueryFocus(HWND_DESKTOP) == t; }))
        << "the click takes the keys";
    EXPECT_TRUE(Spin([&] { return LayerSelection(t) == std::pair<LONG, LONG>(0, 18); }))
        << LayerSelection(t).first << "," << LayerSelection(t).second;

    QApplication::clipboard()->clear();
    Key(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "alpha one\nbeta two");

    // A double click takes the word; Ctrl+A everything.
    const QPoint gamma(view->LineRect(2).left() + 6, view->LineRect(2).center().y());
    QTest::mouseDClick(port, Qt::LeftButton, {}, gamma);
    EXPECT_EQ(view->SelectedText(), "gamma");
    Key(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->SelectedText(), "alpha one\nbeta two\ngamma three\n");
    EXPECT_TRUE(Spin([&] { return LayerSelection(t) == std::pair<LONG, LONG>(0, 31); }));
}

TEST_F(QtWindowTest, AViewAtItsEndFollowsItAndOneScrolledUpKeepsItsLinesWhileTheOldestGo) {
    Transcript = Ctl(102);
    auto* view = As<LineView>(102);
    auto* more = view->findChild<QToolButton*>(QStringLiteral("more_below"));
    ASSERT_NE(more, nullptr);
    int lines = 0;
    const auto append = [&](int n) { ASSERT_TRUE(AppendNumberedLines(view, lines, n)); };
    const auto last_shown = [&] {
        const long last = view->lines().Lines() - 2;  // the one before the empty end
        return FromCp866(view->lines().Line(last)) == QString("line %1").arg(lines) &&
               view->viewport()->rect().contains(view->LineRect(last));
    };
    const auto first_shown = [&] { return FromCp866(view->lines().Line(view->FirstShownLine())); };

    append(200);
    EXPECT_TRUE(last_shown());
    EXPECT_FALSE(more->isVisible());

    // Page Up twice: the user reads older lines, which stay in sight while more come and the
    // oldest half is dropped (at 251 lines).
    Key(view, Qt::Key_PageUp);
    Key(view, Qt::Key_PageUp);
    ASSERT_FALSE(view->AtEnd());
    EXPECT_TRUE(more->isVisible());
    const QString reading = first_shown();
    append(100);
    ASSERT_FALSE(view->Text().startsWith("line 1\n")) << "the transcript was not trimmed";
    EXPECT_EQ(first_shown(), reading);
    EXPECT_FALSE(last_shown());
    EXPECT_TRUE(more->isVisible());

    // End goes to the last line, and the view follows it again.
    Key(view, Qt::Key_End);
    EXPECT_TRUE(last_shown());
    EXPECT_FALSE(more->isVisible());
    append(3);
    EXPECT_TRUE(last_shown());
    Transcript = NULLHANDLE;
}

TEST_F(QtWindowTest, ALongLineWrapsAtTheViewsWidthAndFewerRowsInAWiderOne) {
    HWND t = Ctl(102);
    auto* view = As<LineView>(102);
    std::string long_line;
    for (int i = 0; i < 40; ++i) long_line += "word" + std::to_string(i) + " ";
    WinSetWindowText(t, (long_line + "\nshort\n").c_str());
    ASSERT_TRUE(Spin([&] { return view->lines().Lines() == 3 && !view->LineRect(1).isEmpty(); }));
    const int row = view->LineRect(1).height();
    const int wide = view->LineRect(0).height();
    EXPECT_GT(wide, 2 * row) << "the long line is one row";
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible());

    view->resize(view->width() + 300, view->height());
    ASSERT_TRUE(Spin([&] { return view->LineRect(0).height() < wide; }))
        << "wider, the line takes " << view->LineRect(0).height() << " pixels as before";
    EXPECT_EQ(view->LineRect(1).top(), view->LineRect(0).bottom() + 1) << "the next line follows";
}

// A screen reader reads the transcript as it read the text field before: a read-only text,
// by line and by word, with the user's or the program's selection, and where it is drawn.
TEST_F(QtWindowTest, AssistiveTechnologyReadsTheTranscriptByLineAndWordAndItsSelection) {
    HWND t = Ctl(102);
    auto* view = As<LineView>(102);
    const QString text = "alpha one\nbeta two\ngamma three\n";
    WinSetWindowText(t, ToCp866(text).c_str());
    ASSERT_TRUE(Spin([&] { return view->Text() == text; }));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(iface, nullptr);
    QAccessibleTextInterface* reads = iface->textInterface();
    ASSERT_NE(reads, nullptr) << "no text for a screen reader";
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_TRUE(iface->state().readOnly);
    EXPECT_EQ(iface->text(QAccessible::Value), text);
    EXPECT_EQ(reads->characterCount(), 31);
    EXPECT_EQ(reads->text(0, 31), text);
    EXPECT_EQ(reads->text(10, 18), "beta two");

    // Offset 12 is in "beta": its line, the lines around it, its word and the next one.
    struct Case {
        QAccessible::TextBoundaryType type;
        int step;  // before, at, after
        QString text;
        int start, end;
    };
    const Case cases[] = {
        {QAccessible::LineBoundary, 0, "beta two\n", 10, 19},
        {QAccessible::LineBoundary, -1, "alpha one\n", 0, 10},
        {QAccessible::LineBoundary, 1, "gamma three\n", 19, 31},
        {QAccessible::WordBoundary, 0, "beta", 10, 14},
        {QAccessible::WordBoundary, 1, " ", 14, 15},
        {QAccessible::CharBoundary, 0, "t", 12, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "," << c.step);
        int start = -1, end = -1;
        const QString got = c.step < 0   ? reads->textBeforeOffset(12, c.type, &start, &end)
                            : c.step > 0 ? reads->textAfterOffset(12, c.type, &start, &end)
                                         : reads->textAtOffset(12, c.type, &start, &end);
        EXPECT_EQ(got, c.text);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
    int start = 0, end = 0;
    EXPECT_EQ(reads->textAfterOffset(25, QAccessible::LineBoundary, &start, &end), "")
        << "no line after the last one";
    EXPECT_EQ(reads->textAtOffset(31, QAccessible::LineBoundary, &start, &end), "gamma three\n");

    // No selection, then the layer's, then the user's drag over "alpha one".
    EXPECT_EQ(reads->selectionCount(), 0);
    EXPECT_EQ(reads->cursorPosition(), 31);
    WinSendMsg(t, MLM_SETSEL, MPFROMLONG(16), MPFROMLONG(10));
    ASSERT_TRUE(Spin([&] { return reads->selectionCount() == 1; }));
    reads->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(10, 16));
    EXPECT_EQ(reads->cursorPosition(), 10);
    QWidget* port = view->viewport();
    const QPoint from(1, view->LineRect(0).center().y());
    const QPoint to(port->width() - 2, view->LineRect(0).center().y());
    QTest::mousePress(port, Qt::LeftButton, {}, from);
    QTest::mouseMove(port, to);
    QTest::mouseRelease(port, Qt::LeftButton, {}, to);
    reads->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(0, 9));
    EXPECT_EQ(reads->cursorPosition(), 9);

    // Where "b" of "beta" is drawn, and the offset at that point.
    const QRect b = reads->characterRect(10);
    ASSERT_FALSE(b.isEmpty());
    EXPECT_TRUE(QRect(port->mapToGlobal(view->LineRect(1).topLeft()), view->LineRect(1).size())
                    .contains(b));
    EXPECT_EQ(reads->offsetAtPoint(b.center()), 10);
    EXPECT_EQ(reads->offsetAtPoint(port->mapToGlobal(QPoint(-5, -5))), -1);
}

TEST_F(QtWindowTest, AssistiveTechnologyFindsNoPlaceForALineOutOfSight) {
    Transcript = Ctl(102);
    auto* view = As<LineView>(102);
    int lines = 0;
    ASSERT_TRUE(AppendNumberedLines(view, lines, 200));
    QAccessibleTextInterface* reads = QAccessible::queryAccessibleInterface(view)->textInterface();
    ASSERT_NE(reads, nullptr);
    EXPECT_EQ(reads->characterCount(), view->Text().size());
    EXPECT_TRUE(reads->characterRect(0).isEmpty()) << "the first line scrolled away";
    const int last = static_cast<int>(view->lines().Start(view->lines().Lines() - 2));
    EXPECT_FALSE(reads->characterRect(last).isEmpty());
    int start = 0, end = 0;
    EXPECT_EQ(reads->textAtOffset(last + 1, QAccessible::LineBoundary, &start, &end),
              QString("line %1\n").arg(lines));
    Transcript = NULLHANDLE;
}

}  // namespace
}  // namespace qttest
