#include "chat/commands.h"

#include <cstring>

#include "app/settings.h"
#include "app/state.h"
#include "chat/conversations.h"
#include "chat/topic.h"
#include "protocol/codec.h"
#include "protocol/senders.h"
#include "protocol/transport.h"
#include "ui/transcript.h"
#include "ui/winsys/winsys.h"

namespace {

// The text from the 1-based character `from` on, or the empty text when the line is
// shorter.
const char* Argument(const char* line, std::size_t from) {
    const std::size_t length = std::strlen(line);
    return from - 1 <= length ? line + from - 1 : line + length;
}

// Text or an action for the selected conversation: a joined channel, an open private
// conversation, or both when one name is both.
void SendToCurrent(const char* text, bool action) {
    char name[kConversationNameBytes];
    QueryCurrentConversation(name);
    if (name[0] == '\0') return;
    if (FindConversation(name, kKindChannel) >= 0) {
        if (action)
            SendChannelAction(name, OwnNick, text);
        else
            SendChannelText(name, OwnNick, text);
    }
    if (FindConversation(name, kKindPrivate) >= 0) {
        if (action)
            SendPrivateAction(OwnNick, name, text);
        else
            SendPrivateText(OwnNick, name, text);
    }
}

void ChangePort(const char* argument) {
    char working[1024] = {};
    CopyBounded(working, argument, sizeof working);
    WriteProfileString("PORT", working);
    const int32_t port = PortFromText(working);
    ChatPort = port;
    // Listening moves along with sending, so the user hears the new port at once.
    if ((port & 0xFFFF) == 0 || OpenChatSocket(port) != 1) AppendTranscript("Can't open SOCKET.");
}

struct Command {
    const char* keyword;
    std::size_t argument_from;  // 1-based character where the argument starts
    void (*run)(const char* argument);
};

const Command kCommands[] = {
    {"/who", 0,
     [](const char*) {
         WinSendMsg(UserList, LM_DELETEALL, MPVOID, MPVOID);
         SendWhoRequest(OwnNick);
     }},
    {"/port", 7, ChangePort},
    {"/tnew", 7, SetTopic},
    {"/tadd", 6, ExtendTopic},
    {"/info", 7, [](const char* argument) { SendInfoRequest(OwnNick, argument); }},
    {"/joinc", 8, [](const char* argument) { JoinChannel(argument); }},
    {"/leavec", 9, [](const char* argument) { LeaveChannel(argument); }},
    {"/joinp", 8, [](const char* argument) { OpenPrivate(argument); }},
    {"/leavep", 9, [](const char* argument) { ClosePrivate(argument); }},
    {"/me", 5, [](const char* argument) { SendToCurrent(argument, true); }},
};

}  // namespace

void ProcessInputLine(const char* line) {
    if (line[0] == '\0') return;
    if (line[0] != '/') {
        SendToCurrent(line, false);
        return;
    }
    for (const Command& command : kCommands) {
        const std::size_t length = std::strlen(command.keyword);
        if (std::strncmp(line, command.keyword, length) != 0) continue;
        command.run(command.argument_from ? Argument(line, command.argument_from) : "");
        return;
    }
}
