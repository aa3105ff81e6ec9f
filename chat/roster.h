#pragma once

// Who is listed: nickname, mode, status text, address, when last heard from, and the order
// in which the user list shows them. Finding a user is a lookup by exact nickname. Bounded:
// when it is full, the entry heard from longest ago gives way, so no peer can grow it
// without end. Every change of what the list shows is told to the chat's view. Main thread.

#include <chrono>
#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "protocol/ranked_list.h"

// A list entry is the nickname, a blank and "[" + a 9-character mode word + "]".
inline constexpr int kUserSuffixLength = 12;

struct RosterEntry;
inline std::string_view ItemText(const RosterEntry* entry);

struct RosterEntry {
    std::string nick;
    char mode;
    std::string shown;        // the text of its list entry
    std::string status_text;  // from the user's last StatusChange
    std::string address;      // where the user's last packet came from
    std::chrono::steady_clock::time_point heard;
    RankedList<const RosterEntry*>::Node* place = nullptr;  // in the shown order, once shown
};

class Roster {
  public:
    static constexpr std::size_t kCapacity = 65536;

    // The entry of exactly this nickname, or nullptr.
    const RosterEntry* Find(std::string_view nick) const;
    // Lists `nick` in `mode` where ascending order puts it, replacing an entry it has
    // already (which moves to where its new text sorts; one that stays in place is changed
    // there, or left alone when its text is the same). When a new entry does not fit, the
    // one heard from longest ago is removed first.
    void List(std::string_view nick, char mode);
    // The listed `from` is now `to`: its entry keeps its place and mode and takes the new
    // name; an entry that `to` had already is removed. Nothing when `from` is not listed.
    void Rename(std::string_view from, std::string_view to);
    void SetStatusText(std::string_view nick, std::string_view text);
    // A packet from `nick` came from `address` now.
    void Heard(std::string_view nick, std::string_view address);
    bool Remove(std::string_view nick);
    void Clear();

    std::size_t Size() const { return by_nick_.size(); }
    // The nickname of the entry that the list shows at `index`, or nullptr.
    const std::string* NickAt(std::size_t index) const;
    // The entries in the order the list shows them.
    std::vector<const RosterEntry*> Shown() const { return shown_.Items(); }

    // The text of a list entry: the nickname and exactly kUserSuffixLength more characters.
    static std::string EntryText(std::string_view nick, char mode);

  private:
    using Heard_ = std::list<RosterEntry>;  // least recently heard first
    void Unshow(RosterEntry& entry);
    void Show(RosterEntry& entry);
    // The entry's mode changed: its text and place follow.
    void Reshow(RosterEntry& entry);
    void Drop(Heard_::iterator entry);

    Heard_ heard_;
    std::unordered_map<std::string_view, Heard_::iterator> by_nick_;
    // The entries as the list shows them; each entry knows its place there.
    RankedList<const RosterEntry*> shown_;
};

inline std::string_view ItemText(const RosterEntry* entry) {
    return entry->shown;
}

// The roster of the user list.
extern Roster Users;
