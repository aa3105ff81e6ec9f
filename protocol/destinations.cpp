/*
 * Turns the BCAST setting's text into addresses to send to, and addresses back into text.
 * ParseDestinations walks the text once, cutting it at commas and blanks, and sorts each entry
 * into one part of the result: the automatic flag, the addresses, the ignored entries or the count
 * over the limit.
 */
#include "protocol/destinations.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

#include "protocol/interfaces.h"

namespace {

bool IsSeparator(char c) {
    return c == ',' || c == ' ' || c == '\t';
}

// OR with 0x20 lowers an ASCII capital, so 'A' (0x41) equals 'a' (0x61).
bool IsAuto(std::string_view entry) {
    constexpr std::string_view kAuto = "auto";
    return entry.size() == kAuto.size() &&
           std::equal(entry.begin(), entry.end(), kAuto.begin(),
                      [](char a, char b) { return (a | 0x20) == b; });
}

}  // namespace

DestinationSetting ParseDestinations(std::string_view text) {
    DestinationSetting setting;
    std::size_t at = 0;
    while (at < text.size()) {
        if (IsSeparator(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !IsSeparator(text[end])) ++end;
        const std::string entry(text.substr(at, end - at));
        at = end;
        in_addr a{};
        if (IsAuto(entry)) {
            setting.automatic = true;
        } else if (inet_pton(AF_INET, entry.c_str(), &a) != 1) {
            setting.ignored.push_back(entry);
        } else if (std::find(setting.addresses.begin(), setting.addresses.end(), a.s_addr) !=
                   setting.addresses.end()) {
            // Named twice, sent once.
        } else if (static_cast<int>(setting.addresses.size()) >= kMaxDestinations) {
            // Duplicates were ruled out first, so repeating a kept address costs nothing; 65
            // different addresses give 64 kept and over_limit 1.
            ++setting.over_limit;
        } else {
            setting.addresses.push_back(a.s_addr);
        }
    }
    return setting;
}

std::string DestinationsText(const uint32_t* addresses, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ", ";
        text += AddressText(addresses[i]);
    }
    return text;
}
