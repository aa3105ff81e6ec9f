#include "frontends/qt/line_buffer.h"

#include <algorithm>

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
    if (from == size()) {
        // Lines at the end: the last line (after the last LF) goes on with what comes.
        const std::size_t at = text_.size();
        text_.append(with);
        written_ += with.size();
        for (std::size_t i = 0; i < with.size(); ++i)
            if (with[i] == '\n') starts_.push_back(static_cast<std::uint32_t>(at + i + 1));
        looks_.resize(starts_.size());
        looks_[looks_.size() - 1 -
               static_cast<std::size_t>(std::count(with.begin(), with.end(), '\n'))] = {};
        return;
    }
    if (from == 0 && with.empty()) {
        const long line = LineOf(to);
        if (Start(line) == to) {
            // Whole lines cut at the front: what they held goes once as much is cut as is
            // kept, so each byte moves at most once for each byte added.
            head_ += to;
            line_head_ += static_cast<std::size_t>(line);
            cut_ += line;
            if (head_ >= size()) Compact();
            return;
        }
    }
    // Anywhere else: the text is put together anew, and the lines around the edit with it.
    const long first = LineOf(from), last = LineOf(to);
    const std::vector<LineLook> before(looks_.begin() + static_cast<long>(line_head_),
                                       looks_.begin() + static_cast<long>(line_head_) + first);
    const std::vector<LineLook> after(looks_.begin() + static_cast<long>(line_head_) + last + 1,
                                      looks_.end());
    std::string text;
    text.reserve(size() - (to - from) + with.size());
    text.append(this->text().substr(0, from)).append(with).append(this->text().substr(to));
    const long cut = cut_;
    Assign(text);
    cut_ = cut + Lines() + 1;
    std::copy(before.begin(), before.end(), looks_.begin());
    std::copy(after.begin(), after.end(), looks_.end() - static_cast<long>(after.size()));
}

void LineBuffer::Compact() {
    text_.erase(0, head_);
    starts_.erase(starts_.begin(), starts_.begin() + static_cast<long>(line_head_));
    looks_.erase(looks_.begin(), looks_.begin() + static_cast<long>(line_head_));
    for (std::uint32_t& s : starts_) s -= static_cast<std::uint32_t>(head_);
    head_ = line_head_ = 0;
}
