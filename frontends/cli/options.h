#pragma once

// The command line of `tessarine`.

#include <string>

enum class Frontend { Automatic, Headless, Qt, Tty };

struct Options {
    Frontend frontend = Frontend::Automatic;
    bool script = false;  // headless: standard input is the driver's script form
    bool help = false;
    bool version = false;
    std::string nick;  // for this run instead of the stored one (UTF-8); empty: the stored one
};

// Parses the arguments. On a bad one, returns false and sets `error` to a one-line message.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// The --help text.
const char* UsageText();
