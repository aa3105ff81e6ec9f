#include "chat/conversations.h"

#include <cstring>
#include <string>

#include "chat/input_help.h"
#include "chat/line.h"
#include "chat/profile.h"
#include "chat/settings_keys.h"
#include "chat/state.h"
#include "chat/thread.h"
#include "chat/view.h"
#include "protocol/codec.h"
#include "protocol/collate.h"
#include "protocol/packet.h"
#include "protocol/senders.h"

ConversationSlot ConversationTable[kConversationSlots];

namespace {

// The names as the selector lists them, and the index of the selected one (-1: none). An
// insertion or removal before the selected entry keeps the same entry selected.
AscendingList<std::string> Listed;
long Selected = -1;

// "Main" and "#Main" name the same channel; the name is cut to the wire's 31 characters.
void ChannelName(const char* name, char (&out)[kChannelNameBytes]) {
    if (name[0] == '#') {
        CopyBounded(out, name, sizeof out);
    } else {
        out[0] = '#';
        CopyBounded(out + 1, name, sizeof out - 1);
    }
}

int FreeSlot() {
    for (int i = 0; i < kConversationSlots; ++i)
        if (ConversationTable[i].name[0] == '\0') return i;
    return -1;
}

long List(const char* name) {
    const auto index = static_cast<long>(Listed.InsertAt(Listed.InsertPosition(name), name));
    if (Selected >= index) ++Selected;
    return index;
}

void Unlist(long index) {
    Listed.EraseAt(static_cast<std::size_t>(index));
    if (Selected == index)
        Selected = -1;
    else if (Selected > index)
        --Selected;
}

// Lines that wait unread in each slot's window, and whether a private line or a mention is
// among them; the slot whose window the user looks at (-1: none).
struct Unread {
    int count = 0;
    bool marked = false;
};
Unread Unreads[kConversationSlots];
int Viewed = -1;

// A line went to the window of `slot`: unread unless the user looks at it.
bool CountUnread(int slot, bool marked) {
    if (slot < 0 || slot == Viewed) return false;
    Unread& u = Unreads[slot];
    const bool first = u.count == 0;
    ++u.count;
    u.marked = u.marked || marked;
    return first;
}

// With conversation windows on, the channels joined besides #Main are stored in the order
// they were joined, so that the next start joins them again.
std::vector<std::string> JoinedOrder;

void StoreChannels() {
    if (ConversationWindows != 1) return;
    std::string text;
    for (const std::string& name : JoinedOrder) text += (text.empty() ? "" : ",") + name;
    WriteProfileText(Key::Channels, text.c_str());
}

// With conversation windows on, every conversation but "#Main" has its own.
bool HasWindow(const char* name, int32_t kind) {
    return ConversationWindows == 1 && !(kind == kKindChannel && std::strcmp(name, "#Main") == 0);
}

int Occupy(const char* name, int32_t kind) {
    const int slot = FreeSlot();
    if (slot < 0) {
        WriteLine(
            "Can't open %s: all %d conversations are in use; leave a channel or close a "
            "private conversation first.",
            name, kConversationSlots);
        return -1;
    }
    CopyBounded(ConversationTable[slot].name, name, kConversationNameBytes);
    ConversationTable[slot].kind = kind;
    Unreads[slot] = Unread{};
    if (Viewed == slot) Viewed = -1;
    List(name);
    View().ConversationsChanged();
    if (HasWindow(name, kind)) View().ConversationOpened(name, kind);
    return slot;
}

// Frees a slot and unlists it. When its entry was the selected one, "#Main" (or else the
// first entry) is selected, so that the next line still goes somewhere.
void Vacate(int slot) {
    char name[kConversationNameBytes];
    CopyBounded(name, ConversationTable[slot].name, sizeof name);
    if (HasWindow(name, ConversationTable[slot].kind))
        View().ConversationClosed(name, ConversationTable[slot].kind);
    ConversationTable[slot].name[0] = '\0';
    if (const long index = Listed.FindExact(name); index >= 0) Unlist(index);
    if (Selected < 0) {
        Selected = Listed.FindExact("#Main");
        if (Selected < 0 && !Listed.items.empty()) Selected = 0;
    }
    View().ConversationsChanged();
}

}  // namespace

void InitializeConversations() {
    for (auto& slot : ConversationTable) {
        std::memset(slot.name, 0, sizeof slot.name);
        slot.kind = kKindNeverUsed;
    }
    Listed.Clear();
    JoinedOrder.clear();
    Selected = -1;
    for (Unread& u : Unreads) u = Unread{};
    Viewed = -1;
}

int FindConversation(const char* name, int32_t kind) {
    if (name[0] == '\0') return -1;
    for (int i = 0; i < kConversationSlots; ++i)
        if (ConversationTable[i].kind == kind && std::strcmp(ConversationTable[i].name, name) == 0)
            return i;
    return -1;
}

namespace {

int Join(const char* name, bool store) {
    char channel[kChannelNameBytes];
    ChannelName(name, channel);
    if (const int slot = FindConversation(channel, kKindChannel); slot >= 0) return slot;
    const int slot = Occupy(channel, kKindChannel);
    if (slot < 0) return -1;
    SendChannelJoin(channel, OwnNick, OwnMode, OwnGender);
    if (std::strcmp(channel, "#Main") != 0) {
        JoinedOrder.emplace_back(channel);
        if (store) StoreChannels();
    }
    return slot;
}

}  // namespace

int JoinChannel(const char* name) {
    return Join(name, true);
}

void RejoinChannels(const char* stored) {
    // The list is already stored as it is: storing it again after each join would leave
    // a program killed halfway through with only the channels joined so far.
    std::string list = stored;
    // Separated by commas: a channel's name may hold blanks.
    for (const char* name = std::strtok(list.data(), ","); name; name = std::strtok(nullptr, ","))
        Join(name, false);
}

int LeaveChannel(const char* name) {
    char channel[kChannelNameBytes];
    ChannelName(name, channel);
    const int slot = FindConversation(channel, kKindChannel);
    if (slot < 0) return -1;
    SendChannelLeave(channel, OwnNick, OwnGender);
    Vacate(slot);
    // Leaving at the end of the program keeps the channels for the next start.
    if (std::strcmp(channel, "#Main") != 0) {
        std::erase(JoinedOrder, std::string(channel));
        StoreChannels();
    }
    return 0;
}

int OpenPrivate(const char* nick) {
    char name[kConversationNameBytes];
    CopyBounded(name, nick, sizeof name);
    // An empty name would leave its slot free but add a selector entry that nothing ever
    // removes: one more for every PrivateOpen from a peer without a nickname.
    if (name[0] == '\0') return -1;
    if (FindConversation(name, kKindPrivate) >= 0) return -2;
    const int slot = Occupy(name, kKindPrivate);
    if (slot < 0) return -1;
    SendPrivateOpen(OwnNick, nick, OwnGender);
    return slot;
}

int ClosePrivate(const char* nick) {
    char name[kConversationNameBytes];
    CopyBounded(name, nick, sizeof name);
    const int slot = FindConversation(name, kKindPrivate);
    if (slot < 0) return -1;
    SendPrivateClose(OwnNick, nick, OwnGender);
    Vacate(slot);
    return 0;
}

void RenamePrivate(const char* old_nick, const char* new_nick) {
    const int slot = FindConversation(old_nick, kKindPrivate);
    if (slot < 0 || new_nick[0] == '\0' || std::strcmp(old_nick, new_nick) == 0) return;
    char renamed[kConversationNameBytes];
    CopyBounded(renamed, new_nick, sizeof renamed);
    // Already open with the new name as well: the two are one conversation now.
    if (FindConversation(renamed, kKindPrivate) >= 0) {
        Vacate(slot);
        return;
    }
    if (HasWindow(old_nick, kKindPrivate)) {
        View().ConversationClosed(old_nick, kKindPrivate);
        View().ConversationOpened(renamed, kKindPrivate);
    }
    const long old_index = Listed.FindExact(old_nick);
    const bool selected = old_index >= 0 && Selected == old_index;
    CopyBounded(ConversationTable[slot].name, renamed, kConversationNameBytes);
    if (old_index >= 0) Unlist(old_index);
    const long index = List(renamed);
    if (selected) Selected = index;
    View().ConversationsChanged();
}

void QueryCurrentConversation(char* name) {
    name[0] = '\0';
    if (Selected >= 0) CopyBounded(name, Listed.items[Selected].c_str(), kConversationNameBytes);
}

const std::vector<std::string>& ShownConversations() {
    return Listed.items;
}

long SelectedConversation() {
    return Selected;
}

void SelectConversation(long index) {
    AssertChatThread();
    Selected = index >= 0 && index < static_cast<long>(Listed.items.size()) ? index : -1;
}

void ConversationViewed(const char* name, int32_t kind) {
    AssertChatThread();
    Viewed = FindConversation(name, kind);
    if (Viewed < 0 || Unreads[Viewed].count == 0) return;
    Unreads[Viewed] = Unread{};
    View().UnreadChanged(name, kind);
}

std::string ConversationLabel(const char* name, int32_t kind) {
    const int slot = FindConversation(name, kind);
    std::string label = name;
    if (slot >= 0 && Unreads[slot].count > 0)
        label += " (" + std::to_string(Unreads[slot].count) + (Unreads[slot].marked ? "*)" : ")");
    return label;
}

std::string ListedLabel(std::size_t index) {
    if (index >= Listed.items.size()) return {};
    const char* name = Listed.items[index].c_str();
    return ConversationLabel(
        name, FindConversation(name, kKindChannel) >= 0 ? kKindChannel : kKindPrivate);
}

void ShowConversationWindows(bool on) {
    AssertChatThread();
    if (on) StoreChannels();
    for (const ConversationSlot& slot : ConversationTable) {
        if (slot.name[0] == '\0' ||
            (slot.kind == kKindChannel && std::strcmp(slot.name, "#Main") == 0))
            continue;
        if (on)
            View().ConversationOpened(slot.name, slot.kind);
        else
            View().ConversationClosed(slot.name, slot.kind);
    }
}

void SelectSlot(int slot) {
    AssertChatThread();
    if (slot < 0 || slot >= kConversationSlots) return;
    // With its own window, the conversation is where that window is; the main window stays
    // with what it shows.
    if (HasWindow(ConversationTable[slot].name, ConversationTable[slot].kind)) {
        View().ConversationShown(ConversationTable[slot].name, ConversationTable[slot].kind);
        return;
    }
    const long index = Listed.FindExact(ConversationTable[slot].name);
    if (index < 0 || index == Selected) return;
    Selected = index;
    View().ConversationsChanged();
}

void SelectConversationContaining(const char* text) {
    AssertChatThread();
    for (std::size_t i = 0; i < Listed.items.size(); ++i) {
        if (Listed.items[i].find(text) == std::string::npos) continue;
        Selected = static_cast<long>(i);
        View().ConversationsChanged();
        return;
    }
}

namespace {

// What marks an own line that has not come back from the network.
constexpr const char* kUnheardMark = "(not heard) ";

// `mark` goes before the line ("" for none).
void ShowChannelLine(const char* channel, const char* nick, const char* text, bool action,
                     const char* mark = "") {
    if (FindConversation(channel, kKindChannel) < 0) return;
    char current[kConversationNameBytes];
    QueryCurrentConversation(current);
    char line[kLineBuffer];
    char long_line[kLineBuffer];
    FormatLine(line, action ? "%s*<%s>: %s" : "%s<%s>: %s", mark, nick, text);
    FormatLine(long_line, action ? "%s*[%s] <%s>: %s" : "%s[%s] <%s>: %s", mark, channel, nick,
               text);
    // With conversation windows on, the main window is "#Main"'s own.
    const bool short_form = std::strcmp(channel, current) == 0 ||
                            (ConversationWindows == 1 && std::strcmp(channel, "#Main") == 0);
    const char* shown = short_form ? line : long_line;
    // Someone else speaking to the user asks for attention, as a private line does.
    const bool mention = std::strcmp(nick, OwnNick) != 0 && Mentions(text, OwnNick, WatchedWords);
    if (HasWindow(channel, kKindChannel)) {
        shown = line;
        const int slot = FindConversation(channel, kKindChannel);
        const bool first = CountUnread(slot, mention);
        View().ConversationLine(channel, kKindChannel, line, long_line, first);
        if (mention) View().EmphasiseLastLine(channel, kKindChannel);
        if (slot != Viewed) View().UnreadChanged(channel, kKindChannel);
    } else {
        View().Line(shown);
        if (mention) View().EmphasiseLastLine("", kKindChannel);
    }
    if (mention) View().AttentionWanted(shown);
}

void ShowPrivateLine(const char* nick, const char* to, const char* text, bool action,
                     const char* mark = "") {
    if (std::strcmp(to, OwnNick) != 0 && std::strcmp(nick, OwnNick) != 0) return;
    char line[kLineBuffer];
    FormatLine(line, action ? "%s*[%s private]: %s" : "%s[%s private]: %s", mark, nick, text);
    // In the partner's own window the line needs no name of the conversation.
    const char* partner = std::strcmp(nick, OwnNick) == 0 ? to : nick;
    if (const int slot = FindConversation(partner, kKindPrivate);
        HasWindow(partner, kKindPrivate) && slot >= 0) {
        char short_line[kLineBuffer];
        FormatLine(short_line, action ? "%s*<%s>: %s" : "%s<%s>: %s", mark, nick, text);
        const bool first = CountUnread(slot, true);
        View().ConversationLine(partner, kKindPrivate, short_line, line, first);
        if (slot != Viewed) View().UnreadChanged(partner, kKindPrivate);
    } else {
        View().Line(line);
    }
    if (std::strcmp(nick, OwnNick) != 0) View().AttentionWanted(line);
}

}  // namespace

void HandleChannelText(const char* channel, const char* nick, const char* text) {
    ShowChannelLine(channel, nick, text, false);
}

void HandleChannelAction(const char* channel, const char* nick, const char* text) {
    ShowChannelLine(channel, nick, text, true);
}

void HandlePrivateText(const char* nick, const char* to, const char* text) {
    ShowPrivateLine(nick, to, text, false);
}

void HandlePrivateAction(const char* nick, const char* to, const char* text) {
    ShowPrivateLine(nick, to, text, true);
}

void ShowUnheardLine(int32_t type, const char* where, const char* text) {
    const bool action = type == PacketType::ChannelAction || type == PacketType::PrivateAction;
    if (type == PacketType::ChannelText || type == PacketType::ChannelAction)
        ShowChannelLine(where, OwnNick, text, action, kUnheardMark);
    else
        ShowPrivateLine(OwnNick, where, text, action, kUnheardMark);
}

void HandlePrivateOpen(const char* nick, const char* to) {
    if (std::strcmp(to, OwnNick) != 0) return;
    WriteLine("%s open private", nick);
    OpenPrivate(nick);
}

void HandlePrivateClose(const char* nick, const char* to) {
    if (std::strcmp(to, OwnNick) != 0) return;
    WriteLine("%s close private", nick);
    ClosePrivate(nick);
}
