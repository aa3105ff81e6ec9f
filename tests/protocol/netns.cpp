/*
 * Gives tests a network of their own and simple tools to talk in it. A test first enters a new
 * namespace; sockets that its thread opens and commands it runs afterwards belong there. Peer
 * sockets then play other programs, and receiving has a time limit, so that a lost datagram fails
 * a test instead of hanging it. Two helpers turn bytes into hex text and back, for comparing
 * datagrams.
 */
#include "tests/protocol/netns.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace testnet {

bool EnterPrivateNetwork() {
    if (unshare(CLONE_NEWNET) != 0) return false;
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    // The request below sets the flags as a whole, so they are read first and added to. If reading
    // failed, `ok` is false and nothing is written.
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    close(s);
    return ok;
}

int PeerSocket(int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // Room for every datagram of a test even when nobody reads them in time.
    const int queue = 4 * 1024 * 1024;
    // The FORCE form may exceed the system's limit but needs a privilege; without it the queue
    // keeps its usual size.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &queue, sizeof queue);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ReceiveWithin(int fd, int millis, std::vector<unsigned char>& datagram) {
    std::string source;
    return ReceiveWithin(fd, millis, datagram, source);
}

bool ReceiveWithin(int fd, int millis, std::vector<unsigned char>& datagram, std::string& source) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, millis) != 1) return false;
    datagram.resize(8192);
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = recvfrom(fd, datagram.data(), datagram.size(), 0,
                               reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) return false;
    datagram.resize(static_cast<std::size_t>(n));
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    source = text;
    return true;
}

bool WaitRunning(int fd, const char* name, int millis) {
    // The first look comes before any sleep, so even 0 ms asks once.
    for (int waited = 0; waited <= millis; waited += 10) {
        ifreq ifr{};
        std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
        if (ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags & IFF_RUNNING)) return true;
        usleep(10000);
    }
    return false;
}

bool Run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

std::string Hex(const std::vector<unsigned char>& bytes) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (unsigned char b : bytes) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

std::vector<unsigned char> Bytes(const std::string& hex) {
    std::vector<unsigned char> out;
    // Takes digits in pairs; a single one left at the end is ignored, so "abc" gives the one byte
    // 0xAB.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace testnet
