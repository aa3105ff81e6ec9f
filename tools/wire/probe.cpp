/*
 * Sends one encoded WhoRequest to a list of IPv4 addresses, then sorts what arrives within a time
 * limit into its own returning copies, answers to it and other traffic. RunProbe keeps the order:
 * options, interfaces, destinations, socket, sending, listening, and the report once the socket is
 * closed. Listen collects everything in a Heard, from which PrintReport makes the text. Two things
 * tie listening to sending: the exact bytes sent, which identify a returning copy, and the marked
 * nickname, which a reply carries in To. Addresses are kept as numbers in network byte order and
 * turned round only to look at their first octet.
 */
#include "tools/wire/probe.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "protocol/codec.h"
#include "protocol/codepage.h"
#include "protocol/destinations.h"
#include "protocol/interfaces.h"
#include "protocol/packet.h"
#include "protocol/transport.h"

const char* const kProbeUsage =
    "tessarine-wire probe [--port N] [--to ADDRESS...] [--nick NAME] [--seconds S]";

namespace {

constexpr int kDefaultPort = 8167;  // the port the chat uses when nothing else is set
constexpr double kDefaultSeconds = 2;
// The help text and the error message in ParseOptions spell this limit out as 60, so all three
// have to change together.
constexpr double kMostSeconds = 60;
// The From it sends is the nickname after kProbeMark, so that programs answer without taking
// the probe for somebody arriving.
constexpr std::size_t kNickBytes = sizeof PacketRecord::From - 2;

struct Options {
    int port = kDefaultPort;
    // Tells "no --to at all", which means the interfaces' broadcasts, from a --to list, which adds
    // those broadcasts only if it asks for them.
    bool to_given = false;
    DestinationSetting to;
    std::string nick;  // code page 866
    double seconds = kDefaultSeconds;
};

// A nickname nobody mistakes for a person's: "probe-" and the host's name.
std::string DefaultNick() {
    char host[256] = "";
    // One byte less than the zeroed array is offered, so the name stays terminated even when it is
    // cut. If the call fails and writes nothing, the nickname is just "probe-".
    gethostname(host, sizeof host - 1);
    std::string nick;
    Utf8ToCp866(std::string("probe-") + host, nick);
    // Code page 866 has one byte per character, so a cut at any byte leaves whole characters.
    if (nick.size() > kNickBytes) nick.resize(kNickBytes);
    return nick;
}

// A repeated --port, --nick or --seconds replaces the earlier value, while repeated --to lists add
// up. On false, `o` may be partly filled and only `why` is of use.
bool ParseOptions(const std::vector<std::string>& args, Options& o, std::string& why) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        const bool has_value = i + 1 < args.size();
        if (option == "--port" && has_value) {
            char* end = nullptr;
            const long value = std::strtol(args[++i].c_str(), &end, 10);
            // `i` already stands on the value here, so args[i] is the text that was converted. An
            // empty value needs its own test because strtol stops at once and leaves *end at the
            // terminator.
            if (args[i].empty() || *end != '\0' || value < 1 || value > 65535) {
                why = "not a port from 1 to 65535: " + args[i];
                return false;
            }
            o.port = static_cast<int>(value);
        } else if (option == "--to") {
            // Addresses up to the next option, each maybe a list as BCAST holds one.
            bool any = false;
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                const DestinationSetting s = ParseDestinations(args[++i]);
                if (!s.ignored.empty()) {
                    why = "not an IPv4 address: " + s.ignored.front();
                    return false;
                }
                // Once one list has asked for the automatic addresses, later lists cannot take
                // that back.
                o.to.automatic = o.to.automatic || s.automatic;
                // An address named twice is kept once, so it gets a single request and a single
                // line in the report.
                for (const uint32_t a : s.addresses)
                    if (std::find(o.to.addresses.begin(), o.to.addresses.end(), a) ==
                        o.to.addresses.end())
                        o.to.addresses.push_back(a);
                any = any || s.Usable();
            }
            // Still false when --to is the last argument or is followed directly by another
            // option.
            if (!any) {
                why = "--to needs an address";
                return false;
            }
            o.to_given = true;
        } else if (option == "--nick" && has_value) {
            std::string nick;
            // The length is measured after conversion, so a Cyrillic letter of two UTF-8 bytes
            // counts as one. A zero byte is refused because the nickname is later copied as a C
            // string and would end there.
            if (!Utf8ToCp866(args[++i], nick) || nick.empty() || nick.size() > kNickBytes ||
                nick.find('\0') != std::string::npos) {
                why = "a nickname is 1 to " + std::to_string(kNickBytes) + " characters of UTF-8";
                return false;
            }
            o.nick = nick;
        } else if (option == "--seconds" && has_value) {
            char* end = nullptr;
            const double value = std::strtod(args[++i].c_str(), &end);
            // strtod also accepts "inf" and "nan". A NaN would pass both range comparisons, since
            // each is false for it, hence the isfinite test.
            if (args[i].empty() || *end != '\0' || !std::isfinite(value) || value <= 0 ||
                value > kMostSeconds) {
                why = "not a number of seconds above 0 and at most 60: " + args[i];
                return false;
            }
            o.seconds = value;
        } else {
            // An option that needs a value but stands last also ends here, because its branch
            // requires has_value.
            why = "unknown or incomplete argument: " + option;
            return false;
        }
    }
    // Left to the end so that the host is asked for its name only when no nickname was given.
    if (o.nick.empty()) o.nick = DefaultNick();
    return true;
}

// Where a datagram came from and by which of this machine's interfaces.
struct Arrival {
    uint32_t source;
    int interface;
    // Both members count: the same source heard on eth0 and on eth1 makes two arrivals.
    bool operator==(const Arrival&) const = default;
};

std::string InterfaceName(int index) {
    char name[IF_NAMESIZE] = "";
    // Gives "?" for index 0 and for an interface that no longer exists when the report is printed.
    return index > 0 && if_indextoname(static_cast<unsigned>(index), name) ? name : "?";
}

// "from 10.0.1.2 on eth0, 10.0.2.2 on eth1"
std::string Arrivals(const std::vector<Arrival>& arrivals) {
    std::string text = "from ";
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        if (i > 0) text += ", ";
        text += AddressText(arrivals[i].source) + " on " + InterfaceName(arrivals[i].interface);
    }
    return text;
}

// Keeps the arrivals in the order first heard and drops repeats, so several datagrams by the same
// way show up once.
void Add(std::vector<Arrival>& arrivals, const Arrival& a) {
    if (std::find(arrivals.begin(), arrivals.end(), a) == arrivals.end()) arrivals.push_back(a);
}

std::string ModeWord(char mode) {
    if (const char* name = ModeName(mode)) return name;
    char text[16];
    // The cast keeps bytes from 128 up positive where char is signed: 0xFF prints as "mode 255".
    std::snprintf(text, sizeof text, "mode %u", static_cast<unsigned char>(mode));
    return text;
}

// One destination of the WhoRequest and what became of it.
struct Path {
    uint32_t to = 0;
    int error = 0;  // errno of a send that failed
    std::vector<Arrival> back;
};

// The maps put the report in order and merge repeats. The mode is part of the key of `answers`, so
// one nickname answering in two modes gets two lines. `anything` is set by every datagram
// received, own copies and undecodable ones included, and decides the exit status.
struct Heard {
    std::vector<Path> paths;
    std::map<std::pair<std::string, char>, std::vector<Arrival>> answers;        // nick, mode
    std::map<std::pair<std::string, std::string>, std::vector<Arrival>> others;  // nick, type
    std::map<uint32_t, int> undecodable;                                         // source, count
    bool anything = false;
};

// Receives one waiting datagram with its source, the address it was sent to and the
// interface it came by. -1 when there is none.
int ReceiveWithPath(unsigned char* buffer, int capacity, uint32_t& source, uint32_t& sent_to,
                    int& interface) {
    char address[INET_ADDRSTRLEN];
    ArrivalPath path;
    const int n = ReceiveWaiting(buffer, capacity, address, path);
    if (n < 0) return -1;
    in_addr a{};
    // 0 stands for a source whose text is not an IPv4 address.
    source = inet_pton(AF_INET, address, &a) == 1 ? a.s_addr : 0;
    sent_to = path.destination;
    interface = path.interface;
    return n;
}

bool IsLocal(uint32_t address, const std::vector<InterfaceAddress>& interfaces) {
    if ((ntohl(address) >> 24) == 127) return true;
    return std::any_of(interfaces.begin(), interfaces.end(),
                       [address](const InterfaceAddress& i) { return i.address == address; });
}

// Whether a copy of a send to `to` comes back to this machine: a broadcast it takes part in
// or one of its own addresses, as opposed to a single host elsewhere.
bool ComesBack(uint32_t to, const std::vector<InterfaceAddress>& interfaces) {
    // Only the wording of the report depends on this: a missing copy is worth naming where one was
    // to be expected, and is normal for a single host elsewhere.
    if (to == htonl(INADDR_BROADCAST) || IsLocal(to, interfaces)) return true;
    if ((ntohl(to) >> 24) == 127) return true;
    return std::any_of(interfaces.begin(), interfaces.end(), [to](const InterfaceAddress& i) {
        return i.broadcasts && i.broadcast == to;
    });
}

// Empties the socket first and waits only when nothing is left. The deadline is looked at in that
// moment alone, so datagrams already queued when time runs out are still counted. `fd` serves only
// the waiting; reading goes through ReceiveWithPath.
void Listen(int fd, const unsigned char* own, int own_length, const std::string& nick,
            double seconds, const std::vector<InterfaceAddress>& interfaces, Heard& heard) {
    using Clock = std::chrono::steady_clock;
    // The steady clock keeps the listening time right when the system's time is changed.
    // Microseconds preserve fractions: 0.5 s becomes 500000.
    const Clock::time_point end =
        Clock::now() + std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6));
    static unsigned char buffer[kReceiveBufferBytes];
    for (;;) {
        uint32_t source = 0, sent_to = 0;
        int interface = 0;
        const int n = ReceiveWithPath(buffer, sizeof buffer, source, sent_to, interface);
        if (n < 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return;
            pollfd p{fd, POLLIN, 0};
            // `left` is rounded down, so one millisecond is added to wake up after the deadline
            // rather than just before it: with 3.7 ms to go it is 3 and poll waits 4. The result
            // of poll does not matter, since a timeout, a signal and a datagram all lead back to
            // the read above.
            poll(&p, 1, static_cast<int>(left) + 1);
            continue;
        }
        heard.anything = true;
        const Arrival arrival{source, interface};
        // Must come before ParsePacket, which translates the buffer in place and would spoil the
        // comparison. Equal lengths are checked first to keep memcmp within both buffers. The
        // source has to be local too, or the same request from another machine using this nickname
        // would pass for a returned copy.
        if (n == own_length && std::memcmp(buffer, own, static_cast<std::size_t>(n)) == 0 &&
            IsLocal(source, interfaces)) {
            // The address the copy was sent to tells which destination it belongs to; the source
            // would be no help, as several requests may leave by one address.
            for (Path& p : heard.paths)
                if (p.to == sent_to) Add(p.back, arrival);
            continue;
        }
        static PacketRecord record;
        // Cleared for each datagram because the record is static and would otherwise carry over
        // fields of the one before.
        record = {};
        if (ParsePacket(buffer, n, record) != 0) {
            ++heard.undecodable[source];
            continue;
        }
        // `nick` is the marked form, as it was sent in From. A WhoReply addressed to somebody else
        // is filed with the other traffic.
        if (record.type == PacketType::WhoReply && nick == record.To) {
            Add(heard.answers[{record.From, record.Mode}], arrival);
        } else {
            const char* type = PacketTypeName(record.type);
            // The two topic types are filed under an empty nickname, which PrintReport shows
            // without the colon.
            const bool has_from =
                record.type != PacketType::TopicChange && record.type != PacketType::TopicNotice;
            Add(heard.others[{has_from ? record.From : "", type ? type : "?"}], arrival);
        }
    }
}

void PrintInterfaces(const std::vector<InterfaceAddress>& interfaces) {
    std::printf("Interfaces:\n");
    if (interfaces.empty()) std::printf("  (none with an IPv4 address)\n");
    for (const InterfaceAddress& i : interfaces) {
        const std::string address = AddressText(i.address) + "/" + std::to_string(i.prefix_length);
        std::string what =
            i.broadcasts ? "broadcast " + AddressText(i.broadcast) : std::string("no broadcast");
        // An interface that is down is reported only as down; the carrier is mentioned only for
        // one that is up.
        if (!i.up)
            what += " (down)";
        else if (!i.running)
            what += " (no carrier)";
        std::printf("  %-10s %-18s %s\n", i.name.c_str(), address.c_str(), what.c_str());
    }
}

void PrintReport(const Options& o, const Heard& heard,
                 const std::vector<InterfaceAddress>& interfaces) {
    std::printf("Sent a WhoRequest from \"%s\" to port %d and listened for %g s.\n",
                Cp866ToUtf8(o.nick).c_str(), o.port, o.seconds);
    std::printf("Own broadcast:\n");
    // The order of the tests matters: a failed send is named first, then a copy that was seen, and
    // only without either does ComesBack choose the wording.
    for (const Path& p : heard.paths) {
        const std::string to = AddressText(p.to);
        if (p.error != 0)
            std::printf("  %s: not sent: %s\n", to.c_str(), std::strerror(p.error));
        else if (!p.back.empty())
            std::printf("  %s: came back %s\n", to.c_str(), Arrivals(p.back).c_str());
        else if (ComesBack(p.to, interfaces))
            std::printf("  %s: did not come back\n", to.c_str());
        else
            std::printf("  %s: sent (a single host or another network sends no copy back)\n",
                        to.c_str());
    }
    std::printf("Answered:\n");
    if (heard.answers.empty()) std::printf("  (nobody)\n");
    for (const auto& [who, arrivals] : heard.answers)
        std::printf("  %s [%s] %s\n", Cp866ToUtf8(who.first).c_str(), ModeWord(who.second).c_str(),
                    Arrivals(arrivals).c_str());
    std::printf("Heard otherwise:\n");
    if (heard.others.empty() && heard.undecodable.empty()) std::printf("  (nothing)\n");
    for (const auto& [what, arrivals] : heard.others)
        std::printf("  %s%s%s %s\n", Cp866ToUtf8(what.first).c_str(),
                    what.first.empty() ? "" : ": ", what.second.c_str(),
                    Arrivals(arrivals).c_str());
    for (const auto& [source, count] : heard.undecodable)
        std::printf("  %d undecodable datagram(s) from %s\n", count, AddressText(source).c_str());
    std::printf(
        "Invisible users answer no WhoRequest: they are missing above unless they sent "
        "something meanwhile.\n");
}

}  // namespace

int RunProbe(const std::vector<std::string>& args) {
    Options o;
    std::string why;
    if (!ParseOptions(args, o, why)) {
        std::fprintf(stderr, "tessarine-wire: probe: %s\n%s", why.c_str(), kTryHelp);
        return 2;
    }
    const std::vector<InterfaceAddress> interfaces = ListInterfaces();
    PrintInterfaces(interfaces);

    std::vector<uint32_t> destinations = o.to.addresses;
    if (!o.to_given || o.to.automatic)
        for (const uint32_t b : InterfaceBroadcasts())
            if (std::find(destinations.begin(), destinations.end(), b) == destinations.end())
                destinations.push_back(b);
    if (destinations.empty()) {
        std::printf("No interface is up with a broadcast address; trying 255.255.255.255.\n");
        destinations.push_back(htonl(INADDR_BROADCAST));
    }

    ChatPort.store(o.port);
    // ChatPort, the socket and every request use the same port number.
    if (const int opened = OpenChatSocket(o.port); opened != 1) {
        std::fprintf(stderr, "tessarine-wire: cannot open the chat socket on port %d (%d): %s\n",
                     o.port, opened, std::strerror(errno));
        return 1;
    }
    const int fd = ChatSocketDescriptor();  // the socket asks for arrival paths itself

    static PacketRecord request;
    request = {};
    request.type = PacketType::WhoRequest;
    const std::string from = kProbeMark + o.nick;
    CopyBounded(request.From, from.c_str(), sizeof request.From);
    unsigned char own[kEncodeBufferBytes];
    // Encoded once: the same bytes go to every destination and serve Listen as the pattern for
    // returning copies.
    const int own_length = BuildPacket(request, own, sizeof own);

    Heard heard;
    for (const uint32_t to : destinations) {
        Path p;
        p.to = to;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = to;
        a.sin_port = htons(static_cast<uint16_t>(o.port));
        // One failed destination does not stop the others. errno is saved at once, because later
        // calls may overwrite it before the report is printed.
        if (sendto(fd, own, static_cast<std::size_t>(own_length), 0,
                   reinterpret_cast<const sockaddr*>(&a), sizeof a) < 0)
            p.error = errno;
        // Recorded after a failed send too, so every destination gets its line in the report.
        heard.paths.push_back(p);
    }
    // Starts after the last send; replies that came in meanwhile wait in the socket's queue. It
    // gets `from` with its mark, not o.nick.
    Listen(fd, own, own_length, from, o.seconds, interfaces, heard);
    CloseChatSocket();
    PrintReport(o, heard, interfaces);
    std::fflush(stdout);
    return heard.anything ? 0 : 1;
}
