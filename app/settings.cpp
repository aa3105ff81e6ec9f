#include "app/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/settings_file.h"

namespace {

// The whole file; an empty text when it does not exist; nothing when it exists but cannot
// be read (then it must not be replaced, or the user's other settings would be lost).
std::optional<std::string> ReadWholeFile(const char* name) {
    std::string text;
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? std::optional<std::string>(text) : std::nullopt;
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool Fail(const char* what) {
    std::fprintf(stderr, "tessarine: cannot write %s: %s: %s\n", kProfileFileName, what,
                 std::strerror(errno));
    return false;
}

// Replaces the file in one step: a temporary file beside it is written, flushed to disk
// and renamed over it, so that a crash leaves either the old or the new file, never a
// torn one.
bool ReplaceFile(const std::string& text) {
    std::string temp = std::string(".") + kProfileFileName + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return Fail("cannot create a temporary file");
    struct stat old {};
    mode_t mode = 0644;
    if (::stat(kProfileFileName, &old) == 0) mode = old.st_mode & 07777;
    ::fchmod(fd, mode);
    if (!WriteAll(fd, text) || ::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = saved;
        return Fail("write failed");
    }
    if (::close(fd) != 0 || ::rename(temp.c_str(), kProfileFileName) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return Fail("cannot replace it");
    }
    return true;
}

std::optional<std::string> Lookup(const char* key) {
    const auto text = ReadWholeFile(kProfileFileName);
    if (!text) return std::nullopt;
    return FindSetting(ParseSettingsText(*text), kProfileApplication, key);
}

}  // namespace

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

int32_t ReadProfileInt(const char* key, int32_t fallback) {
    const auto value = Lookup(key);
    return value ? PortFromText(value->c_str()) : fallback;
}

void ReadProfileData(const char* key, char* destination, std::size_t capacity) {
    const auto value = Lookup(key);
    if (!value) return;
    std::memcpy(destination, value->data(), value->size() < capacity ? value->size() : capacity);
}

bool WriteProfileString(const char* key, const char* text) {
    const auto old = ReadWholeFile(kProfileFileName);
    if (!old) return Fail("cannot read it");
    SettingsFile file = ParseSettingsText(*old);
    SetSetting(file, kProfileApplication, key, text);
    return ReplaceFile(SettingsText(file));
}
