// A window whose template asks to be docked (a conversation's window, 150) is a tab of its
// owner's window, named by its title; the tab shown and the layer's active window follow
// each other.

#include <QLineEdit>
#include <QMainWindow>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <string>

#include "frontends/qt/line_view.h"
#include "tests/qt/fixture.h"

namespace qttest {
namespace {

class QtTabsTest : public QtWindowTest {
  protected:
    // A conversation's window as the program opens one: owned by the main window, shown
    // without being activated, titled with its name and count.
    HWND OpenDocked(const char* title) {
        HWND h = WinLoadDlg(HWND_DESKTOP, dlg_, RecordingProc, 0, 150, nullptr);
        EXPECT_NE(h, NULLHANDLE);
        WinSetWindowText(h, title);
        return h;
    }
    QTabWidget* Tabs() const {
        auto* main = static_cast<QMainWindow*>(Window());
        return qobject_cast<QTabWidget*>(main->centralWidget());
    }
    int TabCount() const { return Tabs() ? Tabs()->count() : 0; }
    QStringList TabTexts() const {
        QStringList out;
        for (int i = 0; i < TabCount(); ++i) out << Tabs()->tabText(i);
        return out;
    }
};

TEST_F(QtTabsTest, DockedWindowsAreTabsOfTheirOwnerNamedByTheirTitlesAndTakeNothingAway) {
    const QSize client = W(102)->parentWidget()->size();
    Type(W(105), "ab");
    HWND tea = OpenDocked("#tea (3)");
    HWND bob = OpenDocked("Bob (2*)");
    ASSERT_TRUE(Spin([&] { return TabCount() == 3; }));
    EXPECT_EQ(TabTexts(), QStringList({"Tessarine", "#tea (3)", "Bob (2*)"}));
    for (HWND h : {tea, bob}) {
        EXPECT_FALSE(Window(h)->isWindow()) << "a tab, not a window of its own";
        EXPECT_EQ(Window(h)->window(), Window());
    }
    // Shown behind the main window's own tab: the keys stay in its InputLine.
    EXPECT_EQ(Tabs()->currentIndex(), 0);
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), dlg_);
    EXPECT_EQ(QApplication::focusWidget(), W(105));
    Type(QApplication::focusWidget(), "c");
    EXPECT_TRUE(Spin([&] { return LayerText(105) == "abc"; }));
    EXPECT_EQ(W(102)->parentWidget()->size(), client) << "the window grew by the tab bar";

    // Titles name the tabs as they change; those of one frame go in together, and the tab
    // bar stays as it was. Out of the user's turn the first change shows at once, and those
    // within a frame's time after it in the next frame.
    QTest::qWait(50);
    WinSetWindowText(bob, "Bob (3*)");
    WinSetWindowText(tea, "#tea (4)");
    WinSetWindowText(bob, "Bob (2*)");
    WinSetWindowText(dlg_, "Tessarine - away");
    EXPECT_TRUE(Spin([&] {
        return TabTexts() == QStringList({"Tessarine - away", "#tea (4)", "Bob (2*)"});
    }));
    EXPECT_TRUE(Tabs()->tabBar()->isVisible());
    EXPECT_EQ(Tabs()->currentIndex(), 0);
    EXPECT_EQ(QApplication::focusWidget(), W(105));

    // The owner's own tab can have a name of its own, apart from its window's title.
    WinSetTabTitle(dlg_, "#Main (1)");
    EXPECT_TRUE(Spin([&] {
        return TabTexts() == QStringList({"#Main (1)", "#tea (4)", "Bob (2*)"}) &&
               Window()->windowTitle() == "Tessarine - away";
    }));
    WinSetTabTitle(dlg_, "");
    EXPECT_TRUE(Spin([&] { return TabTexts().value(0) == "Tessarine - away"; }));

    // One that goes takes its tab along; with the last, the tabs go.
    WinDestroyWindow(tea);
    ASSERT_TRUE(Spin([&] { return TabCount() == 2; }));
    EXPECT_EQ(TabTexts(), QStringList({"Tessarine - away", "Bob (2*)"}));
    WinShowWindow(bob, FALSE);
    ASSERT_TRUE(Spin([&] { return !Tabs(); }));
    EXPECT_EQ(static_cast<QMainWindow*>(Window())->centralWidget(), W(102)->parentWidget());
    EXPECT_TRUE(W(105)->isVisible());
    EXPECT_EQ(W(102)->parentWidget()->size(), client);
    EXPECT_TRUE(Spin([&] { return QApplication::focusWidget() == W(105); }));
    WinShowWindow(bob, TRUE);
    EXPECT_TRUE(Spin([&] {
        return TabTexts() == QStringList({"Tessarine - away", "Bob (2*)"});
    })) << "shown again, it is a tab again";
}

TEST_F(QtTabsTest, ChoosingATabActivatesItsWindowAndTheActiveWindowsTabIsShown) {
    HWND tea = OpenDocked("#tea (3)");
    ASSERT_TRUE(Spin([&] { return TabCount() == 2; }));
    Log().clear();
    QTabBar* bar = Tabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    ASSERT_TRUE(Spin([&] { return WinQueryActiveWindow(HWND_DESKTOP) == tea; }));
    EXPECT_TRUE(Find([&](const Seen& s) {
        return s.msg == WM_ACTIVATE && s.hwnd == tea && SHORT1FROMMP(s.mp1);
    })) << "the window was told it is the active one";
    // The keys go to the tab's InputLine, in the layer as in Qt.
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Ctl(152, tea));
    ASSERT_TRUE(Spin([&] { return QApplication::focusWidget() == W(152, tea); }));
    Type(QApplication::focusWidget(), "hi");
    EXPECT_TRUE(Spin([&] { return LayerText(152, tea) == "hi"; }));
    EXPECT_EQ(LayerText(105), "");

    // A window that comes while the user is in a tab leaves them there.
    HWND bob = OpenDocked("Bob (1*)");
    ASSERT_TRUE(Spin([&] { return TabCount() == 3; }));
    EXPECT_EQ(Tabs()->currentIndex(), 1);
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), tea);
    EXPECT_EQ(QApplication::focusWidget(), W(152, tea));

    // The program activates a window: its tab is shown, with the keys in its control.
    struct Case {
        HWND frame;
        int tab;
        QWidget* focus;
    };
    for (const Case& c :
         {Case{bob, 2, W(152, bob)}, Case{dlg_, 0, W(105)}, Case{tea, 1, W(152, tea)}}) {
        WinSetActiveWindow(HWND_DESKTOP, c.frame);
        EXPECT_TRUE(Spin([&] {
            return Tabs()->currentIndex() == c.tab && QApplication::focusWidget() == c.focus;
        })) << "tab "
            << c.tab;
    }

    // The user turns to another program and back: the tab they left is active again.
    WinSetActiveWindow(HWND_DESKTOP, NULLHANDLE);
    ASSERT_TRUE(Spin([] { return WinQueryActiveWindow(HWND_DESKTOP) == NULLHANDLE; }));
    QEvent back(QEvent::WindowActivate);
    QApplication::sendEvent(Window(), &back);
    EXPECT_TRUE(Spin([&] { return WinQueryActiveWindow(HWND_DESKTOP) == tea; }));
    EXPECT_EQ(Tabs()->currentIndex(), 1);

    // A tab's close button asks its window's program, and the tab stays until it says so.
    Log().clear();
    Tabs()->tabCloseRequested(2);
    EXPECT_TRUE(Spin(
        [&] { return Find([&](const Seen& s) { return s.msg == WM_CLOSE && s.hwnd == bob; }); }));
    EXPECT_EQ(TabCount(), 3);
}

// A click on a tab's close button asks its window's program even when titles change between
// the press and the release, as they do every frame under a flood: those of one frame go in
// while the bar is hidden, and its buttons with it.
TEST_F(QtTabsTest, AClickOnACloseButtonHoldsWhileTitlesChange) {
    HWND tea = OpenDocked("#tea (1)");
    HWND bob = OpenDocked("Bob (1*)");
    ASSERT_TRUE(Spin([&] { return TabCount() == 3; }));
    QTabBar* bar = Tabs()->tabBar();
    QWidget* close = bar->tabButton(2, QTabBar::RightSide);
    ASSERT_NE(close, nullptr);
    Log().clear();
    QTest::mousePress(close, Qt::LeftButton, {}, close->rect().center());
    QTest::qWait(50);
    for (int n = 2; n < 6; ++n) {
        WinSetWindowText(tea, ("#tea (" + std::to_string(n) + ")").c_str());
        WinSetWindowText(bob, ("Bob (" + std::to_string(n) + "*)").c_str());
        QTest::qWait(30);
    }
    ASSERT_TRUE(Spin([&] { return Tabs()->tabText(2) == "Bob (5*)"; }));
    QTest::mouseRelease(close, Qt::LeftButton, {}, close->rect().center());
    EXPECT_TRUE(Spin(
        [&] { return Find([&](const Seen& s) { return s.msg == WM_CLOSE && s.hwnd == bob; }); }));
}

TEST_F(QtTabsTest, ATranscriptInATabBehindTakesTheLastSelectionGivenOnceItIsShown) {
    HWND tea = OpenDocked("#tea");
    ASSERT_TRUE(Spin([&] { return TabCount() == 2; }));
    const HWND view = Ctl(151, tea);
    auto* e = As<LineView>(151, tea);
    const auto selection = [e] {
        return std::pair(static_cast<int>(e->selection().first),
                         static_cast<int>(e->selection().second));
    };
    WinSetWindowText(view, "alpha\nbeta\ngamma\n");
    WinSendMsg(view, MLM_SETSEL, MPFROMLONG(6), MPFROMLONG(10));
    ASSERT_TRUE(Spin([&] { return e->Text() == "alpha\nbeta\ngamma\n"; }));
    EXPECT_FALSE(e->isVisible());
    // Another selection while it is out of sight: the last one counts.
    WinSendMsg(view, MLM_SETSEL, MPFROMLONG(11), MPFROMLONG(16));
    const std::pair<int, int> given(
        LONGFROMMR(WinSendMsg(view, MLM_QUERYSEL, MPFROMSHORT(MLFQS_ANCHORSEL), 0)),
        LONGFROMMR(WinSendMsg(view, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL), 0)));
    ASSERT_EQ(given, std::pair(11, 16));
    QTabBar* bar = Tabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    ASSERT_TRUE(Spin([&] { return e->isVisible(); }));
    EXPECT_TRUE(Spin([&] { return selection() == given; }))
        << selection().first << "," << selection().second << " shown, given " << given.first << ","
        << given.second;
}

}  // namespace
}  // namespace qttest
