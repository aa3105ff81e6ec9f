#pragma once

// The IRC bridge's two sides, on the main thread. bridge_link.cpp owns the bridge's own
// connection and feeds both sides; each side keeps its own state and tells the other only
// what is declared here.
//   The LAN side (bridge_lan_side.cpp): the LAN's users and their lines on IRC.
//   The IRC side (bridge_irc_side.cpp): the IRC channel's users and their lines on the LAN.
// Neither side relays back what the bridge itself put on the other network.

#include <string>
#include <string_view>

#include "bridge/nick.h"
#include "chat/events.h"

class IrcConnection;
struct IrcEvent;
struct IrcSettings;
struct PacketRecord;

// What both sides read: the bridge's own connection and what its server said.
struct BridgeContext {
    IrcConnection* connection = nullptr;  // nullptr: no bridge runs
    std::string irc_channel;              // "#CHANNEL", which is the LAN's "#Main"
    std::string own_nick;                 // the bridge's own IRC nickname, as registered
    IrcServerInfo info;
};
extern BridgeContext Bridge;

// The IRC channel that carries a LAN channel ("#Main": "#CHANNEL"; "#NAME": "#CHANNEL-NAME"),
// and back (code page 866 on the LAN, UTF-8 on IRC); an empty text for an IRC channel that
// carries none.
std::string IrcChannelFor(const std::string& lan_channel);
std::string LanChannelFor(std::string_view irc_channel);

// Runs `run` with `data` on the main thread from a connection's thread, and returns when it
// has run (on its first call the thread gets the message queue this needs).
void RunFromConnection(void (*run)(void* data), void* data);

// The LAN side.
void StartLanSide(const IrcSettings& settings);
void RelayLanEvent(const ChatEvent& event);
void RelayLanPacket(const PacketRecord& packet);
// Whether `irc_nick` is one of the IRC nicknames this bridge speaks for the LAN's users.
bool IsOwnPuppet(std::string_view irc_nick);
// Told by the IRC side each time it decides whether another bridge speaks for this LAN
// (BridgeIsPassive): until the first time the LAN side starts no puppet and relays nothing,
// lest they double the other bridge's.
void LanSideRoleDecided();
// Ends the LAN users' connections, and the bridge's own with them so that every QUIT goes out
// at once, and waits for the LAN users' ones while serving what they send to the main thread.
void StopLanSide();

// The IRC side.
void HandleIrcEvent(const IrcEvent& event);
void AnswerLanPacket(const PacketRecord& packet);
// Whether `lan_nick` (code page 866) is an IRC user this bridge shows on the LAN.
bool IsShownIrcUser(const std::string& lan_nick);
// The IRC nickname of the IRC user shown on the LAN as `lan_nick`, and the LAN nickname of
// IRC user `irc_nick`; an empty text for a user not shown.
std::string IrcNickOfShownUser(const std::string& lan_nick);
std::string LanNickOfIrcUser(std::string_view irc_nick);
// Whether another bridge speaks for this LAN already, so that this one relays nothing.
bool BridgeIsPassive();
void StopIrcSide();
