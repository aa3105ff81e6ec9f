/*
 * Reads and edits the text of a settings file while leaving the lines it does not touch as they
 * were. The text is split into raw lines, a lookup scans them for a section and key, and a change
 * replaces or adds single lines before they are joined again. Values are kept in the file as UTF-8
 * with backslash escapes and handed out as code page 866 bytes, so each write escapes and each
 * read unescapes. Reading and writing find a key through the same search, so a written line is the
 * one later read.
 */
#include "app/settings_file.h"

#include "protocol/codepage.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool EndsWithCr(std::string_view line) {
    return !line.empty() && line.back() == '\r';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The section a header line opens, or nothing when the line is no header.
std::optional<std::string_view> SectionOf(std::string_view line) {
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
    return Trim(line.substr(1, line.size() - 2));
}

// Only a mark at the start of a line makes a comment: in "A=1;x" the value is "1;x".
bool IsComment(std::string_view line) {
    line = Trim(line);
    return !line.empty() && (line.front() == ';' || line.front() == '#');
}

// Both views point into the line they were cut from, so an Entry must not outlive that line or a
// change to it.
struct Entry {
    std::string_view key;
    std::string_view value;
};

std::optional<Entry> EntryOf(std::string_view line) {
    // An overlong line counts as no entry, so a key on it is neither read nor replaced.
    if (line.size() > kMaxSettingsLine || IsComment(line)) return std::nullopt;
    // The first '=' splits, so a value may hold more of them: "K=a=b" gives "a=b".
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    // Trim also drops the CR of a CR LF line end.
    return Entry{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Index of the first readable line of `key` in `section`, and of the section's last
// non-blank line (the header when the section is empty); -1 where there is none.
struct Place {
    long key_line = -1;
    long section_end = -1;
};

Place Locate(const SettingsFile& file, std::string_view section, std::string_view key) {
    Place place;
    bool inside = false;
    for (std::size_t i = 0; i < file.lines.size(); ++i) {
        const std::string& line = file.lines[i];
        if (auto name = SectionOf(line)) {
            inside = *name == section;
            // When a section appears twice, the second header does not move the end, but non-blank
            // lines under it do.
            if (inside && place.section_end < 0) place.section_end = static_cast<long>(i);
            continue;
        }
        if (!inside) continue;
        if (!Trim(line).empty()) place.section_end = static_cast<long>(i);
        auto entry = EntryOf(line);
        // The first line whose value decodes wins. A damaged one is passed over, so a later line
        // of the same key can still be found.
        if (place.key_line < 0 && entry && entry->key == key && UnescapeSettingValue(entry->value))
            place.key_line = static_cast<long>(i);
    }
    return place;
}

}  // namespace

std::string EscapeSettingValue(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char ch = bytes[i];
        const auto b = static_cast<unsigned char>(ch);
        // A blank at either end would be taken for spacing around the '='.
        const bool edge_blank = b == ' ' && (i == 0 || i + 1 == bytes.size());
        switch (b) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Control bytes and edge blanks become two hex digits: 0x1F gives "\x1F", and " a"
                // gives "\x20a". Blanks inside the value stay as they are.
                if (b < 0x20 || b == 0x7F || edge_blank) {
                    out += "\\x";
                    out += kHex[b >> 4];
                    out += kHex[b & 0xF];
                } else {
                    out += Cp866ToUtf8(std::string_view(&ch, 1));
                }
        }
    }
    return out;
}

// Undoes EscapeSettingValue. An unknown escape, a backslash at the very end, missing hex digits or
// text that fails the conversion rejects the whole value instead of giving part of it.
std::optional<std::string> UnescapeSettingValue(std::string_view text) {
    std::string plain;
    std::string out;
    // Plain runs are UTF-8; escapes give raw bytes, which must not pass through the
    // UTF-8 conversion.
    auto flush = [&]() {
        std::string bytes;
        if (!Utf8ToCp866(plain, bytes)) return false;
        out += bytes;
        plain.clear();
        return true;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            plain += text[i];
            continue;
        }
        // The plain run goes out before the escape's byte, which keeps the bytes in order; the
        // index then moves on to the character after the backslash.
        if (!flush() || ++i >= text.size()) return std::nullopt;
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'x': {
                const int hi = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
                const int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
                if (hi < 0 || lo < 0) return std::nullopt;
                out += static_cast<char>(hi * 16 + lo);
                // Steps to the second digit; the loop's own step then leaves the escape. "\x41"
                // gives 4 * 16 + 1 = 65, 'A'.
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    if (!flush()) return std::nullopt;
    return out;
}

SettingsFile ParseSettingsText(std::string_view text) {
    SettingsFile file;
    // The mark is taken off first, or a header on the first line would not begin with '[' and its
    // section would be missed.
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        file.byte_order_mark = true;
        text.remove_prefix(kByteOrderMark.size());
    }
    // "a\nb\n" and "a\nb" both give two lines; this flag tells them apart, so SettingsText can
    // give back the same bytes. An empty text counts as ended.
    file.ends_with_newline = text.empty() || text.back() == '\n';
    const auto first_end = text.find('\n');
    file.crlf = first_end != std::string_view::npos && EndsWithCr(text.substr(0, first_end));
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // A CR stays at the end of its line, so files with mixed line ends keep them.
        file.lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return file;
}

std::string SettingsText(const SettingsFile& file) {
    std::string out(file.byte_order_mark ? kByteOrderMark : std::string_view());
    for (std::size_t i = 0; i < file.lines.size(); ++i) {
        out += file.lines[i];
        if (i + 1 < file.lines.size() || file.ends_with_newline) out += '\n';
    }
    return out;
}

std::optional<std::string> FindSetting(const SettingsFile& file, std::string_view section,
                                       std::string_view key) {
    const Place place = Locate(file, section, key);
    if (place.key_line < 0) return std::nullopt;
    // Locate reports only lines that EntryOf accepts, so there is an entry to take the value from.
    auto value = UnescapeSettingValue(EntryOf(file.lines[place.key_line])->value);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

void SetSetting(SettingsFile& file, std::string_view section, std::string_view key,
                std::string_view bytes) {
    const std::string line = std::string(key) + "=" + EscapeSettingValue(bytes);
    const std::string added_end = file.crlf ? "\r" : "";
    const Place place = Locate(file, section, key);
    if (place.key_line >= 0) {
        std::string& old = file.lines[place.key_line];
        // Replaced in place, with the old line's own CR or lack of one, whatever the rest of the
        // file uses. Later duplicates of the key stay.
        old = line + (EndsWithCr(old) ? "\r" : "");
        return;
    }
    // Right after the section's last non-blank line, so blank lines before the next header stay
    // below the new key: with "[A]", "x=1", "", "[B]" it goes in at index 2.
    const auto at = place.section_end >= 0 ? static_cast<std::size_t>(place.section_end) + 1
                                           : file.lines.size();
    // A line added after an unterminated last line ends that line first.
    if (at == file.lines.size() && !file.ends_with_newline) {
        // Must come before the new line is added, while back() is still the old last line.
        if (!file.lines.empty() && !EndsWithCr(file.lines.back())) file.lines.back() += added_end;
        file.ends_with_newline = true;
    }
    if (place.section_end >= 0) {
        file.lines.insert(file.lines.begin() + static_cast<long>(at), line + added_end);
        return;
    }
    file.lines.push_back("[" + std::string(section) + "]" + added_end);
    file.lines.push_back(line + added_end);
}
