#include "fuzz/receive_path_check.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include "app/settings.h"
#include "app/startup.h"
#include "chat/state.h"
#include "ui/windows.h"

#include "chat/conversations.h"
#include "chat/own.h"
#include "chat/profile.h"

#include "frontends/headless/headless.h"
#include "protocol/codec.h"
#include "protocol/floodfilter.h"
#include "protocol/packet.h"
#include "protocol/transport.h"
#include "ui/ids.h"
#include "ui/line.h"
#include "ui/mainwindow.h"
#include "ui/templates.h"
#include "ui/winsys/driver.h"
#include "ui/winsys/winsys.h"

namespace receivepath {
namespace {

// A list of users this long is emptied the way a user would (the Update! button), so that
// a long run with ever new nicknames keeps its memory and its speed.
constexpr std::size_t kUserListCap = 200;
// The Transcript drops its older half whenever it has 251 lines, and one line may bring up
// to a whole line buffer of line ends (a peer's text full of LFs): so it holds at most
// about two line buffers' worth of them.
constexpr std::size_t kTranscriptLineCap = 2 * kLineBuffer;

const char* CheckWindows();

// With conversation windows on, each conversation but "#Main" has one.
std::size_t ConversationWindowCount() {
    if (ConversationWindows != 1) return 0;
    std::size_t count = 0;
    for (const ConversationSlot& slot : ConversationTable)
        count += slot.name[0] != '\0' &&
                 !(slot.kind == kKindChannel && std::strcmp(slot.name, "#Main") == 0);
    return count;
}

// What did not hold while a modal loop waited, until Receive or EndInput reports it.
const char* BrokenWhileWaiting = nullptr;

// The headless driver, except that nobody is there to answer a modal dialog: when a modal
// loop waits for the user, the user would see what is open then, so that is checked
// first; then every modal dialog is dismissed.
class UnattendedDriver : public HeadlessDriver {
  public:
    void Wait(int) override {
        if (!BrokenWhileWaiting) BrokenWhileWaiting = CheckWindows();
        bool dismissed = false;
        for (HWND w : WinQueryTopWindows()) {
            WinSnapshot s;
            if (WinQuerySnapshot(w, s) && s.modal && WinDismissDlg(w, DID_CANCEL)) dismissed = true;
        }
        if (!dismissed) {
            // Only a modal loop waits here; anything else would wait for ever.
            std::fprintf(stderr, "receive path: the main thread waits for input\n");
            std::abort();
        }
    }
};

UnattendedDriver* Driver = nullptr;
constexpr unsigned kRenderEvery = 32;
unsigned Received = 0;
HAB Anchor = NULLHANDLE;
unsigned char Buffer[kReceiveBufferBytes];

bool EnterPrivateNetwork(std::string& error) {
    if (unshare(CLONE_NEWNET) != 0) {
        error = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
        return false;
    }
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0 &&
                    (ifr.ifr_flags |= IFF_UP, ioctl(s, SIOCSIFFLAGS, &ifr) == 0);
    if (s >= 0) close(s);
    if (!up) error = std::string("bringing lo up: ") + std::strerror(errno);
    return up;
}

// Everything posted so far, dispatched. A WM_QUIT would end the program.
bool Pump() {
    QMSG m;
    while (WinPeekMsg(Anchor, &m, NULLHANDLE, 0, 0, TRUE)) {
        if (m.msg == WM_QUIT) return false;
        WinDispatchMsg(Anchor, &m);
    }
    return true;
}

// The transport's clock: there is no ReceiveThread to send the answers that wait, so each
// drain moves it past their delays and sends them.
int64_t TransportNow = 0;

// What the program broadcast since the last call: it arrives on its own chat socket.
void Drain(std::vector<std::vector<unsigned char>>* sent) {
    SetTransportClock([] { return TransportNow; });
    TransportNow += 10000;
    SendDuePackets();
    unsigned char datagram[kReceiveBufferBytes];
    for (;;) {
        const ssize_t n = recv(ChatSocketDescriptor(), datagram, sizeof datagram, MSG_DONTWAIT);
        if (n < 0) return;
        if (sent) sent->emplace_back(datagram, datagram + n);
    }
}

// The conversation a selector item names: the item itself, or the item without the count
// of its unread lines, "Dave (1*)" (counted while conversation windows were on; switching
// them off leaves the count).
std::string ListedName(const std::string& item, const std::map<std::string, int>& held) {
    if (held.count(item)) return item;
    const std::size_t open = item.rfind(" (");
    if (open == std::string::npos || item.back() != ')') return item;
    const std::string count = item.substr(open + 2, item.size() - open - 3);
    const std::size_t digits = count.find_first_not_of("0123456789");
    const bool counted = digits != 0 && (digits == std::string::npos ||
                                         (digits == count.size() - 1 && count.back() == '*'));
    return counted ? item.substr(0, open) : item;
}

// What must hold whenever the program waits, wherever the peers' bytes led it.
const char* CheckWindows() {
    std::size_t messages = 0, conversation_windows = 0;
    bool main = false;
    for (HWND w : WinQueryTopWindows()) {
        WinSnapshot s;
        if (w == MainWindow) {
            main = true;
        } else if (!WinQuerySnapshot(w, s)) {
            continue;  // gone meanwhile
        } else if (s.dlg_id == Id::ConversationDialog) {
            if (ConversationWindows != 1) return "a conversation window is open with them off";
            ++conversation_windows;
        } else if (s.dlg_id == Id::InfoSheetDialog) {
            return "an information sheet nobody asked for is open";
        } else if (s.dlg_id != Id::ReceivedMessageDialog) {
            return "a window other than a received message is open";
        } else if (++messages > kMessageWindowCap) {
            return "more received-message windows are open than the cap";
        }
    }
    if (!main) return "the main window is gone";
    if (conversation_windows != ConversationWindowCount())
        return "the conversation windows and the ConversationTable differ";

    WinSnapshot users;
    if (!WinQuerySnapshot(UserList, users)) return "the UserList is gone";
    std::set<std::string> nicks;
    for (const std::string& entry : users.items) {
        // A nickname and the 12-character mode suffix " [Available]": the list's readers
        // cut the suffix off by its length.
        const std::size_t n = entry.size();
        if (n < 12 || entry.compare(n - 12, 2, " [") != 0 || entry[n - 1] != ']')
            return "a UserList entry without its mode suffix";
        if (!nicks.insert(entry.substr(0, n - 12)).second) return "a nickname is listed twice";
    }

    // The ChannelSelector lists exactly the conversations the table holds (with their unread
    // counts when they have windows).
    WinSnapshot selector;
    if (!WinQuerySnapshot(WinWindowFromID(MainWindow, Id::ChannelSelector), selector))
        return "the ChannelSelector is gone";
    std::map<std::string, int> listed, held;
    for (const ConversationSlot& slot : ConversationTable)
        if (slot.name[0] != '\0') ++held[slot.name];
    for (const std::string& item : selector.items) ++listed[ListedName(item, held)];
    if (listed != held) return "the ChannelSelector and the ConversationTable differ";

    WinSnapshot transcript;
    if (!WinQuerySnapshot(Transcript, transcript)) return "the Transcript is gone";
    std::size_t lines = 0;
    for (char c : transcript.text) lines += c == '\n';
    if (lines > kTranscriptLineCap) return "the Transcript grows without end";
    return nullptr;
}

// What the program broadcast, checked: it must decode.
const char* DrainChecked(Outcome& outcome) {
    const std::size_t before = outcome.sent.size();
    Drain(&outcome.sent);
    for (std::size_t i = before; i < outcome.sent.size(); ++i) {
        std::vector<unsigned char> copy = outcome.sent[i];
        PacketRecord record{};
        if (ParsePacket(copy.data(), static_cast<int>(copy.size()), record) != 0)
            return "the program sent a packet that does not decode";
    }
    return nullptr;
}

// The checks once the main thread is idle again, after what waited on the way.
const char* Settle(Outcome& outcome) {
    const char* broken = BrokenWhileWaiting;
    BrokenWhileWaiting = nullptr;
    if (broken) return broken;
    if (const char* bad = DrainChecked(outcome)) return bad;
    return CheckWindows();
}

}  // namespace

std::vector<std::span<const uint8_t>> SplitInput(const uint8_t* data, std::size_t size) {
    constexpr std::size_t kMagic = sizeof kSequenceMagic;
    if (size < kMagic || std::memcmp(data, kSequenceMagic, kMagic) != 0) return {{data, size}};
    std::vector<std::span<const uint8_t>> datagrams;
    for (std::size_t at = kMagic; at + 2 <= size;) {
        const std::size_t length =
            std::min<std::size_t>(data[at] << 8 | data[at + 1], size - at - 2);
        datagrams.emplace_back(data + at + 2, length);
        at += 2 + length;
    }
    return datagrams;
}

bool SetUp(std::string& error) {
    if (!EnterPrivateNetwork(error)) return false;
    // The settings come from a TS2.INI of a scratch directory; once read, the scratch
    // directory goes again and the working directory is back where it was (libFuzzer
    // reads the corpus paths it was given after this). The receive path writes no file.
    char dir[] = "/tmp/tessarine-receive-path-XXXXXX";
    const int home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0 || !mkdtemp(dir) || chdir(dir) != 0) {
        error = std::string("scratch directory: ") + std::strerror(errno);
        return false;
    }
    std::ofstream(kProfileFileName) << "[TSOS2]\nNICKNAME=" << kOwnNick
                                    << "\nUSRMODE=0\nUSHOW=0\nISHOW=1\nFPROT=1\nLOG=0\n"
                                       "PORT=8167\nBCAST=127.255.255.255\n";
    Driver = new UnattendedDriver;
    Driver->Install();
    Driver->SetAutoDismiss(true, MBID_OK);
    Anchor = WinInitialize(0);
    WinCreateMsgQueue(Anchor, 0);
    RegisterTemplates();
    InitializeChat();
    ReadSettings();
    // From now on nothing is kept: switching conversation windows would store settings.
    SetProfileStore({});
    const bool back = std::remove(kProfileFileName) == 0 && fchdir(home) == 0 && rmdir(dir) == 0;
    close(home);
    if (!back) {
        error = std::string("leaving the scratch directory: ") + std::strerror(errno);
        return false;
    }
    if (std::strcmp(OwnNick, kOwnNick) != 0) {
        error = "TS2.INI was not read";
        return false;
    }
    if (OpenChatSocket(ChatPort) != 1) {
        error = "the chat socket cannot be opened";
        return false;
    }
    if (!OpenMainWindow() || !Pump()) {
        error = "the main window did not come up";
        return false;
    }
    // The program hears its own start: its ChannelJoin lists it, as on a real LAN.
    std::vector<std::vector<unsigned char>> own;
    Drain(&own);
    for (const auto& datagram : own) {
        Outcome ignored;
        if (const char* broken = Receive(datagram, ignored)) {
            error = std::string("its own start-up traffic: ") + broken;
            return false;
        }
    }
    return true;
}

const char* Receive(std::span<const uint8_t> datagram, Outcome& outcome, const char* address) {
    const std::size_t size = std::min(datagram.size(), sizeof Buffer);
    if (size) std::memcpy(Buffer, datagram.data(), size);
    const int length = static_cast<int>(size);

    // What the ReceiveThread does with a datagram.
    CopyBounded(IncomingRecord.SenderAddress, address, sizeof IncomingRecord.SenderAddress);
    outcome.filtered = FloodFilter(IncomingRecord.SenderAddress, Buffer, length);
    if (!outcome.filtered) {
        outcome.parsed = ParsePacket(Buffer, length, IncomingRecord);
        if (outcome.parsed == 0) DispatchToMainWindow(&IncomingRecord, 1);
    }

    // What the main thread does next: the posted messages (a received message opens its
    // dialog, an InfoReply its sheet).
    if (!Pump()) return "a datagram ended the program";

    WinSnapshot users;
    if (WinQuerySnapshot(UserList, users) && users.items.size() > kUserListCap) {
        if (const char* broken = Settle(outcome)) return broken;
        WinSendMsg(MainWindow, WM_COMMAND, MPFROMSHORT(Id::UpdateButton),
                   MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        if (!Pump()) return "Update! ended the program";
    }

    // Now and then the headless driver renders every control as the peers' bytes left them
    // (each time is most of an input's cost: the Transcript holds up to 250 lines).
    if (++Received % kRenderEvery == 0 && Driver->Json().empty())
        return "the headless driver shows nothing";
    return Settle(outcome);
}

// The conversation windows stay: closing one would leave its conversation.
bool IsConversationWindow(HWND w) {
    WinSnapshot s;
    return WinQuerySnapshot(w, s) && s.dlg_id == Id::ConversationDialog;
}

const char* EndInput(Outcome& outcome) {
    for (HWND w : WinQueryTopWindows())
        if (w != MainWindow && !IsConversationWindow(w)) WinDismissDlg(w, DID_CANCEL);
    if (!Pump()) return "closing a dialog ended the program";
    if (const char* broken = Settle(outcome)) return broken;
    if (WinQueryTopWindows().size() != 1 + ConversationWindowCount())
        return "a window stayed open after the user closed it";
    return nullptr;
}

const char* ReceiveInput(const uint8_t* data, std::size_t size, OutcomeCheck each) {
    // As the user switches them, in the main window's menu.
    const ULONG windows = size % 2 == 1 ? Id::ConversationWindowsOn : Id::ConversationWindowsOff;
    WinSendMsg(MainWindow, WM_COMMAND, MPFROMSHORT(windows), MPFROM2SHORT(CMDSRC_MENU, FALSE));
    if (!Pump()) return "switching conversation windows ended the program";
    const std::vector<std::span<const uint8_t>> input = SplitInput(data, size);
    // What is on its way to the program: first the input, then its own packets as they
    // come back.
    std::deque<std::pair<std::vector<unsigned char>, const char*>> arriving;
    for (std::size_t i = 0; i < input.size(); ++i)
        arriving.emplace_back(std::vector<unsigned char>(input[i].begin(), input[i].end()),
                              kPeerAddresses[i % std::size(kPeerAddresses)]);
    const std::size_t most = kMostSentPerDatagram * input.size();
    std::size_t sent = 0;
    for (std::size_t i = 0; !arriving.empty(); ++i) {
        const auto [datagram, address] = std::move(arriving.front());
        arriving.pop_front();
        Outcome outcome;
        if (const char* broken = Receive(datagram, outcome, address)) return broken;
        if (each && i < input.size()) each(i, outcome);
        sent += outcome.sent.size();
        if (sent > most) return "the program's own packets coming back make it send more and more";
        for (auto& own : outcome.sent) arriving.emplace_back(std::move(own), kOwnAddress);
    }
    Outcome outcome;
    if (const char* broken = EndInput(outcome)) return broken;
    for (auto& own : outcome.sent) {
        Outcome ignored;
        if (const char* broken = Receive(own, ignored, kOwnAddress)) return broken;
    }
    return nullptr;
}

std::string Screen() {
    return Driver->Json();
}

}  // namespace receivepath
