/*
 * Defines the globals of the user's own state, which start from the defaults declared with the
 * settings and can be put back to them by InitializeState.
 */
#include "chat/state.h"

#include <cstring>

#include "chat/settings.h"

char OwnNick[kNickBytes];
char OwnStatusText[kStatusTextBytes];
char OwnGender = DefaultSetting(setting::Gender);
char OwnMode = DefaultSetting(setting::UserMode);
int32_t ShowTimestamps = DefaultSetting(setting::Timestamps);
int32_t SendInfo = DefaultSetting(setting::SendInfo);
int32_t Invisible = DefaultSetting(setting::Invisible);
int32_t Logging = DefaultSetting(setting::Logging);
int32_t ConversationWindows = DefaultSetting(setting::ConversationWindows);
std::vector<std::string> WatchedWords;

// The mirrors start as their keys read while nothing is stored.
void InitializeState() {
    std::memset(OwnNick, 0, sizeof OwnNick);
    std::memset(OwnStatusText, 0, sizeof OwnStatusText);
    // Shares its list of assignments with ReadChatSettings, so both set the same mirrors.
    SetMirrors([](const auto& key) { return DefaultSetting(key); });
}
