/*
 * Converts texts and names between IRC's UTF-8 and the LAN's code page 866. Incoming text loses
 * its formatting codes first and its other controls next, and is converted last; outgoing text is
 * split into lines, converted, cleaned and cut to the room that the server's prefix leaves. The
 * real-name functions make and read the mark by which a puppet's LAN nickname travels over IRC,
 * and the nickname function uses that mark to name an IRC user on the LAN. Nothing here keeps
 * state between calls.
 */
#include "bridge/text.h"

#include "bridge/message.h"
#include "chat/state.h"
#include "protocol/codepage.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHex(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// How many of at most `most` characters from `i` pass `test`.
std::size_t Run(std::string_view text, std::size_t i, std::size_t most, bool (*test)(char)) {
    std::size_t n = 0;
    while (n < most && i + n < text.size() && test(text[i + n])) ++n;
    return n;
}

// After a colour code: FG[,BG] with `width` digits of `test` at most each (1 to 2 decimal
// digits, or exactly 6 hex ones).
std::size_t ColourLength(std::string_view text, std::size_t i, bool hex) {
    const std::size_t most = hex ? 6 : 2;
    auto digits = [&](std::size_t at) {
        const std::size_t n = Run(text, at, most, hex ? IsHex : IsDigit);
        // A hex colour with fewer than 6 digits counts as none, so its digits stay in the text.
        return hex && n != 6 ? 0 : n;
    };
    const std::size_t fg = digits(i);
    if (fg == 0) return 0;
    // The comma belongs to the code only when a background follows: "4,12hi" gives 4 characters,
    // but "4,hi" gives 1 and keeps ",hi" as text.
    if (i + fg < text.size() && text[i + fg] == ',') {
        const std::size_t bg = digits(i + fg + 1);
        if (bg) return fg + 1 + bg;
    }
    return fg;
}

// Uses the converter as the test and throws its output away; only its verdict counts.
bool IsValidUtf8(std::string_view text) {
    std::string ignored;
    return Utf8ToCp866(text, ignored);
}

// Keeps tab as a blank and leaves out every other control character.
std::string WithoutControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, because a signed char from 0x80 up would be negative, fall below 0x20 and be
        // dropped with the controls, taking all non-ASCII text with it.
        const auto b = static_cast<unsigned char>(c);
        if (c == '\t')
            out += ' ';
        else if (b >= 0x20 && b != 0x7f)
            out += c;
    }
    return out;
}

}  // namespace

std::string StripIrcFormatting(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
            case '\x02':
            case '\x0f':
            case '\x11':
            case '\x16':
            case '\x1d':
            case '\x1e':
            case '\x1f':
                break;
            case '\x03':
                // Skips just the digits; the loop's own step passes the code itself. A code at the
                // very end of the text gives length 0.
                i += ColourLength(text, i + 1, false);
                break;
            case '\x04':
                i += ColourLength(text, i + 1, true);
                break;
            default:
                out += text[i];
        }
    }
    return out;
}

std::string IrcTextToLan(std::string_view irc) {
    // Formatting has to go first: the codes are control characters themselves, and once they were
    // dropped the colour digits after them could no longer be told from text.
    const std::string plain = WithoutControls(StripIrcFormatting(irc));
    std::string out;
    if (IsValidUtf8(plain)) {
        Utf8ToCp866(plain, out);
        return out;
    }
    out.reserve(plain.size());
    for (const char c : plain) out += static_cast<char>(Cp1251To866[static_cast<unsigned char>(c)]);
    return out;
}

std::vector<std::string> SplitUtf8(std::string_view utf8, std::size_t room) {
    std::vector<std::string> pieces;
    // A UTF-8 character takes up to 4 bytes, so with less room a whole one might not fit.
    if (room < 4) room = 4;
    while (utf8.size() > room) {
        // The piece is [0, cut), `next` where the one after starts; utf8[room] exists.
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
        // Also keeps the loop moving, as a cut at 0 would take nothing off `utf8`.
        if (cut == 0) cut = room;  // not UTF-8 after all: bytes are bytes
        std::size_t next = cut;
        // A blank right after the piece or in its final quarter ends it instead.
        for (std::size_t i = cut; i > 0 && i >= cut - cut / 4; --i) {
            // With `cut` at 20 the blanks at 20 down to 15 are tried. One at 20 itself leaves a
            // full piece of 20 bytes and is dropped before the next piece.
            if (utf8[i] == ' ') {
                cut = i;
                next = i + 1;
                break;
            }
        }
        pieces.emplace_back(utf8.substr(0, cut));
        utf8.remove_prefix(next);
    }
    // Nothing is left when the dropped blank was the last byte.
    if (!utf8.empty()) pieces.emplace_back(utf8);
    return pieces;
}

std::vector<std::string> LanTextToIrc(std::string_view cp866, std::size_t room) {
    std::vector<std::string> lines;
    while (!cp866.empty()) {
        const std::size_t end = cp866.find_first_of("\r\n");
        const std::string_view line = cp866.substr(0, end);
        // Takes one end character at a time, so CR LF yields an empty line between the two, which
        // is left out below.
        cp866.remove_prefix(end == std::string_view::npos ? cp866.size() : end + 1);
        const std::string text = WithoutControls(Cp866ToUtf8(line));
        if (text.empty()) continue;
        for (std::string& piece : SplitUtf8(text, room)) lines.push_back(std::move(piece));
    }
    return lines;
}

std::size_t IrcTextRoom(std::string_view nick, std::string_view user, std::string_view host,
                        std::string_view target) {
    const std::size_t hostname = host.empty() ? 63 : host.size();
    // ":nick!user@host PRIVMSG target :"
    const std::size_t used =
        1 + nick.size() + 1 + user.size() + 1 + hostname + 1 + 7 + 1 + target.size() + 2;
    // The floor of 16 also keeps the unsigned subtraction from wrapping when the names are very
    // long. For a nick of 5, a user of 9, an unknown host and a target of 5, `used` is 96.
    return used + 16 >= kIrcBodyBytes ? 16 : kIrcBodyBytes - used;
}

namespace {

// Two literals, because in one the \x escape would go on through the A and C of ACTION, which are
// hex digits.
constexpr std::string_view kActionOpen =
    "\x01"
    "ACTION ";
constexpr std::string_view kPuppetMark = "[tessarine] ";

}  // namespace

bool ParseIrcAction(std::string_view text, std::string& action) {
    if (text.substr(0, kActionOpen.size()) != kActionOpen) return false;
    text.remove_prefix(kActionOpen.size());
    if (!text.empty() && text.back() == '\x01') text.remove_suffix(1);
    action = text;
    return true;
}

std::string IrcAction(std::string_view text) {
    return std::string(kActionOpen) + std::string(text) + "\x01";
}

std::string PuppetRealName(std::string_view utf8_nick) {
    return std::string(kPuppetMark) + std::string(utf8_nick);
}

std::string BridgeRealName(std::string_view utf8_nick) {
    return "Tessarine bridge of " + std::string(utf8_nick);
}

bool PuppetNickFromRealName(std::string_view realname, std::string& utf8_nick) {
    // The mark with nothing after it names nobody, so it is refused too.
    if (realname.substr(0, kPuppetMark.size()) != kPuppetMark ||
        realname.size() == kPuppetMark.size())
        return false;
    utf8_nick = realname.substr(kPuppetMark.size());
    return true;
}

std::string LanNickForIrcUser(std::string_view irc_nick, std::string_view realname,
                              const std::function<bool(const std::string&)>& taken) {
    std::string utf8;
    if (!PuppetNickFromRealName(realname, utf8)) utf8 = irc_nick;
    std::string base = IrcTextToLan(utf8);
    while (!base.empty() && (base.front() == '/' || base.front() == ' ')) base.erase(0, 1);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    // A real name made only of slashes, blanks or controls leaves nothing, so the IRC nickname is
    // used instead.
    if (base.empty()) base = IrcTextToLan(irc_nick);
    constexpr std::size_t kMost = kNickBytes - 1;
    // Code page 866 has one byte per character, so this cut never splits one.
    if (base.size() > kMost) base.resize(kMost);
    std::string nick = base;
    // Each try starts again from `base`, so a taken "Anna" becomes "Anna_2" and then "Anna_3", not
    // "Anna_2_3". With a base of 51 bytes, "_2" leaves 49 of them. The numbers end at 999.
    for (int n = 2; taken(nick) && n < 1000; ++n) {
        const std::string suffix = "_" + std::to_string(n);
        nick = base.substr(0, kMost - suffix.size()) + suffix;
    }
    return nick;
}
