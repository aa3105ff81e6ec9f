/*
 * Decides whether a dotted address belongs to this machine, from a cached list of interface
 * addresses. A hit is answered from the cache; a miss refreshes it at most once a second and looks
 * again.
 */
#include "protocol/local_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace {

std::vector<uint32_t> Known;  // network byte order
std::chrono::steady_clock::time_point LastLook{};
bool Looked = false;

void LookUpInterfaces() {
    // Clearing first drops addresses the machine has lost; if the listing fails, the cache stays
    // empty until a later refresh.
    Known.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return;
    for (const ifaddrs* a = list; a; a = a->ifa_next)
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET)
            Known.push_back(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
    freeifaddrs(list);
}

bool IsKnown(uint32_t address) {
    return std::find(Known.begin(), Known.end(), address) != Known.end();
}

}  // namespace

bool IsLocalAddress(const char* address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, address, &parsed) != 1) return false;
    if ((ntohl(parsed.s_addr) >> 24) == 127) return true;
    if (IsKnown(parsed.s_addr)) return true;
    const auto now = std::chrono::steady_clock::now();
    // A miss 0.4 seconds after a refresh is answered false without asking the system.
    if (Looked && now - LastLook < std::chrono::seconds(1)) return false;
    Looked = true;
    LastLook = now;
    LookUpInterfaces();
    return IsKnown(parsed.s_addr);
}
