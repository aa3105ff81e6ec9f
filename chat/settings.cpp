/*
 * Turns stored setting texts into typed values and, at start, copies them into the globals that
 * the chat and the transport work from.
 */
#include "chat/settings.h"

#include <cstring>

#include "chat/input_help.h"
#include "protocol/codec.h"
#include "protocol/transport.h"

int32_t ParsePortSetting(std::string_view stored) {
    const std::string text = SettingText(stored);
    return text.empty() ? kDefaultPort : PortFromText(text.c_str());
}

std::vector<std::string> ParseWatchSetting(std::string_view stored) {
    return WatchWords(SettingText(stored));
}

const Setting<std::string>* AutoAnswerSetting(char mode) {
    switch (mode) {
        case '1':
            return &setting::DndText;
        case '2':
            return &setting::AwayText;
        case '3':
            return &setting::OfflineText;
        default:
            return nullptr;
    }
}

void ReadChatSettings() {
    CopyBounded(OwnNick, ReadSetting(setting::Nickname).c_str(), sizeof OwnNick);
    SetMirrors([](const auto& key) { return ReadSetting(key); });
    std::memset(OwnStatusText, 0, sizeof OwnStatusText);
    // OwnMode comes from SetMirrors, so this must follow it. Mode '2' reads AWAYMSG; a mode
    // without a text, such as '0', leaves the buffer zeroed.
    if (const auto* text = AutoAnswerSetting(OwnMode))
        CopyBounded(OwnStatusText, ReadSetting(*text).c_str(), sizeof OwnStatusText);
    ChatPort = ReadSetting(setting::Port);
    FloodProtection = ReadSetting(setting::FloodProtection);
}
