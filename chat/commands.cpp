#include "chat/commands.h"

#include <cstring>
#include <string>

#include "chat/conversations.h"
#include "chat/info.h"
#include "chat/own.h"
#include "chat/own_lines.h"
#include "chat/profile.h"
#include "chat/reach.h"
#include "chat/roster.h"
#include "chat/settings.h"
#include "chat/state.h"
#include "chat/thread.h"
#include "chat/topic.h"
#include "chat/view.h"
#include "protocol/codec.h"
#include "protocol/packet.h"
#include "protocol/transport.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The text from the 1-based character `from` on (copied into `out`, which has room for
// kInputLineBytes bytes), the empty text when the line is shorter. A name or number is taken
// without the blanks around it; a text is taken as typed.
void Argument(const char* line, std::size_t from, bool trim, char (&out)[kInputLineBytes]) {
    const std::size_t length = std::strlen(line);
    const char* start = from - 1 <= length ? line + from - 1 : line + length;
    while (trim && IsBlank(*start)) ++start;
    std::size_t n = std::strlen(start);
    while (trim && n > 0 && IsBlank(start[n - 1])) --n;
    if (n > sizeof out - 1) n = sizeof out - 1;
    std::memcpy(out, start, n);
    out[n] = '\0';
}

bool OnlyBlanks(const char* text) {
    while (IsBlank(*text)) ++text;
    return *text == '\0';
}

// The conversation whose own window the line was typed into, if it was.
const char* TargetName = nullptr;
int32_t TargetKind = kKindChannel;

// The conversation a line goes to: the window's it was typed into, else the selected one.
// `channel` and `partner` say whether it is a joined channel, an open private conversation
// or both (one name can be both).
struct Current {
    char name[kConversationNameBytes];
    bool channel;
    bool partner;
};

Current CurrentConversation() {
    Current current{};
    if (TargetName)
        CopyBounded(current.name, TargetName, sizeof current.name);
    else
        QueryCurrentConversation(current.name);
    current.channel = (!TargetName || TargetKind == kKindChannel) &&
                      FindConversation(current.name, kKindChannel) >= 0;
    current.partner = (!TargetName || TargetKind == kKindPrivate) &&
                      FindConversation(current.name, kKindPrivate) >= 0;
    return current;
}

// Text or an action for the current conversation.
void SendToCurrent(const char* text, bool action) {
    const Current current = CurrentConversation();
    if (!current.channel && !current.partner) {
        if (TargetName && TargetName[0])
            Report(event::Notice{.kind = event::NoticeKind::NotOpen, .name = TargetName});
        else
            Report(event::Notice{.kind = event::NoticeKind::NotSent});
        return;
    }
    if (current.channel)
        SendOwnLine(action ? PacketType::ChannelAction : PacketType::ChannelText, current.name,
                    text);
    if (current.partner) {
        SendOwnLine(action ? PacketType::PrivateAction : PacketType::PrivateText, current.name,
                    text);
        NotePrivateLineSent(current.name);
    }
}

// A port that cannot be used changes nothing: neither where the chat sends nor what is
// stored, so the next start still hears the chat.
void ChangePort(const char* argument) {
    const int32_t port = PortFromText(argument);
    if (port < 1 || port > 65535 || OpenChatSocket(port) != 1) {
        Report(event::Notice{.kind = event::NoticeKind::CantOpenSocket});
        return;
    }
    WriteSetting(setting::Port, argument);
    MoveToPort(port);
}

// What the user opens is where the next line goes.
void JoinAndSelect(const char* channel) {
    SelectSlot(JoinChannel(channel));
}

void Leave(const char* channel) {
    if (LeaveChannel(channel) < 0)
        Report(event::Notice{.kind = event::NoticeKind::NotInChannel, .name = channel});
}

void OpenAndSelect(const char* partner) {
    char nick[kConversationNameBytes];
    CopyBounded(nick, partner, sizeof nick);
    const int slot = OpenPrivate(nick);
    SelectSlot(slot == -2 ? FindConversation(nick, kKindPrivate) : slot);
}

// Without a name: the current channel.
void Part(const char* channel) {
    if (channel[0] != '\0') return Leave(channel);
    const Current current = CurrentConversation();
    if (!current.channel) {
        Report(event::Notice{.kind = event::NoticeKind::NoChannelHere});
        return;
    }
    Leave(current.name);
}

// "NICKNAME TEXT": the text goes to that private conversation, opened when it is not, and
// the selection stays where it is.
void MessagePartner(const char* argument) {
    while (IsBlank(*argument)) ++argument;
    const std::size_t nick_length = std::strcspn(argument, " \t");
    const char* text = argument + nick_length;
    while (IsBlank(*text)) ++text;
    if (*text == '\0') {
        Report(event::Notice{
            .kind = event::NoticeKind::Usage, .name = "/msg", .text = "/msg NICKNAME TEXT"});
        return;
    }
    char nick[kConversationNameBytes] = {};
    CopyBounded(nick, std::string(argument, nick_length).c_str(), sizeof nick);
    if (OpenPrivate(nick) == -1) return;  // the table is full, which is said
    SendOwnLine(PacketType::PrivateText, nick, text);
}

void Away(const char* text) {
    if (!OnlyBlanks(text)) StoreAutoAnswerText('2', text);
    ChooseMode('2');
}

void Topic(const char* text) {
    if (!OnlyBlanks(text)) return SetTopic(text);
    if (TopicBuffer[0] == '\0')
        Report(event::Notice{.kind = event::NoticeKind::NoTopic});
    else
        Report(event::Notice{.kind = event::NoticeKind::TopicIs, .text = TopicBuffer});
}

// The users listed now (the roster, in the list's order), asked for in one line.
void Names(const char*) {
    Report(event::Notice{.kind = event::NoticeKind::Names,
                         .number = static_cast<int>(Users.Shown().size())});
}

void Help(const char* command);

struct Command {
    const char* keyword;
    // An alias is taken only as a whole word; the table's first ten match by their
    // keyword's length alone, whatever follows.
    bool whole_word;
    std::size_t argument_from;  // 1-based character where the argument starts (0: none)
    bool name;                  // the argument is a name or number, taken without blanks
    bool needs_argument;        // without one, the usage is said and nothing done
    const char* usage;
    const char* summary;  // for /help
    void (*run)(const char* argument);
};

const Command kCommands[] = {
    {"/who", false, 0, false, false, "/who",
     "empties the user list and asks everybody who is there",
     [](const char*) { RefreshUserList(); }},
    {"/port", false, 7, true, true, "/port NUMBER (1 to 65535)",
     "stores NUMBER as the port and moves sending and listening there", ChangePort},
    {"/tnew", false, 7, false, true, "/tnew TEXT",
     "sets the topic to TEXT, signed with your nickname", SetTopic},
    {"/tadd", false, 6, false, false, "/tadd TEXT", "adds TEXT to the topic, signed", ExtendTopic},
    {"/info", false, 7, true, true, "/info NICKNAME", "asks NICKNAME for an information sheet",
     RequestInfo},
    {"/joinc", false, 8, true, true, "/joinc CHANNEL", "joins the channel #CHANNEL", JoinAndSelect},
    {"/leavec", false, 9, true, true, "/leavec CHANNEL", "leaves the channel #CHANNEL", Leave},
    {"/joinp", false, 8, true, true, "/joinp NICKNAME",
     "opens a private conversation with NICKNAME", OpenAndSelect},
    {"/leavep", false, 9, true, true, "/leavep NICKNAME",
     "closes the private conversation with NICKNAME",
     [](const char* argument) {
         if (ClosePrivate(argument) < 0)
             Report(event::Notice{.kind = event::NoticeKind::NoPrivate, .name = argument});
     }},
    {"/me", false, 5, false, false, "/me TEXT", "an action line in the current conversation",
     [](const char* argument) { SendToCurrent(argument, true); }},
    // The commands that users of other chats type, each a thin mapping onto the above.
    {"/join", true, 7, true, true, "/join CHANNEL", "the same as /joinc", JoinAndSelect},
    {"/part", true, 7, true, false, "/part [CHANNEL]",
     "leaves the channel #CHANNEL, without one the current channel", Part},
    {"/query", true, 8, true, true, "/query NICKNAME", "the same as /joinp", OpenAndSelect},
    {"/msg", true, 6, false, true, "/msg NICKNAME TEXT",
     "sends TEXT to NICKNAME in private (the conversation opens if needed, the selection stays)",
     MessagePartner},
    {"/nick", true, 7, false, true, "/nick NICKNAME", "renames you, as the nickname field does",
     [](const char* argument) { ChangeNickname(argument); }},
    {"/away", true, 7, false, false, "/away [TEXT]",
     "switches to Away; TEXT becomes its auto-answer", Away},
    {"/back", true, 0, false, false, "/back", "switches to Normal",
     [](const char*) { ChooseMode('0'); }},
    {"/topic", true, 8, false, false, "/topic [TEXT]",
     "shows the topic; with TEXT the same as /tnew", Topic},
    {"/names", true, 0, false, false, "/names", "lists the users and their modes in one line",
     Names},
    {"/clear", true, 0, false, false, "/clear", "empties this window's transcript",
     [](const char*) { View().Cleared(TargetName ? TargetName : "", TargetKind); }},
    {"/quit", true, 0, false, false, "/quit", "closes the program (saying goodbye)",
     [](const char*) { View().QuitWanted(); }},
    {"/help", true, 7, true, false, "/help [COMMAND]", "lists the commands, or shows one", Help},
};

void Describe(const Command& command) {
    Report(event::Notice{
        .kind = event::NoticeKind::HelpEntry, .name = command.usage, .text = command.summary});
}

void Help(const char* command) {
    if (command[0] == '\0') {
        Report(event::Notice{.kind = event::NoticeKind::HelpHeading});
        for (const Command& c : kCommands) Describe(c);
        return;
    }
    const char* keyword = command[0] == '/' ? command + 1 : command;
    for (const Command& c : kCommands) {
        if (std::strcmp(c.keyword + 1, keyword) != 0) continue;
        Describe(c);
        return;
    }
    Report(event::Notice{.kind = event::NoticeKind::NoSuchCommand, .name = keyword});
}

bool Matches(const Command& command, const char* line) {
    const std::size_t length = std::strlen(command.keyword);
    if (std::strncmp(line, command.keyword, length) != 0) return false;
    return !command.whole_word || line[length] == '\0' || IsBlank(line[length]);
}

}  // namespace

void ProcessInputLine(const char* line) {
    AssertChatThread();
    if (line[0] == '\0') return;
    if (line[0] != '/') {
        SendToCurrent(line, false);
        return;
    }
    for (const Command& command : kCommands) {
        if (!Matches(command, line)) continue;
        char argument[kInputLineBytes] = {};
        if (command.argument_from) Argument(line, command.argument_from, command.name, argument);
        if (command.needs_argument && OnlyBlanks(argument))
            Report(event::Notice{
                .kind = event::NoticeKind::Usage, .name = command.keyword, .text = command.usage});
        else
            command.run(argument);
        return;
    }
    char keyword[kInputLineBytes] = {};
    std::memcpy(keyword, line, std::strcspn(line, " \t"));
    Report(event::Notice{.kind = event::NoticeKind::UnknownCommand, .name = keyword});
}

void SayIn(const char* conversation, int32_t kind, const char* text, bool action) {
    AssertChatThread();
    TargetName = conversation[0] ? conversation : nullptr;
    TargetKind = kind;
    SendToCurrent(text, action);
    TargetName = nullptr;
}

void ProcessInputLineIn(const char* conversation, int32_t kind, const char* line) {
    TargetName = conversation;
    TargetKind = kind;
    ProcessInputLine(line);
    TargetName = nullptr;
}
