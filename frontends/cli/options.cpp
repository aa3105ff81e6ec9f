/*
 * Turns the argument list into an Options value in one pass, from left to right, and checks
 * combinations of options only once the pass is over. Options with a required value go through a
 * helper that may step the loop's index past a separate value, so the loop never sees that value
 * as an argument. The first problem ends the parse with a message that already carries the
 * program's name. The caller prints it with the hint text and leaves. The help text is written by
 * hand, so a change to the parser needs the same change there.
 */
#include "frontends/cli/options.h"

#include <cstring>
#include <string>

#include "bridge/url.h"

namespace {

// The value of an option that takes one: "--name=VALUE" or "--name VALUE" (the next
// argument, which is consumed). Null when the argument is not this option; `missing` when it
// is and has no value.
const char* OptionValue(const char* name, int argc, char** argv, int& i, bool& missing) {
    // Both the match and the jump to the value rest on this length: for "--port=80" it is 6, so
    // arg[6] is '=' and the value begins at arg + 7.
    const std::size_t length = std::strlen(name);
    const char* arg = argv[i];
    // Reset on each call, because the caller passes the same flag to one option after another.
    missing = false;
    if (std::strncmp(arg, name, length) != 0) return nullptr;
    if (arg[length] == '=') {
        // "--nick=" is still this option, so the result is an empty string and not null; null
        // would send the argument on to the unknown option message.
        missing = arg[length + 1] == '\0';
        return arg + length + 1;
    }
    // A longer word that merely begins with the name, such as "--portable" for "--port", is not
    // this option.
    if (arg[length] != '\0') return nullptr;
    if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        missing = true;
        // Points at the argument's terminating zero: an empty string, not null, so that the caller
        // enters this option's branch and can report the missing value.
        return arg + length;
    }
    // Moves the caller's index onto the value, and the loop's own ++i then passes it. The value is
    // taken even when it begins with a dash: "--nick --json" gives the name "--json".
    return argv[++i];
}

// A port number from 1 to 65535 in decimal digits only; 0 otherwise.
int PortNumber(const char* text) {
    long value = 0;
    if (text[0] == '\0') return 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return 0;
        value = value * 10 + (*c - '0');
        // Tested after each digit, so that a long row of digits cannot overflow: "65536" reaches
        // 6553, then 65536, and is refused. Leading zeros are harmless, and "0" gives 0, the same
        // as a bad number.
        if (value > 65535) return 0;
    }
    return static_cast<int>(value);
}

// The program reads no file and takes no word but its options.
std::string UnexpectedOperand(const char* operand) {
    return std::string("tessarine: unexpected operand '") + operand +
           "' (the program takes options only)";
}

}  // namespace

const char* UsageText() {
    return "Usage: tessarine [--ui=headless|qt|tty] [--headless [--script|--json]] [--nick NAME]\n"
           "                 [--profile [DIR]] [--port N] [--irc URL] [--version] [--help]\n"
           "\n"
           "A serverless chat for the local network. Settings are kept in TS2.INI and the\n"
           "chat log in chatlog.txt, both in the current directory unless --profile says\n"
           "otherwise.\n"
           "\n"
           "  --ui=qt        the desktop window (the default when a display is available);\n"
           "                 --ui qt is the same, as with each option's value\n"
           "  --ui=tty       the terminal window (the default on a terminal without display)\n"
           "  --ui=headless  no window: transcript lines go to standard output, each line of\n"
           "                 standard input is typed into the input line and sent; end of\n"
           "                 input closes the program\n"
           "  --headless     the same as --ui=headless\n"
           "  --script       with --headless: standard input is the headless driver's script\n"
           "                 form (menus, fields, dialogs, queries of any control)\n"
           "  --json         with --headless: each event is a JSON object on a line of standard\n"
           "                 output, and a line of standard input may be a JSON object too\n"
           "                 ({\"say\":TEXT,\"to\":CONVERSATION}, {\"message\":TEXT,\"to\":NICK})\n"
           "  --nick NAME    chat as NAME for this run, without storing it (with no nickname\n"
           "                 stored, the windows ask for one and headless takes the login\n"
           "                 name)\n"
           "  --profile DIR  keep TS2.INI and chatlog.txt in DIR (made if missing, mode 0700)\n"
           "  --profile      the same in $XDG_CONFIG_HOME/tessarine, else ~/.config/tessarine\n"
           "  --port N       chat on UDP port N for this run, without storing it\n"
           "  --irc URL      bridge #Main's lines to an IRC channel for this run:\n"
           "                 irc[s]://[NICK[:PASSWORD]@]HOST[:PORT]/CHANNEL[?sasl]\n"
           "                 (a password is better kept in TESSARINE_IRC_PASSWORD)\n"
           "  --version      print the version and exit\n"
           "  --help         print this text and exit\n"
           "\n"
           "Typed commands (in the input line):\n"
           "  /who                       ask everybody who is there\n"
           "  /port N                    store N as the port and move there\n"
           "  /tnew TEXT, /tadd TEXT     set the topic, add to it\n"
           "  /info NICK                 ask NICK for an information sheet\n"
           "  /joinc NAME, /leavec NAME  join or leave the channel #NAME\n"
           "  /joinp NICK, /leavep NICK  open or close a private conversation with NICK\n"
           "  /me TEXT                   an action line in the current conversation\n"
           "  /help                      every command, those users of other chats type too\n"
           "                             (/join, /part, /query, /msg, /nick, /away, /quit, ...)\n"
           "\n"
           "The manual has the keys, the settings and the network notes: man tessarine\n";
}

// When an option is repeated, the last one counts: "--headless --ui=qt" asks for Qt. --help and
// --version only set a flag, so a bad argument after them still fails the parse. On false,
// `options` keeps what was set before the error.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        bool missing = false;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options.help = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            options.version = true;
        } else if (std::strcmp(arg, "--headless") == 0) {
            options.frontend = Frontend::Headless;
        } else if (const char* ui = OptionValue("--ui", argc, argv, i, missing)) {
            if (std::strcmp(ui, "headless") == 0) {
                options.frontend = Frontend::Headless;
            } else if (std::strcmp(ui, "qt") == 0) {
                options.frontend = Frontend::Qt;
            } else if (std::strcmp(ui, "tty") == 0) {
                options.frontend = Frontend::Tty;
            } else {
                // A missing value arrives here as an empty string, which matches none of the three
                // names; only the wording differs.
                error = std::string("tessarine: --ui needs headless, qt or tty") +
                        (missing ? "" : std::string(", not '") + ui + "'");
                return false;
            }
        } else if (std::strcmp(arg, "--script") == 0) {
            options.script = true;
        } else if (std::strcmp(arg, "--json") == 0) {
            options.json = true;
        } else if (const char* nick = OptionValue("--nick", argc, argv, i, missing)) {
            // An empty name must not get through, since an empty `nick` stands for the stored one.
            if (missing) {
                error = "tessarine: --nick needs a name";
                return false;
            }
            options.nick = nick;
        } else if (std::strcmp(arg, "--profile") == 0) {
            // The folder is optional: a next argument that is an option is not one.
            options.profile = true;
            // Drops the folder of an earlier --profile, so that "--profile=a --profile" ends with
            // the default folder.
            options.profile_dir.clear();
            // A folder whose name begins with a dash has to be given as --profile=DIR. An empty
            // argument is not consumed either, and the next turn of the loop refuses it as an
            // operand.
            if (i + 1 < argc && argv[i + 1][0] != '-' && argv[i + 1][0] != '\0')
                options.profile_dir = argv[++i];
        } else if (std::strncmp(arg, "--profile=", 10) == 0) {
            if (arg[10] == '\0') {
                error = "tessarine: --profile= needs a folder (or use --profile alone)";
                return false;
            }
            options.profile = true;
            options.profile_dir = arg + 10;
        } else if (const char* port = OptionValue("--port", argc, argv, i, missing)) {
            // 0 covers both a missing and an invalid number; `missing` then picks the message.
            options.port = missing ? 0 : PortNumber(port);
            if (options.port == 0) {
                error = missing ? "tessarine: --port needs a port number from 1 to 65535"
                                : std::string(
                                      "tessarine: --port needs a port number from 1 "
                                      "to 65535, not '") +
                                      port + "'";
                return false;
            }
        } else if (const char* url = OptionValue("--irc", argc, argv, i, missing)) {
            // Parsed only to refuse a bad address early; the result is dropped and the text itself
            // is stored.
            IrcUrl parsed;
            std::string why;
            if (missing) {
                error = "tessarine: --irc needs an address: irc://HOST/CHANNEL";
                return false;
            }
            // The error never repeats the address: it may hold a password.
            if (!ParseIrcUrl(url, parsed, why)) {
                error = "tessarine: --irc: " + why;
                return false;
            }
            options.irc = true;
            options.irc_url = url;
        } else if (std::strcmp(arg, "--") == 0) {
            // The end of the options: what follows can only be an operand.
            if (i + 1 < argc) {
                // A "--" in last place is accepted and changes nothing.
                error = UnexpectedOperand(argv[i + 1]);
                return false;
            }
        } else if (arg[0] == '-' && arg[1] != '\0') {
            error = std::string("tessarine: unknown option '") + arg + "'";
            return false;
        } else {
            // A lone "-" and an empty argument end up here too.
            error = UnexpectedOperand(arg);
            return false;
        }
    }
    // Checked after the loop, so "--script --headless" works in either order. Automatic is refused
    // as well, even where the automatic choice would turn out to be headless.
    if (options.script && options.frontend != Frontend::Headless) {
        error = "tessarine: --script needs --headless";
        return false;
    }
    if (options.json && (options.frontend != Frontend::Headless || options.script)) {
        // With `script` set, the check above has already made sure of headless, so the clash of
        // the two forms is the only cause left.
        error = options.script ? "tessarine: --json and --script do not go together"
                               : "tessarine: --json needs --headless";
        return false;
    }
    return true;
}

const char* TryHelpText() {
    // Ends with its own newline, unlike the parser's messages, after which the caller adds one.
    return "Try 'tessarine --help' for more information.\n";
}
