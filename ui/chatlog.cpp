#include "ui/chatlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

int LogFd = -1;

void CloseLog() {
    if (LogFd >= 0) ::close(LogFd);
    LogFd = -1;
}

// Whether chatlog.txt still names the file we hold open: it may have been moved away,
// deleted or replaced since the last write (a rotation by another program).
bool StillOurs() {
    struct stat named {
    }, held{};
    return ::stat(kChatLogFileName, &named) == 0 && ::fstat(LogFd, &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

}  // namespace

int AppendLog(const char* bytes, std::size_t count) {
    if (LogFd >= 0 && !StillOurs()) CloseLog();
    if (LogFd < 0) {
        LogFd = ::open(kChatLogFileName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (LogFd < 0) return errno;
    }
    ssize_t n;
    do n = ::write(LogFd, bytes, count);
    while (n < 0 && errno == EINTR);
    const int failed = n < 0 ? errno : static_cast<std::size_t>(n) < count ? ENOSPC : 0;
    // After a failure the next write starts from a fresh open, as if nothing had been held.
    if (failed != 0) CloseLog();
    return failed;
}
