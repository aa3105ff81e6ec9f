#include "app/settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "app/settings_file.h"
#include "chat/profile.h"

namespace {

// What a file that is not a plain file is, in words; nullptr for a plain file or a folder
// (a folder fails to read at once, and is said as any unreadable file is).
const char* KindOfNonFile(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return nullptr;
}

// The whole file; an empty text when it does not exist; nothing when it exists but cannot
// be read (then it must not be replaced, or the user's other settings would be lost).
// Only a plain file is read: a pipe or a device could keep the read waiting, or never
// end. Opening does not wait either (a pipe nobody writes to would keep open waiting).
std::optional<std::string> ReadWholeFile(const char* name) {
    std::string text;
    int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A plain file whose lease holder is being asked to let go (only plain files have
    // leases): that wait ends.
    if (fd < 0 && errno == EWOULDBLOCK) fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? std::optional<std::string>(text) : std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || KindOfNonFile(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return std::nullopt;
    }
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

// The file that writes replace: TS2.INI itself, or the file its symbolic link (or chain of
// links) names, so that a profile kept elsewhere and linked here stays the one updated.
std::string WriteTarget() {
    std::string path = kProfileFileName;
    for (int hops = 0; hops < 40; ++hops) {
        char link[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) break;  // not a link
        std::string next(link, static_cast<std::size_t>(n));
        const auto slash = path.rfind('/');
        if (next.front() != '/' && slash != std::string::npos)
            next = path.substr(0, slash + 1) + next;  // relative to the link's own folder
        path = std::move(next);
    }
    return path;
}

// Temporaries are named as mkstemp names them, ".NAME.XXXXXX" beside the file NAME, so
// that a later start can tell the program's own from anything else in the folder.
constexpr std::size_t kTempSuffix = 6;
constexpr char kTempChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string TempPrefix(const std::string& path) {
    const auto slash = path.rfind('/');
    return "." + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
}

// A new temporary beside `target`, created with `mode` (the umask applies) and locked for
// as long as it is open: a lock nobody holds marks a temporary whose writer was killed.
int CreateTemporary(const std::string& target, mode_t mode, std::string& temp) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = FolderOf(target) + TempPrefix(target);
        for (std::size_t i = 0; i < kTempSuffix; ++i)
            temp += kTempChars[random() % (sizeof kTempChars - 1)];
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return -1;
        ::flock(fd, LOCK_EX);
        // A start that found it unlocked before the lock was taken has removed it.
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Replaces the file in one step: a temporary file beside it is written, flushed to disk
// and renamed over it, so that a crash leaves either the old or the new file, never a
// torn one. A replaced file's permission bits are kept; a new one gets what the umask
// allows of 0666, as any new file would.
bool ReplaceFile(const std::string& text) {
    const std::string target = WriteTarget();
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    std::string temp;
    // Until it holds the bits of the file it replaces, only the user may open it.
    const int fd = CreateTemporary(target, replacing ? 0600 : 0666, temp);
    if (fd < 0) return Fail("cannot create a temporary file");
    if (!WriteAll(fd, text) || ::fsync(fd) != 0 ||
        (replacing && ::fchmod(fd, old.st_mode & 07777) != 0)) {
        const int saved = errno;
        ::unlink(temp.c_str());
        ::close(fd);
        errno = saved;
        return Fail("write failed");
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        ::close(fd);
        errno = saved;
        return Fail("cannot replace it");
    }
    if (::close(fd) != 0) return Fail("cannot replace it");
    return true;
}

// Removes the temporaries beside `target` that no writer holds any more.
void RemoveStaleTemporariesOf(const std::string& target) {
    const std::string folder = FolderOf(target);
    const std::string prefix = TempPrefix(target);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    const int dir_fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() != prefix.size() + kTempSuffix || name.substr(0, prefix.size()) != prefix ||
            name.find_first_not_of(kTempChars, prefix.size()) != std::string_view::npos)
            continue;
        const int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {
        }, named{};
        // Only a plain file of this user, unlocked, and still the one under that name.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlinkat(dir_fd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace

std::optional<std::string> ReadProfileValue(const char* key) {
    const auto text = ReadWholeFile(kProfileFileName);
    if (!text) return std::nullopt;
    return FindSetting(ParseSettingsText(*text), kProfileApplication, key);
}

bool WriteProfileString(const char* key, const char* text) {
    const auto old = ReadWholeFile(kProfileFileName);
    if (!old) return Fail("cannot read it");
    SettingsFile file = ParseSettingsText(*old);
    SetSetting(file, kProfileApplication, key, text);
    return ReplaceFile(SettingsText(file));
}

void RemoveStaleTemporaries() {
    RemoveStaleTemporariesOf(kProfileFileName);
    const std::string target = WriteTarget();
    if (target != kProfileFileName) RemoveStaleTemporariesOf(target);
}

const char* ProfileNotAFile() {
    struct stat st {};
    // stat follows a link: what counts is the file it names.
    if (::stat(kProfileFileName, &st) != 0) return nullptr;
    return KindOfNonFile(st.st_mode);
}

std::string ProfileReadProblem() {
    if (ReadWholeFile(kProfileFileName)) return std::string();
    return std::strerror(errno);
}
