#pragma once

// How a text or a list changed from one frame to the next, so that the widget is given the
// change rather than the whole. Pure.

#include <algorithm>
#include <cstddef>
#include <string_view>

// The part two texts share at their start and at their end: the one change that turns
// `from` into `to` replaces [prefix, from.size() - suffix) with to's middle.
struct Difference {
    size_t prefix = 0, suffix = 0;
};

template <class Seq>
Difference Differ(const Seq& from, const Seq& to) {
    Difference d;
    size_t n = std::min(from.size(), to.size());
    while (d.prefix < n && from[d.prefix] == to[d.prefix]) ++d.prefix;
    while (d.suffix < n - d.prefix &&
           from[from.size() - 1 - d.suffix] == to[to.size() - 1 - d.suffix])
        ++d.suffix;
    return d;
}

// Where the text a frame keeps starts in `was` when the frame both dropped lines at the top
// and added lines at the end (a transcript trimmed while lines arrive): the first line start
// from which `was` reads as `now` begins. 0 when there is none.
size_t KeptFrom(std::string_view was, std::string_view now);

// The change from `was` to `now` as at most two edits: `cut` bytes dropped at the front
// (whole lines, when the frame also changed the rest), then [prefix, size - suffix) of what
// is left replaced by now's middle. A line appended to a transcript of 250 costs that line;
// a frame that trimmed the top and added at the end keeps the lines between as they were.
struct TextChange {
    size_t cut = 0;
    Difference rest;
    long dropped_lines = 0;  // the LFs in the cut
    // Only text added at the end, after the cut if any; then `moved_up` is dropped_lines.
    bool appended = false;
    long moved_up = -1;  // -1: the lines did not just move up (an edit elsewhere)
};
TextChange PlanChange(std::string_view was, std::string_view now);
