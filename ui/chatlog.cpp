#include "ui/chatlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int AppendLog(const char* bytes, std::size_t count) {
    const int fd = ::open(kChatLogFileName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    ssize_t n;
    do n = ::write(fd, bytes, count);
    while (n < 0 && errno == EINTR);
    const int failed = n < 0 ? errno : static_cast<std::size_t>(n) < count ? ENOSPC : 0;
    // Where the data is written only when the file is closed (a network file system), the
    // close says whether it was.
    if (::close(fd) != 0 && failed == 0 && errno != EINTR) return errno;
    return failed;
}
