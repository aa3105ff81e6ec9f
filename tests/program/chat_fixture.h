#pragma once

// The chat logic through the whole program: the test plays the peers (packets at the chat
// port) and the user (the headless driver), and reads what the program sends and shows.
//
// Settle() is the clock of every test: it asks the program a WhoRequest of its own and
// waits for the answer. The program handles datagrams one at a time in arrival order, so
// once the answer is back, everything sent to it before has been handled.

#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/program.h"
#include "ui/ids.h"

namespace chattest {

using testprog::Packet;
using Fields = std::map<std::string, std::string>;

// A packet's bytes as one string, for comparing with "..."s literals.
std::string Bytes(const Packet& packet);
// The packets of one type.
std::vector<Packet> OfType(const std::vector<Packet>& packets, int32_t type);

class ChatTest : public testprog::ProgramTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts as "Me", Available, and returns once the own arrival (the ChannelJoin and the
    // WhoReply sent to oneself) has come back and been handled.
    bool StartChat();

    // Sends a packet to the program as a peer would.
    void Peer(int32_t type, const Fields& fields);
    void PeerBytes(const std::vector<unsigned char>& bytes);

    // Waits until every datagram sent so far has been handled and the program is idle, and
    // returns what the program sent meanwhile (since the last call), in order, without the
    // test's own packets and without ActivityNotices (the window's activation changes).
    // by_join asks with a ChannelJoin of "#~settle" instead, which is answered also when the
    // user is Invisible but leaves its line and list entry behind.
    std::vector<Packet> Settle(bool by_join = false);

    // The transcript lines written since the last call (or since the start).
    std::vector<std::string> NewLines();

    std::vector<std::string> Users() { return ListItems(Id::UserList); }
    std::vector<std::string> Conversations() { return ListItems(Id::ChannelSelector); }
    std::string Topic() { return ControlText(Id::TopicView); }

    // The user types a line into the InputLine and presses Enter.
    void TypeLine(std::string_view line);
    // A menu command of the main window.
    void MainMenu(ULONG id);
    // Selects the ChannelSelector's item with this text.
    void SelectConversation(const std::string& name);

    // The visible top-level windows made from dialog template `dlg_id`, oldest first.
    std::vector<HWND> Dialogs(ULONG dlg_id);
    // The text of control `id` of window `dialog` (id 0: the window's own title).
    std::string DialogText(HWND dialog, ULONG id);

  private:
    std::deque<std::vector<unsigned char>> injected_;
    std::size_t transcript_seen_ = 0;
    int settles_ = 0;
};

}  // namespace chattest
