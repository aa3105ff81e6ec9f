#include "frontends/cli/options.h"

#include <cstring>

const char* UsageText() {
    return "Usage: tessarine [--ui=headless|qt|tty] [--headless [--script]] [--nick NAME]\n"
           "                 [--version] [--help]\n"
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
           "  --nick NAME    chat as NAME for this run, without storing it (with no nickname\n"
           "                 stored, the windows ask for one and headless takes the login\n"
           "                 name)\n"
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
        } else if (std::strcmp(arg, "--nick") == 0 || std::strncmp(arg, "--nick=", 7) == 0) {
            const char* nick = arg[6] == '=' ? arg + 7 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!nick || nick[0] == '\0') {
                error = "tessarine: --nick needs a name";
                return false;
            }
            options.nick = nick;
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
