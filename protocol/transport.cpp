#include "protocol/transport.h"

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/codec.h"
#include "protocol/destinations.h"
#include "protocol/interfaces.h"
#include "protocol/local_address.h"
#include "protocol/packet.h"
#include "protocol/transport_internal.h"

std::atomic<int32_t> ChatPort{0};
std::atomic<int32_t> ReceiveStopFlag{0};
std::atomic<int32_t> FloodProtection{0};
std::mutex SendLock;

std::atomic<int> ChatSocket{-1};
std::atomic<int> WakeDescriptor{-1};

namespace {

int64_t SteadyMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<TransportReportSink> ReportSink{nullptr};

// The reports made lately and when, so that a repeat within the limit is left out. The texts
// are few (an errno text, a packet type with a code); when the table is full the one made
// longest ago gives way.
struct RecentReport {
    char text[320];
    int64_t made;
};
constexpr int kRecentReports = 64;
std::mutex ReportLock;  // guards everything below
TransportClock ReportClock = SteadyMillis;
RecentReport RecentReports[kRecentReports];
int RecentCount = 0;

bool MadeLately(const char* text) {
    std::lock_guard<std::mutex> lock(ReportLock);
    const int64_t now = ReportClock();
    RecentReport* slot = nullptr;
    for (int i = 0; i < RecentCount; ++i) {
        RecentReport& r = RecentReports[i];
        if (std::strcmp(r.text, text) == 0) {
            if (now - r.made < kReportRepeatMillis) return true;
            slot = &r;
            break;
        }
    }
    if (!slot && RecentCount < kRecentReports) slot = &RecentReports[RecentCount++];
    if (!slot) {
        slot = &RecentReports[0];
        for (RecentReport& r : RecentReports)
            if (r.made < slot->made) slot = &r;
    }
    CopyBounded(slot->text, text, static_cast<int>(sizeof slot->text));
    slot->made = now;
    return false;
}

__attribute__((format(printf, 1, 2))) void Report(const char* format, ...) {
    char line[sizeof RecentReport::text + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (MadeLately(line)) return;
    // One write with its line end, so that it never shares a line with other output.
    const std::size_t length = std::strlen(line);
    line[length] = '\n';
    std::fwrite(line, 1, length + 1, stderr);
    std::fflush(stderr);
    line[length] = '\0';
    if (const TransportReportSink sink = ReportSink.load()) sink(line);
}

// `what` failed with the errno of the moment; `meaning` says what that means for the user.
// The errno is kept for the caller, who may name it too.
void ReportErrno(const char* what, const char* meaning) {
    const int saved = errno;
    char text[96];
    Report("%s (%s); %s", what, strerror_r(saved, text, sizeof text), meaning);
    errno = saved;
}

std::atomic<int> QueueRequest{kReceiveQueueBytes};
std::atomic<int> QueueGranted{0};
std::mutex NoticeLock;  // guards QueueNotice
std::string QueueNotice;

// Asks for the receive queue wanted and reads back what was granted: an ordinary user gets at
// most the system's cap (net.core.rmem_max), which is often far less, and a full queue loses
// datagrams without a word, so the shortfall is said with what raises it.
void RaiseReceiveQueue(int fd) {
    const int want = QueueRequest.load();
    // A privileged process may go past the system-wide cap; others get what the cap allows.
    const bool raised = setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &want, sizeof want) == 0 ||
                        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &want, sizeof want) == 0;
    if (!raised)
        ReportErrno("SOCKET warning: receive queue not raised",
                    "a burst of replies may be partly lost");
    int booked = 0;
    socklen_t size = sizeof booked;
    // The system books twice the bytes asked for, for its own overhead.
    const int granted = getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &booked, &size) == 0 ? booked / 2 : 0;
    QueueGranted.store(granted);
    std::string notice;
    if (granted > 0 && granted < want) {
        char line[sizeof RecentReport::text];
        std::snprintf(
            line, sizeof line,
            "SOCKET warning: the receive queue holds %d KiB, not the %d KiB asked for, so "
            "replies from many users at once may be lost; as root, \"sysctl -w "
            "net.core.rmem_max=%d\" raises the system's limit (RCVBUF in TS2.INI sets "
            "what is asked).",
            granted / 1024, want / 1024, want);
        notice = line;
    }
    {
        std::lock_guard<std::mutex> lock(NoticeLock);
        QueueNotice = notice;
    }
    // A queue that could not be raised at all has been said already.
    if (!notice.empty() && raised) Report("%s", notice.c_str());
}

// The socket tells of the path of each datagram and of the datagrams it dropped. Without
// either the chat still works: copies by other paths then show twice, and drops go unsaid.
void AskForArrivalDetails(int fd) {
    const int one = 1;
    if (setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one) != 0)
        ReportErrno("SOCKET warning: no arrival paths",
                    "a line that comes by two ways may show twice");
    if (setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &one, sizeof one) != 0)
        ReportErrno("SOCKET warning: no drop count", "datagrams lost to a full queue go unsaid");
}

}  // namespace

void SetTransportReportSink(TransportReportSink sink) {
    ReportSink.store(sink);
}

void SetReceiveQueueRequest(int bytes) {
    QueueRequest.store(bytes > 0 ? bytes : kReceiveQueueBytes);
}

int ReceiveQueueGranted() {
    return QueueGranted.load();
}

std::string ReceiveQueueNotice() {
    std::lock_guard<std::mutex> lock(NoticeLock);
    return QueueNotice;
}

namespace {

int64_t TransportNow() {
    std::lock_guard<std::mutex> lock(ReportLock);
    return ReportClock();
}

void ForgetLastLook();

}  // namespace

void SetTransportClock(TransportClock clock) {
    {
        std::lock_guard<std::mutex> lock(ReportLock);
        ReportClock = clock ? clock : SteadyMillis;
        RecentCount = 0;
    }
    // A time of the old clock says nothing on the new one.
    ForgetLastLook();
}

int OpenChatSocket(int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return 3;
    const int one = 1;
    // Without it every send to a broadcast address is refused.
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) < 0) {
        ReportErrno("SOCKET error: broadcasts not allowed", "the chat socket is not opened");
        close(fd);
        return 3;
    }
    // The bind below says whether the port is free; only sharing it is lost.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0)
        ReportErrno("SOCKET warning: port not shared",
                    "a second chat on this machine cannot use it");
    RaiseReceiveQueue(fd);
    AskForArrivalDetails(fd);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0) {
        close(fd);
        return 4;
    }
    if (WakeDescriptor.load() < 0) {
        const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake < 0) {
            ReportErrno("SOCKET error: no wake-up descriptor", "the chat socket is not opened");
            close(fd);
            return 3;
        }
        WakeDescriptor.store(wake);
    }
    int moved = 0;
    {
        // Sends see either the old socket or the new one, never a closed number: the new
        // socket takes over the descriptor number of the old one in one step.
        std::lock_guard<std::mutex> lock(SendLock);
        const int current = ChatSocket.load();
        if (current < 0) {
            ChatSocket.store(fd);
        } else {
            moved = dup2(fd, current);
            const int saved = errno;
            close(fd);
            errno = saved;
        }
    }
    if (moved < 0) {
        ReportErrno("SOCKET error: not moved to the new port", "the chat stays on its port");
        return 3;
    }
    WakeReceiveThread();
    return 1;
}

void CloseChatSocket() {
    DropDeferredPackets();
    const int fd = ChatSocket.exchange(-1);
    if (fd >= 0) close(fd);
    const int wake = WakeDescriptor.exchange(-1);
    if (wake >= 0) close(wake);
}

int ChatSocketDescriptor() {
    return ChatSocket.load();
}

namespace {

// The destinations of every send, and this machine's addresses as last looked at.
// DestinationLock is taken inside the SendLock, never around it, and nothing else is locked
// while it is held.
std::mutex DestinationLock;  // guards everything below
bool Automatic = false;
uint32_t Listed[kMaxDestinations];
int ListedCount = 0;
uint32_t Current[kMaxDestinations] = {htonl(INADDR_BROADCAST)};
int CurrentCount = 1;
// Counts the settings made, so that a look begun under one setting is not applied to the next.
uint64_t Generation = 0;
bool Looked = false;
int64_t LastLook = 0;
constexpr int kMaxOwnAddresses = 64;
uint32_t OwnAddresses[kMaxOwnAddresses];
int OwnCount = 0;
std::atomic<DestinationsChangedHook> ChangedHook{nullptr};

// Under DestinationLock.
void KeepOwnAddresses(const std::vector<InterfaceAddress>& interfaces) {
    OwnCount = 0;
    for (const InterfaceAddress& i : interfaces)
        if (OwnCount < kMaxOwnAddresses) OwnAddresses[OwnCount++] = i.address;
}

// The listed addresses, then the interfaces' broadcasts not among them; the limited
// broadcast when that is nothing, so that a send still says that no network is there.
int Compose(const std::vector<uint32_t>& found, uint32_t* out) {
    int count = 0;
    for (int i = 0; i < ListedCount; ++i) out[count++] = Listed[i];
    for (const uint32_t a : found) {
        if (count == kMaxDestinations) break;
        if (std::find(out, out + count, a) == out + count) out[count++] = a;
    }
    if (count == 0) out[count++] = htonl(INADDR_BROADCAST);
    return count;
}

void ForgetLastLook() {
    std::lock_guard<std::mutex> lock(DestinationLock);
    Looked = false;
}

// Looks at the interfaces again when the last look is older than its limit (a shorter one
// after a failed send): for this machine's addresses, and with "auto" for the destinations,
// calling the hook when their set changed.
void LookAgainIfDue(int64_t now, bool after_failure) {
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(DestinationLock);
        const int64_t since = now - LastLook;
        const int64_t limit = after_failure ? kFailedLookMillis : kInterfaceLookMillis;
        if (Looked && since >= 0 && since < limit) return;
        Looked = true;
        LastLook = now;
        generation = Generation;
    }
    const std::vector<InterfaceAddress> interfaces = ListInterfaces();
    const std::vector<uint32_t> found = InterfaceBroadcasts(interfaces);
    {
        std::lock_guard<std::mutex> lock(DestinationLock);
        KeepOwnAddresses(interfaces);
        if (Generation != generation || !Automatic) return;
        uint32_t next[kMaxDestinations];
        const int count = Compose(found, next);
        if (count == CurrentCount && std::equal(next, next + count, Current)) return;
        std::copy(next, next + count, Current);
        CurrentCount = count;
    }
    if (const DestinationsChangedHook hook = ChangedHook.load()) hook();
}

}  // namespace

bool SetBroadcastDestinations(const DestinationSetting& setting) {
    if (!setting.Usable()) return false;
    const std::vector<InterfaceAddress> interfaces = ListInterfaces();
    const std::vector<uint32_t> found =
        setting.automatic ? InterfaceBroadcasts(interfaces) : std::vector<uint32_t>{};
    const int64_t now = TransportNow();
    std::lock_guard<std::mutex> lock(DestinationLock);
    KeepOwnAddresses(interfaces);
    ++Generation;
    Automatic = setting.automatic;
    ListedCount = std::min(static_cast<int>(setting.addresses.size()), kMaxDestinations);
    std::copy(setting.addresses.begin(), setting.addresses.begin() + ListedCount, Listed);
    CurrentCount = Compose(found, Current);
    Looked = true;
    LastLook = now;
    return true;
}

bool IsLocalAddress(const char* address) {
    in_addr a{};
    return inet_pton(AF_INET, address, &a) == 1 && IsLocalAddress(a.s_addr);
}

bool IsLocalAddress(uint32_t address) {
    if ((ntohl(address) >> 24) == 127) return true;
    std::lock_guard<std::mutex> lock(DestinationLock);
    return std::find(OwnAddresses, OwnAddresses + OwnCount, address) != OwnAddresses + OwnCount;
}

bool SetBroadcastAddress(const char* address) {
    in_addr a{};
    if (!address || inet_pton(AF_INET, address, &a) != 1) return false;
    DestinationSetting setting;
    setting.addresses.push_back(a.s_addr);
    return SetBroadcastDestinations(setting);
}

std::string BroadcastDestinationsText() {
    std::lock_guard<std::mutex> lock(DestinationLock);
    return DestinationsText(Current, CurrentCount);
}

std::vector<uint32_t> BroadcastDestinations() {
    std::lock_guard<std::mutex> lock(DestinationLock);
    return std::vector<uint32_t>(Current, Current + CurrentCount);
}

void SetDestinationsChangedHook(DestinationsChangedHook hook) {
    ChangedHook.store(hook);
}

namespace {
std::atomic<PacketSink> Sink{nullptr};
std::atomic<SendHook> SentHook{nullptr};
std::atomic<SendGate> Gate{nullptr};

void TellSent(int error) {
    if (const SendHook hook = SentHook.load()) hook(error);
}
}  // namespace

void SetPacketSink(PacketSink sink) {
    Sink.store(sink);
}

void SetSendHook(SendHook hook) {
    SentHook.store(hook);
}

void SetSendGate(SendGate gate) {
    Gate.store(gate);
}

namespace {

// The OutgoingRecord as `type` into the buffer: its length, or -1 after reporting why not
// (or when the gate holds it back).
int EncodeOutgoing(int32_t type, unsigned char (&buffer)[kEncodeBufferBytes]) {
    if (const SendGate gate = Gate.load(); gate && !gate(type)) return -1;
    OutgoingRecord.type = type;
    const int length = BuildPacket(OutgoingRecord, buffer, sizeof buffer);
    if (length >= 0) return length;
    Report("Error making packet %c, error %d", type, length);
    return -1;
}

}  // namespace

void SendPacket(int32_t type) {
    unsigned char buffer[kEncodeBufferBytes];
    const int length = EncodeOutgoing(type, buffer);
    if (length < 0) return;
    if (const PacketSink sink = Sink.load()) {
        sink(buffer, length);
        TellSent(0);
    } else {
        BroadcastDatagram(buffer, length);
    }
}

namespace {

// One datagram to one destination: 0, or the errno after reporting the failure. With several
// destinations the report names the one that failed.
int SendTo(int fd, uint32_t address, int port, const unsigned char* data, int length,
           bool name_it) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(static_cast<uint16_t>(port));
    const ssize_t sent = sendto(fd, data, static_cast<std::size_t>(length), 0,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent >= 0) return 0;
    const int error = errno;
    char text[128];
    const char* reason = strerror_r(error, text, sizeof text);
    if (name_it)
        Report("SEND error: %s (to %s)", reason, AddressText(address).c_str());
    else
        Report("SEND error: %s", reason);
    return error;
}

}  // namespace

namespace {

// Each destination has its chance, whatever became of the ones before. 0 when some
// destination took the datagram, else the errno of the last failure. `look`: the
// interfaces may be looked at again (which may call the hook: the chat's thread only).
int SendToEach(const unsigned char* data, int length, int& failures, bool look) {
    const int64_t now = TransportNow();
    if (look) LookAgainIfDue(now, false);
    uint32_t to[kMaxDestinations];
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(DestinationLock);
        count = CurrentCount;
        std::copy(Current, Current + count, to);
    }
    const int fd = ChatSocket.load();
    const int port = ChatPort.load();
    int error = 0;
    failures = 0;
    for (int i = 0; i < count; ++i)
        if (const int e = SendTo(fd, to[i], port, data, length, count > 1); e != 0) {
            ++failures;
            error = e;
        }
    // An interface that went away is the likeliest reason: look again at once.
    if (failures > 0 && look) LookAgainIfDue(now, true);
    return failures == count ? error : 0;
}

}  // namespace

int BroadcastDatagram(const unsigned char* data, int length) {
    int failures = 0;
    // Sent as long as some destination took it.
    TellSent(SendToEach(data, length, failures, true));
    return failures > 0 ? -1 : 0;
}

namespace {

// Datagrams to send later, each encoded when it was asked for. Taken inside the SendLock,
// never around it.
struct Deferred {
    int64_t due;
    int length;
    unsigned char bytes[kEncodeBufferBytes];
};
std::mutex DeferLock;  // guards everything below
Deferred DeferredTable[kDeferredPackets];
int DeferredUsed = 0;

// Under DeferLock: the earliest due, or -1.
int EarliestDue() {
    int first = -1;
    for (int i = 0; i < DeferredUsed; ++i)
        if (first < 0 || DeferredTable[i].due < DeferredTable[first].due) first = i;
    return first;
}

// Sends to the sink or the socket, telling no hook: this may be another thread than the
// chat's. The caller holds the SendLock.
void SendNowUntold(const unsigned char* data, int length) {
    if (const PacketSink sink = Sink.load()) {
        sink(data, length);
        return;
    }
    int failures = 0;
    SendToEach(data, length, failures, false);
}

}  // namespace

void SendPacketAfter(int32_t type, int64_t delay_millis) {
    if (delay_millis <= 0) return SendPacket(type);
    unsigned char buffer[kEncodeBufferBytes];
    const int length = EncodeOutgoing(type, buffer);
    if (length < 0) return;
    const int64_t due = TransportNow() + delay_millis;
    bool sooner = false, kept = false;
    {
        std::lock_guard<std::mutex> lock(DeferLock);
        if (DeferredUsed < kDeferredPackets) {
            const int first = EarliestDue();
            sooner = first < 0 || due < DeferredTable[first].due;
            Deferred& d = DeferredTable[DeferredUsed++];
            d.due = due;
            d.length = length;
            std::memcpy(d.bytes, buffer, static_cast<std::size_t>(length));
            kept = true;
        }
    }
    // A full table: the answer is not lost, only not spread.
    if (!kept) {
        SendNowUntold(buffer, length);
        return;
    }
    // The ReceiveThread waits until the datagram that was first so far.
    if (sooner) WakeReceiveThread();
}

void SendDuePackets() {
    std::lock_guard<std::mutex> send(SendLock);
    for (;;) {
        static unsigned char bytes[kEncodeBufferBytes];  // under the SendLock
        int length = 0;
        {
            std::lock_guard<std::mutex> lock(DeferLock);
            const int first = EarliestDue();
            if (first < 0 || DeferredTable[first].due > TransportNow()) return;
            Deferred& d = DeferredTable[first];
            length = d.length;
            std::memcpy(bytes, d.bytes, static_cast<std::size_t>(length));
            if (first != DeferredUsed - 1) d = DeferredTable[DeferredUsed - 1];
            --DeferredUsed;
        }
        SendNowUntold(bytes, length);
    }
}

int64_t MillisUntilNextDue() {
    std::lock_guard<std::mutex> lock(DeferLock);
    const int first = EarliestDue();
    if (first < 0) return -1;
    const int64_t left = DeferredTable[first].due - TransportNow();
    return left > 0 ? left : 0;
}

int DeferredCount() {
    std::lock_guard<std::mutex> lock(DeferLock);
    return DeferredUsed;
}

std::vector<int64_t> DeferredDelays() {
    std::lock_guard<std::mutex> lock(DeferLock);
    const int64_t now = TransportNow();
    std::vector<int64_t> delays;
    for (int i = 0; i < DeferredUsed; ++i) delays.push_back(DeferredTable[i].due - now);
    return delays;
}

void DropDeferredPackets() {
    std::lock_guard<std::mutex> lock(DeferLock);
    DeferredUsed = 0;
}

namespace {

// The system's drop count of the socket in use (it counts from 0 on each new socket), and
// the total over every socket.
std::atomic<uint64_t> DropTotal{0};
uint32_t LastSocketDrops = 0;  // ReceiveThread (or the one receiving thread)

}  // namespace

void CountDrops(uint32_t socket_drops) {
    // A smaller count is a new socket's own.
    const uint32_t added =
        socket_drops >= LastSocketDrops ? socket_drops - LastSocketDrops : socket_drops;
    LastSocketDrops = socket_drops;
    if (added) DropTotal.fetch_add(added);
}

uint64_t ReceiveDropCount() {
    return DropTotal.load();
}

namespace {

// A datagram tells only of the drops before it was queued; those after the last one queued
// the socket tells when asked. Asked once the queue is found empty, so that the datagrams
// read next, queued since, tell this count or a larger one (unless the queue overflowed
// between the two calls: then those drops count twice).
void CountDropsOfAnEmptyQueue() {
    uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    if (getsockopt(ChatSocket.load(), SOL_SOCKET, SO_MEMINFO, info, &length) == 0 &&
        length > SK_MEMINFO_DROPS * sizeof info[0])
        CountDrops(info[SK_MEMINFO_DROPS]);
}

}  // namespace

namespace {

// Room for what AskForArrivalDetails asks the system to tell of each datagram.
constexpr std::size_t kArrivalControlBytes =
    CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(uint32_t));

// What the system told of a received datagram besides its bytes: its path into `path` when
// given, the drops into CountDrops.
void ReadArrivalDetails(msghdr& m, ArrivalPath* path) {
    if (path) *path = ArrivalPath{};
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO && path) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            path->interface = info.ipi_ifindex;
            path->destination = info.ipi_addr.s_addr;
        } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
            uint32_t drops;
            std::memcpy(&drops, CMSG_DATA(c), sizeof drops);
            CountDrops(drops);
        }
    }
}

}  // namespace

int ReceiveFrom(unsigned char* buffer, int capacity, char* address, int flags, ArrivalPath* path,
                uint32_t* source) {
    sockaddr_in from{};
    iovec io{buffer, static_cast<std::size_t>(capacity)};
    alignas(cmsghdr) unsigned char control[kArrivalControlBytes];
    msghdr m{};
    m.msg_name = &from;
    m.msg_namelen = sizeof from;
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(ChatSocket.load(), &m, flags);
    if (n < 0) return -1;
    ReadArrivalDetails(m, path);
    if (source) *source = from.sin_addr.s_addr;
    DottedQuad(from.sin_addr.s_addr, address);
    return static_cast<int>(n);
}

int ReceiveWaitingMany(unsigned char (*buffers)[kReceiveBufferBytes], int count,
                       Arrival* arrivals) {
    count = std::clamp(count, 0, kReceiveAtOnce);
    sockaddr_in from[kReceiveAtOnce];
    iovec io[kReceiveAtOnce];
    alignas(cmsghdr) unsigned char control[kReceiveAtOnce][kArrivalControlBytes];
    mmsghdr m[kReceiveAtOnce];
    for (int i = 0; i < count; ++i) {
        io[i] = {buffers[i], kReceiveBufferBytes};
        m[i] = {};
        m[i].msg_hdr.msg_name = &from[i];
        m[i].msg_hdr.msg_namelen = sizeof from[i];
        m[i].msg_hdr.msg_iov = &io[i];
        m[i].msg_hdr.msg_iovlen = 1;
        m[i].msg_hdr.msg_control = control[i];
        m[i].msg_hdr.msg_controllen = sizeof control[i];
    }
    const int n =
        recvmmsg(ChatSocket.load(), m, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    for (int i = 0; i < n; ++i) {
        ReadArrivalDetails(m[i].msg_hdr, &arrivals[i].path);
        arrivals[i].length = static_cast<int>(m[i].msg_len);
        arrivals[i].source = from[i].sin_addr.s_addr;
    }
    if (n < count) CountDropsOfAnEmptyQueue();
    return n > 0 ? n : -1;
}

int ReceiveDatagram(unsigned char* buffer, int capacity, char* address) {
    return ReceiveFrom(buffer, capacity, address, 0);
}

int ReceiveWaiting(unsigned char* buffer, int capacity, char* address, ArrivalPath& path) {
    return ReceiveFrom(buffer, capacity, address, MSG_DONTWAIT, &path);
}

void WakeReceiveThread() {
    WakeBatchWait();
    const int wake = WakeDescriptor.load();
    if (wake < 0) return;
    const uint64_t one = 1;
    // A full counter already wakes the thread; nothing is lost when this write fails.
    [[maybe_unused]] const ssize_t written = write(wake, &one, sizeof one);
}
