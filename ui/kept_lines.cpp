#include "ui/kept_lines.h"

void KeptLines::Add(std::string_view line, bool mention, const MLELINECOLOR& nick) {
    if (limit_ == 0) return;
    if (ends_.size() >= limit_) {
        head_ = ends_.front() & ~kMention;
        ends_.pop_front();
        nicks_.pop_front();
    }
    // The dropped text goes once it is as long as the kept one: each byte is moved at most
    // once for every byte added, and the buffer stays within twice what is kept.
    if (head_ > 0 && head_ >= text_.size() - head_) {
        text_.erase(0, head_);
        for (uint32_t& end : ends_)
            end = ((end & ~kMention) - static_cast<uint32_t>(head_)) | (end & kMention);
        head_ = 0;
    }
    text_.append(line);
    ends_.push_back(static_cast<uint32_t>(text_.size()) | (mention ? kMention : 0));
    nicks_.push_back({static_cast<uint16_t>(nick.begin), static_cast<uint16_t>(nick.length),
                      static_cast<uint8_t>(nick.color)});
}

void KeptLines::Clear() {
    text_.clear();
    text_.shrink_to_fit();
    head_ = 0;
    ends_.clear();
    nicks_.clear();
}

std::string_view KeptLines::Line(std::size_t i) const {
    const std::size_t begin = Begin(i);
    return std::string_view(text_).substr(begin, (ends_[i] & ~kMention) - begin);
}
