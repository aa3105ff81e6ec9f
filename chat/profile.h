#pragma once

// Where the chat keeps what the user chooses from one run to the next, and how every key of
// TS2.INI is read and written.
//
// Each key is a `Setting`: its name, its owner (the layer whose code gives it meaning and
// defines it: the chat's in chat/settings.h, the windows' in ui/settings.h, the program's in
// app/program_settings.h), the text it reads as when it is missing or empty, how many of its
// stored bytes are taken, and the parser that turns that text into the value its owner uses.
// Every read and write of a key goes through ReadSetting and WriteSetting; the program plugs
// its settings file in at start, and until something is plugged in, reads find nothing and
// writes keep nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ProfileStore {
    // The stored bytes of `key`; nothing when it is missing or empty.
    std::optional<std::string> (*read)(const char* key);
    // Stores `text` under `key`; false when it could not be kept (the store says why).
    bool (*write)(const char* key, const char* text);
};

void SetProfileStore(const ProfileStore& store);

enum class SettingOwner { Chat, Ui, Program };

// What every key has, whatever its value's type.
struct SettingKey {
    const char* name;
    SettingOwner owner;
    const char* fallback;  // read as if it were stored when the key is missing or empty
    std::size_t capacity;  // the stored bytes taken at most; the rest is cut
};

template <typename T>
struct Setting : SettingKey {
    T (*parse)(std::string_view stored);
};

// The stored bytes of a key cut to its capacity, or its fallback.
std::string StoredText(const SettingKey& key);

template <typename T>
T ReadSetting(const Setting<T>& setting) {
    return setting.parse(StoredText(setting));
}

// What a key reads as while nothing is stored.
template <typename T>
T DefaultSetting(const Setting<T>& setting) {
    return setting.parse(setting.fallback);
}

// Stores `text` (without its NUL); an empty text reads back as missing.
bool WriteSetting(const SettingKey& key, const char* text);

// Parsers that several keys share.
// The text as a C string holds it: up to the first NUL byte.
std::string SettingText(std::string_view stored);
// The first byte, as a one-byte buffer holds it.
char SettingByte(std::string_view stored);
// The decimal value, as PortFromText converts it; a flag counts as on only at exactly 1.
int32_t SettingNumber(std::string_view stored);

// Keys whose whole value is taken.
inline constexpr std::size_t kWholeValue = static_cast<std::size_t>(-1);

// The decimal conversion used for PORT and "/port": leading white space skipped, one
// optional sign, then digits up to the first other character; no digits give 0. Values
// beyond the 32-bit range are held at its ends.
int32_t PortFromText(const char* text);
