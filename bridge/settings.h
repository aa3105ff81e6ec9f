#pragma once

// The bridge's settings: the --irc option or the IRC key (the option wins), IRCPUPPETS, and
// where the password may come from. A password is never part of any text made here.

#include <string>
#include <vector>

#include "bridge/url.h"

inline constexpr int kDefaultIrcPuppets = 50;
inline constexpr int kMostIrcPuppets = 1000;
inline constexpr const char* kIrcPasswordVariable = "TESSARINE_IRC_PASSWORD";

struct IrcSources {
    const char* option = nullptr;    // --irc's URL, nullptr when not given
    const char* stored = nullptr;    // the IRC key's value in UTF-8, nullptr or "" when unset
    const char* puppets = nullptr;   // the IRCPUPPETS key's value, nullptr or "" when unset
    const char* password = nullptr;  // TESSARINE_IRC_PASSWORD, nullptr when unset
};

struct IrcSettings {
    bool enabled = false;
    IrcUrl url;
    int puppets = kDefaultIrcPuppets;
    bool stored_password = false;  // the password came from TS2.INI: keep it owner-only
};

// Decides the settings. `notes` gets the lines to show on standard error (at most one about
// a password on the command line); false with `error` set when the URL in use is wrong.
// Neither starts with the program's name: the caller puts it before them.
// The URL's own password wins over the environment's.
bool ResolveIrcSettings(const IrcSources& sources, IrcSettings& settings,
                        std::vector<std::string>& notes, std::string& error);

// Takes away every permission of group and others from the file at `path` (a TS2.INI that
// holds a password). False with `error` set when that fails; true when nothing was to do.
// `changed` says whether the mode was changed.
bool KeepOwnerOnly(const char* path, bool& changed, std::string& error);
