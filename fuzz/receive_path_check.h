#pragma once

// The whole receive path for one datagram, as the ReceiveThread and the main thread carry
// it out together, but on one thread: FloodFilter, ParsePacket into the IncomingRecord,
// DispatchPacket (the handlers on the real main window with the headless driver), then
// everything the handlers posted. Shared by the fuzzer and by the test that replays its
// corpus.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace receivepath {

// The program's own nickname here: packets with a To must name it to reach a handler.
inline constexpr const char* kOwnNick = "Fuzz";
// The address every datagram seems to come from.
inline constexpr const char* kPeerAddress = "10.1.2.3";

// Moves the process into a network namespace of its own (loopback up, sends go to
// 127.255.255.255), reads the settings from a TS2.INI in a scratch directory, and sets up
// the program without its ReceiveThread: window system, state, tables, settings,
// the chat socket and the main window, joined to "#Main". Call once, on the thread that
// then feeds datagrams. False with `error` set when it cannot.
bool SetUp(std::string& error);

struct Outcome {
    bool filtered = false;                         // the FloodFilter dropped it
    int parsed = 0;                                // ParsePacket's result (when not filtered)
    std::vector<std::vector<unsigned char>> sent;  // what the handlers put on the wire
};

// Handles one datagram (cut to the 8192-byte receive buffer), closes every window the
// handlers opened, and checks what must hold whatever the bytes. Returns nullptr when all
// held, else what did not.
const char* Receive(const uint8_t* data, std::size_t size, Outcome& outcome);

// Every window and control as the headless driver shows them (its JSON).
std::string Screen();

}  // namespace receivepath
