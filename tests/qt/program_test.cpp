// The whole program with the desktop window on Qt's offscreen platform (tests/qt/scenario.h),
// the user's actions as Qt's events, in a private network namespace.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "chat/state.h"
#include "frontends/qt/line_view.h"
#include "frontends/qt/list_box.h"
#include "protocol/packet.h"
#include "tests/protocol/netns.h"
#include "tests/qt/scenario.h"
#include "ui/ids.h"
#include "ui/windows.h"
#include "ui/winsys/winsys.h"

namespace {

using namespace qtprog;

// Plays two sessions of the whole program from tables of steps. A step pairs a condition with an
// action, and the condition often checks what the action before it was to bring about, so the
// steps build on each other and their order matters. User actions go in as Qt events on the
// widgets; results are read from the packets heard, the stored settings, the program's globals,
// the layer and the widgets. Each session makes its profile folder before Play, ends by closing
// the main window, expects 0 back and removes the folder.
TEST(QtProgram, ChatsFromTheWindowAndEndsWithStatusZeroWhenClosed) {
    TESSARINE_REQUIRE_PRIVATE_NETWORK();
    const auto dir = ProfileFolder();

    Scenario s;
    // Found by the condition of a later step and used by that step's action; both hold it by
    // reference, so it has to live until Play returns.
    ListBoxView* users = nullptr;
    s.steps = {
        {"the window shows with the focus in the InputLine",
         [] { return Control(105) && QApplication::focusWidget() == Control(105); }, [] {}},
        {"a typed line goes out and the field empties", [] { return true; },
         [] {
             Type(Control(105), "hello from the window");
             Key(Control(105), Qt::Key_Return, "\r");
         }},
        {"",
         [] {
             return Heard(PacketType::ChannelText, "hello from the window") &&
                    static_cast<QLineEdit*>(Control(105))->text().isEmpty();
         },
         [] {}},
        {"a new nickname and Enter in its field", [] { return true; },
         [] {
             QWidget* nick = Control(104);
             QTest::mouseClick(nick, Qt::LeftButton);
             // Without selecting the old nickname first, the typed one would be added to it.
             QTest::keyClick(nick, Qt::Key_A, Qt::ControlModifier);  // select all, Qt's
             Type(nick, "Renamed");
             Key(nick, Qt::Key_Return, "\r");
         }},
        {"the NickChange goes out",
         [] {
             return Heard(PacketType::NickChange, "Renamed") && std::string(OwnNick) == "Renamed";
         },
         [] {}},
        {"a menu command", [] { return true; },
         [] {
             // Triggers the action without opening the menus. The entry is found by its text
             // inside a top menu, and the first choice of its submenu is the one expected to make
             // ShowTimestamps 1.
             auto* bar = static_cast<QMainWindow*>(WidgetOf(MainWindow))->menuBar();
             for (QAction* top : bar->actions())
                 for (QAction* sub : top->menu()->actions())
                     if (sub->text() == "Timestamps") sub->menu()->actions().front()->trigger();
         }},
        {"changes the setting", [] { return ShowTimestamps == 1 && Setting("TDISP") == "1"; },
         [] {}},
        {"the own entry is listed",
         [&users] {
             users = dynamic_cast<ListBoxView*>(Control(103));
             return users && users->count() > 0;
         },
         [&users] {
             QPoint at = users->RowRect(0).center();
             QTest::mousePress(users->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseRelease(users->viewport(), Qt::LeftButton, {}, at);
             QTest::mousePress(users->viewport(), Qt::LeftButton, {}, at);
             // The double click is an event of its own, between the second press and its release.
             // sendEvent delivers it before returning and does not take ownership, so it can live
             // on the stack.
             QMouseEvent dbl(QEvent::MouseButtonDblClick, at, users->viewport()->mapToGlobal(at),
                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(users->viewport(), &dbl);
             QTest::mouseRelease(users->viewport(), Qt::LeftButton, {}, at);
         }},
        {"a double click on a user opens dialog 107",
         [] {
             // Waiting for the focus matters too: the action sends Esc to whichever widget has it,
             // which must be one inside the dialog.
             HWND d = OpenDialog(107);
             return d && WidgetOf(d) && WidgetOf(d)->isVisible() && QApplication::focusWidget() &&
                    QApplication::focusWidget()->window() == WidgetOf(d);
         },
         [] { Key(QApplication::focusWidget(), Qt::Key_Escape, "\x1b"); }},
        {"Esc closes it", [] { return !OpenDialog(107); }, [] { WidgetOf(MainWindow)->close(); }},
    };
    EXPECT_EQ(Play(s), 0);
    // Leaves for the root first, so the process does not stay in a working directory that the next
    // line deletes.
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
}

// Null while there is no main window or its central widget is not a tab widget. TabText and
// TabTranscript then return an empty string, so a condition asked too early simply does not hold
// yet.
QTabWidget* Tabs() {
    auto* main = static_cast<QMainWindow*>(WidgetOf(MainWindow));
    return main ? qobject_cast<QTabWidget*>(main->centralWidget()) : nullptr;
}
QString TabText(int index) {
    QTabWidget* tabs = Tabs();
    return tabs && index < tabs->count() ? tabs->tabText(index) : QString();
}
// The text of the multi-line field in a tab's page.
QString TabTranscript(int index) {
    QTabWidget* tabs = Tabs();
    if (!tabs || index >= tabs->count()) return {};
    for (auto* area : tabs->widget(index)->findChildren<QAbstractScrollArea*>())
        if (auto* view = dynamic_cast<LineView*>(area)) return view->Text();
    return {};
}

// Asks the layer, not the widget, so a resize made in Qt shows here only once it has got through.
SWP MainPlace() {
    SWP swp;
    WinQueryWindowPos(MainWindow, &swp);
    return swp;
}

// The desktop window with conversation windows, as the chat counts its lines: the channel of
// the last run comes back as a tab, its count says what arrived and whether the user was
// named, choosing it shows the lines and clears the count, and its input line sends there.
// The window opens at the size it had, and its new size is stored at the end.
TEST(QtProgram, ConversationTabsCountWhatArrivesAndTheWindowKeepsItsPlace) {
    TESSARINE_REQUIRE_PRIVATE_NETWORK();
    // WINPOS holds x, y, width and height, the order in which the end of the test reads them back.
    const auto dir = ProfileFolder("CONVWIN=1\nCHANNELS=#dev\nWINPOS=20 30 420 260\n");
    Scenario s;
    s.steps = {
        {"the channel of the last run is a tab again, and the window has its stored size",
         [] {
             const SWP at = MainPlace();
             return TabText(0) == "#Main" && TabText(1) == "#dev" && at.cx == 420 && at.cy == 260 &&
                    at.x == 20 && at.y == 30 &&
                    QApplication::focusWidget() == Control(Id::InputLine);
         },
         [] {
             PeerSays("#dev", "Bob", "one");
             PeerSays("#dev", "Bob", "two");
         }},
        {"the tab counts the lines, which stay out of the main window's transcript",
         [] { return TabText(1) == "#dev (2)"; },
         [] {
             // Checked only now that the count says both lines are in; earlier, the absence of
             // "two" would prove nothing.
             EXPECT_FALSE(dynamic_cast<LineView*>(Control(Id::Transcript))->Text().contains("two"));
             // Two lines plus this one make 3, and being named adds the star.
             PeerSays("#dev", "Bob", "Tester, look");
         }},
        {"a line that names the user marks the count", [] { return TabText(1) == "#dev (3*)"; },
         [] {
             QTabBar* bar = Tabs()->tabBar();
             QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
         }},
        {"choosing the tab shows its lines and clears the count",
         [] {
             // The focus has to be in a line edit other than the main one, because the next action
             // types wherever the focus is.
             const QString lines = TabTranscript(1);
             return Tabs()->currentIndex() == 1 && TabText(1) == "#dev" && lines.contains("one") &&
                    lines.contains("Tester, look") &&
                    qobject_cast<QLineEdit*>(QApplication::focusWidget()) &&
                    QApplication::focusWidget() != Control(Id::InputLine);
         },
         [] {
             Type(QApplication::focusWidget(), "hello dev");
             Key(QApplication::focusWidget(), Qt::Key_Return, "\r");
         }},
        {"its input line sends to the channel",
         [&s] {
             // The channel is compared as well as the text, so a line sent to #Main does not pass.
             Listen();
             for (const PacketRecord& r : s.heard)
                 if (r.type == PacketType::ChannelText && std::strcmp(r.Channel, "#dev") == 0 &&
                     std::strcmp(r.Text, "hello dev") == 0)
                     return true;
             return false;
         },
         [] { PeerSays("#Main", "Bob", "all"); }},
        {"#Main's tab counts what comes while the user looks at another",
         [] { return TabText(0) == "#Main (1)"; },
         [] {
             QWidget* main = WidgetOf(MainWindow);
             main->resize(main->size() + QSize(60, 40));
         }},
        {"the user's new size reaches the layer", [] { return MainPlace().cx > 420; },
         [] { WidgetOf(MainWindow)->close(); }},
    };
    EXPECT_EQ(Play(s), 0);
    long x, y, cx, cy;
    // All four numbers must be read, or the comparisons below would use unset variables.
    ASSERT_EQ(std::sscanf(Setting("WINPOS").c_str(), "%ld %ld %ld %ld", &x, &y, &cx, &cy), 4)
        << Setting("WINPOS");
    EXPECT_GT(cx, 420);
    EXPECT_GT(cy, 260);
    EXPECT_EQ(Setting("CHANNELS"), "#dev");
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
}

}  // namespace
