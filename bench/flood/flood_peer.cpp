// The network side of the flood and growth benchmarks (bench/flood/run.py, growth.py): a
// sender of ChannelText datagrams at full speed or at a paced rate, a bare recvfrom loop to
// compare the program with, and a prober that feeds the program batches of datagrams and
// times each batch by a WhoRequest whose WhoReply comes back once the batch is handled.
//
//   bench_flood_peer send  --to ADDR [--port P] --seconds S [--rate R] [--count N] [--nick N]
//                          [--channel NAME]
//   bench_flood_peer bare  [--port P] --seconds S [--idle S]
//   bench_flood_peer await --to ADDR --listen ADDR [--port P] --program NICK --seconds S
//   bench_flood_peer grow  --to ADDR --listen ADDR [--port P] --program NICK --kind users|lines
//                          --count N --batch B --seconds S [--channel NAME] [--pid PID]
//
// Every mode is bounded in time (and `send` in count) and refuses to run unless the only
// network interface it can see is loopback, so that nothing it sends can leave the machine:
// the scripts run it inside a network namespace of their own. Packets are made by the
// program's own encoder, so they are what a peer sends. Times are CLOCK_MONOTONIC seconds,
// the clock the scripts read too.

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "protocol/codec.h"
#include "protocol/packet.h"

namespace {

constexpr int kBatch = 64;                    // datagrams per sendmmsg
constexpr int kDigits = 9;                    // the counter in each flood text
constexpr int kQueueBytes = 4 * 1024 * 1024;  // the receive queue the program asks for

volatile std::sig_atomic_t Stop = 0;

void OnSignal(int) {
    Stop = 1;
}

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "bench_flood_peer: %s\n", what);
    std::exit(1);
}

[[noreturn]] void FailErrno(const char* what) {
    std::fprintf(stderr, "bench_flood_peer: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

// True when loopback is the only interface here: a private network namespace.
bool OnlyLoopback() {
    struct if_nameindex* names = if_nameindex();
    if (!names) return false;
    bool only = true;
    for (struct if_nameindex* n = names; n->if_index != 0; ++n)
        if (std::strcmp(n->if_name, "lo") != 0) only = false;
    if_freenameindex(names);
    return only;
}

struct Options {
    std::string mode;
    std::string to;
    std::string listen;
    std::string program;
    std::string kind;
    std::string nick = "flood";
    std::string channel = "#Main";  // where the lines go
    int port = 8167;
    double seconds = -1;
    double rate = 0;
    double idle = 1.0;
    long long count = -1;
    int batch = 100;
    long pid = 0;  // grow: the program, whose CPU time each batch takes is read too
};

Options Parse(int argc, char** argv) {
    if (argc < 2) Fail("usage: bench_flood_peer send|bare|await|grow [options]");
    Options o;
    o.mode = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string key = argv[i];
        if (i + 1 >= argc) Fail(("no value for " + key).c_str());
        const char* value = argv[++i];
        if (key == "--to")
            o.to = value;
        else if (key == "--listen")
            o.listen = value;
        else if (key == "--program")
            o.program = value;
        else if (key == "--kind")
            o.kind = value;
        else if (key == "--nick")
            o.nick = value;
        else if (key == "--channel")
            o.channel = value;
        else if (key == "--port")
            o.port = std::atoi(value);
        else if (key == "--seconds")
            o.seconds = std::atof(value);
        else if (key == "--rate")
            o.rate = std::atof(value);
        else if (key == "--idle")
            o.idle = std::atof(value);
        else if (key == "--count")
            o.count = std::atoll(value);
        else if (key == "--batch")
            o.batch = std::atoi(value);
        else if (key == "--pid")
            o.pid = std::atol(value);
        else
            Fail(("unknown option " + key).c_str());
    }
    if (o.port < 1 || o.port > 65535) Fail("--port must be 1..65535");
    if (!(o.seconds > 0 && o.seconds <= 3600)) Fail("--seconds must be more than 0, at most 3600");
    return o;
}

sockaddr_in Address(const std::string& dotted, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, dotted.c_str(), &a.sin_addr) != 1)
        Fail(("not an IPv4 address: " + dotted).c_str());
    return a;
}

// A socket opened the way the program opens its own: broadcasts allowed, the port shared,
// the large receive queue, bound to `local`.
int ChatLikeSocket(const sockaddr_in& local) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) FailErrno("socket");
    const int one = 1;
    const int queue = kQueueBytes;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &queue, sizeof queue) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &queue, sizeof queue);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) FailErrno("bind");
    return fd;
}

void SetReceiveTimeout(int fd, double seconds) {
    timeval t{};
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(t.tv_sec)) * 1e6);
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t) != 0) FailErrno("SO_RCVTIMEO");
}

std::string Encode(const PacketRecord& record) {
    unsigned char out[2048];
    const int n = BuildPacket(record, out, sizeof out);
    if (n < 0) Fail("the encoder refused a packet");
    return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

void Put(char* slot, const std::string& text, std::size_t width) {
    if (text.size() >= width) Fail(("text too long for its slot: " + text).c_str());
    std::memcpy(slot, text.c_str(), text.size() + 1);
}

std::string ChannelText(const std::string& nick, const std::string& text,
                        const std::string& channel = "#Main") {
    PacketRecord r{};
    r.type = PacketType::ChannelText;
    Put(r.Channel, channel, sizeof r.Channel);
    Put(r.From, nick, sizeof r.From);
    Put(r.Text, text, sizeof r.Text);
    return Encode(r);
}

std::string WhoRequest(const std::string& from) {
    PacketRecord r{};
    r.type = PacketType::WhoRequest;
    Put(r.From, from, sizeof r.From);
    return Encode(r);
}

std::string WhoReply(const std::string& from, const std::string& to) {
    PacketRecord r{};
    r.type = PacketType::WhoReply;
    Put(r.From, from, sizeof r.From);
    Put(r.To, to, sizeof r.To);
    r.Mode = '0';
    r.Active = '0';
    return Encode(r);
}

// The flood's datagram with the counter `n` written into its last kDigits characters.
struct FloodPacket {
    std::string bytes;
    std::size_t digits;  // offset of the counter
    explicit FloodPacket(const std::string& nick, const std::string& channel = "#Main")
        : bytes(ChannelText(nick, std::string(kDigits, '0'), channel)),
          digits(bytes.size() - 1 - kDigits) {
        if (bytes.compare(digits, kDigits, std::string(kDigits, '0')) != 0)
            Fail("the counter is not where it was expected");
    }
    void Number(char* out, long long n) const {
        std::memcpy(out, bytes.data(), bytes.size());
        for (int i = kDigits - 1; i >= 0; --i, n /= 10)
            out[digits + static_cast<std::size_t>(i)] = static_cast<char>('0' + n % 10);
    }
};

// Sends the datagrams from `first` on, up to kBatch at a time, to `to`; returns how many
// went out (a full send buffer is waited out, and lost only if Stop comes).
std::size_t SendAll(int fd, const sockaddr_in& to, const std::vector<std::string>& datagrams,
                    std::size_t first, std::size_t last) {
    std::size_t sent = first;
    mmsghdr msgs[kBatch];
    iovec iov[kBatch];
    while (sent < last && !Stop) {
        const int n = static_cast<int>(std::min<std::size_t>(kBatch, last - sent));
        for (int i = 0; i < n; ++i) {
            const std::string& d = datagrams[sent + static_cast<std::size_t>(i)];
            iov[i] = {const_cast<char*>(d.data()), d.size()};
            msgs[i] = {};
            msgs[i].msg_hdr.msg_name = const_cast<sockaddr_in*>(&to);
            msgs[i].msg_hdr.msg_namelen = sizeof to;
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        const int r = sendmmsg(fd, msgs, static_cast<unsigned>(n), 0);
        if (r > 0)
            sent += static_cast<std::size_t>(r);
        else if (r < 0 && errno != EINTR && errno != ENOBUFS && errno != EAGAIN)
            FailErrno("sendmmsg");
    }
    return sent - first;
}

// --- send --------------------------------------------------------------------------------

int RunSend(const Options& o) {
    const sockaddr_in to = Address(o.to, o.port);
    const FloodPacket packet(o.nick, o.channel);
    long long limit = o.count;
    if (limit < 0) limit = o.rate > 0 ? static_cast<long long>(o.rate * o.seconds) : 50'000'000;
    limit = std::min(limit, 999'999'999LL);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) FailErrno("socket");

    static char buffers[kBatch][64];
    mmsghdr msgs[kBatch] = {};
    iovec iov[kBatch];
    for (int i = 0; i < kBatch; ++i) {
        iov[i] = {buffers[i], packet.bytes.size()};
        msgs[i].msg_hdr.msg_name = const_cast<sockaddr_in*>(&to);
        msgs[i].msg_hdr.msg_namelen = sizeof to;
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    long long sent = 0, refused = 0;
    const double start = Now();
    // Paced, the last datagram is due just before the end: a moment's grace lets it out when
    // the sender was held up, so that a paced run sends its count.
    const double end = start + o.seconds + (o.rate > 0 ? 0.5 : 0.0);
    double now = start;
    while (sent < limit && !Stop) {
        now = Now();
        if (now >= end) break;
        long long n = std::min<long long>(kBatch, limit - sent);
        if (o.rate > 0) {
            // Paced: as many as are due by now, never ahead of the schedule.
            const long long due = static_cast<long long>((now - start) * o.rate) + 1;
            n = std::min(n, due - sent);
            if (n <= 0) {
                const double wait = start + static_cast<double>(sent) / o.rate - now;
                if (wait > 200e-6) {
                    const timespec nap{0, static_cast<long>(wait * 0.5e9)};
                    nanosleep(&nap, nullptr);
                }
                continue;
            }
        }
        for (long long i = 0; i < n; ++i) packet.Number(buffers[i], sent + i);
        const int r = sendmmsg(fd, msgs, static_cast<unsigned>(n), 0);
        if (r < 0) {
            ++refused;
            continue;
        }
        sent += r;
    }
    now = Now();
    close(fd);
    std::printf("sent %lld refused %lld start %.6f end %.6f bytes %zu\n", sent, refused, start, now,
                packet.bytes.size());
    return 0;
}

// --- bare --------------------------------------------------------------------------------

int RunBare(const Options& o) {
    const int fd = ChatLikeSocket(Address("0.0.0.0", o.port));
    SetReceiveTimeout(fd, 0.05);
    std::fprintf(stderr, "ready\n");
    std::fflush(stderr);
    unsigned char buffer[8192];
    long long received = 0, other = 0;
    double first = 0, last = 0;
    const double deadline = Now() + o.seconds;
    for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        const double now = Now();
        if (n > 0 && buffer[0] == '2') {
            if (received++ == 0) first = now;
            last = now;
        } else if (n >= 0) {
            ++other;
        }
        if (Stop || now >= deadline || (received > 0 && now - last >= o.idle)) break;
    }
    close(fd);
    std::printf("received %lld other %lld first %.6f last %.6f\n", received, other, first, last);
    return 0;
}

// --- await and grow: probes answered by the program -------------------------------------

struct Prober {
    int fd;
    sockaddr_in to;
    std::string program;
    int serial = 0;

    explicit Prober(const Options& o)
        : fd(ChatLikeSocket(Address(o.listen, o.port))),
          to(Address(o.to, o.port)),
          program(o.program) {}

    // Sends a WhoRequest from a nickname used once and waits, at most `timeout` seconds, for
    // the program's WhoReply to it. True when it came.
    bool Probe(double timeout) {
        char nick[16];
        std::snprintf(nick, sizeof nick, "probe%05d", ++serial % 100000);
        const std::string request = WhoRequest(nick);
        // The reply starts with its To and From texts.
        std::string answer = "1";
        answer += nick;
        answer += '\0';
        answer += program;
        answer += '\0';
        TranslateToWire(reinterpret_cast<unsigned char*>(answer.data()),
                        static_cast<int>(answer.size()));
        if (sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to) < 0)
            FailErrno("sendto");
        const double deadline = Now() + timeout;
        unsigned char buffer[8192];
        while (!Stop) {
            const double left = deadline - Now();
            if (left <= 0) return false;
            SetReceiveTimeout(fd, std::min(left, 0.1) + 1e-6);
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n >= static_cast<ssize_t>(answer.size()) &&
                std::memcmp(buffer, answer.data(), answer.size()) == 0)
                return true;
        }
        return false;
    }
};

int RunAwait(const Options& o) {
    if (o.program.empty()) Fail("--program NICK is needed");
    Prober prober(o);
    const double deadline = Now() + o.seconds;
    while (!Stop && Now() < deadline) {
        if (prober.Probe(0.2)) {
            std::printf("ready %.6f\n", Now());
            return 0;
        }
    }
    std::fprintf(stderr, "bench_flood_peer: no answer from %s within %.1f s\n", o.program.c_str(),
                 o.seconds);
    return 1;
}

// The users' nicknames in a fixed shuffled order, so that sorted inserts land all over the
// list rather than always at its end.
std::vector<std::string> Users(long long count, const std::string& program) {
    std::vector<std::string> out;
    for (long long i = 0; i < count; ++i) {
        char nick[16];
        std::snprintf(nick, sizeof nick, "user%06lld", i);
        out.push_back(WhoReply(nick, program));
    }
    uint64_t state = 0x2545F4914F6CDD1DULL;
    for (std::size_t i = out.size(); i > 1; --i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        std::swap(out[i - 1], out[(state >> 33) % i]);
    }
    return out;
}

std::vector<std::string> Lines(long long count, const std::string& nick,
                               const std::string& channel) {
    const FloodPacket packet(nick, channel);
    std::vector<std::string> out(static_cast<std::size_t>(count), packet.bytes);
    for (long long i = 0; i < count; ++i) packet.Number(out[static_cast<std::size_t>(i)].data(), i);
    return out;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The CPU time all threads of a process have run, in seconds; 0 when it cannot be read.
// Unlike the time to the probe's answer it leaves out the sender's pace and the time the
// program waited for a CPU on a busy machine. The process clock counts a thread's run up to
// the moment it is read, even one that has been on its CPU since before.
double CpuSeconds(long pid) {
    clockid_t clock;
    timespec ts{};
    if (pid <= 0 || clock_getcpuclockid(static_cast<pid_t>(pid), &clock) != 0 ||
        clock_gettime(clock, &ts) != 0)
        return 0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int RunGrow(const Options& o) {
    if (o.program.empty()) Fail("--program NICK is needed");
    if (o.count < 1 || o.count > 1'000'000) Fail("--count must be 1..1000000");
    if (o.batch < 1 || o.batch > 5000) Fail("--batch must be 1..5000");
    std::vector<std::string> datagrams;
    if (o.kind == "users")
        datagrams = Users(o.count, o.program);
    else if (o.kind == "lines")
        datagrams = Lines(o.count, o.nick, o.channel);
    else
        Fail("--kind must be users or lines");

    Prober prober(o);
    const double deadline = Now() + o.seconds;
    // What a probe alone costs, to take off each batch's time.
    std::vector<double> alone, alone_cpu;
    for (int i = 0; i < 21 && !Stop; ++i) {
        const double cpu0 = CpuSeconds(o.pid);
        const double t0 = Now();
        if (!prober.Probe(5)) Fail("a probe went unanswered");
        alone.push_back(Now() - t0);
        alone_cpu.push_back(CpuSeconds(o.pid) - cpu0);
    }
    std::printf("probe %.9f cpu %.9f\n", Median(alone), Median(alone_cpu));
    std::fflush(stdout);
    std::size_t done = 0;
    int status = 0;
    // The program answers the network at most 50 times a second and drops what is over that:
    // the probes keep under it, waiting between batches (outside the time a batch takes).
    constexpr double kProbeGap = 1.0 / 40;
    double probed = Now();
    while (done < datagrams.size() && !Stop) {
        if (const double wait = probed + kProbeGap - Now(); wait > 0) {
            const timespec nap{0, static_cast<long>(wait * 1e9)};
            nanosleep(&nap, nullptr);
        }
        if (Now() >= deadline) {
            std::fprintf(stderr, "bench_flood_peer: stopped at %zu of %zu after %.0f s\n", done,
                         datagrams.size(), o.seconds);
            status = 2;
            break;
        }
        const std::size_t last =
            std::min(datagrams.size(), done + static_cast<std::size_t>(o.batch));
        const double cpu0 = CpuSeconds(o.pid);
        const double t0 = Now();
        SendAll(prober.fd, prober.to, datagrams, done, last);
        const double t1 = Now();
        if (!prober.Probe(std::max(5.0, deadline - t1))) {
            std::fprintf(stderr, "bench_flood_peer: no answer after the batch at %zu\n", done);
            status = 3;
            break;
        }
        const double t2 = Now();
        const double cpu = CpuSeconds(o.pid) - cpu0;
        probed = t2;
        std::printf("batch %zu %zu total %.9f send %.9f cpu %.9f\n", done, last - done, t2 - t0,
                    t1 - t0, cpu);
        done = last;
    }
    std::printf("done %zu\n", done);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    if (!OnlyLoopback()) {
        std::fprintf(stderr,
                     "bench_flood_peer: interfaces other than loopback are here; run me inside "
                     "a private network namespace (bench/flood/run.py makes one)\n");
        return 4;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;  // no SA_RESTART: a blocked receive returns at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    if (o.mode == "send") return RunSend(o);
    if (o.mode == "bare") return RunBare(o);
    if (o.mode == "await") return RunAwait(o);
    if (o.mode == "grow") return RunGrow(o);
    Fail(("unknown mode " + o.mode).c_str());
}
