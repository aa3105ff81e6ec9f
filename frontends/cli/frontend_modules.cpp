#include "frontends/cli/frontend_modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// The program's directory, from the kernel's link to the running executable (so a
// symbolic link to the program finds the modules of the real one). Empty when unknown.
std::filesystem::path ProgramDirectory() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

}  // namespace

bool DisplayAvailable() {
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(var);
        if (v && *v) return true;
    }
    return false;
}

bool TerminalAvailable() {
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

const char* FrontendModuleFile(Frontend frontend) {
    return frontend == Frontend::Qt ? "tessarine-qt.so" : "tessarine-tty.so";
}

std::vector<std::string> FrontendModuleDirectories() {
    const std::filesystem::path program = ProgramDirectory();
    if (program.empty()) return {};
    return {(program / TESSARINE_MODULE_DIR).lexically_normal().string(), program.string()};
}

LoadedModule LoadFrontendModule(Frontend frontend) {
    LoadedModule loaded;
    const char* file = FrontendModuleFile(frontend);
    const std::vector<std::string> directories = FrontendModuleDirectories();
    std::string path;
    for (const std::string& directory : directories) {
        const std::string candidate = (std::filesystem::path(directory) / file).string();
        if (access(candidate.c_str(), F_OK) == 0) {
            path = candidate;
            break;
        }
    }
    if (path.empty()) {
        loaded.result = ModuleLoad::Missing;
        if (directories.empty()) {
            loaded.problem = std::string("no ") + file +
                             ": where the program is cannot be read from /proc/self/exe";
        } else {
            loaded.problem = std::string("no ") + file + " in " + directories[0];
            for (std::size_t i = 1; i < directories.size(); ++i)
                loaded.problem += (i + 1 == directories.size() ? " or " : ", ") + directories[i];
        }
        return loaded;
    }

    loaded.result = ModuleLoad::Unloadable;
    // Every symbol bound now, so that a library or a function the module lacks is said
    // here, not met half-way through the program.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        loaded.problem = why ? why : path + ": cannot be loaded";
        return loaded;
    }
    const auto* module =
        static_cast<const FrontendModule*>(dlsym(handle, TESSARINE_FRONTEND_MODULE_SYMBOL));
    if (module == nullptr) {
        loaded.problem = path + " is not a front-end module of tessarine";
    } else if (module->build == nullptr || module->run == nullptr ||
               std::strcmp(module->build, TESSARINE_FRONTEND_MODULE_BUILD) != 0) {
        loaded.problem = path + " is from " + (module->build ? module->build : "another build") +
                         ", not from this program (" TESSARINE_FRONTEND_MODULE_BUILD ")";
    }
    if (!loaded.problem.empty()) {
        // Unused, so it may go: a fallback to another front end then maps none of it.
        dlclose(handle);
        return loaded;
    }
    loaded.result = ModuleLoad::Loaded;
    loaded.module = module;
    return loaded;
}
