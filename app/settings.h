#pragma once

// The settings store: the file TS2.INI in the current directory, section [TSOS2].
//
// Every call opens the file, does one read or one write, and closes it again, so a
// setting is on disk the moment the user changes it. Values are raw bytes (code page 866
// for texts); the file shows them as UTF-8 with escapes for what a line cannot hold
// (see settings_file.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

inline constexpr const char* kProfileFileName = "TS2.INI";
inline constexpr const char* kProfileApplication = "TSOS2";

// The stored bytes of `key`; nothing when the key is missing or empty. The program's
// ProfileStore (chat/profile.h) reads with it, and ReadSetting cuts and parses them.
std::optional<std::string> ReadProfileValue(const char* key);

// Stores the bytes of `text` (without its NUL) under `key`. An empty text stores an empty
// value, which reads back like a missing key. On failure the old file stays whole, one
// line naming the file and the reason goes to standard error, and the result is false.
// When TS2.INI is a symbolic link, the file it names is the one replaced.
bool WriteProfileString(const char* key, const char* text);

// At start: removes the temporary files that writers killed mid-write left beside
// TS2.INI (or beside the file it links to); temporaries that a running writer holds stay.
void RemoveStaleTemporaries();

// What TS2.INI is when it is no file that settings can be kept in ("a named pipe", "a
// character device", "a block device", "a socket"; through a link, what the link names),
// or nullptr. Such a file is never read or replaced.
const char* ProfileNotAFile();

// Why TS2.INI cannot be read (the system's reason, such as "Permission denied"), or an
// empty text when it can be read or does not exist. While it cannot be read, every setting
// reads as missing and no write replaces it.
std::string ProfileReadProblem();
