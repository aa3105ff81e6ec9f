#pragma once

// The program's own keys of TS2.INI, which start-up reads and nothing writes (see
// chat/profile.h for what a Setting is), and the list of every key, whoever owns it. A new
// key of the program gets a line here and a place in kProgramSettings.

#include <span>
#include <string_view>
#include <vector>

#include "chat/profile.h"
#include "protocol/destinations.h"

DestinationSetting ParseBroadcastSetting(std::string_view stored);

namespace setting {

// Where every packet goes: addresses or "auto". Nothing usable: 255.255.255.255.
inline constexpr Setting<DestinationSetting> Broadcast{{"BCAST", SettingOwner::Program, "", 1023},
                                                       ParseBroadcastSetting};

}  // namespace setting

inline constexpr const SettingKey* kProgramSettings[] = {&setting::Broadcast};

// Every key of TS2.INI: the chat's, the windows' and the program's, in that order.
std::vector<const SettingKey*> AllSettings();
