#pragma once

// The chat's keys of TS2.INI (see chat/profile.h for what a Setting is). A new key of the
// chat gets a line here and a place in kChatSettings.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chat/profile.h"
#include "chat/state.h"

// The port this protocol's peers use when nothing else is set.
inline constexpr int32_t kDefaultPort = 8167;

// A PORT whose text is empty is the default port; otherwise as PortFromText converts it.
int32_t ParsePortSetting(std::string_view stored);
// WATCH: the words, separated by commas or blanks.
std::vector<std::string> ParseWatchSetting(std::string_view stored);

namespace setting {

using enum SettingOwner;

inline constexpr std::size_t kLongText = 1023;  // what a 1024-byte buffer holds

inline constexpr Setting<std::string> Nickname{{"NICKNAME", Chat, "", kNickBytes - 1}, SettingText};
inline constexpr Setting<char> Gender{{"GENDER", Chat, "0", 1},
                                      SettingByte};  // '0' male, '1' female
// The StatusMode byte, '0' to '3'; neither it nor GENDER is checked.
inline constexpr Setting<char> UserMode{{"USRMODE", Chat, "2", 1}, SettingByte};
// The auto-answer texts of DND, Away and Offline.
inline constexpr Setting<std::string> DndText{{"DNDMSG", Chat, "", kStatusTextBytes - 1},
                                              SettingText};
inline constexpr Setting<std::string> AwayText{{"AWAYMSG", Chat, "", kStatusTextBytes - 1},
                                               SettingText};
inline constexpr Setting<std::string> OfflineText{{"OFFLMSG", Chat, "", kStatusTextBytes - 1},
                                                  SettingText};
// Read into a 52-byte buffer; "/port" stores the text it was given.
inline constexpr Setting<int32_t> Port{{"PORT", Chat, "8167", 51}, ParsePortSetting};
// The flags, stored as "1" or "0": each counts as on only at exactly 1, USHOW as off only
// at exactly 0.
inline constexpr Setting<int32_t> FloodProtection{{"FPROT", Chat, "0", kWholeValue}, SettingNumber};
inline constexpr Setting<int32_t> Timestamps{{"TDISP", Chat, "0", kWholeValue}, SettingNumber};
inline constexpr Setting<int32_t> SendInfo{{"ISHOW", Chat, "1", kWholeValue}, SettingNumber};
inline constexpr Setting<int32_t> Invisible{{"USHOW", Chat, "1", kWholeValue}, SettingNumber};
inline constexpr Setting<int32_t> Logging{{"LOG", Chat, "0", kWholeValue}, SettingNumber};
inline constexpr Setting<int32_t> ConversationWindows{{"CONVWIN", Chat, "0", kWholeValue},
                                                      SettingNumber};
// Words that ask for attention besides the own nickname.
inline constexpr Setting<std::vector<std::string>> Watch{{"WATCH", Chat, "", kLongText},
                                                         ParseWatchSetting};
// With conversation windows on: the channels joined besides #Main, in the order their
// windows opened, joined again at the next start.
inline constexpr Setting<std::string> Channels{{"CHANNELS", Chat, "", kLongText}, SettingText};

}  // namespace setting

inline constexpr const SettingKey* kChatSettings[] = {
    &setting::Nickname,
    &setting::Gender,
    &setting::UserMode,
    &setting::DndText,
    &setting::AwayText,
    &setting::OfflineText,
    &setting::Port,
    &setting::FloodProtection,
    &setting::Timestamps,
    &setting::SendInfo,
    &setting::Invisible,
    &setting::Logging,
    &setting::ConversationWindows,
    &setting::Watch,
    &setting::Channels,
};

// The auto-answer text of a StatusMode byte ('1' DND, '2' Away, '3' Offline), or nullptr
// for a mode without one.
const Setting<std::string>* AutoAnswerSetting(char mode);

// Sets the mirrors of chat/state.h that hold one key's value each to `take(setting)`: what
// the store holds at start, or the default before anything is read.
template <typename Take>
void SetMirrors(Take take) {
    OwnGender = take(setting::Gender);
    OwnMode = take(setting::UserMode);
    ShowTimestamps = take(setting::Timestamps);
    SendInfo = take(setting::SendInfo);
    Invisible = take(setting::Invisible);
    Logging = take(setting::Logging);
    ConversationWindows = take(setting::ConversationWindows);
    WatchedWords = take(setting::Watch);
}

// Reads the chat's keys into the mirrors of chat/state.h and the transport (ChatPort,
// FloodProtection) at start, the auto-answer text of the stored mode only. CHANNELS is read
// when the chat is entered.
void ReadChatSettings();
