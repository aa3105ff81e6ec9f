// The desktop window on an X server with a window manager, where focus and placement are
// the window manager's to grant: keys and clicks go through the X server as a person's do.

#include <xcb/xcb.h>

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QProcess>
#include <QScrollBar>
#include <QStringList>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chat/messages.h"
#include "frontends/qt/line_view.h"
#include "frontends/qt/list_box.h"
#include "frontends/qt/text.h"
#include "tests/qt/desktop.h"
#include "tests/qt/fixture.h"
#include "ui/dialogs.h"
#include "ui/ids.h"
#include "ui/templates.h"
#include "ui/transcript.h"
#include "ui/windows.h"

namespace qttest {
namespace {

std::string& Missing() {
    static std::string missing;
    return missing;
}

class QtDesktopTest : public QtWindowTest {
  protected:
    static void SetUpTestSuite() {
        Missing() = StartDesktop(QSize(1280, 800));
        if (Missing().empty()) QtWindowTest::SetUpTestSuite();
    }

    void SetUp() override {
        if (!Missing().empty()) GTEST_SKIP() << "no desktop to test on: " << Missing();
        QtWindowTest::SetUp();
        ASSERT_TRUE(Spin([&] {
            return Framed(Window()) && QApplication::activeWindow() == Window();
        })) << "the window manager did not take the main window";
    }

    void TearDown() override {
        if (Missing().empty()) QtWindowTest::TearDown();
    }

    static HWND TopWindow(ULONG template_id) {
        for (HWND h : WinQueryTopWindows())
            if (WinQueryDlgTemplateId(h) == template_id && WinIsWindowVisible(h)) return h;
        return NULLHANDLE;
    }
};

// The X server's own answer to who has the keyboard focus.
xcb_window_t XFocus() {
    auto* x = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x->connection();
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&free)> r(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr), &free);
    return r ? r->focus : 0;
}

// Whether the window says it wants the user's attention (_NET_WM_STATE_DEMANDS_ATTENTION).
bool DemandsAttention(QWidget* w) {
    auto* x = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x->connection();
    auto atom = [c](const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> r(
            xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr),
            &free);
        return r ? r->atom : xcb_atom_t{0};
    };
    const xcb_atom_t state = atom("_NET_WM_STATE"),
                     wanted = atom("_NET_WM_STATE_DEMANDS_ATTENTION");
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> r(
        xcb_get_property_reply(c,
                               xcb_get_property(c, 0, static_cast<xcb_window_t>(w->winId()), state,
                                                XCB_ATOM_ATOM, 0, 32),
                               nullptr),
        &free);
    if (!r) return false;
    auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(r.get()));
    const int n = xcb_get_property_value_length(r.get()) / 4;
    for (int i = 0; i < n; ++i)
        if (atoms[i] == wanted) return true;
    return false;
}

bool XType(const std::string& text) {
    return OnDesktop({"xdotool", "type", "--delay", "15", text});
}

bool XClick(QWidget* w) {
    const QPoint at = w->mapToGlobal(w->rect().center());
    return OnDesktop(
        {"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
}

// Whether the frame is active in the layer, in Qt and on the X server, with the layer's
// focus on `control` and Qt's on its widget.
::testing::AssertionResult HasTheKeys(QtDriver& d, HWND frame, HWND control) {
    QWidget* w = d.FrameWidget(frame);
    if (WinQueryActiveWindow(HWND_DESKTOP) != frame)
        return ::testing::AssertionFailure() << "another frame is active in the layer";
    if (WinQueryFocus(HWND_DESKTOP) != control)
        return ::testing::AssertionFailure() << "the layer's focus is elsewhere";
    if (QApplication::activeWindow() != w ||
        QApplication::focusWidget() != d.ControlWidget(control))
        return ::testing::AssertionFailure() << "Qt's focus is elsewhere";
    if (XFocus() != w->winId()) return ::testing::AssertionFailure() << "the X focus is elsewhere";
    return ::testing::AssertionSuccess();
}

TEST_F(QtDesktopTest, AWindowThatPopsUpWhileTheUserTypesLeavesTheKeysWhereTheyGoUntilTurnedTo) {
    struct Turn {
        const char* how;
        std::function<void(HWND popup)> turn;
    };
    const std::vector<Turn> turns{
        {"the user clicks into it",
         [&](HWND popup) { ASSERT_TRUE(XClick(W(Id::ReceivedMessageText, popup))); }},
        {"the program activates it", [](HWND popup) { WinSetActiveWindow(HWND_DESKTOP, popup); }},
    };
    for (const Turn& t : turns) {
        SCOPED_TRACE(t.how);
        WinSetWindowText(Ctl(Id::InputLine), "");
        ASSERT_TRUE(Spin([&] { return HasTheKeys(*driver_, dlg_, Ctl(Id::InputLine)); }));
        // The window pops up while the user is typing a line, and the typing goes on (the
        // fixture's input line takes 32 characters).
        const std::string line = "typing on as it pops ";
        QProcess typing;
        typing.start("xdotool", {"type", "--delay", "20", QString::fromStdString(line)});
        ASSERT_TRUE(Spin([&] { return LayerText(Id::InputLine).size() >= 4; }));

        // As the main window opens a received message: modeless, shown by its template.
        auto* message = new ReceivedMessage{};
        std::strcpy(message->from, "anna");
        std::strcpy(message->text, "hello");
        ShowReceivedMessage(dlg_, MPFROMP(message));
        HWND popup = TopWindow(Id::ReceivedMessageDialog);
        ASSERT_NE(popup, NULLHANDLE);
        ASSERT_TRUE(Spin([&] { return Framed(Window(popup)); }));
        ASSERT_TRUE(Spin([&] { return typing.state() == QProcess::NotRunning; }, 20000));
        ASSERT_TRUE(XType("and after"));
        EXPECT_TRUE(Spin([&] { return LayerText(Id::InputLine) == line + "and after"; }))
            << "the input line has '" << LayerText(Id::InputLine) << "'";
        EXPECT_EQ(LayerText(Id::ReceivedMessageText, popup), "hello\n ");
        EXPECT_TRUE(HasTheKeys(*driver_, dlg_, Ctl(Id::InputLine)));
        EXPECT_TRUE(Spin([&] { return DemandsAttention(Window(popup)); }))
            << "the window asks for the user's attention";

        t.turn(popup);
        EXPECT_TRUE(
            Spin([&] { return HasTheKeys(*driver_, popup, Ctl(Id::ReceivedMessageText, popup)); }));
        ASSERT_TRUE(XType("ok"));
        EXPECT_TRUE(Spin([&] { return LayerText(Id::ReceivedMessageText, popup) == "hello\n ok"; }))
            << "its text has '" << LayerText(Id::ReceivedMessageText, popup) << "'";
        EXPECT_EQ(LayerText(Id::InputLine), line + "and after");
        WinDestroyWindow(popup);
        WinSetFocus(HWND_DESKTOP, Ctl(Id::InputLine));
    }
}

// One step of a scenario that goes on while a modal dialog runs its own loop: it waits until
// ready() holds, then acts (xdotool, which needs no loop of ours to send its events).
struct Step {
    const char* what;
    std::function<bool()> ready;
    std::vector<std::string> xdotool;
};

// Runs the steps from a timer, which fires in whichever loop runs; the step that never
// became ready, or "" when all ran.
std::string RunSteps(const std::vector<Step>& steps) {
    size_t at = 0;
    std::string stuck;
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (at == steps.size()) return;
        if (steps[at].ready()) {
            std::vector<std::string> args = steps[at].xdotool;
            if (!args.empty()) {
                QStringList list;
                for (const std::string& a : args) list << QString::fromStdString(a);
                QProcess::execute(QStringLiteral("xdotool"), list);
            }
            ++at;
            clock.restart();
        } else if (clock.elapsed() > 8000) {
            stuck = steps[at].what;
            at = steps.size();
        }
    });
    tick.start(20);
    Spin([&] { return at == steps.size(); }, 60000);
    return stuck;
}

std::vector<std::string> At(QWidget* w, QPoint p) {
    const QPoint at = w->mapToGlobal(p);
    return {"mousemove", std::to_string(at.x()), std::to_string(at.y())};
}

TEST_F(QtDesktopTest, ADialogTheUserOpensTakesTheKeysAndGivesThemBackWhenClosed) {
    WinSendMsg(Ctl(Id::UserList), LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("anna [Normal   ]"));
    auto* users = As<ListBoxView>(Id::UserList);
    ASSERT_TRUE(Spin([&] { return users->count() == 1; }));
    // As the program's main window: a user's Enter opens a personal message, after which
    // the focus goes back to the input line; the menu's auto-answer item opens its text.
    React() = [](HWND h, ULONG msg, MPARAM mp1, MPARAM) {
        if (msg == WM_CONTROL && SHORT1FROMMP(mp1) == Id::UserList &&
            SHORT2FROMMP(mp1) == LN_ENTER) {
            OpenPostMessageDialog(h, "anna");
            WinSetFocus(HWND_DESKTOP, WinWindowFromID(h, Id::InputLine));
        }
        if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == Id::AutoAnswerDnd)
            OpenAutoAnswerDialog(h, '1');
    };
    struct Opening {
        const char* how;
        std::vector<std::string> xdotool;
        ULONG dialog, field;
    };
    std::vector<std::string> double_click = At(users->viewport(), users->RowRect(0).center());
    for (const char* a : {"click", "--repeat", "2", "--delay", "80", "1"})
        double_click.push_back(a);
    const std::vector<Opening> openings{
        {"a double click on a user", double_click, Id::PostMessageDialog, Id::PostMessageText},
        {"a menu item from the keyboard",
         {"key", "--delay", "150", "alt+o", "Return", "Return"},
         Id::AutoAnswerDialog,
         Id::AutoAnswerText},
    };
    for (const Opening& o : openings) {
        SCOPED_TRACE(o.how);
        WinSetWindowText(Ctl(Id::InputLine), "");
        HWND dialog = NULLHANDLE;
        const std::string stuck = RunSteps({
            {"the main window has the keys",
             [&] { return HasTheKeys(*driver_, dlg_, Ctl(Id::InputLine)); }, o.xdotool},
            {"the dialog opens with the keys",
             [&] {
                 dialog = TopWindow(o.dialog);
                 return dialog && Framed(Window(dialog)) &&
                        HasTheKeys(*driver_, dialog, Ctl(o.field, dialog));
             },
             {"type", "--delay", "15", "hi"}},
            {"what is typed goes into the dialog",
             [&] { return LayerText(o.field, dialog) == "hi"; },
             {"key", "Escape"}},
            {"Esc closes it and the keys go back to the input line",
             [&] { return !TopWindow(o.dialog) && HasTheKeys(*driver_, dlg_, Ctl(Id::InputLine)); },
             {"type", "--delay", "15", "z"}},
            {"typing goes on there", [&] { return LayerText(Id::InputLine) == "z"; }, {}},
        });
        EXPECT_EQ(stuck, "") << "the scenario stopped waiting here";
    }
}

TEST_F(QtDesktopTest, TheMainWindowOpensWhollyOnTheScreen) {
    const QRect screen(0, 0, 1280, 800);
    const auto on_screen = [&] {
        const XPlace at = XPlaceOf(Window());
        if (!screen.contains(at.frame)) return false;
        for (const DlgItem& it : MainDialogTemplate.items) {
            QWidget* w = W(it.id);
            const QRect r(at.client.topLeft() + w->mapTo(Window(), QPoint(0, 0)), w->size());
            if (!screen.contains(r)) return false;
        }
        return true;
    };
    EXPECT_TRUE(Spin(on_screen)) << "the frame is at " << XPlaceOf(Window()).frame.y() << " + "
                                 << XPlaceOf(Window()).frame.height();
}

// Sized by the window manager as a user would, from the least size it allows to most of the
// screen: no control runs into another or out of the group box it sits in, the wrapping
// views have no sideways scroll bar, and the transcript keeps a line of 60 characters.
TEST_F(QtDesktopTest, NothingOverlapsAtAnySizeTheWindowAllows) {
    const QString id = QString::number(Window()->winId());
    struct Size {
        int width, height;  // asked of the window manager; the least size where it is less
    };
    for (const Size size : {Size{1, 1}, Size{560, 1}, Size{1, 700}, Size{1200, 740}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        ASSERT_TRUE(OnDesktop({"xdotool", "windowsize", id.toStdString(),
                               std::to_string(size.width), std::to_string(size.height)}));
        const QSize least = Window()->minimumSize();
        const QSize want(std::max(size.width, least.width()),
                         std::max(size.height, least.height()));
        // Within a pixel or two: the window manager may round.
        ASSERT_TRUE(Spin([&] {
            return std::abs(Window()->width() - want.width()) <= 2 &&
                   std::abs(Window()->height() - want.height()) <= 2;
        })) << Window()->width()
            << "x" << Window()->height() << ", least " << least.width() << "x" << least.height();
        Spin([] { return false; }, 100);  // laid out
        const auto at = [&](ULONG control) {
            QWidget* w = W(control);
            return QRect(w->mapTo(Window(), QPoint(0, 0)), w->size());
        };
        const std::vector<ULONG> controls{Id::TopicView,      Id::Transcript, Id::UserList,
                                          Id::NicknameField,  Id::InputLine,  Id::UpdateButton,
                                          Id::ChannelSelector};
        for (size_t i = 0; i < controls.size(); ++i)
            for (size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(at(controls[i]).intersects(at(controls[j])))
                    << controls[i] << " and " << controls[j];
        EXPECT_TRUE(at(Id::ConversationGroup).contains(at(Id::Transcript)));
        EXPECT_TRUE(at(Id::UserListGroup).contains(at(Id::UserList)));
        EXPECT_TRUE(at(Id::TopicGroup).contains(at(Id::TopicView)));
        for (ULONG view : {Id::TopicView, Id::Transcript}) {
            auto* e = As<QAbstractScrollArea>(view);
            EXPECT_FALSE(e->horizontalScrollBar()->isVisible()) << view;
        }
        auto* transcript = As<LineView>(Id::Transcript);
        const int line = QFontMetrics(transcript->font()).averageCharWidth() * 60;
        EXPECT_GE(transcript->viewport()->width() - 2 * LineView::kMargin, line);
    }
}

// With a window manager's frame around it: where the user drags and sizes the window is
// where it opens the next time.
TEST_F(QtDesktopTest, TheMainWindowOpensAgainWhereTheUserLeftIt) {
    const std::string id = std::to_string(Window()->winId());
    const QSize size = Window()->size() + QSize(60, 40);
    ASSERT_TRUE(OnDesktop({"xdotool", "windowsize", id, std::to_string(size.width()),
                           std::to_string(size.height())}));
    ASSERT_TRUE(OnDesktop({"xdotool", "windowmove", id, "140", "90"}));
    ASSERT_TRUE(Spin([&] {
        const XPlace at = XPlaceOf(Window());
        return std::abs(at.frame.x() - 140) <= 2 && at.client.size() == size;
    })) << "the window manager did not move the window";
    const XPlace left = XPlaceOf(Window());
    SWP place;
    ASSERT_TRUE(Spin([&] {
        return WinQueryWindowPos(dlg_, &place) && place.cx > MainDialogTemplate.frame.cx;
    })) << "the user's place reaches the layer";
    Spin([] { return false; }, 300);  // the last of the moves
    ASSERT_TRUE(WinQueryWindowPos(dlg_, &place));
    WinDestroyWindow(dlg_);

    dlg_ = OpenPlaced(place);
    ASSERT_TRUE(Spin([&] { return Framed(Window()); }));
    const auto near = [](const QRect& a, const QRect& b) {
        return std::abs(a.left() - b.left()) <= 1 && std::abs(a.top() - b.top()) <= 1 &&
               std::abs(a.right() - b.right()) <= 1 && std::abs(a.bottom() - b.bottom()) <= 1;
    };
    EXPECT_TRUE(Spin([&] { return near(XPlaceOf(Window()).frame, left.frame); }))
        << "left at " << left.frame.x() << "," << left.frame.y() << " " << left.frame.width() << "x"
        << left.frame.height() << ", opened at " << XPlaceOf(Window()).frame.x() << ","
        << XPlaceOf(Window()).frame.y() << " " << XPlaceOf(Window()).frame.width() << "x"
        << XPlaceOf(Window()).frame.height();
}

TEST_F(QtDesktopTest, ADialogOpensCentredOverItsOwnerAndOnTheScreen) {
    const QRect screen(0, 0, 1280, 800);
    struct Case {
        const char* where;
        int owner_left;  // where the user moves the main window first; -1: where it opened
    };
    for (const Case& c : {Case{"over the main window where it opened", -1},
                          Case{"with the main window half off the right edge", 1100}}) {
        SCOPED_TRACE(c.where);
        if (c.owner_left >= 0) {
            ASSERT_TRUE(OnDesktop({"xdotool", "windowmove", std::to_string(Window()->winId()),
                                   std::to_string(c.owner_left), "y"}));
            // Where the frame goes for that position depends on the gravity the window asks.
            ASSERT_TRUE(
                Spin([&] { return std::abs(XPlaceOf(Window()).frame.x() - c.owner_left) <= 2; }));
        }
        const QRect owner = XPlaceOf(Window()).frame;
        HWND sheet = WinLoadDlg(HWND_DESKTOP, dlg_, nullptr, 0, Id::InfoSheetDialog, nullptr);
        ASSERT_TRUE(Spin([&] { return Framed(Window(sheet)); }));
        const bool owner_on_screen = screen.contains(owner);
        const auto placed = [&] {
            const QRect at = XPlaceOf(Window(sheet)).frame;
            if (!screen.contains(at)) return false;
            if (std::abs(at.center().y() - owner.center().y()) > 1) return false;
            return owner_on_screen ? std::abs(at.center().x() - owner.center().x()) <= 1
                                   : at.right() == screen.right();
        };
        EXPECT_TRUE(Spin(placed)) << "the owner's frame centre is " << owner.center().x() << ","
                                  << owner.center().y() << ", the dialog's "
                                  << XPlaceOf(Window(sheet)).frame.center().x() << ","
                                  << XPlaceOf(Window(sheet)).frame.center().y();
        WinDestroyWindow(sheet);
    }
}

TEST_F(QtDesktopTest, TheTranscriptFollowsItsEndAtAnySizeAndKeepsThePlaceOfAUserWhoScrolledUp) {
    Transcript = Ctl(Id::Transcript);
    auto* view = As<LineView>(Id::Transcript);
    QWidget* more = view->findChild<QWidget*>(QStringLiteral("more_below"));
    ASSERT_NE(more, nullptr);
    int lines = 0;
    const auto append = [&](int n) { ASSERT_TRUE(AppendNumberedLines(view, lines, n)); };
    const auto last_shown = [&] {
        long last = view->lines().Lines() - 1;
        if (view->lines().Line(last).empty()) --last;  // after the last line end
        return FromCp866(view->lines().Line(last)) == QString("line %1").arg(lines) &&
               view->viewport()->rect().contains(view->LineRect(last));
    };
    const auto first_shown = [&] {
        const long at = view->OffsetAt(QPoint(4, 4));
        return FromCp866(view->lines().Line(view->lines().LineOf(static_cast<std::size_t>(at))));
    };

    append(60);
    ASSERT_TRUE(Spin(last_shown));
    EXPECT_FALSE(more->isVisible());

    // The user makes the window small: the last line stays in sight, and so it does with
    // the lines that follow.
    const QSize before = view->size();
    ASSERT_TRUE(
        OnDesktop({"xdotool", "windowsize", std::to_string(Window()->winId()), "420", "300"}));
    ASSERT_TRUE(Spin([&] { return view->height() < before.height() - 50; }));
    EXPECT_TRUE(Spin(last_shown)) << "after the resize";
    append(5);
    EXPECT_TRUE(Spin(last_shown)) << "after lines that came in the small window";
    EXPECT_FALSE(more->isVisible());

    // The user scrolls up with the wheel a little: the lines they read stay where they are
    // while more come, and the oldest are dropped, and a mark says that more wait below.
    append(100);
    const QPoint middle = view->viewport()->mapToGlobal(view->viewport()->rect().center());
    ASSERT_TRUE(OnDesktop({"xdotool", "mousemove", std::to_string(middle.x()),
                           std::to_string(middle.y()), "click", "--repeat", "2", "4"}));
    ASSERT_TRUE(Spin([&] { return more->isVisible(); })) << "the wheel did not scroll";
    const QString reading = first_shown();
    append(100);  // past 250 lines: the oldest half goes
    ASSERT_FALSE(view->Text().startsWith("line 1\n")) << "the transcript was not trimmed";
    EXPECT_EQ(first_shown(), reading);
    EXPECT_TRUE(more->isVisible());

    // The mark takes the user to the end, and the view follows it again.
    ASSERT_TRUE(XClick(more));
    EXPECT_TRUE(Spin(last_shown)) << "after a click on the mark";
    EXPECT_TRUE(Spin([&] { return !more->isVisible(); }));
    append(3);
    EXPECT_TRUE(Spin(last_shown)) << "after lines that came at the end";
    Transcript = NULLHANDLE;
}

}  // namespace
}  // namespace qttest
