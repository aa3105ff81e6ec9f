/*
 * Turns a LAN nickname into one the IRC server accepts, and compares nicknames by that server's
 * rules. ApplyIsupport fills an IrcServerInfo from 005 replies, and the other public functions
 * work with its length limit or case mapping, so their results can change once a reply has been
 * applied. IrcNickFor keeps a nickname that IsIrcNick accepts; otherwise it decodes the UTF-8 with
 * NextCodePoint, spells Cyrillic through Transliterated, then repairs and cuts the result.
 */
#include "bridge/nick.h"

#include <charconv>
#include <cstdint>

namespace {

// Plain ranges rather than std::isalpha, whose answer depends on the locale and is undefined for a
// negative char.
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsSpecial(char c) {
    return std::string_view("[]\\`_^{|}").find(c) != std::string_view::npos;
}

bool MayStart(char c) {
    return IsLetter(c) || IsSpecial(c);
}

bool MayFollow(char c) {
    return MayStart(c) || (c >= '0' && c <= '9') || c == '-';
}

// Latin letters for the Cyrillic ones, as passports write them (а to я, then ё), lower case.
const char* const kCyrillicLatin[] = {
    "a", "b", "v", "g", "d", "e",  "zh", "z",  "i",  "y",    "k", "l", "m", "n", "o",  "p",
    "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "",  "y", "",  "e", "yu", "ya"};

// The Latin form of one Cyrillic letter, capitalised like it; empty for anything else.
std::string Transliterated(char32_t c) {
    bool upper = false;
    std::string latin;
    // The capitals stand in the table's order, so the offset is the index: U+0429 gives 25,
    // "shch", which ends up as "Shch".
    if (c >= 0x0410 && c <= 0x042F) {
        upper = true;
        latin = kCyrillicLatin[c - 0x0410];
    } else if (c >= 0x0430 && c <= 0x044F) {
        latin = kCyrillicLatin[c - 0x0430];
    } else if (c == 0x0401 || c == 0x0451) {
        upper = c == 0x0401;
        latin = "e";
    } else if (c == 0x0404 || c == 0x0454) {
        upper = c == 0x0404;
        latin = "ye";
    } else if (c == 0x0406 || c == 0x0456 || c == 0x0407 || c == 0x0457) {
        upper = c == 0x0406 || c == 0x0407;
        latin = "i";
    } else if (c == 0x040E || c == 0x045E) {
        upper = c == 0x040E;
        latin = "u";
    } else {
        return "";
    }
    // The hard and soft signs have an empty Latin form, hence the check before latin[0] is
    // written.
    if (upper && !latin.empty()) latin[0] = static_cast<char>(latin[0] - 'a' + 'A');
    return latin;
}

// The next code point of `text` from `i`, or U+FFFD for a byte that starts none.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
    // One byte is consumed whatever it is, so a caller looping on `i` gets through malformed text.
    const auto b = static_cast<unsigned char>(text[i++]);
    if (b < 0x80) return b;
    int more = 0;
    char32_t c = 0;
    if ((b & 0xE0) == 0xC0) {
        more = 1;
        c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        more = 2;
        c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        more = 3;
        c = b & 0x07;
    } else {
        return 0xFFFD;
    }
    for (int k = 0; k < more; ++k) {
        // The byte that breaks the sequence is left unread and starts the next code point: D0 41
        // gives U+FFFD, then 'A'.
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    return c;
}

}  // namespace

void ApplyIsupport(const IrcMessage& reply, IrcServerInfo& info) {
    if (reply.verb != "005" || reply.params.size() < 2) return;
    // The first parameter is our nickname, the last the "are supported" text.
    for (std::size_t i = 1; i + 1 < reply.params.size(); ++i) {
        const std::string_view token = reply.params[i];
        const std::size_t equals = token.find('=');
        const std::string_view key = token.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : token.substr(equals + 1);
        if (key == "NICKLEN") {
            int n = 0;
            const auto [end, fault] = std::from_chars(value.data(), value.data() + value.size(), n);
            // The whole value must be a number in range, so "30x" or an empty value keeps the old
            // limit. A limit of at least 1 also means the cut in IrcNickFor leaves a character.
            if (fault == std::errc() && end == value.data() + value.size() && n >= 1 && n <= 256)
                info.nicklen = n;
        } else if (key == "CASEMAPPING") {
            if (value == "ascii")
                info.casemapping = IrcCasemapping::Ascii;
            else if (value == "rfc1459")
                info.casemapping = IrcCasemapping::Rfc1459;
            else if (value == "strict-rfc1459")
                info.casemapping = IrcCasemapping::StrictRfc1459;
        } else if (key == "NETWORK" && value.size() <= 64) {
            info.network = value;
        }
    }
}

std::string IrcFoldCase(std::string_view nick, IrcCasemapping casemapping) {
    std::string out(nick);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        } else if (casemapping != IrcCasemapping::Ascii) {
            if (c == '[') c = '{';
            if (c == ']') c = '}';
            if (c == '\\') c = '|';
            // Strict rfc1459 differs only in this pair: there "a~" and "a^" are two nicknames.
            if (c == '~' && casemapping == IrcCasemapping::Rfc1459) c = '^';
        }
    }
    return out;
}

bool IrcSameNick(std::string_view a, std::string_view b, IrcCasemapping casemapping) {
    return IrcFoldCase(a, casemapping) == IrcFoldCase(b, casemapping);
}

bool IsIrcNick(std::string_view nick, const IrcServerInfo& info) {
    // The empty check has to come before nick[0] is read. Bytes of non-ASCII letters fail these
    // tests, which sends a Cyrillic nickname on to the conversion in IrcNickFor.
    if (nick.empty() || static_cast<int>(nick.size()) > info.nicklen || !MayStart(nick[0]))
        return false;
    for (const char c : nick)
        if (!MayFollow(c)) return false;
    return true;
}

std::string IrcNickFor(std::string_view utf8_nick, const IrcServerInfo& info) {
    if (IsIrcNick(utf8_nick, info)) return std::string(utf8_nick);
    std::string out;
    for (std::size_t i = 0; i < utf8_nick.size();) {
        const char32_t c = NextCodePoint(utf8_nick, i);
        if (c < 0x80) {
            const char a = static_cast<char>(c);
            if (MayFollow(a)) out += a;
            continue;
        }
        // U+FFFD has no Latin form either, so malformed bytes simply vanish.
        out += Transliterated(c);
    }
    // Leading digits and dashes may not start a nickname: a '_' goes before them.
    if (out.empty() || !MayStart(out[0])) out.insert(out.begin(), '_');
    // `out` is ASCII by now, so a cut by bytes splits no character. The '_' already counts: with a
    // limit of 9, "7samurais" becomes "_7samurai".
    if (static_cast<int>(out.size()) > info.nicklen)
        out.resize(static_cast<std::size_t>(info.nicklen));
    return out;
}

std::string IrcNickWithSuffix(std::string_view nick, int n, const IrcServerInfo& info) {
    const std::string number = std::to_string(n);
    // With a limit of 9, "alexander" and 12 leave room for 7 characters: "alexand12".
    const std::size_t room = info.nicklen > static_cast<int>(number.size())
                                 ? static_cast<std::size_t>(info.nicklen) - number.size()
                                 : 1;
    std::string out(nick.substr(0, room));
    if (out.empty()) out = "_";
    return out + number;
}
