#include "chat/profile.h"

#include <climits>

namespace {

ProfileStore Store{};

}  // namespace

void SetProfileStore(const ProfileStore& store) {
    Store = store;
}

void ReadProfileText(const char* key, char* destination, std::size_t capacity) {
    if (Store.read) Store.read(key, destination, capacity);
}

bool WriteProfileText(const char* key, const char* text) {
    return Store.write ? Store.write(key, text) : false;
}

int32_t PortFromText(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > static_cast<long long>(INT32_MAX) + 1)
            value = static_cast<long long>(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}
