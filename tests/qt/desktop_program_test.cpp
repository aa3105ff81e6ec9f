// The whole program with its desktop window on an X server with a window manager: keys and
// clicks go through the X server (xdotool) as a person's do, to the window the window manager
// gave the focus. The X server, the window manager and the program share a private network
// namespace, so the chat's broadcasts stay inside it.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QTextLayout>
#include <QWindow>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "chat/conversations.h"
#include "chat/state.h"
#include "frontends/qt/line_colors.h"
#include "frontends/qt/line_view.h"
#include "frontends/qt/list_box.h"
#include "frontends/qt/text.h"
#include "protocol/packet.h"
#include "tests/protocol/netns.h"
#include "tests/qt/desktop.h"
#include "tests/qt/scenario.h"
#include "ui/conversation_window.h"
#include "ui/ids.h"
#include "ui/nick_colour.h"
#include "ui/windows.h"
#include "ui/winsys/winsys.h"

namespace {

using namespace qtprog;

// Holds the reason why there is no desktop to test on; an empty string means there is one.
// SetUpTestSuite fills it once and SetUp reads it before each test.
std::string& Missing() {
    static std::string missing;
    return missing;
}

class QtDesktopProgram : public ::testing::Test {
  protected:
    // The private network namespace is entered before StartDesktop because a child process
    // inherits the namespace its parent has at that moment. If the first call fails, the desktop
    // isn't started at all, and the text left in Missing makes each test skip.
    static void SetUpTestSuite() {
        if (!testnet::EnterPrivateNetwork())
            Missing() = "needs CAP_SYS_ADMIN for a private network namespace";
        else
            Missing() = qttest::StartDesktop(QSize(1280, 800));
    }
    // GTEST_SKIP returns from SetUp, so a skipped test never gets a profile folder and dir_ stays
    // empty.
    void SetUp() override {
        if (!Missing().empty()) GTEST_SKIP() << "no desktop to test on: " << Missing();
        dir_ = ProfileFolder();
    }
    void TearDown() override {
        // gtest calls TearDown after a skipped SetUp too. The empty path then ends it here, before
        // anything is removed.
        if (dir_.empty()) return;
        // The working directory is moved to the root first, so that the process doesn't stand in
        // the folder about to be deleted.
        std::filesystem::current_path("/");
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

// xdotool's keys and typing go to the window that has the X focus, as a keyboard's do.
void X(const std::vector<QString>& args) {
    // Blocks until xdotool has exited, and no Qt events are handled meanwhile. The keys and clicks
    // are seen once the event loop runs again, so a scenario checks their effect in the next
    // step's condition, not right after the call. The exit code is dropped: a failed xdotool shows
    // up as a later condition that doesn't come true.
    QProcess::execute(QStringLiteral("xdotool"), QStringList(args.begin(), args.end()));
}
void XType(const QString& text) {
    X({"type", "--delay", "15", text});
}
void XKeys(const std::vector<QString>& keys) {
    // The keys are pressed one after the other in a single xdotool call, 60 ms apart: {"Down",
    // "Return"} becomes "xdotool key --delay 60 Down Return". A plus sign joins a modifier to its
    // key, as in "alt+m".
    std::vector<QString> args{"key", "--delay", "60"};
    args.insert(args.end(), keys.begin(), keys.end());
    X(args);
}
// A line typed and sent with Enter.
void XLine(const QString& text) {
    XType(text);
    XKeys({"Return"});
}
void XClick(QWidget* w, QPoint at, int button = 1) {
    // `at` is in the widget's own coordinates, and xdotool wants those of the screen: with the
    // widget's corner at (200, 150), QPoint(20, 20) is clicked at (220, 170). Qt must already know
    // where the window manager put the window, so steps that click into a new window wait for that
    // first. Button 1 is the left one, 3 the right.
    const QPoint p = w->mapToGlobal(at);
    X({"mousemove", QString::number(p.x()), QString::number(p.y()), "click",
       QString::number(button)});
}

QString InputText() {
    auto* e = qobject_cast<QLineEdit*>(Control(Id::InputLine));
    // The question mark stands for a missing input line. An empty string would let the steps that
    // wait for isEmpty() pass with no input line there.
    return e ? e->text() : QStringLiteral("?");
}

// The main window is the active one and the input line has the keys, in Qt and the layer.
bool InputHasTheKeys() {
    QWidget* main = WidgetOf(MainWindow);
    // `main` is tested first because a window that isn't up yet would be null, and so equal to a
    // null activeWindow().
    return main && QApplication::activeWindow() == main &&
           QApplication::focusWidget() == Control(Id::InputLine) &&
           WinQueryFocus(HWND_DESKTOP) == WinWindowFromID(MainWindow, Id::InputLine);
}

// Whether the peer heard the channel line `text` in `channel`.
bool HeardIn(const char* channel, const char* text, const Scenario& s) {
    Listen();
    // The whole of s.heard is searched, so a line heard in an earlier step matches as well. A
    // scenario that sends a second line to the same channel needs a different text for it, or the
    // check passes at once.
    for (const PacketRecord& r : s.heard)
        if (r.type == PacketType::ChannelText && std::strcmp(r.Channel, channel) == 0 &&
            std::strcmp(r.Text, text) == 0)
            return true;
    return false;
}

QComboBox* Selector() {
    // Null as long as there is no such control or it isn't a combo box. The conditions that use it
    // unchecked come after a step that has already seen the main window up.
    return qobject_cast<QComboBox*>(Control(Id::ChannelSelector));
}

TEST_F(QtDesktopProgram, UpAndDownInTheInputLineRecallTheLinesSent) {
    Scenario s;
    // Each step is a name, a condition and an action. The action brings about what the next step's
    // condition waits for, so the steps can't be reordered, and the last action closes the main
    // window to end the run.
    s.steps = {
        {"the input line has the keys", InputHasTheKeys,
         [] {
             // Two different lines, so that the order of recall shows: Up gives "second", Up again
             // "first line", Down "second", and one more Down the empty line the user started
             // from.
             XLine("first line");
             XLine("second");
         }},
        {"both lines went out",
         [&s] { return HeardIn("#Main", "second", s) && InputText().isEmpty(); },
         [] { XKeys({"Up"}); }},
        {"Up: the last line", [] { return InputText() == "second"; }, [] { XKeys({"Up"}); }},
        {"Up again: the one before", [] { return InputText() == "first line"; },
         [] { XKeys({"Down"}); }},
        {"Down: the later one", [] { return InputText() == "second"; }, [] { XKeys({"Down"}); }},
        {"Down again: the empty line", [] { return InputText().isEmpty() && InputHasTheKeys(); },
         [] { WidgetOf(MainWindow)->close(); }},
    };
    EXPECT_EQ(Play(s), 0);
}

TEST_F(QtDesktopProgram, ChoosingAConversationGivesTheKeysBackToTheInputLine) {
    Scenario s;
    const auto item_at = [](int row) {
        QAbstractItemView* view = Selector()->view();
        // visualRect answers in the coordinates of the view's viewport, so the click on the row
        // has to be made on viewport() and not on the view itself.
        return view->visualRect(view->model()->index(row, 0)).center();
    };
    // The list's view is visible just while the selector's popup is open, which tells an open list
    // from a closed one.
    const auto list_open = [] { return Selector() && Selector()->view()->isVisible(); };
    s.steps = {
        {"the input line has the keys, in a window that can be clicked into",
         [] { return InputHasTheKeys() && qttest::Framed(WidgetOf(MainWindow)); },
         [] { XLine("/joinc tea"); }},
        {"the channel joined is selected",
         [] { return Selector()->currentText() == "#tea" && Selector()->count() == 2; },
         [] { XClick(Selector(), Selector()->rect().center()); }},
        {"a click opens the list", list_open,
         [&] {
             // The row is looked up by its text, so this click doesn't depend on the order in
             // which the selector lists the conversations.
             const int main = Selector()->findText("#Main");
             XClick(Selector()->view()->viewport(), item_at(main));
         }},
        {"a click on #Main chooses it, and the keys are back in the input line",
         [] { return !Selector()->view()->isVisible() && InputHasTheKeys(); },
         [] { XLine("to main"); }},
        {"the line typed next goes to #Main", [&s] { return HeardIn("#Main", "to main", s); },
         [] { XClick(Selector(), Selector()->rect().center()); }},
        {"the list opens again", list_open,
         [] {
             // The open list starts on the current item, #Main. One Down reaches #tea because that
             // is the row after it, and Return takes it.
             XKeys({"Down", "Return"});
         }},
        {"the keys choose #tea, and the input line has them",
         [] {
             // The hidden list shows that the popup is gone, the current text that the choice was
             // made. Without the check for the keys, the line typed next could end up in the
             // selector.
             return !Selector()->view()->isVisible() && Selector()->currentText() == "#tea" &&
                    InputHasTheKeys();
         },
         [] { XLine("to tea"); }},
        {"the line typed next goes to #tea", [&s] { return HeardIn("#tea", "to tea", s); },
         [] { XClick(Selector(), Selector()->rect().center()); }},
        {"and once more", list_open, [] { XKeys({"Return"}); }},
        {"choosing the one selected gives the keys back too",
         [] { return !Selector()->view()->isVisible() && InputHasTheKeys(); },
         [] { WidgetOf(MainWindow)->close(); }},
    };
    EXPECT_EQ(Play(s), 0);
}

// A peer's user joins a channel ("#Main": the chat), available.
void PeerJoins(const char* nick, const char* channel) {
    PacketRecord r{};
    // Value initialisation leaves no stray bytes in the fields not set here. The names are copied
    // without a bound, so nick and channel must fit their fields with the closing zero.
    r.type = PacketType::ChannelJoin;
    std::strcpy(r.From, nick);
    std::strcpy(r.Channel, channel);
    // The mode is a digit character, not a number. '0' is also what OwnMode holds while "Normal
    // (Available)" is marked, and '2' what it holds for "Away".
    r.Mode = '0';
    r.Gender = '0';
    PeerSends(r);
}

// An item of the main window's menu bar, by the texts of its submenus and its own (without
// the mnemonic marks), or nullptr.
QAction* MenuItem(const std::vector<QString>& path) {
    auto* main = qobject_cast<QMainWindow*>(WidgetOf(MainWindow));
    if (!main || !main->menuBar()) return nullptr;
    // The search goes down one level for each text: {"Options", "Timestamps", "Off"} looks for
    // "Options" in the menu bar, for "Timestamps" in its submenu and for "Off" in the submenu of
    // that. An empty path finds nothing and gives nullptr.
    QList<QAction*> actions = main->menuBar()->actions();
    QAction* found = nullptr;
    for (const QString& text : path) {
        // Cleared at each level; otherwise a text that is missing here would leave the parent's
        // item as the answer.
        found = nullptr;
        for (QAction* a : actions)
            if (QString(a->text()).remove(u'&') == text) found = a;
        if (!found) return nullptr;
        // An item without a submenu leaves an empty list, so a path that goes on below it ends in
        // nullptr at the next text.
        actions = found->menu() ? found->menu()->actions() : QList<QAction*>{};
    }
    return found;
}

// Which items of a submenu are checked, by their texts.
QStringList Checked(const QString& menu, const QStringList& items) {
    // The answer keeps the order of `items`, and an item the menu doesn't have is left out just as
    // an unchecked one is. Comparing with a list of one text therefore proves that one is marked
    // and the others asked for are not.
    QStringList on;
    for (const QString& item : items)
        if (QAction* a = MenuItem({menu, item}); a && a->isChecked()) on << item;
    return on;
}

// The menus mark the current mode and options, chosen from the menu or by a command.
TEST_F(QtDesktopProgram, TheMenusMarkTheCurrentChoices) {
    Scenario s;
    // The four modes are asked about together, so that a mark left on an old mode shows up as a
    // second entry.
    const QStringList modes{"Normal (Available)", "DND", "Away", "Offline"};
    const auto modes_menu_open = [] {
        QAction* m = MenuItem({"Modes"});
        return m && m->menu()->isVisible();
    };
    s.steps = {
        {"the input line has the keys; the stored mode and options are marked",
         [&] {
             // InputHasTheKeys has to come first: && stops there until the main window is up, and
             // the MenuItem results after it are used without a null check.
             return InputHasTheKeys() && Checked("Modes", modes) == QStringList{"Away"} &&
                    MenuItem({"Options", "Timestamps", "Off"})->isChecked() &&
                    !MenuItem({"Options", "Timestamps", "On"})->isChecked() &&
                    MenuItem({"Options", "Invisible", "No!"})->isChecked() &&
                    MenuItem({"Options", "Gender", "Male"})->isChecked();
         },
         [] { XKeys({"alt+m"}); }},
        {"Alt+M opens the modes, the first one lit", modes_menu_open, [] { XKeys({"Return"}); }},
        {"choosing Normal moves the mark there",
         [&] {
             // Both sides are checked: OwnMode is the state of the program, Checked what the menu
             // shows of it. Either could change without the other.
             return !modes_menu_open() && OwnMode == '0' &&
                    Checked("Modes", modes) == QStringList{"Normal (Available)"};
         },
         [] { XLine("/away"); }},
        {"a command that changes the mode moves it too",
         [&] { return OwnMode == '2' && Checked("Modes", modes) == QStringList{"Away"}; },
         [] { XKeys({"alt+m"}); }},
        {"the modes open again", modes_menu_open, [] { XKeys({"Return"}); }},
        {"and the one chosen is marked, once only",
         [&] {
             // The mode has now gone from the menu to a command and back to the menu. A mark that
             // the command's change had left on "Away" would make the list two entries long and
             // fail the comparison.
             return OwnMode == '0' && Checked("Modes", modes) == QStringList{"Normal (Available)"};
         },
         [] {
             // Triggered through Qt, without keys or clicks: this step is about the mark and the
             // stored value, and opening menus by key has been covered above.
             MenuItem({"Options", "Scrollback", "2,000 lines"})->trigger();
         }},
        {"the scrollback chosen is marked and stored",
         [] {
             return MenuItem({"Options", "Scrollback", "2,000 lines"})->isChecked() &&
                    !MenuItem({"Options", "Scrollback", "250 lines"})->isChecked() &&
                    Setting("SCROLLBACK") == "2000";
         },
         [] { WidgetOf(MainWindow)->close(); }},
    };
    EXPECT_EQ(Play(s), 0);
}

// A user's menu in the user list (a right click), its Information and Private conversation;
// the information sheet that the answer opens: its whole title shown, every box labelled,
// the channels apart from the private partners, and the program's icon.
TEST_F(QtDesktopProgram, ARightClickOnAUserOffersItsMenuAndTheSheetShowsItsFieldsLabelled) {
    Scenario s;
    const auto joins = [](const char* nick) { PeerJoins(nick, "#Main"); };
    const auto users = [] { return dynamic_cast<ListBoxView*>(Control(Id::UserList)); };
    // The row is searched afresh at each call, since rows can move when users join. The result is
    // -1 when the list isn't there or the user isn't in it, and right_click must not be called
    // then; the steps wait for a row first.
    const auto row_of = [&](const char* nick) {
        ListBoxView* l = users();
        for (int i = 0; l && i < l->count(); ++i)
            if (l->Text(i).startsWith(QString(nick) + " ")) return i;
        return -1;
    };
    const auto right_click = [&](const char* nick) {
        ListBoxView* l = users();
        XClick(l->viewport(), l->RowRect(row_of(nick)).center(), 3);
    };
    // Set by menu_open at each call and used by choose. The pointer is good only while that popup
    // is open, so choose belongs in the action of a step whose condition was menu_open.
    QMenu* menu = nullptr;
    const auto menu_open = [&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return false;
        QStringList texts;
        for (QAction* a : menu->actions()) texts << a->text();
        // The texts are compared as a whole list, so an extra item, a missing one or another order
        // fails as well.
        return texts == QStringList{"Message", "Private conversation", "Information"};
    };
    const auto choose = [&](const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text) XClick(menu, menu->actionGeometry(a).center());
    };
    // Kept between steps: sheet_shown stores the handle, the action reads the fields through it,
    // and the step after that asks WinIsWindow whether it is gone.
    HWND sheet = NULLHANDLE;
    const auto sheet_shown = [&] {
        sheet = OpenDialog(Id::InfoSheetDialog);
        QWidget* w = WidgetOf(sheet);
        // The frame and the inner geometry differ once the window manager has put its frame around
        // the sheet. Before that Qt doesn't have the final place, and the click on the button
        // could miss.
        return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed() &&
               w->frameGeometry() != w->geometry();
    };
    const auto sheet_text = [&](ULONG id) {
        QWidget* w = WidgetOf(WinWindowFromID(sheet, id));
        // A hidden label counts as empty, so comparing a label's text also proves that it is
        // shown.
        if (auto* l = qobject_cast<QLabel*>(w)) return l->isVisible() ? l->text() : QString();
        if (auto* e = dynamic_cast<LineView*>(w)) return e->Text();
        return QString();
    };
    s.steps = {
        {"the input line has the keys", InputHasTheKeys,
         [&] {
             joins("Bob");
             joins("Mira");
         }},
        {"both are listed", [&] { return row_of("Bob") >= 0 && row_of("Mira") >= 0; },
         [&] { right_click("Bob"); }},
        {"a right click on Bob offers his menu, and selects him",
         [&] { return menu_open() && users()->currentRow() == row_of("Bob"); },
         [&] { choose("Information"); }},
        {"Information asks Bob for his sheet", [] { return Heard(PacketType::InfoRequest, "Bob"); },
         [] {
             PacketRecord r{};
             r.type = PacketType::InfoReply;
             // The reply is addressed to the program's own user and comes from Bob, whose name the
             // sheet's title then carries.
             std::strcpy(r.To, "Tester");
             std::strcpy(r.From, "Bob");
             std::strcpy(r.HostName, "bobs-box");
             std::strcpy(r.UserName, "PlainListener");
             std::strcpy(r.UsedMemory, "0 %");
             std::strcpy(r.TotalMemory, "65536 Kb");
             std::strcpy(r.ChannelList, "#Main#teaMira#");
             // This is the text the sheet shows in its auto-answer box, as the check below
             // expects.
             std::strcpy(r.StatusText, "back at five");
             PeerSends(r);
         }},
        {"his sheet comes up", sheet_shown,
         [&] {
             QWidget* w = WidgetOf(sheet);
             // The title is measured in the bold form of the application's font, and the sheet
             // must be at least 61 pixels wider than that, to leave room beside the text.
             QFont bold = QApplication::font();
             bold.setBold(true);
             EXPECT_GT(w->width(),
                       QFontMetrics(bold).horizontalAdvance("Information about 'Bob'") + 60)
                 << "room for the whole title";
             EXPECT_EQ(sheet_text(Id::InfoChannels), "#Main, #tea\nPrivate: Mira");
             EXPECT_EQ(sheet_text(Id::InfoChannelsLabel), "Channels:");
             EXPECT_EQ(sheet_text(Id::InfoAutoAnswerLabel), "Auto-answer:");
             EXPECT_EQ(sheet_text(Id::InfoAutoAnswer), "back at five");
             EXPECT_EQ(sheet_text(Id::InfoHostName), "Host Name: bobs-box");
             EXPECT_FALSE(w->windowHandle()->icon().isNull()) << "the sheet has the icon";
             // QIcon has no comparison of its own, so both icons are drawn at 16 pixels and the
             // images compared.
             EXPECT_EQ(w->windowIcon().pixmap(16).toImage(),
                       WidgetOf(MainWindow)->windowIcon().pixmap(16).toImage());
             XClick(WidgetOf(WinWindowFromID(sheet, Id::InfoOkButton)), QPoint(5, 5));
         }},
        {"Ok closes it", [&] { return !WinIsWindow(0, sheet); }, [&] { right_click("Mira"); }},
        {"Mira's menu", [&] { return menu_open() && users()->currentRow() == row_of("Mira"); },
         [&] { choose("Private conversation"); }},
        {"Private conversation opens one with her",
         [] { return Heard(PacketType::PrivateOpen, "Mira") && Selector()->findText("Mira") >= 0; },
         [] { WidgetOf(MainWindow)->close(); }},
    };
    EXPECT_EQ(Play(s), 0);
}

// The fields of the main window's status bar, as shown.
QStringList StatusBar() {
    QStringList fields;
    auto* main = qobject_cast<QMainWindow*>(WidgetOf(MainWindow));
    // QMainWindow::statusBar() creates a status bar when there is none, so findChild asks first;
    // otherwise the query itself would add one to the window.
    if (!main || !main->findChild<QStatusBar*>() || !main->statusBar()->isVisible()) return fields;
    // The labels are numbered from 0 without gaps, and the first number with no label ends the
    // loop. Hidden fields are skipped, so a position in the result is that among the visible
    // fields, not the number in the label's name.
    for (int i = 0;; ++i) {
        auto* label =
            main->statusBar()->findChild<QLabel*>(QStringLiteral("status_field_%1").arg(i));
        if (!label) break;
        if (label->isVisible()) fields << label->text();
    }
    return fields;
}

QTabWidget* MainTabs() {
    auto* main = qobject_cast<QMainWindow*>(WidgetOf(MainWindow));
    return main ? qobject_cast<QTabWidget*>(main->centralWidget()) : nullptr;
}

// The colours the nickname parts of a view's lines are drawn in: for each line that starts
// with `start`, the colour of the text at [begin, begin + length), invalid where it has none.
std::vector<QColor> NickColours(HWND view, const QString& start, int begin, int length) {
    std::vector<QColor> out;
    auto* e = dynamic_cast<LineView*>(WidgetOf(view));
    if (!e) return out;
    for (long line = 0; line < e->lines().Lines(); ++line) {
        // The view keeps its lines in code page 866, so each is converted before it is compared
        // with the Unicode text.
        if (!FromCp866(e->lines().Line(line)).startsWith(start)) continue;
        QColor colour;
        // The range must match exactly. In "<Bob>: hi all" the name starts at 1, after the
        // bracket, and is 3 long; a colour that also covered the brackets would not count.
        for (const QTextLayout::FormatRange& r : e->Formats(line))
            if (r.start == begin && r.length == length &&
                r.format.hasProperty(QTextFormat::ForegroundBrush))
                colour = r.format.foreground().color();
        // A matching line without a colour adds an invalid QColor instead of being left out. An
        // empty result thus means no such line, while one invalid colour means one line drawn
        // plain.
        out.push_back(colour);
    }
    return out;
}

QColor BaseOf(HWND view) {
    QWidget* w = WidgetOf(view);
    return w ? w->palette().color(QPalette::Base) : QColor();
}

// The status bar says who the user is and in which mode, where typed lines go, how many
// users are listed and whether others are heard; a channel's tab shows the topic; each
// nickname has its colour in the transcripts and a private tab, readable there, and the
// Options menu switches them off without changing a byte of the text.
TEST_F(QtDesktopProgram, TheStatusBarTheTopicInTabsAndNicknameColours) {
    // The profile needs this setting before Play, because the steps below look for conversation
    // frames and a tab widget.
    dir_ = ProfileFolder("CONVWIN=1\n");
    Scenario s;
    // Looked up at each call, since the conversation doesn't exist until the channel is joined.
    const auto tea = [] { return ConversationTranscriptOf("#tea", kKindChannel); };
    const auto heading = [] {
        auto* page =
            qobject_cast<QMainWindow*>(WidgetOf(ConversationFrameOf("#tea", kKindChannel)));
        // The topic's label sits in the place a QMainWindow keeps for its menu bar, above the
        // central widget, hence menuWidget().
        auto* label = page ? qobject_cast<QLabel*>(page->menuWidget()) : nullptr;
        return label && label->isVisible() ? label->text() : QString();
    };
    const auto tab_colour = [](const QString& text) {
        QTabWidget* tabs = MainTabs();
        // The whole tab text has to match, the mark after the name included: Mira's tab is found
        // as "Mira (1*)" after her one message.
        for (int i = 0; tabs && i < tabs->count(); ++i)
            if (tabs->tabText(i) == text) return tabs->tabBar()->tabTextColor(i);
        return QColor();
    };
    const auto joins = PeerJoins;
    const auto menu_shown = [](const std::vector<QString>& path) {
        QAction* a = MenuItem(path);
        return a && a->menu() && a->menu()->isVisible() ? a->menu() : nullptr;
    };
    const auto click_item = [](QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (QString(a->text()).remove(u'&') == text)
                XClick(menu, menu->actionGeometry(a).center());
    };
    // The channel's text as it was with colours on, compared again after they are switched off.
    // Mira's message in between is a private one and goes to a tab of its own, so it doesn't
    // change this text.
    QString tea_text;
    s.steps = {
        {"the input line has the keys, the status bar says who and where",
         [] {
             return InputHasTheKeys() &&
                    StatusBar().mid(0, 3) == QStringList({"Tester (Away)", "#Main", "1 user"});
         },
         [&] {
             joins("Bob", "#Main");
             PeerSays("#Main", "Bob", "hi all");
         }},
        {"someone else is listed, and heard; his line has his colour",
         [] {
             const std::vector<QColor> bob = NickColours(Transcript, "<Bob>: hi all", 1, 3);
             return StatusBar() ==
                        QStringList({"Tester (Away)", "#Main", "2 users", "others heard"}) &&
                    bob.size() == 1 && bob[0].isValid();
         },
         [] { XLine("/back"); }},
        {"the mode chosen shows at once",
         [] { return StatusBar().value(0) == "Tester (Available)"; },
         [&] {
             // The topic goes out before the channel is joined and names no channel, and still the
             // tab of #tea has to show it.
             PacketRecord r{};
             r.type = PacketType::TopicChange;
             std::strcpy(r.Text, "tea at five");
             PeerSends(r);
             XLine("/joinc tea");
         }},
        {"the channel's tab comes forward with the topic above its lines",
         [&] {
             return tea() && heading().startsWith("Topic: tea at five") &&
                    StatusBar().value(1) == "#tea" && MainTabs() &&
                    MainTabs()->tabText(MainTabs()->currentIndex()) == "#tea";
         },
         [&] {
             joins("Bob", "#tea");
             PeerSays("#tea", "Bob", "hi");
             XLine("hello Bob");
         }},
        {"each nickname in its own colour, readable on the field",
         [&] {
             // The expected colours come from the same functions and the view's own background, so
             // this step checks which characters get which colour. How readable they are is
             // measured in the next step but one, as a contrast ratio of at least 4.5.
             const QColor bob = LineColorOn(NickColour("Bob"), BaseOf(tea()));
             const QColor me = LineColorOn(NickColour("Tester"), BaseOf(tea()));
             return NickColours(tea(), "<Bob>: hi", 1, 3) == std::vector<QColor>{bob} &&
                    NickColours(tea(), "<Tester>: hello Bob", 1, 6) == std::vector<QColor>{me};
         },
         [] { XLine("still typing"); }},
        {"the lines drawn in colour leave the keys in the tab's input line",
         [&] {
             // With a tab for the channel, the keys belong to the input field in that
             // conversation's frame, not to the main input line that InputHasTheKeys asks about.
             const HWND input =
                 WinWindowFromID(ConversationFrameOf("#tea", kKindChannel), Id::ConversationInput);
             return HeardIn("#tea", "still typing", s) &&
                    NickColours(tea(), "<Tester>: still typing", 1, 6).size() == 1 &&
                    WinQueryFocus(HWND_DESKTOP) == input &&
                    QApplication::focusWidget() == WidgetOf(input);
         },
         [&] {
             // If the two names had the same colour, the earlier comparison could not tell a
             // mix-up of the two from the right result.
             EXPECT_NE(NickColour("Bob"), NickColour("Tester"));
             EXPECT_GE(ContrastRatio(LineColorOn(NickColour("Bob"), BaseOf(tea())), BaseOf(tea())),
                       4.5);
             tea_text = dynamic_cast<LineView*>(WidgetOf(tea()))->Text();
             PacketRecord r{};
             r.type = PacketType::PrivateText;
             std::strcpy(r.From, "Mira");
             std::strcpy(r.To, "Tester");
             std::strcpy(r.Text, "psst");
             PeerSends(r);
         }},
        {"a private conversation's tab has its partner's colour",
         [&] {
             // A tab's text lies on the window's background and not on a text field's, so the
             // colour is fitted to QPalette::Window here instead of Base.
             QTabBar* bar = MainTabs() ? MainTabs()->tabBar() : nullptr;
             return bar &&
                    tab_colour("Mira (1*)") ==
                        LineColorOn(NickColour("Mira"), bar->palette().color(QPalette::Window));
         },
         [] { XKeys({"alt+o"}); }},
        {"Alt+O opens the options", [&] { return menu_shown({"Options"}) != nullptr; },
         [&] { click_item(menu_shown({"Options"}), "Nickname colours"); }},
        {"its nickname colours",
         [&] {
             return menu_shown({"Options", "Nickname colours"}) != nullptr;
         },
         [&] {
             click_item(menu_shown({"Options", "Nickname colours"}), "Off");
         }},
        {"Off: no colour anywhere, the same text, and stored",
         [&] {
             return NickColours(tea(), "<Bob>: hi", 1, 3) == std::vector<QColor>{QColor()} &&
                    !tab_colour("Mira (1*)").isValid() && Setting("NICKCOLOURS") == "0" &&
                    MenuItem({"Options", "Nickname colours", "Off"})->isChecked();
         },
         [&] {
             EXPECT_EQ(dynamic_cast<LineView*>(WidgetOf(tea()))->Text(), tea_text);
             WidgetOf(MainWindow)->close();
         }},
    };
    EXPECT_EQ(Play(s), 0);
}

// A received message, brought up by a click into its text; the reply typed there.
TEST_F(QtDesktopProgram, AReceivedMessageSaysWhatItsFieldIsForAndAltKeysPressItsButtons) {
    Scenario s;
    HWND dialog = NULLHANDLE;
    const auto arrives = [](const char* text) {
        PacketRecord r{};
        r.type = PacketType::PersonalMessage;
        std::strcpy(r.From, "Bob");
        std::strcpy(r.To, "Tester");
        std::strcpy(r.Text, text);
        PeerSends(r);
    };
    const auto shown = [&dialog] {
        // Each message that arrives opens a new dialog, so the handle is fetched again at each
        // call. The later steps and `gone` work on the one found last.
        dialog = OpenDialog(Id::ReceivedMessageDialog);
        QWidget* w = WidgetOf(dialog);
        // Only once it is where Qt has it can it be clicked into.
        return qttest::Framed(w) && WidgetOf(WinWindowFromID(dialog, Id::ReceivedMessageText));
    };
    // A message that comes up by itself doesn't take the keys from the input line, so without this
    // click the Alt keys would go to the main window.
    const auto turn_to = [&dialog] {
        QWidget* text = WidgetOf(WinWindowFromID(dialog, Id::ReceivedMessageText));
        XClick(text, QPoint(20, 20));
    };
    const auto has_keys = [&dialog] {
        return QApplication::focusWidget() ==
                   WidgetOf(WinWindowFromID(dialog, Id::ReceivedMessageText)) &&
               QApplication::activeWindow() == WidgetOf(dialog);
    };
    const auto gone = [&dialog] { return !WinIsWindow(0, dialog); };
    const auto replied = [] {
        // The field holds the message, a line end and a space, and what is typed follows them:
        // "fine" goes out as "Are you there?", CR LF, " fine".
        return Heard(PacketType::PersonalMessage, "Are you there?\r\n fine");
    };
    s.steps = {
        {"the input line has the keys", InputHasTheKeys, [&] { arrives("Are you there?"); }},
        {"a message comes up", shown,
         [&] {
             auto* hint =
                 qobject_cast<QLabel*>(WidgetOf(WinWindowFromID(dialog, Id::ReceivedMessageHint)));
             ASSERT_NE(hint, nullptr);
             EXPECT_TRUE(hint->isVisible());
             EXPECT_EQ(hint->text(), "Type your reply below; Quote sends it with the message.");
             // Read through the window layer, where the text must be the plain word, without a
             // mnemonic mark, although Alt+Q presses the button.
             char text[16];
             WinQueryWindowText(WinWindowFromID(dialog, Id::QuoteButton), sizeof text, text);
             EXPECT_STREQ(text, "Quote") << "the button's text stays as it is";
             turn_to();
         }},
        {"turned to, it has the keys", has_keys, [] { XKeys({"alt+o"}); }},
        {"Alt+O is Okay: it closes", gone, [&] { arrives("Are you there?"); }},
        {"another comes up", shown, turn_to},
        {"it has the keys", has_keys, [] { XKeys({"alt+c"}); }},
        {"Alt+C is Cancel", gone, [&] { arrives("Are you there?"); }},
        {"a third comes up", shown, turn_to},
        {"it has the keys too", has_keys,
         [] {
             XType("fine");
             XKeys({"alt+q"});
         }},
        {"Alt+Q is Quote: the reply goes out with the message, and nothing else went",
         [&] { return gone() && replied(); },
         [&s] {
             // Counts what the program's user sent during the whole run; Bob's messages have
             // another sender and don't count. A total of 1 proves that Okay and Cancel sent
             // nothing.
             int replies = 0;
             for (const PacketRecord& r : s.heard)
                 replies += r.type == PacketType::PersonalMessage && !std::strcmp(r.From, "Tester");
             EXPECT_EQ(replies, 1);
             WidgetOf(MainWindow)->close();
         }},
    };
    EXPECT_EQ(Play(s), 0);
}

}  // namespace
