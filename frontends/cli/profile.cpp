#include "frontends/cli/profile.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool IsAbsolute(const char* path) {
    return path && path[0] == '/';
}

std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); IsAbsolute(home)) return home;
    if (const passwd* user = getpwuid(geteuid()); user && IsAbsolute(user->pw_dir))
        return user->pw_dir;
    return {};
}

// Makes `path` with mode 0700 unless something is there already. False, with errno set,
// when it cannot be made.
bool MakeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0) {
        // The umask may have taken bits the owner needs; nobody else gets any.
        chmod(path.c_str(), 0700);
        return true;
    }
    return errno == EEXIST;
}

}  // namespace

std::string DefaultProfileDirectory(std::string& error) {
    // A relative XDG_CONFIG_HOME counts as unset, as the freedesktop convention has it.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); IsAbsolute(config))
        return std::string(config) + "/tessarine";
    const std::string home = HomeDirectory();
    if (home.empty()) {
        error = "no home folder is known (HOME is not set), so --profile needs a folder";
        return {};
    }
    return home + "/.config/tessarine";
}

bool EnterProfileDirectory(const std::string& directory, std::string& error) {
    // Each folder from the top down, so that missing parents are made too.
    for (std::size_t slash = directory.find('/', 1); slash != std::string::npos;
         slash = directory.find('/', slash + 1)) {
        if (directory[slash - 1] == '/') continue;  // "a//b"
        if (!MakeFolder(directory.substr(0, slash))) {
            error = "cannot make the folder " + directory.substr(0, slash) + ": " +
                    std::strerror(errno);
            return false;
        }
    }
    if (!MakeFolder(directory)) {
        error = "cannot make the folder " + directory + ": " + std::strerror(errno);
        return false;
    }
    if (chdir(directory.c_str()) != 0) {
        error = "cannot enter the folder " + directory + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
