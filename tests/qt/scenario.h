#pragma once

// The whole program with the desktop window: RunWithQt runs its start-up, loop and stop on
// the main thread while a scenario acts as the user, step by step, and a socket on the chat
// port listens and speaks as a peer. The caller puts the process in a private network
// namespace first.

#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "protocol/packet.h"
#include "ui/winsys/types.h"

namespace qtprog {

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

// Runs the program while the scenario acts, with the peer socket on kPort, and returns its
// exit status; the scenario must have come to its end.
int Play(Scenario& s);

// What the peer socket received so far, decoded, added to the scenario's `heard`.
void Listen();
// Whether the peer heard a packet of that type carrying the text (in Text, or in To as a
// NickChange carries the new name).
bool Heard(int32_t type, const char* text);
// Sends a packet to the chat port from the peer, as the chat's broadcasts go.
void PeerSends(const PacketRecord& r);
// A peer's line in a channel.
void PeerSays(const char* channel, const char* from, const char* text);

// The widget that shows a window or control of the layer, or nullptr.
QWidget* WidgetOf(HWND h);
// A control of the main window.
QWidget* Control(ULONG id);
// A key pressed and released, or typed text, sent to a widget as Qt events.
void Key(QWidget* w, int key, const QString& text = {});
void Type(QWidget* w, const QString& text);
// The visible window made from that template, or NULLHANDLE.
HWND OpenDialog(ULONG template_id);
// A setting as TS2.INI in the current folder holds it now, or "".
std::string Setting(const char* key);

// A folder of its own for the program's files, with TS2.INI holding the test's settings and
// `more` lines; the current folder while the test runs.
std::filesystem::path ProfileFolder(const std::string& more = "");

}  // namespace qtprog
