#include "ui/visible_text.h"

std::string VisibleControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\t' || (c >= 0x20 && c != 0x7F)) {
            out += ch;
        } else {
            out += '^';
            out += c == 0x7F ? '?' : static_cast<char>(c + 0x40);
        }
    }
    return out;
}
