#include "chat/commands.h"

#include <cstring>

#include "chat/conversations.h"
#include "chat/info.h"
#include "chat/line.h"
#include "chat/own.h"
#include "chat/profile.h"
#include "chat/reach.h"
#include "chat/settings_keys.h"
#include "chat/state.h"
#include "chat/thread.h"
#include "chat/topic.h"
#include "chat/view.h"
#include "protocol/codec.h"
#include "protocol/senders.h"
#include "protocol/transport.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The text from the 1-based character `from` on (copied into `out`, which has room for
// kLineBuffer bytes), the empty text when the line is shorter. A name or number is taken
// without the blanks around it; a text is taken as typed.
void Argument(const char* line, std::size_t from, bool trim, char (&out)[kLineBuffer]) {
    const std::size_t length = std::strlen(line);
    const char* start = from - 1 <= length ? line + from - 1 : line + length;
    while (trim && IsBlank(*start)) ++start;
    std::size_t n = std::strlen(start);
    while (trim && n > 0 && IsBlank(start[n - 1])) --n;
    if (n > sizeof out - 1) n = sizeof out - 1;
    std::memcpy(out, start, n);
    out[n] = '\0';
}

// Text or an action for the selected conversation: a joined channel, an open private
// conversation, or both when one name is both.
// The conversation whose own window the line was typed into, if it was.
const char* TargetName = nullptr;
int32_t TargetKind = kKindChannel;

void SendToCurrent(const char* text, bool action) {
    char name[kConversationNameBytes];
    if (TargetName)
        CopyBounded(name, TargetName, sizeof name);
    else
        QueryCurrentConversation(name);
    const bool channel =
        (!TargetName || TargetKind == kKindChannel) && FindConversation(name, kKindChannel) >= 0;
    const bool partner =
        (!TargetName || TargetKind == kKindPrivate) && FindConversation(name, kKindPrivate) >= 0;
    if (!channel && !partner) {
        View().Line(
            "Not sent: no conversation is selected. Choose one in the selector, or join a "
            "channel with /joinc.");
        return;
    }
    if (channel) {
        if (action)
            SendChannelAction(name, OwnNick, text);
        else
            SendChannelText(name, OwnNick, text);
    }
    if (partner) {
        if (action)
            SendPrivateAction(OwnNick, name, text);
        else
            SendPrivateText(OwnNick, name, text);
    }
}

// A port that cannot be used changes nothing: neither where the chat sends nor what is
// stored, so the next start still hears the chat.
void ChangePort(const char* argument) {
    const int32_t port = PortFromText(argument);
    if (port < 1 || port > 65535 || OpenChatSocket(port) != 1) {
        View().Line("Can't open SOCKET.");
        return;
    }
    ChatPort = port;
    WriteProfileText(Key::Port, argument);
    StartReachWatch();
}

bool OnlyBlanks(const char* text) {
    while (IsBlank(*text)) ++text;
    return *text == '\0';
}

struct Command {
    const char* keyword;
    std::size_t argument_from;  // 1-based character where the argument starts
    bool name;                  // the argument is a name or number, taken without blanks
    const char* usage;          // for a command that needs an argument
    void (*run)(const char* argument);
};

const Command kCommands[] = {
    {"/who", 0, false, nullptr, [](const char*) { RefreshUserList(); }},
    {"/port", 7, true, "Usage: /port NUMBER (1 to 65535)", ChangePort},
    {"/tnew", 7, false, "Usage: /tnew TEXT", SetTopic},
    {"/tadd", 6, false, nullptr, ExtendTopic},
    {"/info", 7, true, "Usage: /info NICKNAME", RequestInfo},
    // What the user opens is where the next line goes.
    {"/joinc", 8, true, "Usage: /joinc CHANNEL",
     [](const char* argument) { SelectSlot(JoinChannel(argument)); }},
    {"/leavec", 9, true, "Usage: /leavec CHANNEL",
     [](const char* argument) {
         if (LeaveChannel(argument) < 0) WriteLine("You are not in channel %s.", argument);
     }},
    {"/joinp", 8, true, "Usage: /joinp NICKNAME",
     [](const char* argument) {
         char nick[kConversationNameBytes];
         CopyBounded(nick, argument, sizeof nick);
         const int slot = OpenPrivate(nick);
         SelectSlot(slot == -2 ? FindConversation(nick, kKindPrivate) : slot);
     }},
    {"/leavep", 9, true, "Usage: /leavep NICKNAME",
     [](const char* argument) {
         if (ClosePrivate(argument) < 0)
             WriteLine("No private conversation with %s is open.", argument);
     }},
    {"/me", 5, false, nullptr, [](const char* argument) { SendToCurrent(argument, true); }},
};

}  // namespace

void ProcessInputLine(const char* line) {
    AssertChatThread();
    if (line[0] == '\0') return;
    if (line[0] != '/') {
        SendToCurrent(line, false);
        return;
    }
    for (const Command& command : kCommands) {
        const std::size_t length = std::strlen(command.keyword);
        if (std::strncmp(line, command.keyword, length) != 0) continue;
        char argument[kLineBuffer] = {};
        if (command.argument_from) Argument(line, command.argument_from, command.name, argument);
        if (command.usage && OnlyBlanks(argument))
            View().Line(command.usage);
        else
            command.run(argument);
        return;
    }
}

void ProcessInputLineIn(const char* conversation, int32_t kind, const char* line) {
    TargetName = conversation;
    TargetKind = kind;
    ProcessInputLine(line);
    TargetName = nullptr;
}
