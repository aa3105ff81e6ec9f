/*
 * Runs the whole program on a thread of its own, with a temporary directory as its working
 * directory and a test socket as its peer on the network. Start writes the settings, launches the
 * thread and waits for the program's own join to show up; settings_ therefore has to be filled in
 * before it. A test then sends packets with Inject, reads the program's answers with Await or
 * Collect, and looks at the windows through snapshots. Stop closes the main window, joins the
 * thread and hands back the exit status. running_ tells the waiting loops that the program has
 * ended, so they need not sit out their time.
 */
#include "tests/support/program.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/settings.h"
#include "app/settings_file.h"
#include "app/startup.h"
#include "chat/state.h"
#include "protocol/codec.h"
#include "tests/protocol/netns.h"
#include "ui/ids.h"
#include "ui/windows.h"
#include "ui/winsys/driver.h"

namespace testprog {

void ProgramTest::SetUp() {
    TESSARINE_REQUIRE_PRIVATE_NETWORK();
    // mkdtemp writes the final name over the X's, so this must be an array that can be changed and
    // not a pointer to a literal.
    char pattern[] = "/tmp/tessarine-program-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // Opened before any program thread exists, so packets sent during start-up find the socket
    // ready.
    peer_ = testnet::PeerSocket(kPort);
    ASSERT_GE(peer_, 0);
}

void ProgramTest::TearDown() {
    if (running_) Stop();
    // A program that ended by itself leaves its thread joinable, and destroying a joinable
    // std::thread would terminate the test process.
    if (thread_.joinable()) thread_.join();
    if (peer_ >= 0) close(peer_);
    // The process leaves the temporary directory before it is deleted.
    EXPECT_EQ(chdir("/"), 0);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

void ProgramTest::WriteSettings() {
    SettingsFile file;
    for (const auto& [key, value] : settings_) SetSetting(file, kProfileApplication, key, value);
    // The stream is a temporary: it is flushed and closed at the end of the statement, so the file
    // is complete before the program is launched.
    std::ofstream(kProfileFileName, std::ios::binary) << SettingsText(file);
}

bool ProgramTest::Start() {
    WriteSettings();
    Launch();
    // The program has started when its own join of "#Main" comes back to it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!running_) return false;
        // Waits in slices of 50 milliseconds, so that a program that ends early is noticed by the
        // check above long before the five seconds are up.
        if (AwaitTranscript("enters the chat.", 50)) {
            // The join is handled ahead of what the start-up posted to the window (its icon):
            // the start-up is over once that has been handled too.
            return driver_.Run("echo").ok;
        }
    }
    return false;
}

HWND ProgramTest::Main() {
    // The handle found last is kept while it still names a window; after that the top windows are
    // searched again.
    if (main_ != NULLHANDLE && WinIsWindow(0, main_)) return main_;
    WinSnapshot s;
    for (HWND w : WinQueryTopWindows())
        if (WinQuerySnapshot(w, s) && s.dlg_id == Id::MainDialog) return main_ = w;
    return NULLHANDLE;
}

// Asks for less than Start does: the main window merely has to be visible, whether or not the join
// has come back.
bool ProgramTest::AwaitWindow(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline && running_) {
        WinSnapshot s;
        for (HWND w : WinQueryTopWindows())
            if (WinQuerySnapshot(w, s) && s.dlg_id == Id::MainDialog && s.visible) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void ProgramTest::Launch() {
    std::atomic<bool> installed{false};
    // Set before the thread starts. Set afterwards, it could overwrite the false of a program that
    // had already ended.
    running_ = true;
    thread_ = std::thread([this, &installed] {
        driver_.Install();
        driver_.SetAutoDismiss(true, MBID_OK);
        // The last use of the local flag by the thread. Launch stays in its loop until this is
        // set, so the reference outlives its use.
        installed = true;
        // The status is stored before running_ goes false, so whoever sees the program ended finds
        // its status in place.
        exit_status_ = RunProgram();
        running_ = false;
    });
    while (!installed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int ProgramTest::Stop() {
    // The close button: WM_CLOSE to the main window (an action through the driver would
    // wait for an idle moment that never comes once the program has ended).
    if (running_) WinPostMsg(Main(), WM_CLOSE, MPVOID, MPVOID);
    if (thread_.joinable()) thread_.join();
    return exit_status_;
}

// Gives the first packet of the wanted type, or of any type for -1. Packets of other types met on
// the way are used up and lost to later calls. On a timeout packet keeps its old value.
bool ProgramTest::Await(int32_t type, Packet& packet, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Worked out anew for each packet, so unwanted ones do not prolong the wait: with 500
        // milliseconds and a stray packet after 200, at most 300 remain.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        std::vector<unsigned char> bytes;
        if (!testnet::ReceiveWithin(peer_, static_cast<int>(left), bytes)) return false;
        Packet p;
        p.bytes = bytes;
        // Parsing gets a copy, as ParsePacket takes a pointer it may write through; p.bytes keeps
        // what came over the wire.
        std::vector<unsigned char> copy = bytes;
        if (ParsePacket(copy.data(), static_cast<int>(copy.size()), p.record) != 0) continue;
        if (type == -1 || p.record.type == type) {
            packet = p;
            return true;
        }
    }
}

std::vector<Packet> ProgramTest::Collect(int ms) {
    std::vector<Packet> all;
    Packet p;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // Less than a millisecond left rounds down to 0, which Await would refuse at once, so 1 is
        // the least passed on.
        if (!Await(-1, p, static_cast<int>(left > 0 ? left : 1))) break;
        all.push_back(p);
    }
    return all;
}

void ProgramTest::Drain() {
    Collect(100);
}

// Sends the bytes as they are, so a test can also deliver packets that do not parse. They go to
// the loopback network's broadcast address.
void ProgramTest::InjectBytes(const std::vector<unsigned char>& bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    to.sin_addr.s_addr = inet_addr("127.255.255.255");
    sendto(peer_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void ProgramTest::Inject(const PacketRecord& record) {
    unsigned char buffer[2048];
    const int length = BuildPacket(record, buffer, sizeof buffer);
    // A failed assertion returns from this function before anything is sent, but the calling test
    // goes on.
    ASSERT_GT(length, 0) << "test packet cannot be encoded";
    InjectBytes(std::vector<unsigned char>(buffer, buffer + length));
}

std::string ProgramTest::ControlText(ULONG id) {
    driver_.Run("echo");  // returns once the program is idle
    WinSnapshot s;
    if (!WinQuerySnapshot(Ctl(id), s)) return "<no control>";
    return s.text;
}

// An absent control and an empty list both give an empty result.
std::vector<std::string> ProgramTest::ListItems(ULONG id) {
    driver_.Run("echo");
    WinSnapshot s;
    if (!WinQuerySnapshot(Ctl(id), s)) return {};
    return s.items;
}

// Takes the snapshot without waiting for the program to be idle, which lets AwaitTranscript poll
// it while the program is still starting.
std::string ProgramTest::TranscriptText() {
    WinSnapshot s;
    if (!WinQuerySnapshot(Ctl(Id::Transcript), s)) return {};
    return s.text;
}

bool ProgramTest::AwaitTranscript(const std::string& text, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The text is looked for before the clock, so even a wait of 0 checks once.
    do {
        if (TranscriptText().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

bool ProgramTest::AwaitListed(const std::string& nick, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        WinSnapshot s;
        if (WinQuerySnapshot(Ctl(Id::UserList), s))
            for (const std::string& item : s.items)
                if (item.size() == nick.size() + 12 && item.rfind(nick + " [", 0) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// A key that is not stored and one stored empty look the same here.
std::string ProgramTest::Stored(const char* key) {
    return ReadProfileValue(key).value_or("");
}

// Builds a zeroed packet record and fills in fields by name. A text field is cut to its slot's
// width, a byte field takes the first character of its value or 0 for an empty one, and a name
// with neither kind of slot is passed over silently.
PacketRecord Record(int32_t type, std::map<std::string, std::string> fields) {
    PacketRecord r{};
    r.type = type;
    for (auto& [name, value] : fields) {
        const int32_t code = FieldByName(name.c_str());
        int width = 0;
        if (char* slot = TextSlot(r, code, &width)) {
            CopyBounded(slot, value.c_str(), width);
        } else if (char* byte = ByteSlot(r, code)) {
            *byte = value.empty() ? 0 : value[0];
        }
    }
    return r;
}

}  // namespace testprog
