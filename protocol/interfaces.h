#pragma once

// The machine's IPv4 interfaces as the system lists them: what a directed broadcast can
// reach from here.

#include <cstdint>
#include <string>
#include <vector>

struct InterfaceAddress {
    std::string name;
    uint32_t address = 0;  // network byte order, as all addresses here
    int prefix_length = 0;
    uint32_t broadcast = 0;   // 0 when the interface has none
    bool up = false;          // IFF_UP
    bool running = false;     // IFF_RUNNING: it has a carrier
    bool broadcasts = false;  // IFF_BROADCAST, with a broadcast address
};

// Every IPv4 address of every interface, in the system's order (one interface may have
// several). Empty when the system cannot list them.
std::vector<InterfaceAddress> ListInterfaces();

// The directed broadcast address of every up, broadcast-capable IPv4 interface, each once,
// in the system's order: of the list given, or of the system's list now.
std::vector<uint32_t> InterfaceBroadcasts(const std::vector<InterfaceAddress>& interfaces);
std::vector<uint32_t> InterfaceBroadcasts();

// The dotted form of an address (network byte order).
std::string AddressText(uint32_t address);
// The same into `text`, which holds at least 16 bytes, with its NUL; without printf, for
// every datagram received.
void DottedQuad(uint32_t address, char* text);

// How many other hosts this machine's neighbour table (ARP) holds as reachable on any
// interface but loopback; 0 when it cannot be read.
int CountNeighbours();
