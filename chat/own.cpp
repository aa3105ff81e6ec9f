#include "chat/own.h"

#include <cstring>

#include "chat/conversations.h"
#include "chat/info.h"
#include "chat/messages.h"
#include "chat/presence.h"
#include "chat/profile.h"
#include "chat/reach.h"
#include "chat/roster.h"
#include "chat/settings_keys.h"
#include "chat/state.h"
#include "chat/thread.h"
#include "chat/topic.h"
#include "protocol/codec.h"
#include "protocol/senders.h"
#include "protocol/transport.h"

void InitializeChat() {
    BindChatThread();
    InitializeState();
    InitializeConversations();
    InitializeTopic();
    ForgetInfoRequests();
    ForgetMessageWindows();
    ForgetNicknameClaims();
    ForgetReach();
    Users.Clear();
    SetSendHook(NoteSent);
    // With BCAST=auto the destinations follow the interfaces: a new set is watched afresh.
    SetDestinationsChangedHook(StartReachWatch);
}

void EnterChat() {
    AssertChatThread();
    // The lists start empty, and so does what is kept beside them.
    Users.Clear();
    ForgetInfoRequests();
    ForgetMessageWindows();
    StartReachWatch();
    JoinChannel("Main");
    SelectConversationContaining("#Main");
    // With conversation windows, the channels of the last run are joined again.
    if (ConversationWindows == 1) {
        char stored[1024] = {};
        ReadProfileText(Key::Channels, stored, sizeof stored - 1);
        // Separated by commas: a channel's name may hold blanks.
        for (const char* name = std::strtok(stored, ","); name; name = std::strtok(nullptr, ","))
            JoinChannel(name);
    }
}

void ChooseMode(char mode) {
    AssertChatThread();
    const char* key = Key::AutoAnswerText(mode);
    OwnMode = mode;
    if (key) std::memset(OwnStatusText, 0, sizeof OwnStatusText);
    const char text[2] = {mode, '\0'};
    WriteProfileText(Key::UserMode, text);
    if (!key) {
        SendStatusChange(OwnNick, mode, OwnGender, " ");
        return;
    }
    ReadProfileText(key, OwnStatusText, sizeof OwnStatusText - 1);
    SendStatusChange(OwnNick, mode, OwnGender, OwnStatusText);
}

void ChooseGender(char gender) {
    AssertChatThread();
    OwnGender = gender;
    const char text[2] = {gender, '\0'};
    WriteProfileText(Key::Gender, text);
}

namespace {

// A flag is set and stored as "1" or "0" at once.
template <typename Flag>
void SetFlag(Flag& flag, bool on, const char* key) {
    flag = on ? 1 : 0;
    WriteProfileText(key, on ? "1" : "0");
}

}  // namespace

void SetOption(Option option, bool on) {
    AssertChatThread();
    switch (option) {
        case Option::FloodProtection:
            return SetFlag(FloodProtection, on, Key::FloodProtection);
        case Option::Timestamps:
            return SetFlag(ShowTimestamps, on, Key::Timestamps);
        case Option::SendInfo:
            return SetFlag(SendInfo, on, Key::SendInfo);
        case Option::Invisible:
            return SetFlag(Invisible, on, Key::Invisible);
        case Option::Logging:
            return SetFlag(Logging, on, Key::Logging);
        case Option::ConversationWindows: {
            const bool was = ConversationWindows == 1;
            SetFlag(ConversationWindows, on, Key::ConversationWindows);
            if (was != on) ShowConversationWindows(on);
            return;
        }
    }
}

bool ChangeNickname(const char* nick) {
    AssertChatThread();
    if (nick[0] == '\0') return false;
    WriteProfileText(Key::Nickname, nick);
    SendNickChange(OwnNick, nick, OwnGender);
    CopyBounded(OwnNick, nick, sizeof OwnNick);
    return true;
}

bool ChooseFirstNickname(const char* nick) {
    AssertChatThread();
    if (nick[0] == '\0') return false;
    WriteProfileText(Key::Nickname, nick);
    CopyBounded(OwnNick, nick, sizeof OwnNick);
    return true;
}

void RefreshUserList() {
    AssertChatThread();
    ClearUserList();
    SendWhoRequest(OwnNick);
}

void ReadAutoAnswerText(char mode, char* text, std::size_t capacity) {
    AssertChatThread();
    std::memset(text, 0, capacity);
    if (const char* key = Key::AutoAnswerText(mode)) ReadProfileText(key, text, capacity - 1);
}

void StoreAutoAnswerText(char mode, const char* text) {
    AssertChatThread();
    if (const char* key = Key::AutoAnswerText(mode)) WriteProfileText(key, text);
}
