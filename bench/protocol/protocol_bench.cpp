// How much the template walk costs over only translating and copying the same bytes, and
// how close the ReceiveThread comes to a bare recvfrom loop. Run as root: the receive part
// moves into a network namespace of its own before it sends anything.

#include <benchmark/benchmark.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/codec.h"
#include "protocol/packet.h"
#include "protocol/transport.h"

namespace {

// --- Codec -----------------------------------------------------------------------------

struct Sample {
    // Middle part of the benchmark names that main registers and PrintRatios looks up, so both
    // sides have to build them from this same field.
    const char* name;
    PacketRecord record;
};

// Code page 866 text with Cyrillic, as a user types it.
const char kLine866[] =
    "\x8F\xE0\xA8\xA2\xA5\xE2, \xA2\xE1\xA5\xAC! Meeting at 15:00 in room 3, "
    "\xAD\xA5 \xAE\xAF\xAE\xA7\xA4\xA0\xA9\xE2\xA5.";

// Fills one record for each of three packet types, so the ratios cover one long text, many short
// fields and a nearly empty packet. The vector has its final size from the start, which keeps the
// reference taken to s[1].record below valid.
std::vector<Sample> MakeSamples() {
    std::vector<Sample> s(3);
    s[0].name = "ChannelText";
    s[0].record.type = PacketType::ChannelText;
    CopyBounded(s[0].record.Channel, "#Main", 32);
    CopyBounded(s[0].record.From, "anna", 52);
    CopyBounded(s[0].record.Text, kLine866, 2048);

    s[1].name = "InfoReply";
    PacketRecord& i = s[1].record;
    i.type = PacketType::InfoReply;
    CopyBounded(i.To, "bob", 52);
    CopyBounded(i.From, "anna", 52);
    CopyBounded(i.HostName, "workstation-17", 32);
    CopyBounded(i.UserName, "Anna Petrova", 52);
    CopyBounded(i.UsedMemory, "1843 MB", 32);
    CopyBounded(i.TotalMemory, "16384 MB", 32);
    CopyBounded(i.ChannelList, "#Main #dev #release bob carl", 1024);
    CopyBounded(i.StatusText, "Back after lunch, call me on 214", 1024);

    s[2].name = "WhoRequest";
    s[2].record.type = PacketType::WhoRequest;
    CopyBounded(s[2].record.From, "anna", 52);
    return s;
}

// The pieces of a packet as the template lays them out: what the baseline copies.
struct Piece {
    // Borrowed: points into the record or into the caller's literals, so both must outlive the
    // list of pieces.
    const void* data;
    std::size_t length;
};

// Walks the record's template row up to End or the full width and turns each element into a run of
// bytes: a text if TextSlot knows the code, else a single byte if ByteSlot does, else a literal
// kept in the caller's buffer. The record's type must have a template, because the row is
// dereferenced at once.
std::vector<Piece> PiecesOf(const PacketRecord& r, std::vector<unsigned char>& literals) {
    const PacketTemplate& row = *FindTemplate(r.type);
    std::vector<Piece> pieces;
    // Sized once, before any address is taken: growing the vector inside the loop could move it
    // and leave earlier pieces pointing at freed memory.
    literals.resize(kTemplateWidth);
    for (int e = 0; e < kTemplateWidth && row.code[e] != FieldCode::End; ++e) {
        const int32_t code = row.code[e];
        if (const char* text = TextSlot(r, code, nullptr)) {
            // The terminating zero travels with the text, so "anna" is 5 bytes and an empty text
            // still takes 1.
            pieces.push_back({text, std::strlen(text) + 1});
        } else if (const char* byte = ByteSlot(r, code)) {
            pieces.push_back({byte, 1});
        } else {
            // Codes below 300 are the literal byte itself; 300 to 303 become 'J' and higher ones
            // 'H', so 303 gives 'J' and 304 gives 'H'. Either way the element takes one byte.
            literals[e] =
                code >= 300 ? (code <= 303 ? 'J' : 'H') : static_cast<unsigned char>(code);
            pieces.push_back({&literals[e], 1});
        }
    }
    return pieces;
}

// Times BuildPacket on a record whose fields are already filled. DoNotOptimize and ClobberMemory
// make the result and the written buffer count as used, otherwise the compiler could drop the work
// being timed.
void BuildCodec(benchmark::State& state, const PacketRecord* r) {
    unsigned char out[kEncodeBufferBytes];
    for (auto _ : state) {
        benchmark::DoNotOptimize(BuildPacket(*r, out, sizeof out));
        benchmark::ClobberMemory();
    }
}

// The lower bound for BuildCodec: the template is walked once before the timed loop, which leaves
// just the copies and the translation inside it. The pieces together must fit in out, as the loop
// does not check.
void BuildBaseline(benchmark::State& state, const PacketRecord* r) {
    std::vector<unsigned char> literals;
    const std::vector<Piece> pieces = PiecesOf(*r, literals);
    unsigned char out[kEncodeBufferBytes];
    for (auto _ : state) {
        std::size_t pos = 0;
        for (const Piece& p : pieces) {
            std::memcpy(out + pos, p.data, p.length);
            pos += p.length;
        }
        // One call over the joined bytes, literals included, after all the copies are in place.
        TranslateToWire(out, static_cast<int>(pos));
        benchmark::DoNotOptimize(pos);
        benchmark::ClobberMemory();
    }
}

// Builds the datagram once, outside the timing, then parses a fresh copy of it in each iteration.
// Whatever a parse does to its buffer thus cannot reach the next one, and ParseBaseline pays for
// the same memcpy, so the ratio compares like with like.
void ParseCodec(benchmark::State& state, const PacketRecord* r) {
    unsigned char wire[kEncodeBufferBytes], work[kEncodeBufferBytes];
    const int n = BuildPacket(*r, wire, sizeof wire);
    static PacketRecord into;
    for (auto _ : state) {
        std::memcpy(work, wire, static_cast<std::size_t>(n));
        benchmark::DoNotOptimize(ParsePacket(work, n, into));
        benchmark::ClobberMemory();
    }
}

// Does the parse with everything about the layout known in advance: the untimed walk records
// offset, length and target of each field, and the timed loop copies the datagram, translates it
// in place and moves the fields out.
void ParseBaseline(benchmark::State& state, const PacketRecord* r) {
    unsigned char wire[kEncodeBufferBytes], work[kEncodeBufferBytes];
    const int n = BuildPacket(*r, wire, sizeof wire);
    // Where each text lies in the datagram and where it goes, worked out beforehand.
    struct Copy {
        std::size_t offset, length;
        char* slot;
    };
    static PacketRecord into;
    std::vector<Copy> copies;
    const PacketTemplate& row = *FindTemplate(r->type);
    std::size_t pos = 0;
    for (int e = 0; e < kTemplateWidth && row.code[e] != FieldCode::End; ++e) {
        if (char* slot = TextSlot(into, row.code[e], nullptr)) {
            // Measured on the bytes before translation, so it relies on a text's terminator being
            // zero on the wire too. A text "anna" at offset 1 gives length 5, and the next element
            // starts at 6.
            const std::size_t length = std::strlen(reinterpret_cast<const char*>(wire + pos)) + 1;
            copies.push_back({pos, length, slot});
            pos += length;
        } else if (char* byte = ByteSlot(into, row.code[e])) {
            copies.push_back({pos, 1, byte});
            ++pos;
        } else {
            // A literal has no slot in the record; its byte is stepped over so that later offsets
            // stay right.
            ++pos;
        }
    }
    for (auto _ : state) {
        std::memcpy(work, wire, static_cast<std::size_t>(n));
        TranslateFromWire(work, n);
        for (const Copy& c : copies) std::memcpy(c.slot, work + c.offset, c.length);
        benchmark::ClobberMemory();
    }
}

// Collects each benchmark's time to print the codec/baseline ratios after the run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Keeps the CPU time of plain runs and leaves out aggregates such as means; a name reported
    // twice keeps its last time. The call to the base class still prints the usual table.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Call it after the benchmarks have run, since it reads what ReportRuns stored. A time of 30
    // against a baseline of 15 prints as ratio 2.00.
    void PrintRatios(const std::vector<Sample>& samples) const {
        std::printf("\ncodec time / baseline time (target: at most 3)\n");
        for (const char* op : {"BuildPacket", "ParsePacket"}) {
            for (const Sample& s : samples) {
                const std::string base = std::string(op) + "/" + s.name;
                const auto codec = times_.find(base + "/codec");
                const auto plain = times_.find(base + "/baseline");
                // One half of a pair is missing when, for example, a command-line filter left it
                // out; there is then no ratio to print.
                if (codec == times_.end() || plain == times_.end()) continue;
                std::printf("  %-24s %8.1f ns vs %8.1f ns  ratio %.2f\n", base.c_str(),
                            codec->second, plain->second, codec->second / plain->second);
            }
        }
    }

  private:
    // Full benchmark name, such as "BuildPacket/WhoRequest/codec", to its CPU time per iteration.
    std::map<std::string, double> times_;
};

// --- Receive rate ------------------------------------------------------------------------

constexpr int kPort = 47500;
// Rounds for each of the two receivers; their times and losses are summed over all of them.
constexpr int kRounds = 20;

// Datagrams counted in the current round; back to 0 before each ReceiveThread starts, which is how
// CountPacket recognises the first batch.
std::atomic<int> Handled{0};
std::atomic<int> Target{0};
std::atomic<bool> GateOpen{false};
std::mutex DoneLock;
std::condition_variable DoneSignal;
// Guarded by DoneLock while a receiver runs. The rounds reset it without the lock, before they
// start their thread.
bool Done = false;

// Counts, and nothing more until the last one; the bench thread sleeps meanwhile, so that
// it takes no cache line from the receiver.
void CountPacket(const PacketRecord*, int count) {
    // The total including this batch. It equals count just when nothing was counted before: a
    // first batch of 1 gives 1 and waits at the gate, a following batch of 64 gives 65 and goes
    // on.
    const int n = Handled.fetch_add(count, std::memory_order_relaxed) + count;
    if (n == count)
        GateOpen.wait(false);  // the first batch holds the thread until the queue is full
    if (n >= Target.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> lock(DoneLock);
        Done = true;
        DoneSignal.notify_all();
    }
    // Comes last, so the first batch is not released until the gate has opened.
    ReleaseReceivedBatch();
}

// Moves the calling thread into a new network namespace; threads it starts and sockets it opens
// afterwards belong there too. Loopback is down in a new namespace, so it is brought up here.
bool EnterPrivateNetwork() {
    if (unshare(CLONE_NEWNET) != 0) return false;
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first and written back with IFF_UP added, which leaves the others
    // as they were.
    const bool ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0 &&
                    (ifr.ifr_flags |= IFF_UP, ioctl(s, SIOCSIFFLAGS, &ifr) == 0);
    close(s);
    return ok;
}

// Owns a UDP socket and datagrams formatted in advance, so that filling the queue costs one sendto
// each. Construct it after EnterPrivateNetwork, as a socket stays in the namespace it was created
// in.
struct Blaster {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    std::vector<std::string> datagrams;
    explicit Blaster(int count) {
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(kPort);
        // Distinct WhoRequests, so that the FloodFilter passes each one.
        for (int i = 0; i < count; ++i) {
            char text[32];
            // For i = 7 the text is "0user000007", 11 characters, sent as 12 bytes with its
            // terminating zero.
            const int n = std::snprintf(text, sizeof text, "0user%06d", i);
            datagrams.emplace_back(text, static_cast<std::size_t>(n) + 1);
        }
    }
    ~Blaster() { close(fd); }
    // Sends the first count datagrams, so count must not exceed the number built.
    void Send(int count) const {
        for (int i = 0; i < count; ++i) {
            const std::string& d = datagrams[static_cast<std::size_t>(i)];
            sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
    }
};

// Compares the two receivers on the same socket with the same number of queued datagrams. The
// namespace has to be entered before the chat socket is opened, or the traffic would run in the
// host's network.
void ReceiveRate() {
    if (!EnterPrivateNetwork()) {
        std::printf("\nreceive rate: skipped (no private network namespace; run as root)\n");
        return;
    }
    if (OpenChatSocket(kPort) != 1) {
        std::printf("\nreceive rate: cannot open the chat socket\n");
        return;
    }
    const int fd = ChatSocketDescriptor();
    FloodProtection.store(1);

    // As many datagrams as the receive queue holds without loss, found by filling it once.
    const Blaster calibrate(20000);
    calibrate.Send(20000);
    unsigned char buffer[kReceiveBufferBytes];
    int fits = 0;
    while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) ++fits;
    // A tenth is left as a margin below the measured capacity: 278 that fit give 250 a round.
    const int count = fits * 9 / 10;
    // One more than a round queues, because the ReceiveThread rounds spend datagram 0 on bringing
    // the thread to the gate.
    const Blaster blast(count + 1);
    using Clock = std::chrono::steady_clock;

    // Both receivers run on a thread of their own that waits at a gate while the bench
    // thread fills the queue, so that both find the same queue in the same state.
    // The bare loop: a blocking recvfrom into one buffer, nothing else. The time-out only
    // keeps a lost datagram from hanging the run.
    timeval wait{1, 0};
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) < 0) {
        std::fprintf(stderr,
                     "bench_protocol: cannot set a receive time-out (%s); receive rate skipped, "
                     "a lost datagram would hang it\n",
                     std::strerror(errno));
        CloseChatSocket();
        return;
    }
    double bareSeconds = 0;
    int bareLost = 0;
    for (int round = 0; round < kRounds; ++round) {
        GateOpen.store(false);
        Done = false;
        std::thread receiver([&] {
            GateOpen.wait(false);
            for (int i = 0; i < count; ++i) {
                sockaddr_in from{};
                socklen_t length = sizeof from;
                // A call that times out counts as one lost datagram, and its second of waiting
                // goes into the measured time.
                if (recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                             &length) < 0)
                    ++bareLost;
            }
            std::lock_guard<std::mutex> lock(DoneLock);
            Done = true;
            DoneSignal.notify_all();
        });
        blast.Send(count);
        // Taken before the gate opens: the receiver cannot set Done until the wait below gives the
        // lock up, so the signal is not missed.
        std::unique_lock<std::mutex> lock(DoneLock);
        const auto t0 = Clock::now();
        GateOpen.store(true);
        GateOpen.notify_all();
        DoneSignal.wait(lock, [] { return Done; });
        bareSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        lock.unlock();
        receiver.join();
    }
    // Zero means no time-out, so the socket blocks without limit again for the ReceiveThread.
    wait = {0, 0};
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) < 0)
        std::fprintf(stderr,
                     "bench_protocol: cannot clear the receive time-out (%s); the ReceiveThread "
                     "is measured with it set\n",
                     std::strerror(errno));

    // The ReceiveThread, held at its first datagram until the queue is full.
    SetDispatchFunction(&CountPacket);
    double threadSeconds = 0;
    int lost = 0;
    for (int round = 0; round < kRounds; ++round) {
        // All of this is reset before the thread starts; the stop flag in particular is still set
        // from the round before.
        Handled.store(0);
        Done = false;
        Target.store(count + 1);
        GateOpen.store(false);
        ReceiveStopFlag.store(0);
        std::thread receiver(ReceiveThread);
        // Datagram 0 goes alone. Once Handled is no longer 0 the thread has entered CountPacket
        // and is held at the closed gate or about to be, so the rest pile up in the queue.
        blast.Send(1);
        while (Handled.load() == 0) std::this_thread::yield();
        // Datagram 0 again would be dropped by the FloodFilter: the rest start at 1.
        for (int i = 1; i <= count; ++i) {
            const std::string& d = blast.datagrams[static_cast<std::size_t>(i)];
            sendto(blast.fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&blast.to),
                   sizeof blast.to);
        }
        std::unique_lock<std::mutex> lock(DoneLock);
        const auto t0 = Clock::now();
        GateOpen.store(true);
        GateOpen.notify_all();
        // Limited, because a lost datagram would keep Handled below Target and Done would never be
        // set.
        DoneSignal.wait_for(lock, std::chrono::seconds(5), [] { return Done; });
        threadSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        // Must come before the join: after a time-out the receiver may still reach Target and need
        // DoneLock in CountPacket, and the join would then wait forever.
        lock.unlock();
        // With count 250 and 249 handled, 2 of the 251 are lost.
        lost += count + 1 - Handled.load();
        // Set before the wake-up, so that the woken thread finds it.
        ReceiveStopFlag.store(1);
        WakeReceiveThread();
        receiver.join();
    }
    SetDispatchFunction(nullptr);
    CloseChatSocket();

    // With 250 a round this is 5000; the ReceiveThread's total is 20 higher, one datagram 0 for
    // each round.
    const double total = static_cast<double>(count) * kRounds;
    const double bareRate = (total - bareLost) / bareSeconds;
    const double threadRate = (total + kRounds - lost) / threadSeconds;
    std::printf(
        "\nreceive rate, %d rounds of %d queued WhoRequests on loopback (FloodProtection 1)\n",
        kRounds, count);
    std::printf("  bare recvfrom loop   %12.0f datagrams/s (%d lost)\n", bareRate, bareLost);
    std::printf("  ReceiveThread        %12.0f datagrams/s (no-op dispatch, %d lost)\n", threadRate,
                lost);
    std::printf("  ratio                %11.1f %%   (target: at least 70 %%)\n",
                100.0 * threadRate / bareRate);
}

}  // namespace

int main(int argc, char** argv) {
    // The registered benchmarks hold pointers to these records, so the vector must neither change
    // nor go away before they have run.
    static const std::vector<Sample> samples = MakeSamples();
    for (const Sample& s : samples) {
        const std::string b = std::string("BuildPacket/") + s.name;
        const std::string p = std::string("ParsePacket/") + s.name;
        benchmark::RegisterBenchmark((b + "/codec").c_str(), BuildCodec, &s.record);
        benchmark::RegisterBenchmark((b + "/baseline").c_str(), BuildBaseline, &s.record);
        benchmark::RegisterBenchmark((p + "/codec").c_str(), ParseCodec, &s.record);
        benchmark::RegisterBenchmark((p + "/baseline").c_str(), ParseBaseline, &s.record);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(samples);
    // Runs last, since it leaves this thread in the private namespace.
    ReceiveRate();
    benchmark::Shutdown();
    return 0;
}
