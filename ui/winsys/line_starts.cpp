#include "ui/winsys/line_starts.h"

#include <algorithm>
#include <cstring>

namespace winsys {

namespace {

// Appends the start of the line after each LF of s, s lying at offset at.
template <class Out>
void EachLineAfterLf(std::string_view s, LONG at, Out out) {
    const char* p = s.data();
    const char* end = p + s.size();
    while (p != end) {
        const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
        if (!lf) break;
        p = static_cast<const char*>(lf) + 1;
        out(at + static_cast<LONG>(p - s.data()));
    }
}

}  // namespace

void LineStarts::Reset(std::string_view text) {
    starts_.assign(1, 0);
    EachLineAfterLf(text, 0, [this](LONG start) { starts_.push_back(start); });
    looks_.assign(starts_.size(), Look{});
}

void LineStarts::Erase(LONG at, LONG count) {
    if (count <= 0) return;
    // The LFs at at .. at + count - 1 went, and with them the lines that began after them.
    auto first = std::upper_bound(starts_.begin(), starts_.end(), at);
    auto last = std::upper_bound(first, starts_.end(), at + count);
    // Cut from a line's start, whole lines go and the line after them takes their place:
    // their looks go, its stay. Cut from inside a line, that line keeps its own.
    auto from = first - starts_.begin();
    auto to = last - starts_.begin();
    if (from > 0 && starts_[static_cast<size_t>(from - 1)] == at) --from, --to;
    looks_.erase(looks_.begin() + from, looks_.begin() + to);
    for (auto it = starts_.erase(first, last); it != starts_.end(); ++it) *it -= count;
}

void LineStarts::Insert(LONG at, std::string_view s) {
    if (s.empty()) return;
    const auto n = static_cast<LONG>(s.size());
    const auto tail = std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin();
    const auto lines_before = starts_.size();
    if (tail == static_cast<std::ptrdiff_t>(starts_.size())) {  // at the end: nothing moves
        EachLineAfterLf(s, at, [this](LONG start) { starts_.push_back(start); });
        // Lines put in at a line's start come before it; elsewhere, after the line split.
        const bool at_start = starts_[static_cast<size_t>(tail - 1)] == at;
        looks_.insert(looks_.begin() + (at_start ? tail - 1 : tail), starts_.size() - lines_before,
                      Look{});
        return;
    }
    for (auto it = starts_.begin() + tail; it != starts_.end(); ++it) *it += n;
    const auto lfs = std::count(s.begin(), s.end(), '\n');
    if (lfs == 0) return;
    const bool at_start = starts_[static_cast<size_t>(tail - 1)] == at;
    looks_.insert(looks_.begin() + (at_start ? tail - 1 : tail), static_cast<size_t>(lfs), Look{});
    auto slot = starts_.insert(starts_.begin() + tail, static_cast<size_t>(lfs), 0);
    EachLineAfterLf(s, at, [&slot](LONG start) { *slot++ = start; });
}

void LineStarts::SetEmphasis(LONG line, bool on) {
    if (line >= 0 && line < Count()) looks_[static_cast<size_t>(line)].emphasised = on;
}

std::vector<LONG> LineStarts::EmphasisedLines() const {
    std::vector<LONG> lines;
    for (std::size_t i = 0; i < looks_.size(); ++i)
        if (looks_[i].emphasised) lines.push_back(static_cast<LONG>(i));
    return lines;
}

void LineStarts::SetColor(LONG line, const MLELINECOLOR& c) {
    if (line < 0 || line >= Count()) return;
    Look& look = looks_[static_cast<size_t>(line)];
    const bool valid = c.color > 0 && c.color <= kLineColors && c.begin >= 0 && c.length > 0;
    look.color = valid ? static_cast<unsigned char>(c.color) : 0;
    look.begin = valid ? static_cast<unsigned short>(std::min<LONG>(c.begin, 0xFFFF)) : 0;
    look.length = valid ? static_cast<unsigned short>(std::min<LONG>(c.length, 0xFFFF)) : 0;
}

std::vector<LineColor> LineStarts::ColoredLines() const {
    std::vector<LineColor> lines;
    for (std::size_t i = 0; i < looks_.size(); ++i)
        if (const Look& l = looks_[i]; l.color != 0)
            lines.push_back({static_cast<LONG>(i), l.begin, l.length, l.color});
    return lines;
}

bool LineStarts::Color(LONG line, MLELINECOLOR& out) const {
    if (line < 0 || line >= Count()) return false;
    const Look& l = looks_[static_cast<size_t>(line)];
    out = {l.begin, l.length, l.color};
    return l.color != 0;
}

LONG LineStarts::LineOf(LONG pos) const {
    return static_cast<LONG>(std::upper_bound(starts_.begin(), starts_.end(), pos) -
                             starts_.begin()) -
           1;
}

LONG LineStarts::LineFeedsIn(LONG from, LONG to) const {
    auto a = std::upper_bound(starts_.begin(), starts_.end(), from);
    return static_cast<LONG>(std::upper_bound(a, starts_.end(), to) - a);
}

}  // namespace winsys
