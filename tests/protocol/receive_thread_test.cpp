// The ReceiveThread through real sockets in a private network, with the dispatcher
// replaced by a recorder.

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "protocol/copy_filter.h"
#include "protocol/floodfilter.h"
#include "protocol/packet.h"
#include "protocol/senders.h"
#include "protocol/transport.h"
#include "tests/protocol/netns.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kPort = 47200;

// What a test keeps of a dispatched packet. The texts are copies, because the record itself may be
// used again once its batch is given back.
struct Seen {
    int32_t type;
    std::string from;
    std::string text;
    std::string address;
};

// Guards SeenPackets, which the ReceiveThread fills while the test's thread waits on it.
std::mutex SeenLock;
std::condition_variable SeenChanged;
std::vector<Seen> SeenPackets;

// Runs on the ReceiveThread in place of the dispatcher. The batch is given back last, after
// everything has been copied out, since its records may be overwritten from then on.
void Record(const PacketRecord* records, int count) {
    std::lock_guard<std::mutex> lock(SeenLock);
    for (const PacketRecord& r : std::span(records, static_cast<std::size_t>(count)))
        SeenPackets.push_back({r.type, r.From, r.Text, r.SenderAddress});
    SeenChanged.notify_all();
    ReleaseReceivedBatch();
}

// Time of the whole process, in user and kernel mode together: a loop that keeps calling poll()
// would spend much of its time in the kernel.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// SetUp opens the sockets but does not start the thread, so a test can first choose its settings
// and dispatcher or fill the queue, and then call Start.
class ReceiveThreadTest : public ::testing::Test {
  protected:
    // The state cleared here is global and outlives a test. It must be cleared before the thread
    // runs, since the thread reads and changes it.
    void SetUp() override {
        TESSARINE_REQUIRE_PRIVATE_NETWORK();
        ASSERT_EQ(OpenChatSocket(kPort), 1);
        ReceiveStopFlag.store(0);
        FloodFilterState = {};
        ReceivedCopies.Clear();
        {
            std::lock_guard<std::mutex> lock(SeenLock);
            SeenPackets.clear();
        }
        SetDispatchFunction(&Record);
        peer_ = testnet::PeerSocket(0);
        ASSERT_GE(peer_, 0);
    }
    // Runs also when SetUp skipped or failed, so the thread may never have started and peer_ may
    // still be -1. The thread is stopped first, because it uses the dispatcher and the socket that
    // are taken away after it.
    void TearDown() override {
        Stop();
        SetDispatchFunction(nullptr);
        FloodProtection.store(0);
        CloseChatSocket();
        if (peer_ >= 0) close(peer_);
    }
    // A running thread must be stopped before this is called again: assigning to a joinable
    // std::thread ends the program.
    void Start() { thread_ = std::thread(ReceiveThread); }
    // The flag is set before the wake-up. The other way round, the thread could wake, find the
    // flag still 0 and go back to waiting. A second call does nothing, so a test may stop the
    // thread itself before TearDown does.
    void Stop() {
        if (!thread_.joinable()) return;
        ReceiveStopFlag.store(1);
        WakeReceiveThread();
        thread_.join();
    }
    void Send(const std::string& bytes) { SendFrom(peer_, bytes); }
    // A failed ASSERT here ends this function and marks the test as failed, but the test itself
    // goes on.
    static void SendFrom(int fd, const std::string& bytes) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(kPort);
        ASSERT_EQ(
            sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(bytes.size()));
    }
    // Waits until `count` packets were dispatched; gives what was.
    std::vector<Seen> WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(SeenLock);
        // After 5 seconds it gives whatever has come, so a missing packet shows in the caller's
        // size check rather than as a hang. A count of 0 returns at once.
        SeenChanged.wait_for(lock, 5s, [&] { return SeenPackets.size() >= count; });
        return SeenPackets;
    }
    int peer_ = -1;
    std::thread thread_;
};

TEST_F(ReceiveThreadTest, StopFlagAndWakeUpEndAnIdleThreadAtOnce) {
    Start();
    const double cpuBefore = CpuSeconds();
    std::this_thread::sleep_for(300ms);
    const double idleCpu = CpuSeconds() - cpuBefore;
    const auto t0 = Clock::now();
    Stop();
    const auto took = Clock::now() - t0;
    EXPECT_LT(took, 200ms) << "stopping took "
                           << std::chrono::duration<double, std::milli>(took).count() << " ms";
    // Waiting in poll() costs nothing; a spinning loop would burn the whole 300 ms.
    EXPECT_LT(idleCpu, 0.05);
}

TEST_F(ReceiveThreadTest, FiltersDecodesAndDispatchesOneDatagramAtATime) {
    using std::string;
    const string who("0anna\0", 6);
    const string lineA("2#Main\0anna\0hello\0", 18);
    const string lineB("2#Main\0anna\0world\0", 18);  // equal length, other text
    // One byte short: the text lacks its closing NUL, so the datagram cannot be decoded.
    const string broken("2#Main\0anna\0nonul", 17);
    FloodProtection.store(1);
    Start();
    // With the filter on, the second `who` and the second `broken` are dropped as repeats, and the
    // first `broken` fails to decode. The last three all pass, as each differs from the one before
    // it. With the closing "end" that makes five packets.
    for (const string& d : {who, who, broken, broken, lineA, lineB, lineA}) Send(d);
    Send(string("0end\0", 5));

    const std::vector<Seen> seen = WaitFor(5);
    Stop();
    struct Expected {
        int32_t type;
        const char* from;
        const char* text;
    } expected[] = {
        {'0', "anna", ""},  // the repeat is dropped, the broken ones are not dispatched
        {'2', "anna", "hello"}, {'2', "anna", "world"},
        {'2', "anna", "hello"}, {'0', "end", "hello"},  // Text keeps what the last ChannelText left
    };
    ASSERT_EQ(seen.size(), std::size(expected));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].type, expected[i].type) << i;
        EXPECT_EQ(seen[i].from, expected[i].from) << i;
        EXPECT_EQ(seen[i].text, expected[i].text) << i;
        EXPECT_EQ(seen[i].address, "127.0.0.1") << i;
    }
}

TEST_F(ReceiveThreadTest, ADatagramThatFailsToDecodeIsStillRemembered) {
    FloodProtection.store(1);
    Start();
    Send("5nope");
    // Once the queue is empty the thread holds the datagram; it finishes it before it
    // looks at the stop flag.
    int waiting = 1;
    // SIOCINQ gives the size of the next waiting datagram, or 0 when there is none. The loop gives
    // up after 500 rounds of 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && waiting != 0; ++i) {
        std::this_thread::sleep_for(10ms);
        ASSERT_EQ(ioctl(ChatSocketDescriptor(), SIOCINQ, &waiting), 0);
    }
    // Stopping joins the thread, so the filter's memory can be read below without a lock, and no
    // packet can still arrive after the last check.
    Stop();
    EXPECT_EQ(FloodFilterState.Length, 5);
    EXPECT_STREQ(FloodFilterState.Address, "127.0.0.1");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(FloodFilterState.Bytes), 5), "5nope");
    EXPECT_TRUE(WaitFor(0).empty());
}

// A socket bound to another address of this machine (127.0.0.2), as the same sender seen by
// a second path.
int SecondPath() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// The copy of a send from another address is dropped before the FloodFilter sees it, so
// that a repeat from the first address is still a repeat to the FloodFilter.
TEST_F(ReceiveThreadTest, ACopyByAnotherPathIsDroppedBeforeTheFloodFilter) {
    using std::string;
    const string x("2#Main\0anna\0hello\0", 18);
    const string y("2#Main\0anna\0world\0", 18);
    const string end("0end\0", 5);
    const int second = SecondPath();
    ASSERT_GE(second, 0);
    struct Case {
        int protection;
        std::vector<std::pair<const char*, const char*>> seen;  // address, text
    } cases[] = {
        {0,
         {{"127.0.0.1", "hello"},
          {"127.0.0.1", "hello"},
          {"127.0.0.2", "world"},
          {"127.0.0.2", "world"},
          {"127.0.0.1", "world"}}},
        {1, {{"127.0.0.1", "hello"}, {"127.0.0.2", "world"}, {"127.0.0.1", "world"}}},
    };
    // Six datagrams are sent: x, x from the second address, x, y and y from the second, and the
    // end. With protection 0 just the second x goes, as a copy, leaving five. With 1 the third x
    // and the second y go as repeats, leaving three. Had the copy reached the FloodFilter, it
    // would have replaced the first x there, and the third would have passed.
    for (const Case& c : cases) {
        SCOPED_TRACE("FloodProtection " + std::to_string(c.protection));
        FloodProtection.store(c.protection);
        FloodFilterState = {};
        ReceivedCopies.Clear();
        {
            std::lock_guard<std::mutex> lock(SeenLock);
            SeenPackets.clear();
        }
        // All of it waits in the queue before the thread takes the first.
        Send(x);
        SendFrom(second, x);
        Send(x);
        SendFrom(second, y);
        SendFrom(second, y);
        Send(end);
        Start();
        const std::vector<Seen> seen = WaitFor(c.seen.size());
        Stop();
        ASSERT_EQ(seen.size(), c.seen.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].address, c.seen[i].first) << i;
            EXPECT_EQ(seen[i].text, c.seen[i].second) << i;
        }
        // Stop left the flag at 1, and the thread of the next round would end on seeing it.
        ReceiveStopFlag.store(0);
    }
    close(second);
}

// A dispatcher that hands each batch to a slower thread, as the program hands it to the main
// thread: the ReceiveThread goes on reading meanwhile, and reuses no batch before it is given
// back.
struct Handoff {
    std::mutex lock;
    std::condition_variable changed;
    // These point into the ReceiveThread's own records, so a batch may be read until it is given
    // back and not after.
    std::vector<std::span<const PacketRecord>> batches;
    // Batches handed over and not yet given back; most_out keeps the highest number reached. Both
    // are changed under the lock.
    int out = 0;
    int most_out = 0;
};
Handoff Relay;

// Runs on the ReceiveThread and returns without giving the batch back; the handler does that when
// it has read it.
void HandOn(const PacketRecord* records, int count) {
    std::lock_guard<std::mutex> lock(Relay.lock);
    Relay.batches.emplace_back(records, static_cast<std::size_t>(count));
    Relay.most_out = std::max(Relay.most_out, ++Relay.out);
    Relay.changed.notify_all();
}

TEST_F(ReceiveThreadTest, BatchesHandledOnAnotherThreadArriveWholeAndInOrder) {
    constexpr int kDatagrams = 3000;
    SetDispatchFunction(&HandOn);
    std::vector<std::string> texts;
    std::thread handler([&] {
        std::unique_lock<std::mutex> lock(Relay.lock);
        while (texts.size() < kDatagrams) {
            // If no batch comes for 5 seconds the handler gives up, so that the join below returns
            // and the count of texts fails the test.
            if (!Relay.changed.wait_for(lock, 5s, [] { return !Relay.batches.empty(); })) break;
            const std::span<const PacketRecord> batch = Relay.batches.front();
            Relay.batches.erase(Relay.batches.begin());
            // The lock is free while a batch is handled, or HandOn would have to wait and no
            // batches could pile up.
            lock.unlock();
            // Slower than the receiving, so that batches pile up behind this one.
            std::this_thread::sleep_for(1ms);
            for (const PacketRecord& r : batch) texts.emplace_back(r.Text);
            lock.lock();
            // Counted down before the batch is given back. Otherwise a new batch could be counted
            // in its place while this one still was, and most_out could exceed kBatchesInFlight.
            --Relay.out;
            ReleaseReceivedBatch();
        }
    });
    Start();
    for (int i = 0; i < kDatagrams; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%06d", i);
        Send(std::string("2#Main\0anna\0", 12) + text + std::string(1, '\0'));
    }
    // The handler ends first, because it needs the thread to go on delivering. After the join its
    // texts can be read without a lock.
    handler.join();
    Stop();
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(kDatagrams));
    for (int i = 0; i < kDatagrams; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%06d", i);
        ASSERT_EQ(texts[static_cast<std::size_t>(i)], text) << i;
    }
    EXPECT_GE(Relay.most_out, 2) << "the thread waited for each batch to be handled";
    EXPECT_LE(Relay.most_out, kBatchesInFlight);
}

}  // namespace

namespace {

TEST_F(ReceiveThreadTest, AnAnswerSentLaterGoesOutFromTheThreadWhenItIsDue) {
    const int listener = testnet::PeerSocket(kPort);
    ASSERT_GE(listener, 0);
    // The broadcast address of the loopback network. The listener shares its port with the chat
    // socket, and a broadcast reaches both, where a datagram to a single address would reach one
    // of them.
    ASSERT_TRUE(SetBroadcastAddress("127.255.255.255"));
    ChatPort.store(kPort);
    Start();
    SendWhoReplyAfter(50, "anna", "bob", '0', '0');
    EXPECT_EQ(DeferredCount(), 1) << "waiting, not sent";
    std::vector<unsigned char> d;
    ASSERT_TRUE(testnet::ReceiveWithin(listener, 5000, d));
    // Twelve bytes: "1bob" and its NUL are 5, "anna" and its NUL 5, the two digits 2. The literal
    // is split because "\0" followed directly by "00" would be read as one octal escape.
    EXPECT_EQ(std::string(d.begin(), d.end()), std::string("1bob\0anna\0"
                                                           "00",
                                                           12));
    EXPECT_EQ(DeferredCount(), 0);
    close(listener);
    // The address is a global setting and would otherwise stay in force for the tests after this
    // one.
    SetBroadcastAddress("255.255.255.255");
}

}  // namespace
