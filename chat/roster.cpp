#include "chat/roster.h"

Roster Users;

const RosterEntry* Roster::Find(std::string_view nick) const {
    const auto it = by_nick_.find(nick);
    return it == by_nick_.end() ? nullptr : &*it->second;
}

std::optional<RosterEntry> Roster::Put(std::string_view nick, char mode) {
    if (const auto it = by_nick_.find(nick); it != by_nick_.end()) {
        it->second->mode = mode;
        heard_.splice(heard_.end(), heard_, it->second);
        return std::nullopt;
    }
    std::optional<RosterEntry> evicted;
    if (by_nick_.size() >= kCapacity) {
        by_nick_.erase(heard_.front().nick);
        evicted = std::move(heard_.front());
        heard_.pop_front();
    }
    heard_.push_back({std::string(nick), mode});
    // The key views the entry's own text, which lives as long as the entry.
    by_nick_.emplace(heard_.back().nick, std::prev(heard_.end()));
    return evicted;
}

void Roster::Touch(std::string_view nick) {
    if (const auto it = by_nick_.find(nick); it != by_nick_.end())
        heard_.splice(heard_.end(), heard_, it->second);
}

bool Roster::Remove(std::string_view nick) {
    const auto it = by_nick_.find(nick);
    if (it == by_nick_.end()) return false;
    const auto entry = it->second;
    by_nick_.erase(it);
    heard_.erase(entry);
    return true;
}

void Roster::Clear() {
    by_nick_.clear();
    heard_.clear();
}
