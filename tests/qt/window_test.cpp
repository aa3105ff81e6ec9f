// The Qt driver draws the program's windows from their templates and turns the user's
// actions into the layer's messages.

#include <QClipboard>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QWindow>
#include <cmath>
#include <map>
#include <tuple>

#include "frontends/qt/line_view.h"
#include "frontends/qt/list_box.h"
#include "frontends/qt/view.h"
#include "tests/qt/fixture.h"

namespace qttest {
namespace {

// Drives the real Qt widgets with keys, clicks, resizes and pastes, then checks what reached the
// layer: the messages in the fixture's log and the text, focus, selection and placement the layer
// reports. Other checks run the opposite way, changing the layer with Win calls and waiting for
// the widget to follow. W and As give the widget of a control id, Ctl the layer's handle for the
// same id. The two sides catch up while events are processed, so a check after an action usually
// waits in Spin. The log keeps growing during a test, so one that expects the same message twice
// clears it in between.
const std::string kHello866 = "\x8F\xE0\xA8\xA2\xA5\xE2";  // "Привет"

// Looks for a key press in the log. Entries flagged KC_KEYUP are passed over, so a release alone
// does not count.
bool SawKey(USHORT vk) {
    return Find([vk](const Seen& s) {
        return s.msg == WM_CHAR && !(CharFlags(s.mp1) & KC_KEYUP) && CharVkey(s.mp2) == vk;
    });
}

// A double click as the window system delivers it: press, release, press and double
// click, release.
void DoubleClick(QWidget* w, QPoint at) {
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    // The double click event is built by hand so that it follows a second press. sendEvent
    // delivers it before returning, which puts it ahead of the last release.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, w->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &dbl);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}

// Walks the menus one title per level and gives the action at the end of the path, or null when a
// step has no match or the path is empty. Mnemonic marks are ignored: "Modes" matches "&Modes".
// text() returns a copy, so stripping the mark leaves the action as it is.
QAction* FindAction(QMenuBar* bar, const std::vector<QString>& path) {
    QList<QAction*> actions = bar->actions();
    QAction* found = nullptr;
    for (const QString& step : path) {
        // Cleared for each step, so that a title without a match cannot pass on the action found
        // one level up.
        found = nullptr;
        for (QAction* a : actions)
            if (a->text().remove(u'&') == step) found = a;
        if (!found) return nullptr;
        if (found->menu()) actions = found->menu()->actions();
    }
    return found;
}

TEST_F(QtWindowTest, MainWindowOpensWithEveryControlAtItsTemplatePlaceAndSize) {
    QWidget* client = static_cast<QMainWindow*>(Window())->centralWidget();
    QFontMetricsF fm(Window()->font());
    // A dialog unit is a quarter of the average character width across and an eighth of the font
    // height down. With a font 8 wide and 16 high both are 2 pixels, and the client area is 962 by
    // 524.
    const double ux = fm.averageCharWidth() / 4, uy = fm.height() / 8;
    auto px = [](double v) { return static_cast<int>(std::lround(v)); };
    EXPECT_EQ(client->size(), QSize(px(481 * ux), px(262 * uy)));
    for (const DlgItem& it : MainDialogTemplate.items) {
        SCOPED_TRACE(it.id);
        QWidget* w = W(it.id);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        // Each edge is rounded by itself and the width is their difference, so controls sharing an
        // edge in the template still meet. With ux 1.5, x 1 and cx 1 the edges fall on 2 and 3:
        // the width is 1, though 1.5 alone would round to 2.
        int left = px(it.x * ux), right = px((it.x + it.cx) * ux);
        // Template y counts up from the bottom of the 262 unit high client area, Qt's y down from
        // the top. A control with y 10 and cy 20 therefore spans units 232 to 252 from the top.
        int top = px((262 - it.y - it.cy) * uy), bottom = px((262 - it.y) * uy);
        EXPECT_EQ(w->x(), left);
        EXPECT_EQ(w->width(), right - left);
        if (it.cls == WinClass::Entry) {
            // A field lower than a line of its font grows about its middle to hold one.
            EXPECT_NEAR(w->y() + w->height() / 2.0, (top + bottom) / 2.0, 1.0);
            // The larger of the two heights is the lower bound: a field that is already tall
            // enough keeps at least its template height.
            EXPECT_GE(w->height(), std::max(bottom - top, QFontMetrics(w->font()).height()));
            continue;
        }
        if (it.cls == WinClass::ComboBox) {
            // The template's height takes in the opened list; the field is its top, moved up
            // as far as it is taller than the template's line, clear of the transcript.
            EXPECT_LE(w->y(), top);
            EXPECT_GT(w->height(), 0);
            EXPECT_LE(w->height(), bottom - top);
            EXPECT_LT(w->y() + w->height(), W(102)->y());
        } else {
            EXPECT_EQ(w->y(), top);
            EXPECT_EQ(w->height(), bottom - top);
        }
    }
    EXPECT_EQ(W(101)->font().pointSize(), 8);  // "8.Tms Rmn"
    EXPECT_EQ(W(103)->font().pointSize(), 9);  // "9.Times New Roman"
    // One family in the whole window, the desktop's, whatever face each template names.
    for (ULONG id : {101, 102, 103, 104, 105, 106, 115, 126})
        EXPECT_EQ(QFontInfo(W(id)->font()).family(), QFontInfo(QFont()).family()) << id;
    auto* topic = As<QGroupBox>(115);
    EXPECT_EQ(topic->font().pointSize(), 9);
    EXPECT_EQ(topic->palette().color(QPalette::WindowText), QColor(0, 0, 0xC0));
    EXPECT_EQ(topic->title(), "Topic:");
    EXPECT_EQ(Window()->windowTitle(), "Tessarine");
}

TEST_F(QtWindowTest, FocusIsInTheInputLineWhenTheMainWindowShows) {
    EXPECT_EQ(QApplication::activeWindow(), Window());
    EXPECT_EQ(QApplication::focusWidget(), W(105));
}

TEST_F(QtWindowTest, ResizingKeepsEachControlsDistanceToItsAnchoredEdges) {
    std::map<ULONG, QRect> before;
    // Taken before the resize, since the table below holds differences and not places.
    for (const DlgItem& it : MainDialogTemplate.items) before[it.id] = W(it.id)->geometry();
    QWidget* client = static_cast<QMainWindow*>(Window())->centralWidget();
    const QSize grown = client->size() + QSize(200, 100);
    Window()->resize(Window()->size() + QSize(200, 100));
    // The client area has to grow by exactly as much as the window. Until it has, the controls may
    // still stand in the old layout, so the test stops here if that does not happen.
    ASSERT_TRUE(Spin([&] { return client->size() == grown; }));
    // The change in pixels expected of one control when the window grows by 200 by 100. A shift of
    // 200 means it follows the right edge, a width gain of 200 that it stretches between left and
    // right; the same goes for 100 and the vertical.
    struct Move {
        ULONG id;
        int dx, dy, dw, dh;
    };
    const std::vector<Move> moves{
        {101, 0, 0, 200, 0},    // TopicView widens
        {102, 0, 0, 200, 100},  // Transcript grows
        {103, 200, 0, 0, 100},  // UserList grows in height, stays on the right
        {104, 200, 0, 0, 0},    // NicknameField keeps to the upper right
        {105, 0, 100, 200, 0},  // InputLine widens at the bottom
        {106, 200, 100, 0, 0},  // Update! keeps to the lower right
        {115, 0, 0, 200, 0},   {113, 0, 0, 200, 100},
        {114, 200, 0, 0, 100}, {126, 0, 0, 0, 0},  // ChannelSelector keeps to the upper left
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.id);
        QRect was = before[m.id], now = W(m.id)->geometry();
        EXPECT_EQ(now.x() - was.x(), m.dx);
        EXPECT_EQ(now.y() - was.y(), m.dy);
        EXPECT_EQ(now.width() - was.width(), m.dw);
        EXPECT_EQ(now.height() - was.height(), m.dh);
    }
}

// Where the user leaves the window is where it opens again, within the pixel that dialog
// units round to, and a place read back is the place stored: nothing creeps from run to
// run. A place off the screen or too large for it is put on it.
TEST_F(QtWindowTest, AWindowOpensWhereTheUserLeftItAndWhollyOnTheScreen) {
    QWidget* main = Window();
    const QRect avail = main->screen()->availableGeometry();
    const QRect left(avail.topLeft() + QPoint(37, 23), main->size() + QSize(13, 53));
    // A precondition of the test: the place chosen must fit on the screen with the frame around
    // it. Otherwise the window would be put elsewhere on reopening and the edges could not match.
    ASSERT_TRUE(avail.contains(left.marginsAdded(main->windowHandle()->frameMargins())));
    main->setGeometry(left);
    SWP place;
    // The chosen size is 13 by 53 pixels larger than the one the window opened with, so both layer
    // sizes exceeding the template's shows that the new geometry has arrived. The last place
    // queried stays in place and is what gets reopened.
    ASSERT_TRUE(Spin([&] {
        return WinQueryWindowPos(dlg_, &place) && place.cx > MainDialogTemplate.frame.cx &&
               place.cy > MainDialogTemplate.frame.cy;
    })) << "the user's size reaches the layer";
    // The widget behind main belongs to this window, so from here on Window() is asked anew after
    // each opening.
    WinDestroyWindow(dlg_);

    dlg_ = OpenPlaced(place);
    ASSERT_TRUE(Spin([&] { return Window() && Window()->isVisible(); }));
    // The condition is never true, so this runs events for the full 200 milliseconds, and the
    // result is ignored on purpose.
    Spin([] { return false; }, 200);  // the window's own report of where it went
    const QRect at = Window()->geometry();
    // All four edges are compared, not just position and size, so that an error in either shows up
    // under the name of the edge that moved.
    for (const auto& [edge, was, now] :
         {std::tuple{"left", left.left(), at.left()}, std::tuple{"top", left.top(), at.top()},
          std::tuple{"right", left.right(), at.right()},
          std::tuple{"bottom", left.bottom(), at.bottom()}})
        EXPECT_LE(std::abs(now - was), 1) << edge << " was " << was << ", is " << now;
    SWP again;
    ASSERT_TRUE(WinQueryWindowPos(dlg_, &again));
    // Pixels may differ by one, but the layer's own numbers must be identical. Were they off by
    // one here, each closing and reopening could shift the window a little further.
    EXPECT_EQ(std::vector<LONG>({again.x, again.y, again.cx, again.cy}),
              std::vector<LONG>({place.x, place.y, place.cx, place.cy}));

    struct Case {
        const char* what;
        LONG x, y, cx, cy;
    };
    // Layer y grows upwards, so 5000 lies above the screen and -300 below it. The last case cannot
    // be cured by moving: the window has to shrink as well.
    for (const Case& c : {Case{"off to the right and above", 5000, 5000, 250, 200},
                          Case{"off to the left and below", -400, -300, 250, 200},
                          Case{"larger than the screen", 0, 0, 3000, 3000}}) {
        SCOPED_TRACE(c.what);
        WinDestroyWindow(dlg_);
        // SWP is filled in member order: the flags, then cy before cx and y before x. Swapping a
        // pair still compiles, as all four are LONG.
        dlg_ = OpenPlaced(SWP{SWP_MOVE | SWP_SIZE, c.cy, c.cx, c.y, c.x});
        ASSERT_TRUE(Spin([&] { return Window() && Window()->isVisible(); }));
        // frameGeometry takes in the title bar and borders, which geometry leaves out, so the
        // decorations have to be on the screen too.
        EXPECT_TRUE(avail.contains(Window()->frameGeometry()))
            << Window()->frameGeometry().x() << "," << Window()->frameGeometry().y() << " "
            << Window()->frameGeometry().width() << "x" << Window()->frameGeometry().height();
    }
}

TEST_F(QtWindowTest, TypingALineAndEnterReachTheDialogAsNewlineWithTheTextInTheLayer) {
    Type(W(105), "hello");
    Key(W(105), Qt::Key_Return, Qt::NoModifier, "\r");
    ASSERT_TRUE(Spin([] { return SawKey(VK_NEWLINE); }));
    const Seen* enter =
        Find([](const Seen& s) { return s.msg == WM_CHAR && CharVkey(s.mp2) == VK_NEWLINE; });
    // The text is read from the log entry of the key itself: the dialog must find the whole line
    // in the layer when Enter reaches it, not some time later.
    EXPECT_EQ(enter->input_line, "hello");
    // The key was typed into the entry field, yet the message logged is the one addressed to the
    // dialog.
    EXPECT_EQ(enter->hwnd, dlg_);
    EXPECT_EQ(As<QLineEdit>(105)->text(), "hello");

    // The keypad's Enter is a different key to the layer: it arrives as VK_ENTER, where the main
    // one gave VK_NEWLINE.
    Key(W(105), Qt::Key_Enter, Qt::KeypadModifier, "\r");
    EXPECT_TRUE(Spin([] { return SawKey(VK_ENTER); }));
}

TEST_F(QtWindowTest, TabAndEscInTheInputLineGoToTheDialog) {
    Key(W(105), Qt::Key_Tab, Qt::NoModifier, "\t");
    Key(W(105), Qt::Key_Escape, Qt::NoModifier, "\x1b");
    EXPECT_TRUE(Spin([] { return SawKey(VK_TAB) && SawKey(VK_ESC); }));
    EXPECT_EQ(QApplication::focusWidget(), W(105)) << "Qt must not move the focus itself";
}

TEST_F(QtWindowTest, CyrillicRoundTripsAndWhatCodePage866LacksIsTypedAsQuestionMark) {
    Type(W(105), QString::fromUtf8("Привет é"));
    Key(W(105), Qt::Key_Return, Qt::NoModifier, "\r");
    ASSERT_TRUE(Spin([] { return SawKey(VK_NEWLINE); }));
    // Each Cyrillic letter is one byte in code page 866. The letter é has no code there, so a
    // question mark is stored in its place.
    EXPECT_EQ(LayerText(105), kHello866 + " ?");
    // The widget must show the question mark too, not the é that was typed, or the user would see
    // text the layer does not hold.
    EXPECT_EQ(As<QLineEdit>(105)->text(), QString::fromUtf8("Привет ?"));

    // Now the other direction: bytes set in the layer have to come out as Unicode in the widget.
    WinSetWindowText(Ctl(101), kHello866.c_str());
    ASSERT_TRUE(Spin(
        [&] { return As<QPlainTextEdit>(101)->toPlainText() == QString::fromUtf8("Привет"); }));
}

TEST_F(QtWindowTest, PastedTextReachesTheLayerAsTyping) {
    QApplication::clipboard()->setText(QString::fromUtf8("Жé"));
    QTest::keyClick(W(105), Qt::Key_V, Qt::ControlModifier);
    // Ж is the single byte 0x86 in code page 866. The hex escape ends at the question mark, which
    // is no hex digit, so the string is two bytes long.
    ASSERT_TRUE(Spin([&] { return LayerText(105) == "\x86?"; }));
    EXPECT_TRUE(Spin([&] { return As<QLineEdit>(105)->text() == QString::fromUtf8("Ж?"); }))
        << "the widget shows what the layer took";
}

TEST_F(QtWindowTest, TypingInAMultiLineFieldEditsItsTextInTheLayer) {
    QWidget* topic = W(101);
    // A QPlainTextEdit is a scroll area and its viewport is the widget that receives the mouse, so
    // the click goes there and not to the edit itself.
    QTest::mouseClick(static_cast<QPlainTextEdit*>(topic)->viewport(), Qt::LeftButton);
    // The layer must have moved its focus before the typing starts, as the keys are meant for this
    // field and not for the input line.
    ASSERT_TRUE(Spin([&] { return WinQueryFocus(HWND_DESKTOP) == Ctl(101); }));
    Type(topic, "ab");
    Key(topic, Qt::Key_Return, Qt::NoModifier, "\r");
    Type(topic, "c");
    // Takes back the "c": the text goes from "ab\nc" to "ab\n", and the "d" typed next makes it
    // "ab\nd".
    Key(topic, Qt::Key_Backspace, Qt::NoModifier, "\b");
    Type(topic, "d");
    ASSERT_TRUE(Spin([&] { return LayerText(101) == "ab\nd"; }));
    EXPECT_EQ(As<QPlainTextEdit>(101)->toPlainText(), "ab\nd");
    EXPECT_FALSE(SawKey(VK_NEWLINE)) << "the field takes its Enter itself";
}

TEST_F(QtWindowTest, AMenuItemBecomesItsCommand) {
    auto* bar = static_cast<QMainWindow*>(Window())->menuBar();
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions()[0]->text(), "&Modes");
    QAction* on = FindAction(bar, {"Options", "Timestamps", "On"});
    ASSERT_NE(on, nullptr);
    // Fires the action without opening the menus on the screen.
    on->trigger();
    // WM_COMMAND carries the command id in the low half of mp1 and its source in mp2. Checking the
    // source tells a menu choice from a button with the same id.
    const auto command = [](ULONG id) {
        return Find([id](const Seen& s) {
            return s.msg == WM_COMMAND && USHORT1FROMMP(s.mp1) == id &&
                   SHORT1FROMMP(s.mp2) == CMDSRC_MENU;
        });
    };
    EXPECT_TRUE(Spin([&] { return command(1042); }));
    FindAction(bar, {"Options", "Clear window"})->trigger();
    EXPECT_TRUE(Spin([&] { return command(1031); }));
}

TEST_F(QtWindowTest, AButtonClickBecomesItsCommandAndLeavesTheFocusWhereItWas) {
    QTest::mouseClick(W(106), Qt::LeftButton);
    ASSERT_TRUE(Spin([] {
        return Find([](const Seen& s) {
            return s.msg == WM_COMMAND && USHORT1FROMMP(s.mp1) == 106 &&
                   SHORT1FROMMP(s.mp2) == CMDSRC_PUSHBUTTON;
        });
    }));
    // The focus is checked on both sides, since the layer and Qt each keep their own idea of it.
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Ctl(105));
    EXPECT_EQ(QApplication::focusWidget(), W(105));
}

TEST_F(QtWindowTest, DoubleClickOrEnterOnAUserBecomesListEnter) {
    for (const char* nick : {"anna [Normal   ]", "boris [DND      ]", "vera [Away     ]"})
        WinSendMsg(Ctl(103), LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(nick));
    auto* list = As<ListBoxView>(103);
    // The rows have to be in the widget before a row's rectangle can be asked for and clicked.
    ASSERT_TRUE(Spin([&] { return list->count() == 3; }));
    EXPECT_EQ(list->Text(1), "boris [DND      ]");
    // A WM_CONTROL packs two values into mp1: the control's id in the low half and the
    // notification code in the high half.
    const auto entered = [] {
        return Find([](const Seen& s) {
            return s.msg == WM_CONTROL && SHORT1FROMMP(s.mp1) == 103 &&
                   SHORT2FROMMP(s.mp1) == LN_ENTER;
        });
    };
    DoubleClick(list->viewport(), list->RowRect(1).center());
    ASSERT_TRUE(Spin(entered));
    // Indexes start at 0, so 1 is "boris", the row clicked. The layer's selection must have
    // followed the mouse along with the notification.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(Ctl(103), LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0)), 1);

    // Without this the LN_ENTER of the double click would satisfy the next wait before the Enter
    // key had done anything.
    Log().clear();
    // Moves the selection from row 1 to row 2, so the query below also proves that the list was
    // the one to take the arrow key.
    QTest::keyClick(list, Qt::Key_Down);
    Key(list, Qt::Key_Return, Qt::NoModifier, "\r");
    ASSERT_TRUE(Spin(entered));
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(Ctl(103), LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0)), 2);
}

TEST_F(QtWindowTest, ChoosingAComboItemSelectsItInTheLayer) {
    for (const char* ch : {"#Main", "#Other"})
        WinSendMsg(Ctl(126), LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(ch));
    WinSendMsg(Ctl(126), LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
    auto* combo = As<QComboBox>(126);
    // The widget must already show both items with the first one chosen; only then does Down have
    // a known place to start from and a next item to go to.
    ASSERT_TRUE(Spin([&] { return combo->count() == 2 && combo->currentIndex() == 0; }));
    QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_TRUE(Spin([&] {
        return SHORT1FROMMR(WinSendMsg(Ctl(126), LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0)) ==
               1;
    }));
    EXPECT_EQ(LayerText(126), "#Other");
    EXPECT_TRUE(Find([](const Seen& s) {
        return s.msg == WM_CONTROL && SHORT1FROMMP(s.mp1) == 126 &&
               SHORT2FROMMP(s.mp1) == LN_SELECT;
    }));
}

TEST_F(QtWindowTest, APeersMarkupShowsAsTheCharactersItIs) {
    const char* peer = "<img src=x> <b>bold</b>";
    const QString literal = QString::fromLatin1(peer);
    WinSetWindowText(Ctl(102), peer);
    WinSetWindowText(Ctl(113), peer);
    HWND info = WinLoadDlg(HWND_DESKTOP, dlg_, nullptr, 0, 117, nullptr);
    WinSetDlgItemText(info, 118, peer);
    WinShowWindow(info, TRUE);
    // The label may not exist in the first rounds of the wait, so the pointer is tested before its
    // text is read.
    ASSERT_TRUE(
        Spin([&] { return As<QLabel>(118, info) && As<QLabel>(118, info)->text() == literal; }));
    QLabel* label = As<QLabel>(118, info);
    // Drawn as text, the label is as wide as the characters; as rich text it would show a
    // broken image and a bold word.
    EXPECT_GE(label->sizeHint().width(), QFontMetrics(label->font()).horizontalAdvance(literal));
    EXPECT_EQ(As<LineView>(102)->Text(), literal);
    EXPECT_EQ(As<QGroupBox>(113)->title(), literal);

    QString shown;
    int answered = 0;
    // WinMessageBox returns only once the box is answered, so the checks on the open box are
    // queued beforehand and run from the event loop while the call waits.
    QTimer::singleShot(50, [&] {
        auto boxes = driver_->MessageBoxes();
        // Leaves answered at 0, which fails the count at the end.
        if (boxes.empty()) return;
        QMessageBox* box = boxes.front();
        shown = box->text();
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        // The label that draws the text is a child inside the message box, so it is picked out by
        // its content.
        for (QLabel* l : box->findChildren<QLabel*>()) {
            if (l->text() == literal) {
                EXPECT_GE(l->sizeHint().width(),
                          QFontMetrics(l->font()).horizontalAdvance(literal));
            }
        }
        ++answered;
        box->button(QMessageBox::Ok)->click();
    });
    // Should the box never show, the layer's own dismissal ends the wait.
    QTimer::singleShot(5000, [] {
        // MBID_ERROR differs from the answer expected below, so a box ended this way fails the
        // test instead of hanging it.
        for (const MessageBoxInfo& b : WinQueryMessageBoxes())
            WinDismissMessageBox(b.box, MBID_ERROR);
    });
    ULONG r = WinMessageBox(HWND_DESKTOP, dlg_, peer, "Title", 0, MB_OK | MB_INFORMATION);
    EXPECT_EQ(r, MBID_OK);
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(shown, literal);
}

TEST_F(QtWindowTest, AModalDialogTakesTheInputAndEscCancelsIt) {
    bool owner_took_input = false;
    QWidget* dialog_window = nullptr;
    QWidget* focus_in_dialog = nullptr;
    // WinDlgBox too returns only when the dialog ends, so the user's part is a chain of timers set
    // up first. The pauses of 100 milliseconds let each step's input be handled before its effect
    // is read.
    QTimer::singleShot(100, [&] {
        // The user tries the main window first: nothing gets through.
        Type(W(105), "x");
        QTest::mouseClick(W(106), Qt::LeftButton);
        QTimer::singleShot(100, [&] {
            // Either trace gives a leak away: the "x" in the input line's text or a command from
            // the button.
            owner_took_input =
                !LayerText(105).empty() || Find([](const Seen& s) { return s.msg == WM_COMMAND; });
            // The handle is not known here, as WinDlgBox gives back just the result, so the dialog
            // is found by its template id among the top windows.
            for (HWND h : WinQueryTopWindows())
                if (WinQueryDlgTemplateId(h) == 107) dialog_window = driver_->FrameWidget(h);
            focus_in_dialog = QApplication::focusWidget();
            Key(QApplication::focusWidget(), Qt::Key_Tab, Qt::NoModifier, "\t");
            QTimer::singleShot(100, [&] {
                // Read again after Tab and before Esc closes the dialog, so the checks below see
                // the control that Tab led to.
                focus_in_dialog = QApplication::focusWidget();
                Key(focus_in_dialog, Qt::Key_Escape, Qt::NoModifier, "\x1b");
            });
        });
    });
    QTimer::singleShot(5000, [] {
        for (HWND h : WinQueryTopWindows())
            if (WinQueryDlgTemplateId(h) == 107) WinDismissDlg(h, DID_ERROR);
    });
    ULONG r = WinDlgBox(HWND_DESKTOP, dlg_, nullptr, 0, 107, nullptr);
    EXPECT_EQ(r, DID_CANCEL);
    EXPECT_FALSE(owner_took_input);
    ASSERT_NE(dialog_window, nullptr);
    ASSERT_NE(focus_in_dialog, nullptr);
    EXPECT_EQ(focus_in_dialog->window(), dialog_window);
    EXPECT_NE(dynamic_cast<QPushButton*>(focus_in_dialog), nullptr)
        << "Tab went to the Send button";
    EXPECT_TRUE(Spin([&] { return QApplication::focusWidget() == W(105); }))
        << "the focus comes back to the InputLine";
}

TEST_F(QtWindowTest, ActivatingAnotherWindowGivesActivateMessages) {
    HWND received = WinLoadDlg(HWND_DESKTOP, dlg_, nullptr, 0, 130, nullptr);
    ASSERT_TRUE(Spin([&] { return Window(received) && Window(received)->isVisible(); }));
    // Whether showing it activates it is the platform's choice (offscreen always does).
    Window()->activateWindow();
    // Fixes the starting point: the main window is active in the layer before the log is emptied,
    // so the messages found later come from the switches made here.
    ASSERT_TRUE(Spin([&] { return WinQueryActiveWindow(HWND_DESKTOP) == dlg_; }));
    Log().clear();
    Window(received)->activateWindow();
    ASSERT_TRUE(Spin([&] { return WinQueryActiveWindow(HWND_DESKTOP) == received; }));
    // A zero low half of mp1 means the window is losing activation; the check after the switch
    // back looks for the nonzero one.
    EXPECT_TRUE(Find([&](const Seen& s) {
        return s.msg == WM_ACTIVATE && s.hwnd == dlg_ && !SHORT1FROMMP(s.mp1);
    }));
    Window()->activateWindow();
    ASSERT_TRUE(Spin([&] { return WinQueryActiveWindow(HWND_DESKTOP) == dlg_; }));
    EXPECT_TRUE(Find([&](const Seen& s) {
        return s.msg == WM_ACTIVATE && s.hwnd == dlg_ && SHORT1FROMMP(s.mp1);
    }));
}

TEST_F(QtWindowTest, TheCloseButtonAsksTheProgram) {
    Window()->close();
    ASSERT_TRUE(Spin([] { return Find([](const Seen& s) { return s.msg == WM_CLOSE; }); }));
    EXPECT_TRUE(Window()->isVisible()) << "the program decides when its window goes";
}

TEST_F(QtWindowTest, AppendedTranscriptLinesChangeOnlyWhatChanged) {
    auto* view = As<LineView>(102);
    HWND t = Ctl(102);
    std::string text;
    // Adds one line at the end of the transcript through the import messages and mirrors it in
    // text, the expected content. The buffer is named by one message and read by a later one, so l
    // has to live until the import is done.
    auto append = [&](const std::string& line) {
        std::string l = line + "\n";
        WinSendMsg(t, MLM_FORMAT, MPFROMSHORT(MLFIE_NOTRANS), 0);
        WinSendMsg(t, MLM_SETIMPORTEXPORT, MPFROMP(l.data()),
                   MPFROMLONG(static_cast<LONG>(l.size())));
        // The current length is the offset just past the last character, so importing there
        // appends.
        LONG at = LONGFROMMR(WinSendMsg(t, MLM_QUERYTEXTLENGTH, 0, 0));
        WinSendMsg(t, MLM_IMPORT, MPFROMP(&at), MPFROMLONG(static_cast<LONG>(l.size())));
        text += l;
    };
    for (int i = 0; i < 80; ++i) append("line " + std::to_string(i) + " " + kHello866);
    ASSERT_TRUE(Spin([&] { return view->Text() == FromCp866(text); }));

    // An append writes that line, nothing of the lines before.
    std::size_t written = view->lines().written();
    append("one more");
    ASSERT_TRUE(Spin([&] { return view->Text() == FromCp866(text); }));
    EXPECT_EQ(view->lines().written() - written, std::string("one more\n").size());

    // The user has scrolled up; the program trims the top and scrolls: the view follows both,
    // and a trim writes nothing.
    view->verticalScrollBar()->setValue(0);
    written = view->lines().written();
    LONG keep = LONGFROMMR(WinSendMsg(t, MLM_CHARFROMLINE, MPFROMLONG(20), 0));
    WinSendMsg(t, MLM_DELETE, MPFROMLONG(0), MPFROMLONG(keep));
    // One byte is one character in this code page, so the layer's offset can cut the expected text
    // as well.
    text.erase(0, static_cast<size_t>(keep));
    LONG top = LONGFROMMR(WinSendMsg(t, MLM_CHARFROMLINE, MPFROMLONG(30), 0));
    WinSendMsg(t, MLM_SETFIRSTCHAR, MPFROMLONG(top), 0);
    ASSERT_TRUE(Spin([&] { return view->Text() == FromCp866(text); }));
    EXPECT_EQ(view->lines().written(), written) << "a trim writes nothing";
    EXPECT_TRUE(Spin([&] { return view->FirstShownLine() == 30; }))
        << "line 30 is the first one shown";

    // A trim and a line in one frame, the first lines kept and dropped beginning alike
    // ("line 2", "line 25"): the lines kept are not written again.
    written = view->lines().written();
    keep = LONGFROMMR(WinSendMsg(t, MLM_CHARFROMLINE, MPFROMLONG(5), 0));
    WinSendMsg(t, MLM_DELETE, MPFROMLONG(0), MPFROMLONG(keep));
    text.erase(0, static_cast<size_t>(keep));
    append("line 81");
    ASSERT_TRUE(Spin([&] { return view->Text() == FromCp866(text); }));
    EXPECT_EQ(view->lines().written() - written, std::string("line 81\n").size());
}

}  // namespace
}  // namespace qttest
