// The chat socket in private networks: broadcasts reach every socket on the port, errors
// are reported as the program reports them (one line each, not repeated within the limit),
// and the socket can move to another port.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "protocol/destinations.h"
#include "protocol/local_address.h"
#include "protocol/packet.h"
#include "protocol/senders.h"
#include "protocol/transport.h"
#include "protocol/transport_internal.h"
#include "tests/protocol/netns.h"

namespace {

using testnet::Hex;
using testnet::PeerSocket;
using testnet::ReceiveWithin;

constexpr int kPort = 47123;
const std::string kWhoAnna = "30616e6e6100";

int64_t Now = 0;
int64_t TestClock() {
    return Now;
}
std::vector<std::string> Sunk;
void Sink(const char* line) {
    Sunk.emplace_back(line);
}

class Transport : public ::testing::Test {
  protected:
    void SetUp() override {
        TESSARINE_REQUIRE_PRIVATE_NETWORK();
        ChatPort.store(kPort);
        FloodProtection.store(0);
        Now = 0;
        SetTransportClock(TestClock);
        Sunk.clear();
        SetTransportReportSink(Sink);
    }
    void TearDown() override {
        SetTransportReportSink(nullptr);
        SetTransportClock(nullptr);
        SetDestinationsChangedHook(nullptr);
        SetSendHook(nullptr);
        CloseChatSocket();
        SetBroadcastAddress("255.255.255.255");
        for (int fd : fds_) close(fd);
    }
    // What `act` reported: standard error, standard output and the lines the sink got.
    struct Reports {
        std::string err, out;
        std::vector<std::string> sunk;
    };
    template <typename Act>
    static Reports Capture(Act act) {
        Sunk.clear();
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        act();
        Reports r;
        r.out = testing::internal::GetCapturedStdout();
        r.err = testing::internal::GetCapturedStderr();
        r.sunk = Sunk;
        return r;
    }
    // `line` was reported once: a whole line on standard error, nothing on standard output.
    static void ExpectReported(const Reports& r, const std::string& line) {
        EXPECT_EQ(r.err, line + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.sunk, std::vector<std::string>{line});
    }
    static void ExpectSilent(const Reports& r) {
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.sunk.empty()) << r.sunk.front();
    }
    int Keep(int fd) {
        fds_.push_back(fd);
        return fd;
    }
    // Exactly one datagram arrives on fd, and it is `hex`.
    static void ExpectOnly(int fd, const std::string& hex, int wait_millis = 2000) {
        std::vector<unsigned char> d;
        ASSERT_TRUE(ReceiveWithin(fd, wait_millis, d)) << "nothing arrived";
        EXPECT_EQ(Hex(d), hex);
        EXPECT_FALSE(ReceiveWithin(fd, 100, d)) << "a second copy arrived: " << Hex(d);
    }
    std::vector<int> fds_;
};

TEST_F(Transport, SeveralSocketsOnOnePortEachReceiveOneLoopbackBroadcast) {
    ASSERT_EQ(OpenChatSocket(kPort), 1);
    const int a = Keep(PeerSocket(kPort));
    const int b = Keep(PeerSocket(kPort));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_TRUE(SetBroadcastAddress("127.255.255.255"));
    SendWhoRequest("anna");
    for (int fd : {ChatSocketDescriptor(), a, b}) ExpectOnly(fd, kWhoAnna);
}

TEST_F(Transport, ReceiveDatagramGivesLengthAndSourceAddress) {
    ASSERT_EQ(OpenChatSocket(kPort), 1);
    ASSERT_TRUE(SetBroadcastAddress("127.255.255.255"));
    SendWhoRequest("anna");
    unsigned char buffer[8192];
    char address[32] = "unchanged";
    ASSERT_EQ(ReceiveDatagram(buffer, sizeof buffer, address), 6);
    EXPECT_EQ(Hex({buffer, buffer + 6}), kWhoAnna);
    EXPECT_STREQ(address, "127.0.0.1");
    // A datagram longer than the buffer arrives cut to it.
    SendTopicChange(std::string(100, 'x').c_str());
    EXPECT_EQ(ReceiveDatagram(buffer, 10, address), 10);
}

// The limited broadcast leaves by the default route's interface, reaches a peer on the
// far side of a veth pair, and comes back to every socket on the port here.
TEST_F(Transport, LimitedBroadcastGoesOutThroughTheDefaultRouteAndComesBack) {
    const int here = Keep(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(unshare(CLONE_NEWNET), 0);
    const int there = Keep(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
    const int far = Keep(PeerSocket(kPort));  // belongs to the far namespace
    ASSERT_GE(far, 0);
    ASSERT_TRUE(testnet::Run("ip link set lo up"));
    ASSERT_EQ(setns(here, CLONE_NEWNET), 0);

    const std::string farPath =
        "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(there);
    ASSERT_TRUE(testnet::Run("ip link add tsv0 type veth peer name tsv1 netns " + farPath));
    ASSERT_TRUE(
        testnet::Run("ip addr add 10.231.0.1/24 dev tsv0 && ip link set tsv0 up && "
                     "ip route add default via 10.231.0.2"));
    ASSERT_EQ(setns(there, CLONE_NEWNET), 0);
    ASSERT_TRUE(testnet::Run("ip addr add 10.231.0.2/24 dev tsv1 && ip link set tsv1 up"));
    ASSERT_EQ(setns(here, CLONE_NEWNET), 0);

    ASSERT_EQ(OpenChatSocket(kPort), 1);
    const int a = Keep(PeerSocket(kPort));
    const int b = Keep(PeerSocket(kPort));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_TRUE(testnet::WaitRunning(a, "tsv0", 5000));
    ASSERT_TRUE(testnet::WaitRunning(far, "tsv1", 5000));
    SendWhoRequest("anna");  // to 255.255.255.255, the default
    for (int fd : {ChatSocketDescriptor(), a, b, far}) ExpectOnly(fd, kWhoAnna);
}

TEST_F(Transport, SendFailuresAreOneLineOnStandardErrorAndInTheSink) {
    struct Case {
        const char* address;
        int port;
        const char* report;
    } cases[] = {
        // No default route in this namespace: the limited broadcast has nowhere to go.
        {"255.255.255.255", kPort, "SEND error: Network is unreachable"},
        {"127.255.255.255", 0, "SEND error: Invalid argument"},
    };
    ASSERT_EQ(OpenChatSocket(kPort), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        ASSERT_TRUE(SetBroadcastAddress(c.address));
        ChatPort.store(c.port);
        const unsigned char packet[] = {'0', 'a', 0};
        int result = 0;
        ExpectReported(Capture([&] { result = BroadcastDatagram(packet, sizeof packet); }),
                       c.report);
        EXPECT_EQ(result, -1);
    }
}

TEST_F(Transport, APacketThatCannotBeEncodedIsReportedAndNotSent) {
    ASSERT_EQ(OpenChatSocket(kPort), 1);
    ASSERT_TRUE(SetBroadcastAddress("127.255.255.255"));
    struct Case {
        void (*send)();
        const char* report;
    } cases[] = {
        {[] { SendTopicChange(std::string(2047, 'x').c_str()); },
         "Error making packet B, error -2"},
        {[] { SendChannelText("#Main", "anna", std::string(2047, 'x').c_str()); },
         "Error making packet 2, error -2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        ExpectReported(Capture(c.send), c.report);
        std::vector<unsigned char> d;
        EXPECT_FALSE(ReceiveWithin(ChatSocketDescriptor(), 100, d)) << "sent " << d.size();
    }
}

// Each report text is made at most once in kReportRepeatMillis; another text is not held
// back by it, and a failed send still says so to its caller.
TEST_F(Transport, TheSameReportIsNotRepeatedWithinTheLimit) {
    const std::string unreachable = "SEND error: Network is unreachable";
    const std::string invalid = "SEND error: Invalid argument";
    const std::string too_long = "Error making packet B, error -2";
    const auto send_to = [](const char* address, int port) {
        return [address, port] {
            SetBroadcastAddress(address);
            ChatPort.store(port);
            const unsigned char packet[] = {'0', 'a', 0};
            EXPECT_EQ(BroadcastDatagram(packet, sizeof packet), -1);
        };
    };
    const std::function<void()> toNowhere = send_to("255.255.255.255", kPort);
    const std::function<void()> toPortZero = send_to("127.255.255.255", 0);
    const std::function<void()> tooLongTopic = [] {
        SendTopicChange(std::string(2047, 'x').c_str());
    };
    constexpr int64_t kLimit = kReportRepeatMillis;
    struct Step {
        int64_t at;
        const std::function<void()>* act;
        const std::string* reported;  // nullptr: left out
    } steps[] = {
        {0, &toNowhere, &unreachable},
        {0, &toNowhere, nullptr},
        {0, &toPortZero, &invalid},
        {1, &tooLongTopic, &too_long},
        {kLimit - 1, &toNowhere, nullptr},
        {kLimit - 1, &toPortZero, nullptr},
        {kLimit, &toNowhere, &unreachable},
        {kLimit, &toPortZero, &invalid},
        {kLimit, &tooLongTopic, nullptr},
        // The limit runs from the report made, not from the repeats left out.
        {2 * kLimit - 1, &toNowhere, nullptr},
        {2 * kLimit, &toNowhere, &unreachable},
        {3 * kLimit, &tooLongTopic, &too_long},
    };
    ASSERT_EQ(OpenChatSocket(kPort), 1);
    int index = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(index++) + " at " + std::to_string(s.at));
        Now = s.at;
        const Reports r = Capture(*s.act);
        if (s.reported)
            ExpectReported(r, *s.reported);
        else
            ExpectSilent(r);
    }
}

// Many different reports at once (packet types without a template) are each made once and
// each held back on repeat: a burst of other reports does not let one through again.
TEST_F(Transport, ManyDifferentReportsAreEachMadeOnce) {
    std::string types;
    for (char type = 'a'; type <= 'z'; ++type) types += type;
    for (char type = 'N'; type <= 'Z'; ++type) types += type;
    std::string expected;
    for (char type : types) expected += std::string("Error making packet ") + type + ", error -1\n";
    const auto send_all = [&types] {
        std::lock_guard<std::mutex> lock(SendLock);
        for (char type : types) SendPacket(type);
    };
    const Reports first = Capture(send_all);
    EXPECT_EQ(first.err, expected);
    EXPECT_EQ(first.sunk.size(), types.size());
    Now = kReportRepeatMillis - 1;
    ExpectSilent(Capture(send_all));
}

TEST_F(Transport, OpenChatSocketResults) {
    // The port is held by a program that does not share it.
    const int exclusive = Keep(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPort + 1);
    ASSERT_EQ(bind(exclusive, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(OpenChatSocket(kPort + 1), 4);
    EXPECT_EQ(ChatSocketDescriptor(), -1);

    // No descriptor left for a socket.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowest = dup(0);
    close(lowest);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const int no_descriptor = OpenChatSocket(kPort);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(no_descriptor, 3);

    // A socket, but no descriptor left for the wake-up (the capture takes descriptors first).
    int no_wake = 0;
    const Reports r = Capture([&] {
        const int free = dup(0);
        close(free);
        tight.rlim_cur = static_cast<rlim_t>(free + 1);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
        no_wake = OpenChatSocket(kPort);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    });
    EXPECT_EQ(no_wake, 3);
    ExpectReported(r,
                   "SOCKET error: no wake-up descriptor (Too many open files); the chat socket "
                   "is not opened");
    EXPECT_EQ(ChatSocketDescriptor(), -1);

    EXPECT_EQ(OpenChatSocket(kPort), 1);
}

// OpenChatSocket in a child whose kernel refuses setsockopt for the options named: its result
// and what it wrote on standard error.
std::pair<int, std::string> OpenRefusing(std::initializer_list<int> options) {
    int out[2];
    if (pipe(out) != 0) return {-1, "no pipe"};
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDERR_FILENO);
        // Options of SOL_SOCKET only: IP_PKTINFO has the number of SO_RCVBUF.
        std::vector<sock_filter> f = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_setsockopt, 0,
                     static_cast<unsigned char>(options.size() + 3)),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SOL_SOCKET, 0,
                     static_cast<unsigned char>(options.size() + 1)),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        };
        unsigned char left = static_cast<unsigned char>(options.size());
        for (int option : options)
            f.push_back(
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(option), left--, 0));
        f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
        sock_fprog program{static_cast<unsigned short>(f.size()), f.data()};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            _exit(99);
        _exit(OpenChatSocket(kPort));
    }
    close(out[1]);
    std::string err;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) err.append(buffer, n);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

TEST_F(Transport, AFailedSocketOptionIsReported) {
    EXPECT_EQ(OpenRefusing({SO_BROADCAST}),
              std::make_pair(3, std::string("SOCKET error: broadcasts not allowed (Operation not "
                                            "permitted); the chat socket is not opened\n")));
    // These cost less than the chat: the socket opens all the same.
    EXPECT_EQ(OpenRefusing({SO_REUSEADDR}),
              std::make_pair(1, std::string("SOCKET warning: port not shared (Operation not "
                                            "permitted); a second chat on this machine cannot "
                                            "use it\n")));
    EXPECT_EQ(OpenRefusing({SO_RCVBUFFORCE, SO_RCVBUF}),
              std::make_pair(1, std::string("SOCKET warning: receive queue not raised (Operation "
                                            "not permitted); a burst of replies may be partly "
                                            "lost\n")));
}

TEST_F(Transport, TheReceiveQueueIsRaised) {
    ASSERT_EQ(OpenChatSocket(kPort), 1);
    int granted = 0;
    socklen_t length = sizeof granted;
    ASSERT_EQ(getsockopt(ChatSocketDescriptor(), SOL_SOCKET, SO_RCVBUF, &granted, &length), 0);
    long cap = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> cap;
    // Linux reports twice what was set; a privileged process may pass the system's cap.
    const long expected =
        geteuid() == 0 ? 2L * kReceiveQueueBytes : 2L * std::min<long>(cap, kReceiveQueueBytes);
    EXPECT_GE(granted, expected);
}

TEST_F(Transport, AQueueSmallerThanAskedForIsSaidWithTheSettingThatRaisesIt) {
    long cap = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> cap;
    ASSERT_GT(cap, 0);
    const int asked = static_cast<int>(2 * cap);
    SetReceiveQueueRequest(asked);
    // Without the privilege to pass the system's cap, as an ordinary user.
    const auto [opened, said] = OpenRefusing({SO_RCVBUFFORCE});
    SetReceiveQueueRequest(0);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(said, "SOCKET warning: the receive queue holds " + std::to_string(cap / 1024) +
                        " KiB, not the " + std::to_string(asked / 1024) +
                        " KiB asked for, so replies from many users at once may be lost; as root, "
                        "\"sysctl -w net.core.rmem_max=" +
                        std::to_string(asked) +
                        "\" raises the system's limit (RCVBUF in TS2.INI sets what is asked).\n");
    // Granted in full: nothing to say.
    ASSERT_EQ(OpenChatSocket(kPort), 1);
    EXPECT_EQ(ReceiveQueueGranted(), kReceiveQueueBytes);
    EXPECT_EQ(ReceiveQueueNotice(), "");
}

// `count` datagrams of 200 bytes from `peer` to the chat socket over loopback.
void SendToChatSocket(int peer, int count) {
    const std::string datagram(200, 'x');
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(kPort);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(sendto(peer, datagram.data(), datagram.size(), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(datagram.size()));
}

// A chat socket with the least queue the system grants (a few datagrams), and `count`
// datagrams sent to it: loopback delivers or drops each within its send.
void SendToASmallQueue(int peer, int count) {
    SetReceiveQueueRequest(1);
    ASSERT_EQ(OpenChatSocket(kPort), 1);
    SetReceiveQueueRequest(0);
    SendToChatSocket(peer, count);
}

TEST_F(Transport, WhatAFullQueueDropsIsCounted) {
    const int peer = Keep(PeerSocket(0));
    const uint64_t before = ReceiveDropCount();
    constexpr int kSent = 200;
    SendToASmallQueue(peer, kSent);
    int received = 0;
    unsigned char buffer[kReceiveBufferBytes];
    char address[16];
    while (ReceiveFrom(buffer, sizeof buffer, address, MSG_DONTWAIT) >= 0) ++received;
    EXPECT_GT(received, 0);
    EXPECT_LT(received, kSent);
    // The system tells of drops with the next datagram that finds room.
    SendToChatSocket(peer, 1);
    ASSERT_GE(ReceiveFrom(buffer, sizeof buffer, address, MSG_DONTWAIT), 0);
    EXPECT_EQ(ReceiveDropCount() - before, static_cast<uint64_t>(kSent - received));
}

TEST_F(Transport, DropsAfterTheLastDatagramQueuedAreCountedOnceTheQueueIsEmpty) {
    // In a quiet network no datagram may follow the drops: a lost answer would go unsaid.
    const int peer = Keep(PeerSocket(0));
    const uint64_t before = ReceiveDropCount();
    constexpr int kSent = 200;
    SendToASmallQueue(peer, kSent);
    static unsigned char buffers[kReceiveAtOnce][kReceiveBufferBytes];
    Arrival arrivals[kReceiveAtOnce];
    int received = 0;
    for (int n; (n = ReceiveWaitingMany(buffers, kReceiveAtOnce, arrivals)) > 0;) received += n;
    EXPECT_GT(received, 0);
    EXPECT_LT(received, kSent);
    EXPECT_EQ(ReceiveDropCount() - before, static_cast<uint64_t>(kSent - received));
}

TEST_F(Transport, TheChatSocketMovesToAnotherPortKeepingItsDescriptor) {
    ASSERT_EQ(OpenChatSocket(kPort), 1);
    const int fd = ChatSocketDescriptor();
    ASSERT_EQ(OpenChatSocket(kPort + 2), 1);
    EXPECT_EQ(ChatSocketDescriptor(), fd);

    const int peer = Keep(PeerSocket(kPort + 3));
    for (int port : {kPort, kPort + 2}) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(port));
        const unsigned char packet[] = {'0', static_cast<unsigned char>('0' + port % 10), 0};
        ASSERT_EQ(
            sendto(peer, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 3);
    }
    // Only the datagram to the new port arrives.
    ExpectOnly(fd, Hex({'0', static_cast<unsigned char>('0' + (kPort + 2) % 10), 0}), 1000);

    // A move that fails keeps the socket where it was.
    const int exclusive = Keep(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPort + 4);
    ASSERT_EQ(bind(exclusive, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(OpenChatSocket(kPort + 4), 4);
    EXPECT_EQ(ChatSocketDescriptor(), fd);
    ASSERT_TRUE(SetBroadcastAddress("127.255.255.255"));
    ChatPort.store(kPort + 2);
    SendWhoRequest("anna");
    ExpectOnly(fd, kWhoAnna);
}

// Subnets of the private network on links of their own (bridges without ports): a directed
// broadcast to one of them leaves by its link and comes back to every socket on the port, from this
// machine's address there.
class Subnets : public Transport {
  protected:
    void SetUp() override {
        Transport::SetUp();
        if (IsSkipped()) return;
        for (int k : {1, 2}) ASSERT_TRUE(AddSubnet(k));
        ASSERT_EQ(OpenChatSocket(kPort), 1);
        peer_ = Keep(PeerSocket(kPort));
        ASSERT_GE(peer_, 0);
    }
    // Link tsK with 10.201.K.1/24, broadcast 10.201.K.255.
    static bool AddSubnet(int k) {
        const std::string link = "ts" + std::to_string(k);
        return testnet::Run("ip link add " + link + " type bridge && ip addr add 10.201." +
                            std::to_string(k) + ".1/24 brd + dev " + link + " && ip link set " +
                            link + " up");
    }
    static bool Set(const char* text) { return SetBroadcastDestinations(ParseDestinations(text)); }
    // The sources of the copies of `hex` that reach fd until nothing more comes, sorted;
    // anything else arriving fails the test. Waits longer for the first copy when some are
    // expected.
    static std::vector<std::string> SourcesOf(int fd, const std::string& hex,
                                              bool expected = true) {
        std::vector<std::string> sources;
        std::vector<unsigned char> d;
        std::string source;
        while (ReceiveWithin(fd, sources.empty() && expected ? 2000 : 200, d, source)) {
            EXPECT_EQ(Hex(d), hex) << "from " << source;
            sources.push_back(source);
        }
        std::sort(sources.begin(), sources.end());
        return sources;
    }
    int peer_ = -1;
};

std::vector<std::string> HookSaw;
void RecordDestinations() {
    HookSaw.push_back(BroadcastDestinationsText());
}

TEST_F(Subnets, TheSettingNamesTheDestinations) {
    struct Case {
        const char* setting;
        bool ok;
        const char* in_use;
    } cases[] = {
        {"10.201.2.255 10.201.1.255", true, "10.201.2.255, 10.201.1.255"},
        {"auto", true, "10.201.1.255, 10.201.2.255"},
        {"127.255.255.255, auto", true, "127.255.255.255, 10.201.1.255, 10.201.2.255"},
        {"auto, 10.201.2.255", true, "10.201.2.255, 10.201.1.255"},  // each once
        {"bogus", false, "10.201.2.255, 10.201.1.255"},              // nothing changed
        {"", false, "10.201.2.255, 10.201.1.255"},
        {"10.0.0.255", true, "10.0.0.255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(Set(c.setting), c.ok);
        EXPECT_EQ(BroadcastDestinationsText(), c.in_use);
    }
}

TEST_F(Subnets, EachPacketGoesToEachDestinationOnce) {
    ASSERT_TRUE(Set("10.201.1.255, 10.201.2.255, 10.201.1.255"));
    SendWhoRequest("anna");
    const std::vector<std::string> both = {"10.201.1.1", "10.201.2.1"};
    EXPECT_EQ(SourcesOf(ChatSocketDescriptor(), kWhoAnna), both);
    EXPECT_EQ(SourcesOf(peer_, kWhoAnna), both);
}

TEST_F(Subnets, AFailingDestinationDoesNotStopTheOthers) {
    // No route to 10.9.9.9 or 10.8.8.8 here; the subnet between them is reached all the same.
    ASSERT_TRUE(Set("10.9.9.9, 10.201.2.255, 10.8.8.8"));
    int result = 0;
    // The second send fails the same way: its reports are held back, its datagram is not.
    const Reports r = Capture([&] {
        SendWhoRequest("anna");
        const unsigned char packet[] = {'0', 'b', 'o', 'b', 0};
        result = BroadcastDatagram(packet, sizeof packet);
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(r.err,
              "SEND error: Network is unreachable (to 10.9.9.9)\n"
              "SEND error: Network is unreachable (to 10.8.8.8)\n");
    EXPECT_EQ(r.sunk.size(), 2u);
    std::vector<unsigned char> d;
    std::string source;
    for (const std::string& hex : {kWhoAnna, std::string("30626f6200")}) {
        ASSERT_TRUE(ReceiveWithin(peer_, 2000, d, source));
        EXPECT_EQ(Hex(d), hex);
        EXPECT_EQ(source, "10.201.2.1");
    }
    EXPECT_FALSE(ReceiveWithin(peer_, 100, d)) << Hex(d);
}

std::vector<int> SendsTold;
void RecordSend(int error) {
    SendsTold.push_back(error);
}

// The send hook hears of each packet once: sent when any destination took it, failed (with
// the errno) only when every one refused it.
TEST_F(Subnets, ThePacketCountsAsSentWhenAnyDestinationTookIt) {
    SetSendHook(RecordSend);
    struct Case {
        const char* setting;
        int told;
    } cases[] = {
        {"10.201.1.255, 10.201.2.255", 0},
        {"10.9.9.9, 10.201.2.255", 0},
        {"10.9.9.9, 10.8.8.8", ENETUNREACH},
        {"10.9.9.9", ENETUNREACH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        ASSERT_TRUE(Set(c.setting));
        SendsTold.clear();
        Capture([] { SendWhoRequest("anna"); });
        EXPECT_EQ(SendsTold, std::vector<int>{c.told});
    }
    SetSendHook(nullptr);
}

TEST_F(Subnets, AutoFollowsTheInterfacesAndSaysWhenTheyChange) {
    SetDestinationsChangedHook(RecordDestinations);
    HookSaw.clear();
    ASSERT_TRUE(Set("auto"));
    EXPECT_EQ(BroadcastDestinationsText(), "10.201.1.255, 10.201.2.255");
    const std::string unreachable = "SEND error: Network is unreachable";
    const std::string link1 = unreachable + " (to 10.201.1.255)\n";
    const std::string link2 = unreachable + " (to 10.201.2.255)\n";
    const std::string link3 = unreachable + " (to 10.201.3.255)\n";
    const std::string all = "10.201.1.255, 10.201.2.255, 10.201.3.255";
    const std::string two = "10.201.1.255, 10.201.3.255";
    struct Step {
        const char* change;  // shell command run first, or nullptr
        int64_t at;
        std::vector<std::string> sources;  // where the copies come from
        std::string in_use;                // after the send
        std::vector<std::string> hook_saw;
        std::string reported;
    } steps[] = {
        // A new subnet is seen at the next look, not before.
        {"ip link add ts3 type bridge && ip addr add 10.201.3.1/24 brd + dev ts3 && "
         "ip link set ts3 up",
         kInterfaceLookMillis - 1,
         {"10.201.1.1", "10.201.2.1"},
         "10.201.1.255, 10.201.2.255",
         {},
         ""},
        {nullptr, kInterfaceLookMillis, {"10.201.1.1", "10.201.2.1", "10.201.3.1"}, all, {all}, ""},
        // A link that goes down fails its send, and the look after it leaves the link out.
        {"ip link set ts2 down",
         kInterfaceLookMillis + kFailedLookMillis,
         {"10.201.1.1", "10.201.3.1"},
         two,
         {all, two},
         link2},
        // No subnet left: the limited broadcast, whose failure says that there is no network.
        {"ip link del ts1 && ip link del ts3",
         kInterfaceLookMillis + 2 * kFailedLookMillis,
         {},
         "255.255.255.255",
         {all, two, "255.255.255.255"},
         link1 + link3},
        {nullptr,
         kInterfaceLookMillis + 2 * kFailedLookMillis,
         {},
         "255.255.255.255",
         {all, two, "255.255.255.255"},
         unreachable + "\n"},
        // Back up: seen at the next look.
        {"ip link set ts2 up",
         2 * kInterfaceLookMillis + 2 * kFailedLookMillis,
         {"10.201.2.1"},
         "10.201.2.255",
         {all, two, "255.255.255.255", "10.201.2.255"},
         ""},
    };
    int index = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        if (s.change) {
            ASSERT_TRUE(testnet::Run(s.change));
        }
        Now = s.at;
        const Reports r = Capture([] { SendWhoRequest("anna"); });
        EXPECT_EQ(SourcesOf(peer_, kWhoAnna, !s.sources.empty()), s.sources);
        EXPECT_EQ(BroadcastDestinationsText(), s.in_use);
        EXPECT_EQ(HookSaw, s.hook_saw);
        EXPECT_EQ(r.err, s.reported);
    }
}

// The ReceiveThread tells this machine's copies from a peer's by the addresses the last look
// found: whatever the destinations are, the look comes when they are set and then at send time.
TEST_F(Subnets, ThisMachinesAddressesAreThoseOfTheLastLook) {
    ASSERT_TRUE(Set("127.255.255.255"));
    ASSERT_TRUE(testnet::Run("ip link add ts3 type bridge && ip addr add 10.201.3.1/24 dev ts3"));
    struct Case {
        int64_t send_at;  // -1: no send
        const char* address;
        bool own;
    } cases[] = {
        {-1, "10.201.1.1", true},
        {-1, "10.201.2.1", true},
        {-1, "127.0.0.1", true},
        {-1, "127.1.2.3", true},
        {-1, "10.201.1.2", false},
        {-1, "10.201.3.1", false},
        {kInterfaceLookMillis - 1, "10.201.3.1", false},  // not looked at again yet
        {kInterfaceLookMillis, "10.201.3.1", true},
        {-1, "bogus", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " after a send at " + std::to_string(c.send_at));
        if (c.send_at >= 0) {
            Now = c.send_at;
            SendWhoRequest("anna");
        }
        EXPECT_EQ(IsLocalAddress(c.address), c.own);
    }
}

TEST(BroadcastAddress, AcceptsOnlyIpv4Addresses) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {{"255.255.255.255", true},
                 {"127.255.255.255", true},
                 {"10.0.0.255", true},
                 {"", false},
                 {"256.0.0.1", false},
                 {"10.0.0", false},
                 {"::1", false},
                 {"localhost", false},
                 {"10.0.0.1,10.0.0.2", false},  // one address only
                 {"auto", false}};
    for (const Case& c : cases) EXPECT_EQ(SetBroadcastAddress(c.text), c.ok) << c.text;
    EXPECT_FALSE(SetBroadcastAddress(nullptr));
    SetBroadcastAddress("255.255.255.255");
}

}  // namespace
