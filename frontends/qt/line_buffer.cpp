#include "frontends/qt/line_buffer.h"

#include <algorithm>
#include <iterator>

void LineBuffer::Assign(std::string_view text) {
    text_.assign(text);
    text_.shrink_to_fit();
    written_ += text.size();
    head_ = line_head_ = 0;
    starts_.assign(1, 0);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') starts_.push_back(static_cast<std::uint32_t>(i + 1));
    starts_.shrink_to_fit();
    looks_.assign(starts_.size(), {});
    looks_.shrink_to_fit();
    cut_ += Lines() + 1;  // no line keeps its name
}

long LineBuffer::LineOf(std::size_t pos) const {
    const auto begin = starts_.begin() + static_cast<long>(line_head_);
    const auto it = std::upper_bound(begin, starts_.end(), static_cast<std::uint32_t>(pos + head_));
    return static_cast<long>(it - begin) - 1;
}

bool LineBuffer::SetLook(long line, const LineLook& look) {
    LineLook& was = looks_[line_head_ + static_cast<std::size_t>(line)];
    if (was == look) return false;
    was = look;
    return true;
}

void LineBuffer::Replace(std::size_t from, std::size_t to, std::string_view with) {
    from = std::min(from, size());
    to = std::clamp(to, from, size());
    const bool at_ends = from == size() || (from == 0 && with.empty() && Start(LineOf(to)) == to);
    if (to > from) Erase(from, to - from);
    if (!with.empty()) Insert(from, with);
    written_ += with.size();
    if (!at_ends) cut_ += Lines() + 1;  // the lines after the edit have other numbers now
}

// The looks go with their lines as the layer's own lines do: cut from a line's start, whole
// lines go and the line after them takes their place (their looks go, its stay); cut from
// inside a line, that line keeps its own; lines put in at a line's start come before it,
// elsewhere after the line split.
void LineBuffer::Erase(std::size_t at, std::size_t count) {
    const auto abs = static_cast<std::uint32_t>(at + head_);
    const auto begin = starts_.begin() + static_cast<long>(line_head_);
    const auto first = std::upper_bound(begin, starts_.end(), abs);
    const auto last =
        std::upper_bound(first, starts_.end(), static_cast<std::uint32_t>(abs + count));
    if (at == 0 && *std::prev(last) == abs + count) {
        // Whole lines cut at the front: what they held goes once as much is cut as is kept,
        // so each byte moves at most once for each byte added.
        const auto lines = static_cast<std::size_t>(last - first);
        head_ += count;
        line_head_ += lines;
        cut_ += static_cast<long>(lines);
        if (head_ >= size()) Compact();
        return;
    }
    auto from = first - starts_.begin(), to = last - starts_.begin();
    if (from > static_cast<long>(line_head_) && starts_[static_cast<std::size_t>(from - 1)] == abs)
        --from, --to;
    looks_.erase(looks_.begin() + from, looks_.begin() + to);
    for (auto it = starts_.erase(first, last); it != starts_.end(); ++it)
        *it -= static_cast<std::uint32_t>(count);
    text_.erase(abs, count);
}

void LineBuffer::Insert(std::size_t at, std::string_view s) {
    const auto abs = static_cast<std::uint32_t>(at + head_);
    const auto n = static_cast<std::uint32_t>(s.size());
    const auto tail =
        std::upper_bound(starts_.begin() + static_cast<long>(line_head_), starts_.end(), abs) -
        starts_.begin();
    const bool at_start = starts_[static_cast<std::size_t>(tail - 1)] == abs;
    const auto lfs = static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
    text_.insert(abs, s);
    for (auto it = starts_.begin() + tail; it != starts_.end(); ++it) *it += n;
    auto slot = starts_.insert(starts_.begin() + tail, lfs, 0);
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n') *slot++ = abs + static_cast<std::uint32_t>(i) + 1;
    looks_.insert(looks_.begin() + (at_start ? tail - 1 : tail), lfs, LineLook{});
}

void LineBuffer::Compact() {
    text_.erase(0, head_);
    starts_.erase(starts_.begin(), starts_.begin() + static_cast<long>(line_head_));
    looks_.erase(looks_.begin(), looks_.begin() + static_cast<long>(line_head_));
    for (std::uint32_t& s : starts_) s -= static_cast<std::uint32_t>(head_);
    head_ = line_head_ = 0;
}
