#include "frontends/cli/frontend_modules.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include "app/version.h"

namespace {

// The program's directory, from the kernel's link to the running executable (so a
// symbolic link to the program finds the modules of the real one). Empty when unknown.
std::filesystem::path ProgramDirectory() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

// Reads `size` bytes at `offset` of `file` into `out`; a read that failed before does not
// keep the next from being tried.
bool ReadAt(std::ifstream& file, std::uint64_t offset, void* out, std::size_t size) {
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(
        file.read(static_cast<char*>(out), static_cast<std::streamsize>(size)));
}

}  // namespace

std::optional<std::string> ReadModuleBuild(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    ElfW(Ehdr) header;
    if (!file || !ReadAt(file, 0, &header, sizeof header)) return std::nullopt;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        header.e_shentsize != sizeof(ElfW(Shdr)) || header.e_shstrndx >= header.e_shnum)
        return std::nullopt;
    const auto section = [&](unsigned index, ElfW(Shdr) & out) {
        return ReadAt(file, header.e_shoff + std::uint64_t{index} * sizeof out, &out, sizeof out);
    };
    ElfW(Shdr) names;
    if (!section(header.e_shstrndx, names)) return std::nullopt;
    // Enough for every stamp; a longer one is from no build of this program.
    constexpr std::size_t kLongest = 256;
    const std::string wanted = TESSARINE_FRONTEND_MODULE_BUILD_SECTION;
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        ElfW(Shdr) candidate;
        if (!section(i, candidate)) return std::nullopt;
        std::string name(wanted.size() + 1, '\0');
        if (candidate.sh_name >= names.sh_size ||
            !ReadAt(file, names.sh_offset + candidate.sh_name, name.data(),
                    std::min<std::uint64_t>(name.size(), names.sh_size - candidate.sh_name)))
            continue;
        if (name != wanted + '\0') continue;
        std::string build(std::min<std::uint64_t>(candidate.sh_size, kLongest), '\0');
        if (candidate.sh_type != SHT_PROGBITS ||
            !ReadAt(file, candidate.sh_offset, build.data(), build.size()))
            return std::string();
        build.resize(std::strlen(build.c_str()));
        return build;
    }
    return std::string();
}

std::string ThisBuild() {
    return std::string("tessarine ") + TessarineVersion();
}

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
    // The build first, from the file: loading a module of another build may fail on a
    // function this program lacks, which would say nothing of why.
    const std::string build = ThisBuild();
    const std::optional<std::string> stamp = ReadModuleBuild(path);
    if (stamp && stamp->empty()) {
        loaded.problem = path + " is not a front-end module of tessarine";
        return loaded;
    }
    if (stamp && *stamp != build) {
        loaded.problem = path + " is from " + *stamp + ", not from this program (" + build + ")";
        return loaded;
    }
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
    if (module == nullptr || module->build == nullptr || module->run == nullptr ||
        std::string_view(module->build) != build) {
        loaded.problem = path + " is not a front-end module of tessarine";
        // Unused, so it may go: a fallback to another front end then maps none of it.
        dlclose(handle);
        return loaded;
    }
    loaded.result = ModuleLoad::Loaded;
    loaded.module = module;
    return loaded;
}
