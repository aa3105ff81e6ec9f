#pragma once

// The lines a transcript shows, in one buffer: the text as the layer holds it (code page
// 866, LF line ends) and, per line, where it starts and how it looks, about ten bytes a line
// over its text. Lines added at the end and lines cut at the front cost what they bring or
// take; an edit anywhere else costs the lines after it. Pure.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How a line is drawn: its coloured part (a nickname: bytes begin .. begin + length, in slot
// `color`, 0 for none) and whether it is emphasised.
struct LineLook {
    std::uint16_t begin = 0, length = 0;
    std::uint8_t color = 0;
    bool emphasised = false;
    bool operator==(const LineLook&) const = default;
};

class LineBuffer {
  public:
    void Assign(std::string_view text);
    // Replaces [from, to) of the text with `with` (offsets up to size()), the lines' looks
    // moving as the layer's do (line_starts.h): lines added take none.
    void Replace(std::size_t from, std::size_t to, std::string_view with);

    std::size_t size() const { return text_.size() - head_; }
    std::string_view text() const { return std::string_view(text_).substr(head_); }
    // The lines: the LFs plus one (the last may be empty).
    long Lines() const { return static_cast<long>(starts_.size() - line_head_); }
    std::size_t Start(long line) const {
        return starts_[line_head_ + static_cast<std::size_t>(line)] - head_;
    }
    // Where a line ends, before its LF.
    std::size_t End(long line) const { return line + 1 < Lines() ? Start(line + 1) - 1 : size(); }
    std::string_view Line(long line) const {
        return text().substr(Start(line), End(line) - Start(line));
    }
    // The line that holds offset pos (0 up to size()).
    long LineOf(std::size_t pos) const;

    const LineLook& Look(long line) const {
        return looks_[line_head_ + static_cast<std::size_t>(line)];
    }
    // Whether it changed.
    bool SetLook(long line, const LineLook& look);

    // The lines cut at the front since the buffer was made: a line's number plus this names
    // it for as long as it is kept, whatever goes before it. An edit elsewhere than the
    // ends renumbers every line (the count jumps by more than the lines there are).
    long cut() const { return cut_; }
    // The bytes written into the buffer since it was made: what the edits brought, and the
    // whole text for each edit elsewhere than the ends.
    std::size_t written() const { return written_; }

  private:
    void Erase(std::size_t at, std::size_t count);
    void Insert(std::size_t at, std::string_view s);
    void Compact();

    std::string text_;                      // the text from head_ on
    std::size_t head_ = 0;                  // the bytes cut at the front, not yet let go
    std::vector<std::uint32_t> starts_{0};  // each line's start in text_, from line_head_ on
    std::vector<LineLook> looks_{{}};
    std::size_t line_head_ = 0;
    long cut_ = 0;
    std::size_t written_ = 0;
};
