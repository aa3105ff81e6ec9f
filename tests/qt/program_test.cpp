// The whole program with the desktop window: RunWithQt runs its start-up, loop and stop on
// the main thread while a scenario acts as the user through Qt's events, and a socket on
// the chat port listens as a peer, all in a private network namespace.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "chat/state.h"
#include "frontends/qt/qt_frontend.h"
#include "protocol/codec.h"
#include "protocol/packet.h"
#include "tests/protocol/netns.h"
#include "ui/ids.h"
#include "ui/windows.h"
#include "ui/winsys/driver.h"
#include "ui/winsys/winsys.h"

namespace {

constexpr int kPort = 41277;

// One step: waits until ready() holds, then acts.
struct Step {
    std::string what;
    std::function<bool()> ready;
    std::function<void()> act;
};

struct Scenario {
    std::vector<Step> steps;
    size_t at = 0;
    std::string stuck;  // the step that never became ready
    int peer = -1;
    std::vector<PacketRecord> heard;
};
Scenario* current = nullptr;

// What the peer socket received so far, decoded.
void Listen() {
    std::vector<unsigned char> d;
    while (testnet::ReceiveWithin(current->peer, 0, d)) {
        PacketRecord r{};
        if (ParsePacket(d.data(), static_cast<int>(d.size()), r) == 0) current->heard.push_back(r);
    }
}

// Whether the peer heard a packet of that type carrying the text (in Text, or in To as a
// NickChange carries the new name).
bool Heard(int32_t type, const char* text) {
    Listen();
    for (const PacketRecord& r : current->heard)
        if (r.type == type && (std::strstr(r.Text, text) || std::strstr(r.To, text))) return true;
    return false;
}

// The widget that shows a window of the layer: the driver tags each with its handle.
QWidget* WidgetOf(HWND h) {
    if (!h) return nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->property("tessarine_hwnd").toUInt() == h) return top;
        for (QWidget* w : top->findChildren<QWidget*>())
            if (w->property("tessarine_hwnd").toUInt() == h) return w;
    }
    return nullptr;
}
QWidget* Control(ULONG id) {
    return WidgetOf(WinWindowFromID(MainWindow, id));
}

void Key(QWidget* w, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}
void Type(QWidget* w, const QString& text) {
    for (QChar c : text) Key(w, 0, QString(c));
}

HWND OpenDialog(ULONG template_id) {
    for (HWND h : WinQueryTopWindows())
        if (WinQueryDlgTemplateId(h) == template_id && WinIsWindowVisible(h)) return h;
    return NULLHANDLE;
}

std::string Setting(const char* key) {
    std::ifstream in("TS2.INI");
    std::string line, want = std::string(key) + "=";
    while (std::getline(in, line))
        if (line.rfind(want, 0) == 0) return line.substr(want.size());
    return "";
}

int Program() {
    QTimer* tick = new QTimer;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(tick, &QTimer::timeout, [tick, clock]() mutable {
        Scenario& s = *current;
        if (s.at == s.steps.size()) return;
        Step& step = s.steps[s.at];
        if (step.ready()) {
            step.act();
            ++s.at;
            clock.restart();
        } else if (clock.elapsed() > 8000) {
            s.stuck = step.what;
            s.at = s.steps.size();
            if (MainWindow) WinPostMsg(MainWindow, WM_CLOSE, 0, 0);  // end the run
        }
        if (s.at == s.steps.size() && s.stuck.empty()) tick->stop();
    });
    tick->start(20);
    int rc = RunProgram();
    delete tick;
    return rc;
}

// Runs the program while the scenario acts, and returns its exit status; the scenario must
// have come to its end.
int Play(Scenario& s) {
    char arg0[] = "qt_program_test";
    char* argv[] = {arg0, nullptr};
    const int rc = RunWithQt(1, argv, Program);
    close(s.peer);
    current = nullptr;
    EXPECT_EQ(s.stuck, "") << "the scenario stopped waiting here";
    EXPECT_EQ(s.at, s.steps.size());
    return rc;
}

// A folder of its own for the program's files, with TS2.INI holding the test's settings and
// `more` lines; the current folder while the test runs.
std::filesystem::path ProfileFolder(const std::string& more = "") {
    auto dir =
        std::filesystem::temp_directory_path() / ("tessarine-qt-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    std::ofstream ini("TS2.INI");
    ini << "[TSOS2]\nNICKNAME=Tester\nUSHOW=0\nPORT=" << kPort << "\nBCAST=127.255.255.255\n"
        << more;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return dir;
}

TEST(QtProgram, ChatsFromTheWindowAndEndsWithStatusZeroWhenClosed) {
    TESSARINE_REQUIRE_PRIVATE_NETWORK();
    const auto dir = ProfileFolder();

    Scenario s;
    current = &s;
    s.peer = testnet::PeerSocket(kPort);
    ASSERT_GE(s.peer, 0);
    QListWidget* users = nullptr;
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
             auto* bar = static_cast<QMainWindow*>(WidgetOf(MainWindow))->menuBar();
             for (QAction* top : bar->actions())
                 for (QAction* sub : top->menu()->actions())
                     if (sub->text() == "Timestamps") sub->menu()->actions().front()->trigger();
         }},
        {"changes the setting", [] { return ShowTimestamps == 1 && Setting("TDISP") == "1"; },
         [] {}},
        {"the own entry is listed",
         [&users] {
             users = static_cast<QListWidget*>(Control(103));
             return users && users->count() > 0;
         },
         [&users] {
             QPoint at = users->visualItemRect(users->item(0)).center();
             QTest::mousePress(users->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseRelease(users->viewport(), Qt::LeftButton, {}, at);
             QTest::mousePress(users->viewport(), Qt::LeftButton, {}, at);
             QMouseEvent dbl(QEvent::MouseButtonDblClick, at, users->viewport()->mapToGlobal(at),
                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(users->viewport(), &dbl);
             QTest::mouseRelease(users->viewport(), Qt::LeftButton, {}, at);
         }},
        {"a double click on a user opens dialog 107",
         [] {
             HWND d = OpenDialog(107);
             return d && WidgetOf(d) && WidgetOf(d)->isVisible() && QApplication::focusWidget() &&
                    QApplication::focusWidget()->window() == WidgetOf(d);
         },
         [] { Key(QApplication::focusWidget(), Qt::Key_Escape, "\x1b"); }},
        {"Esc closes it", [] { return !OpenDialog(107); }, [] { WidgetOf(MainWindow)->close(); }},
    };
    EXPECT_EQ(Play(s), 0);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
}

// A peer's line in a channel, sent as the chat's broadcasts go.
void PeerSays(const char* channel, const char* from, const char* text) {
    PacketRecord r{};
    r.type = PacketType::ChannelText;
    std::strcpy(r.Channel, channel);
    std::strcpy(r.From, from);
    std::strcpy(r.Text, text);
    unsigned char buffer[2048];
    const int length = BuildPacket(r, buffer, sizeof buffer);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    to.sin_addr.s_addr = inet_addr("127.255.255.255");
    sendto(current->peer, buffer, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&to),
           sizeof to);
}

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
    auto* view = tabs->widget(index)->findChild<QPlainTextEdit*>();
    return view ? view->toPlainText() : QString();
}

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
    const auto dir = ProfileFolder("CONVWIN=1\nCHANNELS=#dev\nWINPOS=20 30 300 200\n");
    Scenario s;
    current = &s;
    s.peer = testnet::PeerSocket(kPort);
    ASSERT_GE(s.peer, 0);
    s.steps = {
        {"the channel of the last run is a tab again, and the window has its stored size",
         [] {
             const SWP at = MainPlace();
             return TabText(1) == "#dev" && at.cx == 300 && at.cy == 200 && at.x == 20 &&
                    at.y == 30 && QApplication::focusWidget() == Control(Id::InputLine);
         },
         [] {
             PeerSays("#dev", "Bob", "one");
             PeerSays("#dev", "Bob", "two");
         }},
        {"the tab counts the lines, which stay out of the main window's transcript",
         [] { return TabText(1) == "#dev (2)"; },
         [] {
             EXPECT_FALSE(static_cast<QPlainTextEdit*>(Control(Id::Transcript))
                              ->toPlainText()
                              .contains("two"));
             PeerSays("#dev", "Bob", "Tester, look");
         }},
        {"a line that names the user marks the count", [] { return TabText(1) == "#dev (3*)"; },
         [] {
             QTabBar* bar = Tabs()->tabBar();
             QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
         }},
        {"choosing the tab shows its lines and clears the count",
         [] {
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
         [] {
             Listen();
             for (const PacketRecord& r : current->heard)
                 if (r.type == PacketType::ChannelText && std::strcmp(r.Channel, "#dev") == 0 &&
                     std::strcmp(r.Text, "hello dev") == 0)
                     return true;
             return false;
         },
         [] {
             QWidget* main = WidgetOf(MainWindow);
             main->resize(main->size() + QSize(60, 40));
         }},
        {"the user's new size reaches the layer", [] { return MainPlace().cx > 300; },
         [] { WidgetOf(MainWindow)->close(); }},
    };
    EXPECT_EQ(Play(s), 0);
    long x, y, cx, cy;
    ASSERT_EQ(std::sscanf(Setting("WINPOS").c_str(), "%ld %ld %ld %ld", &x, &y, &cx, &cy), 4)
        << Setting("WINPOS");
    EXPECT_GT(cx, 300);
    EXPECT_GT(cy, 200);
    EXPECT_EQ(Setting("CHANNELS"), "#dev");
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
}

}  // namespace
