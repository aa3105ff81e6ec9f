/*
 * Reads and writes settings through the plugged-in store and converts their text into values; a
 * null function pointer reads as missing and fails a write.
 */
#include "chat/profile.h"

#include <climits>
#include <utility>

namespace {

ProfileStore Store{};

}  // namespace

void SetProfileStore(const ProfileStore& store) {
    Store = store;
}

std::string StoredText(const SettingKey& key) {
    std::optional<std::string> stored = Store.read ? Store.read(key.name) : std::nullopt;
    // The fallback is returned whole; capacity cuts only stored bytes.
    if (!stored || stored->empty()) return key.fallback;
    if (stored->size() > key.capacity) stored->resize(key.capacity);
    return std::move(*stored);
}

bool WriteSetting(const SettingKey& key, const char* text) {
    return Store.write ? Store.write(key.name, text) : false;
}

std::string SettingText(std::string_view stored) {
    return std::string(stored.substr(0, stored.find('\0')));
}

char SettingByte(std::string_view stored) {
    return stored.empty() ? '\0' : stored.front();
}

int32_t SettingNumber(std::string_view stored) {
    // The copy supplies the terminating NUL that a string_view need not have.
    return PortFromText(std::string(stored).c_str());
}

int32_t PortFromText(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Holding at 2147483648 on every digit keeps long input from overflowing, yet lets
        // "-2147483648" through exactly; without the minus, the later check lowers it to
        // 2147483647.
        if (value > static_cast<long long>(INT32_MAX) + 1)
            value = static_cast<long long>(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}
