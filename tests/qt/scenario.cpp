/*
 * Plays a user and a chat peer against the whole program in one process. Play opens the peer's
 * socket and hands Program to RunWithQt; Program starts a 20 ms timer and enters the program's
 * loop, and the timer takes the scenario through its steps from inside that loop. The steps use
 * the helpers below to find widgets by the layer's handles, send them keys, or talk through the
 * peer's socket. Those that need the scenario reach it through `current`, which is set just while
 * Play runs.
 */
#include "tests/qt/scenario.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <cstring>
#include <fstream>

#include "app/startup.h"
#include "frontends/qt/qt_frontend.h"
#include "protocol/codec.h"
#include "tests/protocol/netns.h"
#include "ui/windows.h"
#include "ui/winsys/driver.h"
#include "ui/winsys/winsys.h"

namespace qtprog {
namespace {

Scenario* current = nullptr;

int Program() {
    QTimer* tick = new QTimer;
    QElapsedTimer clock;
    clock.start();
    // The lambda owns a copy of the clock, hence `mutable`. It restarts after each step, so the 8
    // seconds apply to one step's wait, not to the whole run.
    QObject::connect(tick, &QTimer::timeout, [tick, clock]() mutable {
        Scenario& s = *current;
        if (s.at == s.steps.size()) return;
        Step& step = s.steps[s.at];
        // At most one step is taken per tick, so the program's loop gets a turn between an action
        // and the next condition.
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

}  // namespace

int Play(Scenario& s) {
    current = &s;
    s.peer = testnet::PeerSocket(kPort);
    EXPECT_GE(s.peer, 0) << "no peer socket on the chat port";
    char arg0[] = "qt_program_test";
    char* argv[] = {arg0, nullptr};
    const int rc = RunWithQt(1, argv, Program);
    close(s.peer);
    current = nullptr;
    EXPECT_EQ(s.stuck, "") << "the scenario stopped waiting here";
    // A step that timed out also leaves `at` at the end, so this catches the other case: the
    // program ended before its steps did.
    EXPECT_EQ(s.at, s.steps.size());
    return rc;
}

void Listen() {
    std::vector<unsigned char> d;
    while (testnet::ReceiveWithin(current->peer, 0, d)) {
        PacketRecord r{};
        if (ParsePacket(d.data(), static_cast<int>(d.size()), r) == 0) current->heard.push_back(r);
    }
}

bool Heard(int32_t type, const char* text) {
    Listen();
    for (const PacketRecord& r : current->heard)
        if (r.type == type && (std::strstr(r.Text, text) || std::strstr(r.To, text))) return true;
    return false;
}

void PeerSends(const PacketRecord& r) {
    unsigned char buffer[2048];
    const int length = BuildPacket(r, buffer, sizeof buffer);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    to.sin_addr.s_addr = inet_addr("127.255.255.255");
    sendto(current->peer, buffer, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&to),
           sizeof to);
}

void PeerSays(const char* channel, const char* from, const char* text) {
    PacketRecord r{};
    r.type = PacketType::ChannelText;
    std::strcpy(r.Channel, channel);
    std::strcpy(r.From, from);
    std::strcpy(r.Text, text);
    PeerSends(r);
}

QWidget* WidgetOf(HWND h) {
    // A widget without the property reads as 0, so a null handle would match the first such
    // widget.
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

void Key(QWidget* w, int key, const QString& text) {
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
    // The "=" keeps a key from matching a longer one that starts with it.
    std::string line, want = std::string(key) + "=";
    while (std::getline(in, line))
        if (line.rfind(want, 0) == 0) return line.substr(want.size());
    return "";
}

std::filesystem::path ProfileFolder(const std::string& more) {
    auto dir =
        std::filesystem::temp_directory_path() / ("tessarine-qt-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    std::ofstream ini("TS2.INI");
    // `more` follows the [TSOS2] keys, so its lines belong to that section unless they open
    // another.
    ini << "[TSOS2]\nNICKNAME=Tester\nUSHOW=0\nPORT=" << kPort << "\nBCAST=127.255.255.255\n"
        << more;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return dir;
}

}  // namespace qtprog
