/*
 * Settles the bridge's settings from the option, the stored key and the environment, and narrows
 * the mode of a file that holds a password. One address is chosen and parsed, then a missing
 * password is filled in, and only after that is ?sasl checked against it. A bad puppet count costs
 * a note and leaves the default; a bad address ends with an error and `enabled` still false.
 */
#include "bridge/settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

namespace {

// IRCPUPPETS: decimal digits from 0 to kMostIrcPuppets; anything else is a fault.
bool ParsePuppets(std::string_view text, int& out) {
    int value = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "50x" stops at the x and is refused. `out` is written only
    // on success, so the caller's default survives a fault.
    if (fault != std::errc() || end != text.data() + text.size() || value < 0 ||
        value > kMostIrcPuppets)
        return false;
    out = value;
    return true;
}

}  // namespace

bool ResolveIrcSettings(const IrcSources& sources, IrcSettings& settings,
                        std::vector<std::string>& notes, std::string& error) {
    settings = IrcSettings{};
    if (sources.puppets && *sources.puppets && !ParsePuppets(sources.puppets, settings.puppets))
        notes.push_back("IRCPUPPETS in TS2.INI must be a number from 0 to " +
                        std::to_string(kMostIrcPuppets) + "; using " +
                        std::to_string(kDefaultIrcPuppets));
    const bool from_option = sources.option != nullptr;
    // An option given but empty does not fall back on the stored key; it is an error below, while
    // an unset key just leaves the bridge disabled.
    const char* text = from_option ? sources.option : sources.stored;
    if (!text || !*text) {
        if (from_option) {
            error = "--irc needs an address: irc://HOST/CHANNEL";
            return false;
        }
        return true;
    }
    std::string why;
    if (!ParseIrcUrl(text, settings.url, why)) {
        error = std::string(from_option ? "--irc: " : "IRC in TS2.INI: ") + why;
        return false;
    }
    if (settings.url.has_password) {
        if (from_option)
            notes.push_back(std::string("the IRC password on the command line can be seen by "
                                        "other users of this machine; put it in ") +
                            kIrcPasswordVariable + " or in TS2.INI's IRC key instead");
        else
            settings.stored_password = true;
    } else if (sources.password && *sources.password) {
        settings.url.password = sources.password;
        settings.url.has_password = true;
    }
    // Checked here and not in ParseIrcUrl, since the password may have come from the environment
    // just above.
    if (settings.url.sasl && !settings.url.has_password) {
        error = std::string("?sasl needs a password: in the address, in ") + kIrcPasswordVariable +
                " or in TS2.INI's IRC key";
        return false;
    }
    settings.enabled = true;
    return true;
}

bool KeepOwnerOnly(const char* path, bool& changed, std::string& error) {
    changed = false;
    struct stat st {};
    if (::stat(path, &st) != 0) {
        // A file that does not exist has no mode to narrow, so this counts as success.
        if (errno == ENOENT) return true;
        error = std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    if ((st.st_mode & 077) == 0) return true;
    // 07700 keeps the owner's and the special bits and clears the rest: 0644 becomes 0600.
    if (::chmod(path, st.st_mode & 07700) != 0) {
        error = std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    changed = true;
    return true;
}
