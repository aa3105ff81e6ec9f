#pragma once

// Where the chat keeps what the user chooses (nickname, mode, gender, auto-answer texts,
// flags, port) from one run to the next. The program plugs in its settings file at start;
// until something is plugged in, reads find nothing and writes keep nothing.

#include <cstddef>
#include <cstdint>

struct ProfileStore {
    // Copies at most `capacity` stored bytes of `key` into `destination` and touches nothing
    // else; a missing key leaves `destination` as it was.
    void (*read)(const char* key, char* destination, std::size_t capacity);
    // Stores `text` under `key`; false when it could not be kept (the store says why).
    bool (*write)(const char* key, const char* text);
};

void SetProfileStore(const ProfileStore& store);

void ReadProfileText(const char* key, char* destination, std::size_t capacity);
bool WriteProfileText(const char* key, const char* text);

// The decimal conversion used for PORT and "/port": leading white space skipped, one
// optional sign, then digits up to the first other character; no digits give 0. Values
// beyond the 32-bit range are held at its ends.
int32_t PortFromText(const char* text);
