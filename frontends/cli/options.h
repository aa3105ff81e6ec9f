#pragma once

// The command line of `tessarine`.

#include <string>

enum class Frontend { Automatic, Headless, Qt, Tty };

struct Options {
    Frontend frontend = Frontend::Automatic;
    bool script = false;  // headless: standard input is the driver's script form
    bool json = false;    // headless: every event as a JSON object on standard output
    bool help = false;
    bool version = false;
    std::string nick;  // for this run instead of the stored one (UTF-8); empty: the stored one
    // --profile: TS2.INI and chatlog.txt in a folder of their own instead of the current one;
    // `profile_dir` is the folder given, empty for the user's configuration folder.
    bool profile = false;
    std::string profile_dir;
    int port = 0;  // --port: the port for this run instead of the stored one; 0: the stored one
    // --irc URL: bridge to this IRC channel for this run instead of the stored IRC address.
    bool irc = false;
    std::string irc_url;
};

// Parses the arguments. On a bad one, returns false and sets `error` to a one-line message.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// The --help text.
const char* UsageText();

// The line after a wrong option's message, "Try 'tessarine --help' ...".
const char* TryHelpText();
