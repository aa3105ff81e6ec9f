// tessarine-wire: decodes, encodes, listens to and sends the chat's datagrams, and probes
// which paths reach the chat.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "build_version.h"
#include "protocol/transport.h"
#include "tools/wire/probe.h"
#include "tools/wire/wire_json.h"

namespace {

// Used as a printf format: its single %s takes kProbeUsage, so probe's usage line is written in
// one place. A literal percent sign added to this text would have to be doubled.
constexpr const char* kHelp =
    "Usage: tessarine-wire decode\n"
    "       tessarine-wire encode\n"
    "       tessarine-wire listen [--port N]\n"
    "       tessarine-wire send [--port N] [--to ADDRESS]\n"
    "       %s\n"
    "       tessarine-wire --help | --version\n"
    "\n"
    "Shows and makes the datagrams of the tessarine chat: hexadecimal datagrams and JSON\n"
    "packets, one per line.\n"
    "\n"
    "  decode   decode each datagram of standard input\n"
    "  encode   encode each packet of standard input as a datagram\n"
    "  listen   print every datagram arriving on the port (0: a free one, named)\n"
    "  send     send each packet of standard input to 255.255.255.255 or ADDRESS\n"
    "  probe    ask who is reachable from here, and by which way\n"
    "\n"
    "  --port N        the UDP port (8167 unless given)\n"
    "  --to ADDRESS    where to send: an IPv4 address; probe: several, or auto\n"
    "  --nick NAME     probe: the nickname the question comes from\n"
    "  --seconds S     probe: how long to listen (2 unless given, at most 60)\n"
    "\n"
    "Run listen, send and probe only inside a private network namespace when trying things\n"
    "out. The manual has the details: man tessarine-wire\n";

// A wrong argument: one line naming it, then where help is; exit status 2.
int Wrong(const std::string& why) {
    // kTryHelp ends with its own newline, so the format adds none after it.
    std::fprintf(stderr, "tessarine-wire: %s\n%s", why.c_str(), kTryHelp);
    return 2;
}

// Only reports to standard error; the caller sets the exit status and goes on with the next line.
void Fail(long lineNumber, const std::string& why) {
    std::fprintf(stderr, "tessarine-wire: line %ld: %s\n", lineNumber, why.c_str());
}

// Reads lines from standard input without their line end (LF or CR LF).
bool NextLine(std::string& line, long& number) {
    // A last line without a line end is still delivered; false comes only when nothing is left to
    // read. The number rises for blank lines too, so it matches what an editor shows, counting
    // from 1.
    if (!std::getline(std::cin, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++number;
    return true;
}

// Only a line that is not hex makes the status 1. A datagram that ParsePacket turns down is still
// an answer: it is printed with its non-zero result and leaves the status alone.
int Decode() {
    int status = 0;
    long number = 0;
    std::string line, error;
    std::vector<unsigned char> bytes;
    while (NextLine(line, number)) {
        if (!ParseHexLine(line, bytes, error)) {
            Fail(number, error);
            status = 1;
            continue;
        }
        // Flushed line by line, so that a program at the other end of a pipe can read each answer
        // before it writes the next line.
        std::cout << DescribeDatagram(bytes, nullptr).dump() << '\n' << std::flush;
    }
    return status;
}

// encode prints the packet; send broadcasts it. Both print BuildPacket's failure.
int EncodeOrSend(bool send) {
    int status = 0;
    long number = 0;
    std::string line, error;
    // Reused for every line; only the first `result` bytes belong to the current packet.
    unsigned char packet[kEncodeBufferBytes];
    while (NextLine(line, number)) {
        int result = 0;
        if (!EncodeJsonLine(line, packet, sizeof packet, result, error)) {
            Fail(number, error);
            status = 1;
            continue;
        }
        // A negative result goes to standard output as JSON and leaves the status as it is, unlike
        // bad input, which is named on standard error. This test must come first, because below it
        // `result` is used as a length.
        if (result < 0) {
            std::cout << Json{{"result", result}}.dump() << '\n' << std::flush;
        } else if (!send) {
            std::cout << ToHex(packet, result) << '\n' << std::flush;
        } else if (BroadcastDatagram(packet, result) != 0) {
            Fail(number, "not sent");
            status = 1;
        }
    }
    return status;
}

// Does not return: the loop ends only with the process.
int Listen() {
    unsigned char buffer[kReceiveBufferBytes];
    char address[32] = "";
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // The socket itself is asked for its port, because after --port 0 the number requested does
    // not tell which one the system picked.
    getsockname(ChatSocketDescriptor(), reinterpret_cast<sockaddr*>(&local), &length);
    std::fprintf(stderr, "tessarine-wire: listening on port %u\n", ntohs(local.sin_port));
    for (;;) {
        const int n = ReceiveDatagram(buffer, sizeof buffer, address);
        if (n < 0) continue;
        // Copied at its exact length, since DescribeDatagram takes a vector and translates the
        // bytes in place.
        std::vector<unsigned char> datagram(buffer, buffer + n);
        std::cout << DescribeDatagram(datagram, address).dump() << '\n' << std::flush;
    }
}

}  // namespace

// Defined outside the unnamed namespace because probe.cpp uses it as well. The extern declaration
// in probe.h gives this constant external linkage; without it, a const at namespace scope would be
// visible here only.
const char* const kTryHelp = "Try 'tessarine-wire --help' for more information.\n";

// Arguments are checked completely before a socket is opened, so bad usage ends with 2 and touches
// no network. Status 1 is left for a socket that cannot be opened or lines that failed.
int main(int argc, char** argv) {
    if (argc < 2) return Wrong("no command given (decode, encode, listen, send or probe)");
    const std::string command = argv[1];
    const auto asks = [&](const char* option) {
        // The string_view makes find compare text rather than pointers. The whole command line is
        // searched, so "send --port 9000 --help" shows the help too.
        return std::find(argv + 1, argv + argc, std::string_view(option)) != argv + argc;
    };
    if (asks("--help") || command == "-h") {
        std::printf(kHelp, kProbeUsage);
        return 0;
    }
    if (asks("--version")) {
        std::printf("tessarine-wire %s\n", TESSARINE_BUILD_VERSION);
        return 0;
    }
    // Leaves before the loop below because probe reads its options itself, with several addresses
    // after --to.
    if (command == "probe") return RunProbe(std::vector<std::string>(argv + 2, argv + argc));
    const bool network = command == "listen" || command == "send";
    if (!network && command != "decode" && command != "encode")
        return Wrong("unknown command '" + command + "' (decode, encode, listen, send or probe)");
    int port = 8167;  // the port the chat uses when nothing else is set
    const char* to = nullptr;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        const bool has_value = i + 1 < argc;
        if (network && option == "--port") {
            if (!has_value) return Wrong("--port needs a port number");
            // listen may take port 0: the system picks a free port, and listen names it.
            const long lowest = command == "listen" ? 0 : 1;
            char* end = nullptr;
            const char* text = argv[++i];
            const long value = std::strtol(text, &end, 10);
            // The whole text must be a number: "80x" stops at the x and is refused, and so is an
            // empty argument. A number too large for long comes back as the largest long, which
            // the range test refuses.
            if (*text == '\0' || *end != '\0' || value < lowest || value > 65535)
                return Wrong("--port needs a port number from " + std::to_string(lowest) +
                             " to 65535, not '" + text + "'");
            port = static_cast<int>(value);
        } else if (command == "send" && option == "--to") {
            if (!has_value) return Wrong("--to needs an IPv4 address");
            to = argv[++i];
        } else if (option.rfind("-", 0) == 0 && option.size() > 1) {
            // decode and encode get here with --port as well, since only the network commands know
            // it. A lone "-" is not taken for an option and is reported as an operand below.
            return Wrong("unknown option '" + option + "' for " + command);
        } else {
            return Wrong("unexpected operand '" + option + "' (" + command +
                         " reads standard input)");
        }
    }
    if (command == "decode") return Decode();
    if (command == "encode") return EncodeOrSend(false);
    // Done before the socket is opened, so a mistyped address is answered as bad usage.
    if (to && !SetBroadcastAddress(to))
        return Wrong(std::string("--to needs an IPv4 address, not '") + to + "'");
    ChatPort.store(port);
    // Only 1 means success; any other value is shown in parentheses beside the text for errno.
    if (const int opened = OpenChatSocket(port); opened != 1) {
        std::fprintf(stderr, "tessarine-wire: cannot open the chat socket on port %d (%d): %s\n",
                     port, opened, std::strerror(errno));
        return 1;
    }
    const int status = command == "listen" ? Listen() : EncodeOrSend(true);
    CloseChatSocket();
    return status;
}
