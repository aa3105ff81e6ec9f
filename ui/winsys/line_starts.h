#pragma once

// Where each line of a multi-line field begins, kept beside its text so that line queries
// need no scan. The field reports every change of its text here: a change costs the lines
// after it and the bytes it brings in, and an append or a cut of the first lines never
// looks at the rest of the text.

#include <string_view>
#include <vector>

#include "ui/winsys/driver.h"
#include "ui/winsys/messages.h"
#include "ui/winsys/types.h"

namespace winsys {

class LineStarts {
  public:
    // Starts over from a whole text.
    void Reset(std::string_view text);
    // count bytes went at offset at.
    void Erase(LONG at, LONG count);
    // s came in at offset at.
    void Insert(LONG at, std::string_view s);

    // The number of lines: the LFs plus one.
    LONG Count() const { return static_cast<LONG>(starts_.size()); }
    // The offset of a line's first byte, for 0 <= line < Count().
    LONG Start(LONG line) const { return starts_[static_cast<size_t>(line)]; }
    // The line that offset pos (0 up to the text's length) is on.
    LONG LineOf(LONG pos) const;
    // The LFs in the bytes from `from` up to `to`, from <= to.
    LONG LineFeedsIn(LONG from, LONG to) const;

    // A line's emphasis: a mark that stays with the line's text as lines come and go
    // around it, and goes with the line.
    void SetEmphasis(LONG line, bool on);
    bool Emphasised(LONG line) const { return looks_[static_cast<size_t>(line)].emphasised; }
    // The emphasised lines, ascending.
    std::vector<LONG> EmphasisedLines() const;

    // A line's coloured part (MLM_SETLINECOLOR), kept the same way; color 0 for none.
    void SetColor(LONG line, const MLELINECOLOR& color);
    // The lines with a coloured part, ascending.
    std::vector<LineColor> ColoredLines() const;
    // A line's coloured part: false when it has none.
    bool Color(LONG line, MLELINECOLOR& out) const;

  private:
    // What the program set on a line, besides its text.
    struct Look {
        bool emphasised = false;
        unsigned char color = 0;
        unsigned short begin = 0, length = 0;
    };
    std::vector<LONG> starts_{0};  // ascending; the first is always 0
    std::vector<Look> looks_{{}};  // one for each line
};

}  // namespace winsys
