#pragma once

// Who is listed, in which mode, and when each was last heard from: the record that the
// UserList shows, kept beside it so that finding a user is a lookup, never a read-back of
// the list. Bounded: when it is full, the entry heard from longest ago gives way, so no
// peer can grow it without end. Main thread.

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct RosterEntry {
    std::string nick;
    char mode;
};

class Roster {
  public:
    static constexpr std::size_t kCapacity = 65536;

    // The entry of exactly this nickname, or nullptr.
    const RosterEntry* Find(std::string_view nick) const;
    // Lists `nick` in `mode` (or changes its mode) and counts it as heard from now. When a
    // new entry does not fit, the one heard from longest ago is removed and returned.
    std::optional<RosterEntry> Put(std::string_view nick, char mode);
    // Counts a listed nickname as heard from now.
    void Touch(std::string_view nick);
    bool Remove(std::string_view nick);
    void Clear();
    std::size_t Size() const { return by_nick_.size(); }

  private:
    // Least recently heard first.
    std::list<RosterEntry> heard_;
    std::unordered_map<std::string_view, std::list<RosterEntry>::iterator> by_nick_;
};

// The roster of the UserList.
extern Roster Users;
