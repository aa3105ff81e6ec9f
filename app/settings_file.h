#pragma once

// The text form of the settings file, kept apart from the file access so that it can be
// tested on its own.
//
// A line of the [TSOS2] section reads KEY=value. The value is the stored bytes, each code
// page 866 byte shown as its UTF-8 character, except that "\\", "\n", "\r", "\t" and
// "\xHH" stand for a backslash, the three control characters and any other byte that a
// line should not hold (the other control characters, and DEL). So every byte value
// round-trips. Blanks around the '=' belong to neither key nor value, so a value that starts
// or ends with a blank has that blank written as "\x20". Lines the parser cannot read (no
// '=', not UTF-8, overlong, a bad escape) count as missing keys and are written back exactly
// as they were.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SettingsFile {
    // The file's lines without their LF, in order; a CR before the LF stays in its line.
    // `ends_with_newline` records whether the last line had an LF.
    std::vector<std::string> lines;
    bool ends_with_newline = true;
    // Editors on some systems start a UTF-8 file with a byte-order mark; it is kept.
    bool byte_order_mark = false;
    // Lines the program adds end in CR LF when the file's first line does, so a rewrite
    // keeps the file's own line ends; a replaced line keeps the end it had.
    bool crlf = false;
};

// Lines longer than this are not read as settings (and are kept as they are).
inline constexpr std::size_t kMaxSettingsLine = 16384;

SettingsFile ParseSettingsText(std::string_view text);
std::string SettingsText(const SettingsFile& file);

// The stored bytes of `key` in `section`: the first readable line wins. Missing, empty
// and unreadable values give nothing.
std::optional<std::string> FindSetting(const SettingsFile& file, std::string_view section,
                                       std::string_view key);

// Sets `key` in `section` to `bytes`: replaces the first readable line of the key, or adds
// one at the end of the section, or adds the section at the end of the file.
void SetSetting(SettingsFile& file, std::string_view section, std::string_view key,
                std::string_view bytes);

// A value's bytes in the file's form, and back (nothing when the text is not a value).
std::string EscapeSettingValue(std::string_view bytes);
std::optional<std::string> UnescapeSettingValue(std::string_view text);
