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

using Fields = std::map<std::string, std::string>;

// Where peers' packets come from unless a test says otherwise: an address that is no
// interface of this machine.
inline constexpr const char* kPeerAddress = "192.0.2.10";

// What the chat shows, as the main window would show it.
class RecordingView final : public ChatView {
  public:
    std::vector<std::string> lines;
    // The user list with every insertion, removal and change applied where the chat says.
    std::vector<std::string> users;
    // Each insertion, removal and change as "+index entry", "-index" and "=index entry".
    std::vector<std::string> user_edits;
    int conversations_changed = 0;
    // The topic as the view shows it: what the chat last set, or what the test typed into it.
    std::string topic;
    int topic_changes = 0;
    std::vector<ReceivedMessage> messages;
    bool messages_open = true;  // what ShowMessage answers
    std::vector<InfoSheet> sheets;
    std::vector<InfoSheet> refreshed;
    std::vector<std::string> attention;
    bool ticks_wanted = false;
    // The conversations that have a window of their own ("name" or "name (private)"), and
    // the lines each was given as "name: shown | logged".
    std::vector<std::string> windows;
    std::vector<std::string> window_lines;
    // "name" each time its unread count changed.
    std::vector<std::string> unread_changes;

    void Line(const char* text) override { lines.emplace_back(text); }
    void UserInserted(std::size_t index, const std::string& entry) override;
    void UserRemoved(std::size_t index) override;
    void UserChanged(std::size_t index, const std::string& entry) override;
    void UsersCleared() override { users.clear(); }
    void ConversationsChanged() override { ++conversations_changed; }
    void ConversationOpened(const char* name, int32_t kind) override;
    void ConversationClosed(const char* name, int32_t kind) override;
    void ConversationShown(const char* name, int32_t kind) override {
        shown_windows.push_back(std::string(name) + (kind == 1 ? " (private)" : ""));
    }
    std::vector<std::string> shown_windows;  // each window brought forward
    void ConversationLine(const char* name, int32_t kind, const char* shown, const char* logged,
                          bool first_unread) override;
    void UnreadChanged(const char* name, int32_t kind) override;
    void TopicChanged(const char* text) override {
        topic = text;
        ++topic_changes;
    }
    std::string ShownTopic() override { return topic; }
    bool ShowMessage(const ReceivedMessage& message) override {
        messages.push_back(message);
        return messages_open;
    }
    bool ShowInfoSheet(const InfoSheet& sheet) override {
        sheets.push_back(sheet);
        return true;
    }
    void RefreshInfoSheet(const InfoSheet& sheet) override { refreshed.push_back(sheet); }
    void AttentionWanted(const char* text) override { attention.emplace_back(text); }
    // "name: the line" for each line made to stand out ("" for the transcript's).
    std::vector<std::string> emphasised;
    void EmphasiseLastLine(const char* name, int32_t) override {
        emphasised.push_back(std::string(name) + ": " +
                             (name[0] ? window_lines.back() : lines.back()));
    }
    void TicksWanted(bool wanted) override { ticks_wanted = wanted; }
    // The nickname the view was last told to show ("" for none yet).
    std::string own_nick;
    void OwnNicknameChanged(const char* nick) override { own_nick = nick; }
    // Each window emptied: its name ("" for the main window's transcript).
    std::vector<std::string> cleared;
    void Cleared(const char* name, int32_t) override { cleared.emplace_back(name); }
    int quit_wanted = 0;
    void QuitWanted() override { ++quit_wanted; }
};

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
    std::vector<std::string> TakeSent();
    std::vector<PacketRecord> TakeSentRecords();
    // The transcript lines written since the last call.
    std::vector<std::string> TakeLines();
    // The user list as the view shows it, which must be the roster's own order.
    std::vector<std::string> Listed();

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
