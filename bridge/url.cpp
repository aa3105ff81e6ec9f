/*
 * Parses the address of an IRC server and channel into its parts, and writes it back out for
 * display without the password. The text is cut at its delimiters first and the pieces are
 * unescaped afterwards, so an escaped delimiter never moves a cut. Then the host, port, channel
 * and options are checked in that order, and the first fault ends the parse with `error` set. The
 * result may be half filled at that point, so it is of use only when the parse returns true.
 */
#include "bridge/url.h"

#include <charconv>

namespace {

// `prefix` must be in lower case, since only the letters of `text` are folded.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes %HH escapes; false on a broken one or on an escaped NUL, CR or LF.
bool Unescape(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be there: "%4" at the end is broken, while "%41" gives 4 * 16 + 1 = 65,
        // an 'A'.
        if (i + 2 >= text.size()) return false;
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return false;
        const char c = static_cast<char>(high * 16 + low);
        // CR and LF end an IRC line and NUL ends a C string, so none of them may get into a
        // nickname, password or channel by way of an escape.
        if (c == '\0' || c == '\r' || c == '\n') return false;
        out += c;
        i += 2;
    }
    return true;
}

// Gets the name unescaped and without its '#', so a blank written as %20 is caught here. The limit
// counts bytes, not characters.
bool ValidChannel(std::string_view name) {
    if (name.empty() || name.size() > 49) return false;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || c == ' ' || c == ',' || c == ':' || b == 0x7f) return false;
    }
    return true;
}

bool ValidHost(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    for (const char c : host) {
        // The colon is let through for IPv6 addresses; ParseIrcUrl has already refused one outside
        // brackets.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
        if (!ok) return false;
    }
    return true;
}

// 64 hex digits, with or without a colon between each pair as tools print them.
bool ParseFingerprint(std::string_view text, std::array<unsigned char, 32>& out) {
    std::size_t n = 0;
    int high = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ':') {
            // `high` holds the first digit of a pair, or -1 between pairs, so a colon inside a
            // pair is refused, as is one at either end.
            if (high >= 0 || i == 0 || i + 1 == text.size()) return false;
            continue;
        }
        const int d = HexDigit(text[i]);
        if (d < 0) return false;
        if (high < 0) {
            high = d;
            continue;
        }
        if (n == out.size()) return false;
        // "AB" is stored as 10 * 16 + 11 = 171.
        out[n++] = static_cast<unsigned char>(high * 16 + d);
        high = -1;
    }
    // Fails on a lone last digit and on fewer than 32 bytes; more than 32 were stopped in the
    // loop.
    return high < 0 && n == out.size();
}

// Reads the items between '&' in any order. Empty ones are passed over, an unknown one is an
// error, and of several fingerprints the last one counts.
bool ParseQuery(std::string_view query, IrcUrl& url, std::string& error) {
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view item = query.substr(0, end);
        query.remove_prefix(end == std::string_view::npos ? query.size() : end + 1);
        if (item == "sasl") {
            url.sasl = true;
        } else if (item.substr(0, 12) == "fingerprint=") {
            if (!ParseFingerprint(item.substr(12), url.fingerprint)) {
                error = "the fingerprint must be the certificate's SHA-256 in 64 hex digits";
                return false;
            }
            url.pinned = true;
        } else if (!item.empty()) {
            error = "unknown option '" + std::string(item) +
                    "' after '?' (there are 'sasl' and 'fingerprint=SHA256HEX')";
            return false;
        }
    }
    // Waits for the end of the loop, and relies on ParseIrcUrl having set `tls` from the scheme
    // before it calls this.
    if (url.pinned && !url.tls) {
        error = "a fingerprint needs ircs:// (a certificate is only seen over TLS)";
        return false;
    }
    return true;
}

}  // namespace

bool ParseIrcUrl(std::string_view text, IrcUrl& url, std::string& error) {
    url = IrcUrl{};
    const char* form = "irc://[NICK[:PASSWORD]@]HOST[:PORT]/CHANNEL or ircs://...";
    if (StartsWithNoCase(text, "ircs://")) {
        url.tls = true;
        text.remove_prefix(7);
    } else if (StartsWithNoCase(text, "irc://")) {
        text.remove_prefix(6);
    } else {
        error = std::string("an IRC address starts with irc:// or ircs:// (") + form + ")";
        return false;
    }
    std::string_view query;
    // The first '?' starts the options, so one that belongs to a password must be written %3F.
    // Likewise the first '/' ends the server part, and a password needs %2F for it.
    if (const std::size_t q = text.find('?'); q != std::string_view::npos) {
        query = text.substr(q + 1);
        text = text.substr(0, q);
    }
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        error = std::string("the address names no channel (") + form + ")";
        return false;
    }
    std::string_view authority = text.substr(0, slash);
    std::string_view path = text.substr(slash + 1);

    // The last '@' separates the user from the host, so a password may hold one as it is:
    // "anna:a@b@host" gives the user part "anna:a@b".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view user = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        // The first colon ends the nickname; later ones belong to the password.
        const std::size_t colon = user.find(':');
        if (!Unescape(user.substr(0, colon), url.nick)) {
            error = "the nickname in the address has a broken %-escape";
            return false;
        }
        if (colon != std::string_view::npos) {
            // Set even when nothing follows the colon: "anna:@host" has an empty password, and
            // ResolveIrcSettings then does not take the environment's.
            url.has_password = true;
            if (!Unescape(user.substr(colon + 1), url.password)) {
                error = "the password in the address has a broken %-escape";
                // Unescape may have written the part before the broken escape; it is not left
                // behind in `url`.
                url.password.clear();
                return false;
            }
        }
        if (url.nick.empty()) {
            error = "the address has an '@' but no nickname before it";
            return false;
        }
        // Runs on the unescaped nickname, so %20 or %2C cannot bring these characters in.
        if (url.nick.find_first_of(" ,!@*?") != std::string::npos) {
            error = "the nickname in the address holds a blank or one of , ! @ * ?";
            return false;
        }
    }

    // Empty means that no port was given and the scheme's default holds. An empty port after a
    // colon is turned into "x", which the number check below refuses.
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            error = "the IPv6 address in the URL lacks its ']'";
            return false;
        }
        url.host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                error = "only ':PORT' may follow the IPv6 address";
                return false;
            }
            port = after.substr(1);
            if (port.empty()) port = "x";
        }
    } else {
        // For "2001:db8::1" the last colon leaves "2001:db8:" as the host, and the colons still in
        // it give away an IPv6 address without brackets.
        const std::size_t colon = authority.rfind(':');
        url.host = authority.substr(0, colon);
        // "host:" with nothing after the colon is a fault, not the default port.
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            if (port.empty()) port = "x";
        }
        if (url.host.find(':') != std::string::npos) {
            error = "an IPv6 address goes in brackets: ircs://[2001:db8::1]:6697/CHANNEL";
            return false;
        }
    }
    if (!ValidHost(url.host)) {
        error = url.host.empty()
                    ? std::string("the address names no server (") + form + ")"
                    : "the server name '" + url.host + "' holds a character no host name has";
        return false;
    }
    url.port = url.tls ? 6697 : 6667;
    if (!port.empty()) {
        int value = 0;
        const auto [end, fault] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The number must use up the whole text, so "6667a" is refused, as are 0 and a value too
        // big for an int.
        if (fault != std::errc() || end != port.data() + port.size() || value < 1 ||
            value > 65535) {
            error = "the port must be a number from 1 to 65535";
            return false;
        }
        url.port = value;
    }

    // A '#' written as it is would start a URL fragment; take it as the channel's own.
    if (!path.empty() && path.front() == '#') path.remove_prefix(1);
    std::string channel;
    if (!Unescape(path, channel)) {
        error = "the channel in the address has a broken %-escape";
        return false;
    }
    // An escaped '#' shows only after unescaping, so "lan", "#lan" and "%23lan" all end up as
    // "lan".
    if (!channel.empty() && channel.front() == '#') channel.erase(0, 1);
    if (!ValidChannel(channel)) {
        error = channel.empty() ? std::string("the address names no channel (") + form + ")"
                                : "the channel name holds a blank, a comma, a colon or a control "
                                  "character, or is longer than 49";
        return false;
    }
    url.channel = channel;
    if (!ParseQuery(query, url, error)) return false;
    // The nickname doubles as the account name for SASL. Whether there is a password is left to
    // ResolveIrcSettings, which can still add one.
    if (url.sasl && url.nick.empty()) {
        error = "?sasl needs the account's name as the address's NICK";
        return false;
    }
    return true;
}

// The brackets keep the port apart from an IPv6 address, as in "[2001:db8::1]:6697".
std::string IrcServerName(const IrcUrl& url) {
    const bool v6 = url.host.find(':') != std::string::npos;
    return (v6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
}

// Leaves the password out altogether, without a sign that there was one. The port is written even
// when it is the default, and the nickname appears unescaped.
std::string ShownIrcUrl(const IrcUrl& url) {
    std::string text = url.tls ? "ircs://" : "irc://";
    if (!url.nick.empty()) text += url.nick + "@";
    text += IrcServerName(url) + "/" + url.channel;
    std::string query;
    if (url.sasl) query += "sasl";
    if (url.pinned) {
        static const char digits[] = "0123456789abcdef";
        if (!query.empty()) query += '&';
        query += "fingerprint=";
        for (const unsigned char b : url.fingerprint) {
            // High half first: 0xAB gives 'a' and then 'b', so the fingerprint comes out in lower
            // case and without colons.
            query += digits[b >> 4];
            query += digits[b & 15];
        }
    }
    if (!query.empty()) text += "?" + query;
    return text;
}
