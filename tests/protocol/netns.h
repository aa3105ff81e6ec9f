#pragma once

// Private networks for the tests that send: nothing a test sends may leave the machine, so
// every such test first moves into a network namespace of its own.

#include <string>
#include <vector>

namespace testnet {

// Moves the calling thread into a new network namespace with loopback up. Threads started
// afterwards share it. False (with errno set) when the system does not allow it.
bool EnterPrivateNetwork();

// A UDP socket bound to 0.0.0.0:port with SO_REUSEADDR and SO_BROADCAST, as a peer's
// program opens it; -1 on failure.
int PeerSocket(int port);

// Waits up to `millis` for one datagram on fd. False on time-out.
bool ReceiveWithin(int fd, int millis, std::vector<unsigned char>& datagram);
// The same, giving the datagram's source address in dotted form too.
bool ReceiveWithin(int fd, int millis, std::vector<unsigned char>& datagram, std::string& source);

// Waits up to `millis` until interface `name` carries traffic (IFF_RUNNING), asking
// through `fd`, a socket of the interface's namespace. A new link comes up asynchronously.
bool WaitRunning(int fd, const char* name, int millis);

// Runs a shell command in the calling thread's namespace; true when it exits 0.
bool Run(const std::string& command);

std::string Hex(const std::vector<unsigned char>& bytes);
std::vector<unsigned char> Bytes(const std::string& hex);

}  // namespace testnet

#define TESSARINE_REQUIRE_PRIVATE_NETWORK()                                        \
    do {                                                                           \
        if (!testnet::EnterPrivateNetwork())                                       \
            GTEST_SKIP() << "needs CAP_SYS_ADMIN for a private network namespace"; \
    } while (0)
