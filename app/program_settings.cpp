#include "app/program_settings.h"

#include "chat/settings.h"
#include "ui/settings.h"

DestinationSetting ParseBroadcastSetting(std::string_view stored) {
    return ParseDestinations(SettingText(stored));
}

std::vector<const SettingKey*> AllSettings() {
    std::vector<const SettingKey*> all;
    using Part = std::span<const SettingKey* const>;
    for (const Part part : {Part(kChatSettings), Part(kUiSettings), Part(kProgramSettings)})
        all.insert(all.end(), part.begin(), part.end());
    return all;
}
