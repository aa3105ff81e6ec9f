#include "ui/chatlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

void AppendLog(const char* bytes, std::size_t count) {
    const int fd = ::open(kChatLogFileName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t n;
    do n = ::write(fd, bytes, count);
    while (n < 0 && errno == EINTR);
    ::close(fd);
}
