#pragma once

// The whole receive path, as the ReceiveThread and the main thread carry it out together,
// but on one thread: FloodFilter, ParsePacket into the IncomingRecord, DispatchPacket (the
// handlers on the real main window with the headless driver), then everything the handlers
// posted. Shared by the fuzzer and by the test that replays its corpus.
//
// One input is a sequence of datagrams that arrive one after the other while nobody is at
// the keyboard, from a few peers' addresses; what the program sends meanwhile comes back to
// it from its own address after the datagrams already on their way, as on a LAN, and one
// datagram may make it send only a few in all. The user comes back at the end and closes
// every dialog; conversation windows are on for an input of odd length. An input is:
//   - a sequence when it starts with the 4 bytes kSequenceMagic; then each datagram is a
//     2-byte big-endian length and that many bytes, and so on to the end. A length that
//     runs past the end takes the bytes that are left; a single byte left over is ignored.
//   - else one datagram, all of it (so every file of the corpus from before sequences keeps
//     its meaning; a datagram that starts with the magic is written as a sequence of one).
// tools/fuzz pack and unpack convert between a sequence and hex lines, one per datagram.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace receivepath {

// The program's own nickname here: packets with a To must name it to reach a handler.
inline constexpr const char* kOwnNick = "Fuzz";
// Where the datagrams of an input seem to come from, in turn; the program's own come back
// from kOwnAddress.
inline constexpr const char* kPeerAddresses[] = {"10.1.2.3", "10.1.2.4", "10.1.2.5"};
inline constexpr const char* kPeerAddress = kPeerAddresses[0];
inline constexpr const char* kOwnAddress = "127.0.0.1";
// The most the program may send, its own packets coming back included, for each datagram of
// an input: more means something answers its own answers.
inline constexpr std::size_t kMostSentPerDatagram = 4;
// 0xFF is no packet type, so no valid datagram starts like this.
inline constexpr unsigned char kSequenceMagic[4] = {0xFF, 'S', 'E', 'Q'};
// What peers may open on the desktop of a user who is away: this many received messages,
// and no information sheet (nobody here ever asks with /info).
inline constexpr std::size_t kMessageWindowCap = 16;

// The datagrams of one input, in order.
std::vector<std::span<const uint8_t>> SplitInput(const uint8_t* data, std::size_t size);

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

// Handles one datagram (cut to the 8192-byte receive buffer) and checks what must hold
// whatever the bytes, also whenever a modal dialog waits for the user on the way. The
// windows it opened stay open. Returns nullptr when all held, else what did not.
const char* Receive(std::span<const uint8_t> datagram, Outcome& outcome,
                    const char* address = kPeerAddress);

// The end of an input: the user closes every dialog. Checked as Receive is; what the
// program sends on the way goes to `outcome.sent`.
const char* EndInput(Outcome& outcome);

// A whole input: its datagrams and what the program sends back to itself, then EndInput.
// What did not hold first, or nullptr. `each`, when given, sees the outcome of each of the
// input's own datagrams.
using OutcomeCheck = void (*)(std::size_t index, const Outcome& outcome);
const char* ReceiveInput(const uint8_t* data, std::size_t size, OutcomeCheck each = nullptr);

// Every window and control as the headless driver shows them (its JSON).
std::string Screen();

}  // namespace receivepath
