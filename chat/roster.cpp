/*
 * Ties three structures together: a list in order of last hearing owns the entries, a map finds
 * them by nickname, and a ranked list points at them in display order. Public methods look the
 * nickname up, change the entry, and let Show, Reshow or Unshow keep the display order in step and
 * report the row to the view. The map and the ranked list hold iterators and pointers into the
 * owning list, which stay valid while entries move within it.
 */
#include "chat/roster.h"

#include <utility>

#include "chat/view.h"
#include "protocol/packet.h"

Roster Users;

std::string Roster::EntryText(std::string_view nick, char mode) {
    const char* name = ModeName(mode);
    std::string word = name ? name : "?????????";
    // Pads to the fixed width that kUserSuffixLength counts on: "bob" gives 3 + 2 + 9 + 1 = 15
    // characters, 12 of them suffix.
    if (word.size() < 9) word.resize(9, ' ');
    return std::string(nick) + " [" + word + "]";
}

const RosterEntry* Roster::Find(std::string_view nick) const {
    const auto it = by_nick_.find(nick);
    return it == by_nick_.end() ? nullptr : &*it->second;
}

const std::string* Roster::NickAt(std::size_t index) const {
    return index < shown_.Size() ? &shown_.At(index)->nick : nullptr;
}

void Roster::Show(RosterEntry& entry) {
    entry.shown = EntryText(entry.nick, entry.mode);
    const std::size_t index = shown_.InsertPosition(entry.shown);
    entry.place = shown_.InsertAt(index, &entry);
    Report(event::UserAdded{&entry, index});
}

void Roster::Reshow(RosterEntry& entry) {
    if (!entry.place) return Show(entry);
    const std::size_t old = shown_.IndexOf(entry.place);
    shown_.Erase(entry.place);
    // The text changes while the entry is out of the display order, so the search for its new
    // place does not meet the entry itself.
    const std::string before = std::exchange(entry.shown, EntryText(entry.nick, entry.mode));
    const std::size_t index = shown_.InsertPosition(entry.shown);
    entry.place = shown_.InsertAt(index, &entry);
    // An entry that stays where it is keeps its line in the list, and with it the user's
    // selection: the list is never without it, not even for a moment.
    if (index == old) {
        if (entry.shown != before) Report(event::UserChanged{&entry, index});
        return;
    }
    // Each index fits the view's list at that moment: an entry at 3 that now sorts behind the next
    // two rows goes from 3, and is then added at 5.
    Report(event::UserGone{entry.nick.c_str(), old});
    Report(event::UserAdded{&entry, index});
}

void Roster::Unshow(RosterEntry& entry) {
    if (!entry.place) return;
    const std::size_t index = shown_.IndexOf(entry.place);
    shown_.Erase(entry.place);
    entry.place = nullptr;
    Report(event::UserGone{entry.nick.c_str(), index});
}

void Roster::Drop(Heard_::iterator entry) {
    Unshow(*entry);
    // The map's key views the nickname inside the entry, so the map lets go before the list
    // destroys it.
    by_nick_.erase(entry->nick);
    heard_.erase(entry);
}

void Roster::List(std::string_view nick, char mode) {
    if (const auto it = by_nick_.find(nick); it != by_nick_.end()) {
        RosterEntry& entry = *it->second;
        entry.mode = mode;
        entry.heard = std::chrono::steady_clock::now();
        // Splicing moves the node without copying it, so the iterator in the map stays good.
        heard_.splice(heard_.end(), heard_, it->second);
        Reshow(entry);
        return;
    }
    if (by_nick_.size() >= kCapacity) Drop(heard_.begin());
    heard_.push_back({std::string(nick), mode, {}, {}, {}, std::chrono::steady_clock::now()});
    // The key views the entry's own text, which lives as long as the entry.
    by_nick_.emplace(heard_.back().nick, std::prev(heard_.end()));
    Show(heard_.back());
}

void Roster::Rename(std::string_view from, std::string_view to) {
    const auto it = by_nick_.find(from);
    // Equal names must stop here, or the lookup of `to` would find this very entry and drop it.
    if (it == by_nick_.end() || from == to) return;
    // Renaming onto a listed nickname leaves one entry for it: the renamed one.
    if (const auto taken = by_nick_.find(to); taken != by_nick_.end()) Drop(taken->second);
    const Heard_::iterator heard = it->second;
    RosterEntry& entry = *heard;
    // The old key goes before the nickname it views is overwritten.
    by_nick_.erase(it);
    entry.nick = std::string(to);
    entry.shown = EntryText(entry.nick, entry.mode);
    by_nick_.emplace(entry.nick, heard);
    heard_.splice(heard_.end(), heard_, heard);
    // The entry keeps its place; the list is not sorted again.
    if (!entry.place) return;
    shown_.Changed(entry.place);
    Report(event::UserChanged{&entry, shown_.IndexOf(entry.place)});
}

void Roster::SetStatusText(std::string_view nick, std::string_view text) {
    if (const auto it = by_nick_.find(nick); it != by_nick_.end()) it->second->status_text = text;
}

void Roster::Heard(std::string_view nick, std::string_view address) {
    const auto it = by_nick_.find(nick);
    // Hearing from an unlisted nickname adds nothing; only List creates entries.
    if (it == by_nick_.end()) return;
    it->second->address = address;
    it->second->heard = std::chrono::steady_clock::now();
    heard_.splice(heard_.end(), heard_, it->second);
}

bool Roster::Remove(std::string_view nick) {
    const auto it = by_nick_.find(nick);
    if (it == by_nick_.end()) return false;
    Drop(it->second);
    return true;
}

void Roster::Clear() {
    by_nick_.clear();
    heard_.clear();
    shown_.Clear();
    Report(event::UsersCleared{});
}
