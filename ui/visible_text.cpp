/*
 * Writes control bytes other than TAB as a caret and a second character; all three functions share
 * one test, so the length and the yes/no answer match the text built.
 */
#include "ui/visible_text.h"

namespace {

// What is shown as "^" and a letter.
bool IsControl(char ch) {
    // Where char is signed, a byte from 0x80 up would otherwise be negative and pass as below
    // 0x20.
    const auto c = static_cast<unsigned char>(ch);
    return c != '\t' && (c < 0x20 || c == 0x7F);
}

}  // namespace

std::size_t VisibleLength(std::string_view text) {
    std::size_t length = text.size();
    for (const char ch : text) length += IsControl(ch) ? 1 : 0;
    return length;
}

bool HasControls(std::string_view text) {
    for (const char ch : text)
        if (IsControl(ch)) return true;
    return false;
}

std::string VisibleControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        if (!IsControl(ch)) {
            out += ch;
        } else {
            const auto c = static_cast<unsigned char>(ch);
            out += '^';
            // LF, 0x0A, becomes 0x4A, 'J'.
            out += c == 0x7F ? '?' : static_cast<char>(c + 0x40);
        }
    }
    return out;
}
