/*
 * Carries out what the user decides about their own presence: starting, entering the chat, and
 * choosing mode, gender, options, nickname and port. A choice typically changes a global such as
 * OwnNick or OwnMode, is stored with WriteSetting and, where peers should hear of it, is sent to
 * them. InitializeChat has to come first, because it binds the chat thread and resets the state
 * that the other functions work on; EnterChat then joins the channels. Both ways of setting a
 * nickname pass through CheckNickname, so the same rules hold for the first one and for later
 * changes.
 */
#include "chat/own.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "chat/conversations.h"
#include "chat/handshake.h"
#include "chat/info.h"
#include "chat/list_repair.h"
#include "chat/messages.h"
#include "chat/own_lines.h"
#include "chat/presence.h"
#include "chat/profile.h"
#include "chat/reach.h"
#include "chat/replies.h"
#include "chat/roster.h"
#include "chat/settings.h"
#include "chat/state.h"
#include "chat/thread.h"
#include "chat/ticks.h"
#include "chat/topic.h"
#include "chat/view.h"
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
    ForgetReplyDelays();
    ForgetTicks();
    ForgetReach();
    ForgetOwnLines();
    ForgetReceipts();
    ForgetListRepair();
    ForgetHandshakes();
    ForgetReplies();
    Users.Clear();
    // The hooks are handed over after the resets above, so what they keep starts out empty.
    SetSendHook(NoteSent);
    SetSendGate(MayReplyNow);
    // With BCAST=auto the destinations follow the interfaces: a new set is watched afresh.
    SetDestinationsChangedHook(StartReachWatch);
}

void EnterChat() {
    AssertChatThread();
    // The lists start empty, and so does what is kept beside them.
    Users.Clear();
    // InitializeChat has cleared these too, but entering must not carry over requests or window
    // counts gathered since.
    ForgetInfoRequests();
    ForgetMessageWindows();
    // A receive queue smaller than asked loses the answers of a large LAN: said where the
    // user reads, not only on standard error.
    if (const std::string notice = ReceiveQueueNotice(); !notice.empty())
        Report(event::Notice{.kind = event::NoticeKind::QueueShort, .text = notice.c_str()});
    StartReachWatch();
    JoinChannel("Main");
    SelectConversationContaining("#Main");
    // With conversation windows, the channels of the last run are joined again.
    if (ConversationWindows == 1) {
        // "Main" is joined and selected in either case; the stored list only adds to it.
        RejoinChannels(ReadSetting(setting::Channels).c_str());
    }
}

void ChooseMode(char mode) {
    AssertChatThread();
    // Null for a mode that has no auto-answer text; that decides below both what is sent and
    // whether OwnStatusText is replaced.
    const Setting<std::string>* key = AutoAnswerSetting(mode);
    OwnMode = mode;
    if (key) std::memset(OwnStatusText, 0, sizeof OwnStatusText);
    const char text[2] = {mode, '\0'};
    WriteSetting(setting::UserMode, text);
    if (!key) {
        // Without an auto-answer text, a single blank goes out in its place.
        SendStatusChange(OwnNick, mode, OwnGender, " ");
        return;
    }
    // Read from the settings at each choice, so a text saved by StoreAutoAnswerText is picked up
    // here.
    CopyBounded(OwnStatusText, ReadSetting(*key).c_str(), sizeof OwnStatusText);
    SendStatusChange(OwnNick, mode, OwnGender, OwnStatusText);
}

// Nothing is sent: peers see the new value in the next packet that carries OwnGender, such as a
// status or nickname change.
void ChooseGender(char gender) {
    AssertChatThread();
    OwnGender = gender;
    const char text[2] = {gender, '\0'};
    WriteSetting(setting::Gender, text);
}

namespace {

// A flag is set and stored as "1" or "0" at once.
template <typename Flag>
void SetFlag(Flag& flag, bool on, const SettingKey& key) {
    flag = on ? 1 : 0;
    WriteSetting(key, on ? "1" : "0");
}

}  // namespace

void SetOption(Option option, bool on) {
    AssertChatThread();
    switch (option) {
        case Option::FloodProtection:
            return SetFlag(FloodProtection, on, setting::FloodProtection);
        case Option::Timestamps:
            return SetFlag(ShowTimestamps, on, setting::Timestamps);
        case Option::SendInfo:
            return SetFlag(SendInfo, on, setting::SendInfo);
        case Option::Invisible:
            return SetFlag(Invisible, on, setting::Invisible);
        case Option::Logging:
            return SetFlag(Logging, on, setting::Logging);
        case Option::ConversationWindows: {
            // Taken before SetFlag overwrites it. NoteConversationWindows runs only on a real
            // change, and after the flag has its new value.
            const bool was = ConversationWindows == 1;
            SetFlag(ConversationWindows, on, setting::ConversationWindows);
            if (was != on) NoteConversationWindows(on);
            return;
        }
    }
}

namespace {

bool IsWhiteSpace(char c) {
    // The range from tab to carriage return is 0x09 to 0x0D, so line feed, vertical tab and form
    // feed count as well. Unlike isspace, this does not depend on the locale.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsControl(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass as less than 0x20,
    // which would refuse Cyrillic nicknames.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// The text without the white space around it.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
    return text;
}

// A nickname that is taken but cut is said to be.
void SayWhenCut(const CheckedNickname& checked) {
    if (checked.cut)
        Report(event::Notice{.kind = event::NoticeKind::NicknameCut,
                             .name = checked.nick,
                             .number = kNickBytes - 1});
}

}  // namespace

// Trims, cuts and then judges, so the problem found concerns the nickname as it would be used.
// `nick` is filled even when there is a problem, so callers look at `problem` first.
CheckedNickname CheckNickname(const char* given) {
    CheckedNickname checked{};
    std::string_view nick = Trimmed(given);
    if (nick.size() > static_cast<std::size_t>(kNickBytes - 1)) {
        checked.cut = true;
        // The cut can fall just after a blank inside the name, which would leave white space at
        // the end, so the rest is trimmed again.
        nick = Trimmed(nick.substr(0, kNickBytes - 1));
    }
    // string_view::copy writes no terminator; the zeroes from `checked{}` provide it.
    nick.copy(checked.nick, nick.size());
    // Emptiness is tested first because front() on an empty view is undefined.
    if (nick.empty())
        checked.problem = NicknameProblem::Empty;
    else if (nick.front() == '/')
        checked.problem = NicknameProblem::Command;
    else if (std::any_of(nick.begin(), nick.end(), IsControl))
        checked.problem = NicknameProblem::Control;
    return checked;
}

const char* NicknameProblemText(NicknameProblem problem) {
    switch (problem) {
        case NicknameProblem::None:
            break;
        case NicknameProblem::Empty:
            return "A nickname cannot be empty";
        case NicknameProblem::Command:
            return "A nickname cannot start with \"/\", which starts a command";
        case NicknameProblem::Control:
            return "A nickname cannot hold control characters (such as a tab or a line end)";
    }
    return "";
}

bool ChangeNickname(const char* given) {
    AssertChatThread();
    const CheckedNickname checked = CheckNickname(given);
    if (checked.problem != NicknameProblem::None) {
        // The problem travels as its enum value in `number`, and `name` holds the nickname that
        // stays in use.
        Report(event::Notice{.kind = event::NoticeKind::NicknameRefused,
                             .name = OwnNick,
                             .number = static_cast<int>(checked.problem)});
        return false;
    }
    SayWhenCut(checked);
    // The same name again is no news to anybody.
    if (std::strcmp(checked.nick, OwnNick) != 0) {
        WriteSetting(setting::Nickname, checked.nick);
        // Sent while OwnNick still holds the old name, since the packet needs both; copying first
        // would announce a change from the new name to itself.
        SendNickChange(OwnNick, checked.nick, OwnGender);
        CopyBounded(OwnNick, checked.nick, sizeof OwnNick);
    }
    // Reported even when the name is unchanged, so whoever shows it gets the trimmed and possibly
    // cut form instead of what was typed.
    Report(event::OwnNickname{OwnNick});
    return true;
}

// Unlike ChangeNickname, this sends no packet, and a refusal is returned to the caller instead of
// reported.
NicknameProblem ChooseFirstNickname(const char* given) {
    AssertChatThread();
    const CheckedNickname checked = CheckNickname(given);
    if (checked.problem != NicknameProblem::None) return checked.problem;
    SayWhenCut(checked);
    WriteSetting(setting::Nickname, checked.nick);
    CopyBounded(OwnNick, checked.nick, sizeof OwnNick);
    return NicknameProblem::None;
}

void NoteWindowActive(bool active) {
    AssertChatThread();
    SendActivity(OwnNick, active ? '1' : '0');
}

void MoveToPort(int32_t port) {
    AssertChatThread();
    // Choosing the current port again leaves and joins nothing; it only starts the reach watch
    // afresh.
    if (port == ChatPort) {
        StartReachWatch();
        return;
    }
    // Sent before the move, as when the program ends: the last the old port hears.
    SendChannelLeave("#Main", OwnNick, OwnGender);
    // Changed between the leave and the joins, so that the joins below go to the new port.
    ChatPort = port;
    // The users listed were heard on the old port; those on the new one are listed as they are
    // heard.
    ClearUserList();
    StartReachWatch();
    // Conversations stay open across the move, but only channels are announced again; free slots,
    // whose names are empty, and other kinds are passed over.
    for (const ConversationSlot& slot : ConversationTable)
        if (slot.name[0] != '\0' && slot.kind == kKindChannel)
            SendChannelJoin(slot.name, OwnNick, OwnMode, OwnGender);
}

void RefreshUserList() {
    AssertChatThread();
    ClearUserList();
    SendWhoRequest(OwnNick);
    // Answers are counted for kWhoCountMillis from here, 2000 ms, and CheckListRepair then reports
    // the number.
    StartWhoCount();
}

void ReadAutoAnswerText(char mode, char* text, std::size_t capacity) {
    AssertChatThread();
    // Zeroed first, so a mode without an auto-answer text yields an empty string.
    std::memset(text, 0, capacity);
    if (const auto* key = AutoAnswerSetting(mode))
        CopyBounded(text, ReadSetting(*key).c_str(), static_cast<int>(capacity));
}

void StoreAutoAnswerText(char mode, const char* text) {
    AssertChatThread();
    // Changes only the setting: OwnStatusText keeps its text until ChooseMode picks the mode
    // again. A mode without a setting is ignored.
    if (const auto* key = AutoAnswerSetting(mode)) WriteSetting(*key, text);
}
