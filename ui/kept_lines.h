#pragma once

// The latest lines of a conversation, kept for the window that opens later, at a few bytes
// a line over their text: one buffer for all of them, an end offset and the nickname's
// colour for each, instead of a string (and an allocation) a line. Adding a line past the
// limit drops the oldest.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "ui/winsys/messages.h"  // MLELINECOLOR

class KeptLines {
  public:
    explicit KeptLines(std::size_t limit) : limit_(limit) {}

    // `line` as the window shows it (time stamp and LF included); `mention`: it is
    // emphasised; `nick`: where its nickname is and its colour (lines are at most 64 KiB).
    void Add(std::string_view line, bool mention, const MLELINECOLOR& nick = {});
    void Clear();

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    // The i-th kept line, 0 the oldest; valid until the next Add or Clear.
    std::string_view Line(std::size_t i) const;
    bool Mention(std::size_t i) const { return ends_[i] & kMention; }
    MLELINECOLOR Nick(std::size_t i) const {
        return {.begin = nicks_[i].begin, .length = nicks_[i].length, .color = nicks_[i].color};
    }

  private:
    static constexpr uint32_t kMention = 0x80000000u;
    std::size_t Begin(std::size_t i) const { return i == 0 ? head_ : ends_[i - 1] & ~kMention; }

    std::size_t limit_;
    std::string text_;  // the kept lines from head_ on; what is before it has been dropped
    std::size_t head_ = 0;
    std::deque<uint32_t> ends_;  // where each kept line ends in text_, the mention in the top bit
    struct Colour {
        uint16_t begin, length;
        uint8_t color;
    };
    std::deque<Colour> nicks_;  // each kept line's nickname
};
