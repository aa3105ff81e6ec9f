/*
 * Answers what a message box offers, which button a key leads to and where the box goes on the
 * screen. ButtonsOf turns a style into its buttons; BoxButtons::Press and PlaceBox both start from
 * that list, so an index into it means the same button for the keys and for the drawing.
 * BoxButtons keeps a highlight per box between keys and drops it once the box is answered.
 */
#include "frontends/tty/box.h"

#include <algorithm>

#include "ui/winsys/messages.h"

namespace {

unsigned char FoldAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

std::vector<BoxButton> ButtonsOf(ULONG style) {
    switch (style & 0x000F) {
        case MB_OKCANCEL:
            return {{"OK", MBID_OK}, {"Cancel", MBID_CANCEL}};
        case MB_YESNO:
            return {{"Yes", MBID_YES}, {"No", MBID_NO}};
        default:
            return {{"OK", MBID_OK}};
    }
}

ULONG EscapeResult(ULONG style) {
    switch (style & 0x000F) {
        case MB_OKCANCEL:
            return MBID_CANCEL;
        case MB_YESNO:
            return MBID_NO;
        default:
            return MBID_OK;
    }
}

int BoxButtons::Highlighted(ULONG box) const {
    const auto it = highlighted_.find(box);
    return it == highlighted_.end() ? 0 : it->second;
}

ULONG BoxButtons::Press(ULONG box, ULONG style, BoxPress key, unsigned char letter) {
    const std::vector<BoxButton> buttons = ButtonsOf(style);
    const int n = static_cast<int>(buttons.size());
    int& at = highlighted_[box];
    // The style comes with every key, so a remembered index is brought back into this style's
    // range before it is used.
    at = std::clamp(at, 0, n - 1);
    ULONG answer = 0;
    switch (key) {
        case BoxPress::kPrevious:
            // Adding n first keeps the remainder from going negative: with two buttons, 0 goes to
            // (0 + 2 - 1) % 2 = 1.
            at = (at + n - 1) % n;
            break;
        case BoxPress::kNext:
            at = (at + 1) % n;
            break;
        case BoxPress::kAnswer:
            answer = buttons[static_cast<size_t>(at)].result;
            break;
        case BoxPress::kEscape:
            answer = EscapeResult(style);
            break;
        case BoxPress::kLetter:
            for (const BoxButton& b : buttons)
                if (letter < 0x80 &&
                    FoldAscii(static_cast<unsigned char>(b.label[0])) == FoldAscii(letter)) {
                    answer = b.result;
                    break;
                }
            break;
    }
    // 0 means still open, so a letter that matches no label leaves the highlight in place.
    if (answer) highlighted_.erase(box);
    return answer;
}

BoxPlace PlaceBox(std::string_view text, std::string_view title, ULONG style, int area_rows,
                  int cols) {
    int longest = 0;
    for (size_t start = 0; start <= text.size();) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        longest = std::max(longest, static_cast<int>(nl - start));
        start = nl + 1;
    }
    BoxPlace p;
    // The 6 columns held back are the frame's two edges, a blank inside each, and a margin.
    p.inner = std::clamp(std::max({longest, static_cast<int>(title.size()) + 2, 24}), 10,
                         std::max(10, cols - 6));
    p.rows = WrapRows(text, p.inner, true);
    const int shown = std::min(static_cast<int>(p.rows.size()), std::max(1, area_rows - 6));
    p.rows.resize(static_cast<size_t>(shown));
    // Four rows beyond the text: two edges, a blank row and the button row.
    p.frame = {std::max(0, (area_rows - shown - 4) / 2), std::max(0, (cols - p.inner - 4) / 2),
               shown + 4, p.inner + 4};
    const std::vector<BoxButton> buttons = ButtonsOf(style);
    int width = 0;
    for (const BoxButton& b : buttons)
        width += static_cast<int>(std::string_view(b.label).size()) + 5;
    // OK and Cancel take 7 + 11 = 18 columns, so in a frame 28 wide they start 5 in.
    int col = p.frame.col + std::max(1, (p.frame.cols - width) / 2);
    for (const BoxButton& b : buttons) {
        p.button_cols.push_back(col);
        col += static_cast<int>(std::string_view(b.label).size()) + 5;
    }
    p.button_row = p.frame.bottom() - 2;
    return p;
}
