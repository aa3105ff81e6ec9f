#include "chat/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "chat/state.h"
#include "protocol/transport.h"

namespace {

using namespace std::string_literals;

std::map<std::string, std::string> Stored;

class ChatSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Stored.clear();
        SetProfileStore({[](const char* key) -> std::optional<std::string> {
                             const auto it = Stored.find(key);
                             if (it == Stored.end() || it->second.empty()) return std::nullopt;
                             return it->second;
                         },
                         [](const char* key, const char* text) {
                             Stored[key] = text;
                             return true;
                         }});
        InitializeState();
    }
    void TearDown() override { SetProfileStore({}); }
};

// What each of the chat's keys means while nothing is stored, and the same for an empty
// value. Every key of the chat has its row, so a new one comes with its default.
TEST_F(ChatSettingsTest, MissingAndEmptyKeysReadAsTheirDefaults) {
    const struct {
        const Setting<std::string>* key;
        const char* value;
    } texts[] = {{&setting::Nickname, ""},
                 {&setting::DndText, ""},
                 {&setting::AwayText, ""},
                 {&setting::OfflineText, ""},
                 {&setting::Channels, ""}};
    const struct {
        const Setting<char>* key;
        char value;
    } bytes[] = {{&setting::Gender, '0'}, {&setting::UserMode, '2'}};
    const struct {
        const Setting<int32_t>* key;
        int32_t value;
    } numbers[] = {{&setting::Port, 8167},
                   {&setting::FloodProtection, 0},
                   {&setting::Timestamps, 0},
                   {&setting::SendInfo, 1},
                   {&setting::Invisible, 1},
                   {&setting::Logging, 0},
                   {&setting::ConversationWindows, 0}};
    std::set<std::string> covered = {setting::Watch.name};
    for (const std::optional<std::string>& stored :
         {std::optional<std::string>(), std::optional(""s)}) {
        Stored.clear();
        const auto store = [&](const SettingKey& key) {
            covered.insert(key.name);
            if (stored) Stored[key.name] = *stored;
        };
        for (const auto& c : texts) {
            store(*c.key);
            EXPECT_EQ(ReadSetting(*c.key), c.value) << c.key->name;
        }
        for (const auto& c : bytes) {
            store(*c.key);
            EXPECT_EQ(ReadSetting(*c.key), c.value) << c.key->name;
        }
        for (const auto& c : numbers) {
            store(*c.key);
            EXPECT_EQ(ReadSetting(*c.key), c.value) << c.key->name;
        }
        store(setting::Watch);
        EXPECT_TRUE(ReadSetting(setting::Watch).empty());
    }
    std::set<std::string> chat_keys;
    for (const SettingKey* key : kChatSettings) chat_keys.insert(key->name);
    EXPECT_EQ(covered, chat_keys);
}

// The state the chat starts with is what the start-up's reading gives while nothing is
// stored, so a test or a run without a settings file behaves as a fresh one.
TEST_F(ChatSettingsTest, TheFirstStateIsWhatAnEmptyStoreReads) {
    ReadChatSettings();
    EXPECT_STREQ(OwnNick, "");
    EXPECT_EQ(OwnGender, '0');
    EXPECT_EQ(OwnMode, '2');
    EXPECT_STREQ(OwnStatusText, "");
    EXPECT_EQ(ChatPort.load(), 8167);
    EXPECT_EQ(FloodProtection.load(), 0);
    const auto read =
        std::vector{ShowTimestamps, SendInfo, Invisible, Logging, ConversationWindows};
    InitializeState();
    EXPECT_EQ(read,
              (std::vector{ShowTimestamps, SendInfo, Invisible, Logging, ConversationWindows}));
    EXPECT_EQ(read, (std::vector<int32_t>{0, 1, 1, 0, 0}));
    EXPECT_TRUE(WatchedWords.empty());
}

// Each key reaches its mirror as a buffer of the key's size would hold it: cut to the
// capacity, a one-byte key's first byte whatever it is, numbers as PortFromText reads
// them, and the auto-answer text of the stored mode only.
TEST_F(ChatSettingsTest, StartUpTakesEachKeyIntoItsMirror) {
    Stored = {{"NICKNAME", std::string(60, 'n')},
              {"GENDER", "1x"},
              {"USRMODE", "1"},
              {"DNDMSG", std::string(1100, 'd')},
              {"AWAYMSG", "not this one"},
              {"PORT", "  5000x"},
              {"FPROT", "1"},
              {"TDISP", "2"},
              {"ISHOW", "0"},
              {"USHOW", "0"},
              {"LOG", "-1"},
              {"CONVWIN", "1"},
              {"WATCH", "tea, cake"}};
    ReadChatSettings();
    EXPECT_EQ(OwnNick, std::string(51, 'n'));
    EXPECT_EQ(OwnGender, '1');
    EXPECT_EQ(OwnMode, '1');
    EXPECT_EQ(OwnStatusText, std::string(1023, 'd'));
    EXPECT_EQ(ChatPort.load(), 5000);
    EXPECT_EQ(FloodProtection.load(), 1);
    EXPECT_EQ((std::vector{ShowTimestamps, SendInfo, Invisible, Logging, ConversationWindows}),
              (std::vector<int32_t>{2, 0, 0, -1, 1}));
    EXPECT_EQ(WatchedWords, (std::vector<std::string>{"tea", "cake"}));

    // A stored NUL is a byte like any other for GENDER and ends a text or a port.
    Stored = {{"GENDER", "\0"s},
              {"USRMODE", "3"},
              {"OFFLMSG", "gone\0away"s},
              {"PORT",
               "\0"
               "9"s}};
    ReadChatSettings();
    EXPECT_EQ(OwnGender, '\0');
    EXPECT_STREQ(OwnStatusText, "gone");
    EXPECT_EQ(ChatPort.load(), 8167);
}

}  // namespace
