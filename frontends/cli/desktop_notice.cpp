#include "frontends/cli/desktop_notice.h"

#include <spawn.h>
#include <unistd.h>

extern char** environ;

bool NotifyDesktop(const std::string& summary, const std::string& text) {
    if (isatty(STDERR_FILENO)) return false;
    const std::string app = "--app-name=Tessarine";
    const std::string icon = "--icon=tessarine";
    char* args[] = {const_cast<char*>("notify-send"), const_cast<char*>(app.c_str()),
                    const_cast<char*>(icon.c_str()),  const_cast<char*>(summary.c_str()),
                    const_cast<char*>(text.c_str()),  nullptr};
    // Not waited for: a desktop without a notification service must not hold the program
    // up, and the tool ends on its own.
    pid_t pid = 0;
    return posix_spawnp(&pid, "notify-send", nullptr, nullptr, args, environ) == 0;
}
