/*
 * Reads the system's interface list and neighbour table, and writes addresses in dotted form.
 * ListInterfaces takes the snapshot, from which InterfaceBroadcasts picks the broadcast addresses
 * of the interfaces that are up. AddressText wraps DottedQuad, which does the formatting into the
 * caller's buffer.
 */
#include "protocol/interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A missing address or one of another family becomes 0, which the callers below take as none.
uint32_t AddressOf(const sockaddr* a) {
    return a && a->sa_family == AF_INET ? reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr
                                        : 0;
}

}  // namespace

std::vector<InterfaceAddress> ListInterfaces() {
    std::vector<InterfaceAddress> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return found;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface may be listed without an address, so the null test has to precede the
        // family test.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        InterfaceAddress i;
        i.name = a->ifa_name ? a->ifa_name : "";
        i.address = AddressOf(a->ifa_addr);
        i.prefix_length = __builtin_popcount(AddressOf(a->ifa_netmask));
        i.up = (a->ifa_flags & IFF_UP) != 0;
        i.running = (a->ifa_flags & IFF_RUNNING) != 0;
        // For a point-to-point link the same field holds the far end, not a broadcast.
        if ((a->ifa_flags & IFF_BROADCAST) != 0) i.broadcast = AddressOf(a->ifa_broadaddr);
        // The flag alone is not enough: without an address this stays false and
        // InterfaceBroadcasts skips the entry.
        i.broadcasts = i.broadcast != 0;
        found.push_back(std::move(i));
    }
    freeifaddrs(list);
    return found;
}

std::vector<uint32_t> InterfaceBroadcasts() {
    return InterfaceBroadcasts(ListInterfaces());
}

std::vector<uint32_t> InterfaceBroadcasts(const std::vector<InterfaceAddress>& interfaces) {
    std::vector<uint32_t> broadcasts;
    for (const InterfaceAddress& i : interfaces)
        if (i.up && i.broadcasts &&
            std::find(broadcasts.begin(), broadcasts.end(), i.broadcast) == broadcasts.end())
            broadcasts.push_back(i.broadcast);
    return broadcasts;
}

std::string AddressText(uint32_t address) {
    char text[INET_ADDRSTRLEN];
    DottedQuad(address, text);
    return text;
}

void DottedQuad(uint32_t address, char* text) {
    const uint32_t host = ntohl(address);
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Leading zeros are skipped but inner ones kept: 205 writes '2', '0', '5', while 7 writes
        // only '7'. The last part ends in NUL instead of a dot.
        const unsigned part = (host >> shift) & 0xFF;
        if (part >= 100) *text++ = static_cast<char>('0' + part / 100);
        if (part >= 10) *text++ = static_cast<char>('0' + part / 10 % 10);
        *text++ = static_cast<char>('0' + part % 10);
        *text++ = shift ? '.' : '\0';
    }
}

int CountNeighbours() {
    std::FILE* arp = std::fopen("/proc/net/arp", "re");
    if (!arp) return 0;
    char line[256];
    int count = 0;
    // "IP address  HW type  Flags  HW address  Mask  Device", one line per entry.
    if (std::fgets(line, sizeof line, arp))
        while (std::fgets(line, sizeof line, arp)) {
            char address[64], device[64];
            unsigned type = 0, flags = 0;
            // The two skipped columns do not count towards the 4. Flag 0x2 marks a completed
            // entry, so hosts that never answered are left out.
            if (std::sscanf(line, "%63s 0x%x 0x%x %*s %*s %63s", address, &type, &flags, device) ==
                    4 &&
                (flags & 0x2) != 0 && std::strcmp(device, "lo") != 0)
                ++count;
        }
    std::fclose(arp);
    return count;
}
