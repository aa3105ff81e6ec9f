#include "frontends/cli/options.h"

#include <cstring>

const char* UsageText() {
    return "Usage: tessarine [--ui=headless|qt|tty] [--headless [--script]] [--version] [--help]\n"
           "\n"
           "A serverless chat for the local network. Settings are kept in TS2.INI and the\n"
           "chat log in chatlog.txt, both in the current directory.\n"
           "\n"
           "  --ui=qt        the desktop window (the default when a display is available)\n"
           "  --ui=tty       the terminal window (the default on a terminal without display)\n"
           "  --ui=headless  no window: transcript lines go to standard output, each line of\n"
           "                 standard input is typed into the input line and sent; end of\n"
           "                 input closes the program\n"
           "  --headless     the same as --ui=headless\n"
           "  --script       with --headless: standard input is the headless driver's script\n"
           "                 form (menus, fields, dialogs, queries of any control)\n"
           "  --version      print the version and exit\n"
           "  --help         print this text and exit\n";
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options.help = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            options.version = true;
        } else if (std::strcmp(arg, "--headless") == 0 || std::strcmp(arg, "--ui=headless") == 0) {
            options.frontend = Frontend::Headless;
        } else if (std::strcmp(arg, "--ui=qt") == 0) {
            options.frontend = Frontend::Qt;
        } else if (std::strcmp(arg, "--ui=tty") == 0) {
            options.frontend = Frontend::Tty;
        } else if (std::strcmp(arg, "--script") == 0) {
            options.script = true;
        } else {
            error = std::string("tessarine: unknown option '") + arg + "'";
            return false;
        }
    }
    if (options.script && options.frontend != Frontend::Headless) {
        error = "tessarine: --script needs --headless";
        return false;
    }
    return true;
}
