/*
 * Keeps the bottom-to-top order across calls by comparing the windows given now with those
 * remembered from the last Restack. Windows that are gone are dropped first, then new arrivals are
 * placed and a newly active window is raised. Modal windows come last, since the earlier steps may
 * have put an owner on top of them. Waiting and Arrival answer from what the last Restack left.
 */
#include "frontends/tty/stack.h"

#include <algorithm>
#include <iterator>

void Stacking::Restack(const std::vector<TopWindow>& tops, HWND active, bool active_shown) {
    auto find = [&](HWND h) {
        return std::find_if(tops.begin(), tops.end(),
                            [h](const TopWindow& t) { return t.hwnd == h; });
    };
    auto gone = [&](HWND h) {
        const auto t = find(h);
        return t == tops.end() || !t->visible;
    };
    std::erase_if(z_, [&](HWND h) { return find(h) == tops.end(); });
    // A hidden window keeps its place in z_ but is forgotten here, so showing it again counts as a
    // new arrival.
    std::erase_if(waiting_, gone);
    std::erase_if(shown_, gone);
    for (auto it = arrival_.begin(); it != arrival_.end();)
        it = gone(it->first) ? arrival_.erase(it) : std::next(it);
    for (const TopWindow& t : tops) {
        const HWND h = t.hwnd;
        if (std::find(z_.begin(), z_.end(), h) == z_.end()) z_.push_back(h);
        if (!t.visible || shown_.count(h)) continue;
        // It has just come up.
        shown_.insert(h);
        arrival_[h] = ++arrivals_;
        std::erase(z_, h);
        if (h != active && active_shown) {
            z_.insert(std::find(z_.begin(), z_.end(), active), h);
            if (!t.docked) waiting_.push_back(h);
        } else {
            z_.push_back(h);
        }
    }
    // The window activated comes to the front.
    if (active != last_active_ && active != NULLHANDLE) {
        std::erase(z_, active);
        z_.push_back(active);
    }
    std::erase(waiting_, active);
    last_active_ = active;
    // A modal window stays above its owner.
    for (size_t i = 0; i < z_.size(); ++i) {
        const auto t = find(z_[i]);
        if (t == tops.end() || t->modal_owner == NULLHANDLE) continue;
        auto owner = std::find(z_.begin(), z_.end(), t->modal_owner);
        if (owner != z_.end() && owner > z_.begin() + static_cast<long>(i)) {
            const HWND h = z_[i];
            z_.erase(z_.begin() + static_cast<long>(i));
            // The owner is looked up again because the erase has shifted it: {dialog, other,
            // owner} becomes {other, owner, dialog}.
            z_.insert(std::find(z_.begin(), z_.end(), t->modal_owner) + 1, h);
        }
    }
}

bool Stacking::Waiting(HWND h) const {
    return std::find(waiting_.begin(), waiting_.end(), h) != waiting_.end();
}

unsigned Stacking::Arrival(HWND h) const {
    const auto it = arrival_.find(h);
    return it == arrival_.end() ? 0 : it->second;
}
