/*
 * Maps windows to the owner of their strip, then builds the strip from the uppermost shown window
 * found in that map.
 */
#include "frontends/tty/tabs.h"

#include <algorithm>

std::map<HWND, HWND> TabOwnersOf(const std::vector<std::pair<HWND, HWND>>& docked) {
    std::map<HWND, HWND> owners;
    for (const auto& [h, owner] : docked) {
        owners[h] = owner;
        // The owner maps to itself, so its strip is also found when the owner is on top.
        owners[owner] = owner;
    }
    return owners;
}

TabStrip TabStripOf(const std::map<HWND, HWND>& owners, const std::vector<HWND>& made,
                    const std::vector<HWND>& shown) {
    TabStrip strip;
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        auto tab = owners.find(*it);
        if (tab == owners.end()) continue;
        strip.tabs.push_back(tab->second);
        for (HWND h : made)
            if (h != tab->second && owners.count(h) && owners.at(h) == tab->second)
                strip.tabs.push_back(h);
        strip.current = static_cast<int>(std::find(strip.tabs.begin(), strip.tabs.end(), *it) -
                                         strip.tabs.begin());
        break;
    }
    return strip;
}

size_t TabStepped(const TabStrip& strip, int by) {
    const int n = static_cast<int>(strip.tabs.size());
    // Adding n keeps the sum from going negative: from tab 0 of 3, a step of -1 gives (0 - 1 + 3)
    // % 3 = 2.
    return static_cast<size_t>((strip.current + by % n + n) % n);
}
