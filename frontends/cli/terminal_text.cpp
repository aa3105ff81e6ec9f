/*
 * Copies text byte by byte, rewriting control bytes as caret pairs and leaving tabs, line feeds
 * and UTF-8 sequences alone.
 */
#include "frontends/cli/terminal_text.h"

std::string EscapeControls(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c == '\t' || c == '\n' || (c >= 0x20 && c != 0x7F)) {
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            out += '^';
            // Carriage return: 0x0D + 0x40 = 0x4D, shown as ^M.
            out += static_cast<char>(c + 0x40);
        } else {
            out += "^?";
        }
    }
    return out;
}
