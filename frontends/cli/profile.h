#pragma once

// The folder the program keeps its files in. The settings file (TS2.INI) and the chat log
// (chatlog.txt) are opened by name in the current directory; --profile makes another folder
// the current directory before anything opens a file.

#include <string>

// The folder --profile alone means: $XDG_CONFIG_HOME/tessarine when that variable holds an
// absolute path, else ~/.config/tessarine (the home folder from $HOME, else the user
// database). Empty, with `error` set, when there is no home folder to be found.
std::string DefaultProfileDirectory(std::string& error);

// Makes `directory` and every missing folder above it, each with mode 0700 (a folder that
// exists keeps its mode), and changes into it. On failure, returns false with `error` a
// reason naming the folder.
bool EnterProfileDirectory(const std::string& directory, std::string& error);
