// tessarine-wire: decodes, encodes, listens to and sends the chat's datagrams, and probes
// which paths reach the chat.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "protocol/transport.h"
#include "tools/wire/probe.h"
#include "tools/wire/wire_json.h"

namespace {

constexpr const char* kUsage =
    "usage: tessarine-wire decode\n"
    "       tessarine-wire encode\n"
    "       tessarine-wire listen [--port N]\n"
    "       tessarine-wire send [--port N] [--to ADDRESS]\n";

int Usage() {
    std::fprintf(stderr, "%s       %s\n", kUsage, kProbeUsage);
    return 2;
}

void Fail(long lineNumber, const std::string& why) {
    std::fprintf(stderr, "tessarine-wire: line %ld: %s\n", lineNumber, why.c_str());
}

// Reads lines from standard input without their line end (LF or CR LF).
bool NextLine(std::string& line, long& number) {
    if (!std::getline(std::cin, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++number;
    return true;
}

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
        std::cout << DescribeDatagram(bytes, nullptr).dump() << '\n' << std::flush;
    }
    return status;
}

// encode prints the packet; send broadcasts it. Both print BuildPacket's failure.
int EncodeOrSend(bool send) {
    int status = 0;
    long number = 0;
    std::string line, error;
    unsigned char packet[kEncodeBufferBytes];
    while (NextLine(line, number)) {
        int result = 0;
        if (!EncodeJsonLine(line, packet, sizeof packet, result, error)) {
            Fail(number, error);
            status = 1;
            continue;
        }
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

int Listen() {
    unsigned char buffer[kReceiveBufferBytes];
    char address[32] = "";
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(ChatSocketDescriptor(), reinterpret_cast<sockaddr*>(&local), &length);
    std::fprintf(stderr, "tessarine-wire: listening on port %u\n", ntohs(local.sin_port));
    for (;;) {
        const int n = ReceiveDatagram(buffer, sizeof buffer, address);
        if (n < 0) continue;
        std::vector<unsigned char> datagram(buffer, buffer + n);
        std::cout << DescribeDatagram(datagram, address).dump() << '\n' << std::flush;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    if (command == "probe") return RunProbe(std::vector<std::string>(argv + 2, argv + argc));
    int port = 8167;  // the port the chat uses when nothing else is set
    const char* to = nullptr;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        const bool network = command == "listen" || command == "send";
        if (network && option == "--port" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 0 || value > 65535) return Usage();
            port = static_cast<int>(value);
        } else if (command == "send" && option == "--to" && i + 1 < argc) {
            to = argv[++i];
        } else {
            return Usage();
        }
    }
    if (command == "decode") return Decode();
    if (command == "encode") return EncodeOrSend(false);
    if (command != "listen" && command != "send") return Usage();

    if (to && !SetBroadcastAddress(to)) {
        std::fprintf(stderr, "tessarine-wire: not an IPv4 address: %s\n", to);
        return 2;
    }
    ChatPort.store(port);
    if (const int opened = OpenChatSocket(port); opened != 1) {
        std::fprintf(stderr, "tessarine-wire: cannot open the chat socket on port %d (%d): %s\n",
                     port, opened, std::strerror(errno));
        return 1;
    }
    const int status = command == "listen" ? Listen() : EncodeOrSend(true);
    CloseChatSocket();
    return status;
}
