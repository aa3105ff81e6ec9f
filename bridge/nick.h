#pragma once

// Nicknames on IRC: what the server allows (ISUPPORT), comparing them as it does, and the
// IRC form of a LAN nickname.

#include <string>
#include <string_view>

#include "bridge/message.h"

enum class IrcCasemapping { Ascii, Rfc1459, StrictRfc1459 };

// What the server said of itself in RPL_ISUPPORT (005), or the protocol's defaults.
struct IrcServerInfo {
    int nicklen = 9;
    IrcCasemapping casemapping = IrcCasemapping::Rfc1459;
    std::string network;
};

// Takes the tokens of one 005 reply into `info`; unknown ones, and values out of reason, are
// left alone.
void ApplyIsupport(const IrcMessage& reply, IrcServerInfo& info);

// `nick` in lower case as the server's case mapping has it (rfc1459: []\~ are the upper case
// of {}|^), for comparing two nicknames.
std::string IrcFoldCase(std::string_view nick, IrcCasemapping casemapping);
bool IrcSameNick(std::string_view a, std::string_view b, IrcCasemapping casemapping);

// Whether the server would take `nick` as it is: 1 to NICKLEN characters, a letter or one of
// []\`_^{|} first, then those, digits and '-'.
bool IsIrcNick(std::string_view nick, const IrcServerInfo& info);

// The IRC nickname for a LAN nickname (UTF-8): itself where the server allows it; else with
// Cyrillic letters written in Latin ones, any other character the server does not take left
// out (a '_' where that leaves too little), and cut to NICKLEN. Never empty.
std::string IrcNickFor(std::string_view utf8_nick, const IrcServerInfo& info);

// The `n`th other nickname to try when `nick` is taken (n from 1): `nick` cut so that the
// number fits in NICKLEN, then n.
std::string IrcNickWithSuffix(std::string_view nick, int n, const IrcServerInfo& info);
