#pragma once

// Where the chat's packets go, as the BCAST setting names it: IPv4 addresses (directed
// broadcasts of several subnets, single hosts of a routed network, 255.255.255.255 or
// 127.255.255.255) separated by commas or blanks, and "auto" for the directed broadcast of
// every up, broadcast-capable interface of the moment.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The most addresses one send goes to; addresses past it are left out.
constexpr int kMaxDestinations = 64;

struct DestinationSetting {
    bool automatic = false;            // "auto" (in any case) was among the entries
    std::vector<uint32_t> addresses;   // network byte order, each once, in the order given
    std::vector<std::string> ignored;  // entries that are neither an address nor "auto"
    int over_limit = 0;                // addresses left out past kMaxDestinations
    // Something to send to: "auto" or at least one address.
    bool Usable() const { return automatic || !addresses.empty(); }
};

// Empty entries (two commas in a row, blanks at the ends) are no entries.
DestinationSetting ParseDestinations(std::string_view text);

// The addresses in dotted form, separated by ", ".
std::string DestinationsText(const uint32_t* addresses, int count);
