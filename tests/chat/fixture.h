#pragma once

// The chat on its own: no window, no socket, no settings file. A recording view stands in
// for the main window, a packet sink decodes what the chat sends, and a map holds what it
// stores. Packets come in through the dispatcher as the receive path hands them over.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "chat/info.h"
#include "chat/messages.h"
#include "chat/view.h"
#include "protocol/packet.h"

namespace chatlib {

inline constexpr int64_t kMostDelayMillis = 10000;

using Fields = std::map<std::string, std::string>;

// Where peers' packets come from unless a test says otherwise: an address that is no
// interface of this machine.
inline constexpr const char* kPeerAddress = "192.0.2.10";

// What the chat reports, kept as a test can read it.
class RecordingView final : public ChatView {
  public:
    // Every event (DescribeEvent) but the roster's, the conversations', the topic's and the
    // own nickname's, which are kept below.
    std::vector<std::string> events;
    // The user list with every insertion, removal and change applied where the chat says.
    std::vector<std::string> users;
    // Each insertion, removal and change as "+index entry", "-index" and "=index entry".
    std::vector<std::string> user_edits;
    // Each change of the conversations (DescribeEvent).
    std::vector<std::string> conversation_events;
    std::string topic;  // the last topic reported
    int topic_changes = 0;
    std::vector<ReceivedMessage> messages;
    bool messages_open = true;  // what ShowMessage answers
    std::vector<InfoSheet> sheets;
    std::vector<InfoSheet> refreshed;
    bool ticks_wanted = false;

    void Report(const ChatEvent& event) override;
    bool ShowMessage(const ReceivedMessage& message) override {
        messages.push_back(message);
        return messages_open;
    }
    bool ShowInfoSheet(const InfoSheet& sheet) override {
        sheets.push_back(sheet);
        return true;
    }
    void RefreshInfoSheet(const InfoSheet& sheet) override { refreshed.push_back(sheet); }
    void TicksWanted(bool wanted) override { ticks_wanted = wanted; }
    // The own nickname last reported ("" for none yet).
    std::string own_nick;
    // Each window emptied: its name ("" for the main window's transcript).
    std::vector<std::string> cleared;
    void Cleared(const char* name, int32_t) override { cleared.emplace_back(name); }
    int quit_wanted = 0;
    void QuitWanted() override { ++quit_wanted; }
};

// An event in a few words, for comparing: "line #tea Ann: hi", "action #tea Ann: waves",
// "private Ann Ann: hi", "join Bob #tea", "notice table_full #x 20", ... (a mention, an
// outgoing private line and a message that waits add " (mention)", " (outgoing)", " (waits)").
std::string DescribeEvent(const ChatEvent& event);

// A packet as "Type Field=value ..." in its template's order, e.g.
// "PrivateOpen From=Me To=Ann Gender=0".
std::string Describe(const PacketRecord& packet);

// What is stored under `key`, or "<missing>".
std::string Stored(const std::string& key);
// Each write to the store since the last call (or the test's start), as "KEY=value".
std::vector<std::string> TakeWrites();

// The user is "Me", Available, and has entered the chat: "#Main" is joined and selected.
class ChatLibTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A peer's packet of `type` with these slots (named as the wire tool names them; a byte
    // slot takes the first character of its value) arrives from `address`.
    void Receive(int32_t type, const Fields& fields, const char* address = kPeerAddress);

    // What was sent since the last call, each packet described; and the same as records.
    // Answers that wait for a delay are sent first (the transport's clock moves on by
    // kMostDelayMillis).
    std::vector<std::string> TakeSent();
    std::vector<PacketRecord> TakeSentRecords();
    // The events reported since the last call (RecordingView::events).
    std::vector<std::string> TakeEvents();
    // The user list as the view shows it, which must be the roster's own order.
    std::vector<std::string> Listed();

    // The chat's clock, which stands still unless a test moves it on.
    static void Wait(int64_t millis);

    // The user types `line` into the input line and presses Enter.
    void Type(const std::string& line);
    // The user selects the listed conversation of this name.
    void Select(const std::string& name);
    // The selected conversation's name, or "" when none is selected.
    std::string Selected();

    // How many times a socket was asked for (each refused); checked at the end of each test.
    static int SocketRequests();
    int socket_requests_expected_ = 0;

    RecordingView view_;
    std::vector<std::string> entry_sent_;  // what entering the chat sent
};

}  // namespace chatlib
