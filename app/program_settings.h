#pragma once

// The program's own keys of TS2.INI, which start-up reads and nothing writes (see
// chat/profile.h for what a Setting is), and the list of every key, whoever owns it. A new
// key of the program gets a line here and a place in kProgramSettings.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chat/profile.h"
#include "protocol/destinations.h"

DestinationSetting ParseBroadcastSetting(std::string_view stored);
// RCVBUF: a number of bytes from 1 to INT32_MAX; anything else (missing too) is 0, the
// transport's own size.
int ParseReceiveQueueSetting(std::string_view stored);

namespace setting {

// Where every packet goes: addresses or "auto". Nothing usable: 255.255.255.255.
inline constexpr Setting<DestinationSetting> Broadcast{{"BCAST", SettingOwner::Program, "", 1023},
                                                       ParseBroadcastSetting};
// The bytes of datagrams the receive queue is asked to hold (the system may grant less).
inline constexpr Setting<int> ReceiveQueue{{"RCVBUF", SettingOwner::Program, "", 31},
                                           ParseReceiveQueueSetting};

// The IRC bridge's address, irc[s]://[NICK[:PASSWORD]@]HOST[:PORT]/CHANNEL, and how many LAN
// users get an IRC connection of their own: the stored text, which bridge/settings reads.
inline constexpr Setting<std::string> Irc{{"IRC", SettingOwner::Program, "", 1023}, SettingText};
inline constexpr Setting<std::string> IrcPuppets{{"IRCPUPPETS", SettingOwner::Program, "", 15},
                                                 SettingText};

}  // namespace setting

inline constexpr const SettingKey* kProgramSettings[] = {
    &setting::Broadcast, &setting::ReceiveQueue, &setting::Irc, &setting::IrcPuppets};

// Every key of TS2.INI: the chat's, the windows' and the program's, in that order.
std::vector<const SettingKey*> AllSettings();
