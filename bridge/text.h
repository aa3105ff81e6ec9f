#pragma once

// Texts between IRC (UTF-8) and the LAN (code page 866 in memory, 1251 on the wire).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// An IRC text as LAN bytes (code page 866): colours, bold and the other formatting codes
// removed, a tab made a blank, every other control character left out; read as UTF-8, or,
// when it is not valid UTF-8, as the wire's 8-bit code page 1251. A character that code
// page 866 lacks becomes '?'.
std::string IrcTextToLan(std::string_view irc);

// The formatting codes of IRC (bold, colour with its numbers, hex colour, reset, monospace,
// reverse, italic, strike-through, underline) taken out of `text`.
std::string StripIrcFormatting(std::string_view text);

// A LAN text (code page 866) as the IRC lines (UTF-8) that carry it, in order: one per line of
// the text (its CR and LF end lines, and empty ones are left out), each cut to at most `room`
// bytes (see SplitUtf8). Control characters but tab (made a blank) are left out.
std::vector<std::string> LanTextToIrc(std::string_view cp866, std::size_t room);

// `utf8` in pieces of at most `room` bytes (room at least 4), never inside a character: at the
// last blank of a piece's final quarter when there is one (the blank itself is dropped),
// else after the last whole character that fits.
std::vector<std::string> SplitUtf8(std::string_view utf8, std::size_t room);

// The bytes a PRIVMSG or NOTICE to `target` leaves for its text once the server has put
// ":nick!user@host " before it for the receivers (a host not known counted as 63 bytes).
std::size_t IrcTextRoom(std::string_view nick, std::string_view user, std::string_view host,
                        std::string_view target);

// A CTCP ACTION ("\x01ACTION waves\x01", the closing \x01 optional): true, with "waves" in
// `action`. Any other text: false.
bool ParseIrcAction(std::string_view text, std::string& action);
// The CTCP ACTION that carries `text`.
std::string IrcAction(std::string_view text);

// The real name of a LAN user's IRC connection: the LAN nickname (UTF-8) after a mark that
// tells another bridge whose it is.
std::string PuppetRealName(std::string_view utf8_nick);
// The real name of the bridge's own connection, for the LAN user `utf8_nick` who runs it.
std::string BridgeRealName(std::string_view utf8_nick);
// The LAN nickname in a real name that PuppetRealName made: true with it in `utf8_nick`.
bool PuppetNickFromRealName(std::string_view realname, std::string& utf8_nick);

// The LAN nickname (code page 866, at most 51 bytes) for an IRC user: the LAN nickname in its
// real name when it is another bridge's puppet (so a user keeps one name on every site), else
// its IRC nickname; control characters left out, a leading '/' dropped. While `taken` says the
// LAN has that nickname already, "_2", "_3", ... is put on the end, the name cut to make room.
std::string LanNickForIrcUser(std::string_view irc_nick, std::string_view realname,
                              const std::function<bool(const std::string&)>& taken);
