#pragma once

// Where the bridge connects: irc://[NICK[:PASSWORD]@]HOST[:PORT]/CHANNEL or ircs://... for
// TLS, with ?sasl and ?fingerprint=SHA256HEX (joined by '&' when both).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct IrcUrl {
    bool tls = false;
    std::string nick;      // empty: the bridge picks one
    std::string password;  // the server password, or the SASL PLAIN one with `sasl`
    bool has_password = false;
    std::string host;     // a name, an IPv4 address, or an IPv6 address without its brackets
    int port = 0;         // 6667, or 6697 with TLS, when the URL names none
    std::string channel;  // without its '#'
    bool sasl = false;
    bool pinned = false;  // `fingerprint` replaces the authorities and the host name check
    std::array<unsigned char, 32> fingerprint{};
};

// Parses `text`. On a fault returns false with `error` saying what is wrong in one line;
// the error never repeats a password.
bool ParseIrcUrl(std::string_view text, IrcUrl& url, std::string& error);

// The URL as it may be shown: the password is left out.
std::string ShownIrcUrl(const IrcUrl& url);

// "host:port", with brackets around an IPv6 address.
std::string IrcServerName(const IrcUrl& url);
