/*
 * Turns the stored text of two settings into values and gathers the chat, window and program key
 * tables into one list, in that order.
 */
#include "app/program_settings.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "chat/settings.h"
#include "ui/settings.h"

DestinationSetting ParseBroadcastSetting(std::string_view stored) {
    return ParseDestinations(SettingText(stored));
}

int ParseReceiveQueueSetting(std::string_view stored) {
    const std::string text = SettingText(stored);
    char* end = nullptr;
    const long bytes = std::strtol(text.c_str(), &end, 10);
    // A tail after the digits voids the whole number: "64k" stops at 'k' and gives 0, not 64.
    return !text.empty() && *end == '\0' && bytes > 0 && bytes <= INT32_MAX
               ? static_cast<int>(bytes)
               : 0;
}

std::vector<const SettingKey*> AllSettings() {
    std::vector<const SettingKey*> all;
    using Part = std::span<const SettingKey* const>;
    for (const Part part : {Part(kChatSettings), Part(kUiSettings), Part(kProgramSettings)})
        all.insert(all.end(), part.begin(), part.end());
    return all;
}
