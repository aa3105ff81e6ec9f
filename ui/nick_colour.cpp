#include "ui/nick_colour.h"

#include <cstdint>

#include "ui/winsys/messages.h"

int NickColour(std::string_view nick) {
    // FNV-1a: the same in every build, unlike std::hash, and spread well over short names.
    uint32_t hash = 2166136261u;
    for (const char c : nick) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return static_cast<int>(hash % static_cast<uint32_t>(kLineColors)) + 1;
}
