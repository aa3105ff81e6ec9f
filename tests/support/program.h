#pragma once

// The whole program in one test: its start-up, message loop and stop run on a thread of
// their own with the headless driver, in a private network namespace, while the test acts
// as the user (through the driver) and as a peer (a raw socket on the chat port).

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "frontends/headless/headless.h"
#include "protocol/packet.h"

namespace testprog {

constexpr int kPort = 41234;

// A decoded datagram as a peer sees it, with the raw bytes.
struct Packet {
    PacketRecord record{};
    std::vector<unsigned char> bytes;
    int32_t type() const { return record.type; }
};

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Settings written to TS2.INI before Start (code page 866 values). The defaults give a
    // nickname "Me", visibility, the test port and the loopback broadcast.
    std::map<std::string, std::string> settings_ = {{"NICKNAME", "Me"},
                                                    {"USHOW", "0"},
                                                    {"PORT", std::to_string(kPort)},
                                                    {"BCAST", "127.255.255.255"}};
    void WriteSettings();

    // Starts the program and waits until its window is up, "#Main" is joined (its own
    // ChannelJoin has come back) and the program is idle. Returns false when it could not
    // start.
    bool Start();
    // Starts the program without waiting for anything.
    void Launch();
    // Waits until the main window is shown.
    bool AwaitWindow(int ms = 5000);
    // Closes the main window as the user would and waits for the program's end; returns
    // its exit status.
    int Stop();
    bool Running() const { return running_; }
    // The main window and its controls, as the test thread may name them (the program's own
    // globals belong to the program's thread).
    HWND Main();
    HWND Ctl(ULONG id) { return WinWindowFromID(Main(), id); }

    // The next datagram on the port that matches `type` (any type: -1), skipping others,
    // within `ms`. The test peer also hears the program's own broadcasts.
    bool Await(int32_t type, Packet& packet, int ms = 2000);
    // Everything that arrives within `ms`.
    std::vector<Packet> Collect(int ms = 200);
    // Discards what has arrived so far.
    void Drain();
    // Sends a packet to the port as a peer (from 127.0.0.1).
    void Inject(const PacketRecord& record);
    void InjectBytes(const std::vector<unsigned char>& bytes);

    // Waits until the program is idle (every datagram sent before has been handled when it
    // arrived: call after a short settle) and returns the text of a control of the main
    // window (or of the target window).
    std::string ControlText(ULONG id);
    std::vector<std::string> ListItems(ULONG id);
    // Waits until the Transcript contains `text`, within `ms`.
    bool AwaitTranscript(const std::string& text, int ms = 2000);
    std::string TranscriptText();
    // Waits until the UserList has an entry for `nick`.
    bool AwaitListed(const std::string& nick, int ms = 2000);

    // A setting as stored in TS2.INI now (code page 866), or "" when missing.
    std::string Stored(const char* key);

    HeadlessDriver driver_;
    std::string dir_;
    int peer_ = -1;
    int exit_status_ = -1;

  private:
    std::thread thread_;
    std::atomic<bool> running_{false};
    HWND main_ = NULLHANDLE;
};

// A record of `type` with the given texts (code page 866) and bytes.
PacketRecord Record(int32_t type, std::map<std::string, std::string> fields);

}  // namespace testprog
