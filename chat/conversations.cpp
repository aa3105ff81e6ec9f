#include "chat/conversations.h"

#include <cstring>
#include <string>
#include <string_view>

#include "chat/handshake.h"
#include "chat/input_help.h"
#include "chat/profile.h"
#include "chat/settings.h"
#include "chat/state.h"
#include "chat/thread.h"
#include "chat/view.h"
#include "protocol/codec.h"
#include "protocol/collate.h"
#include "protocol/packet.h"
#include "protocol/senders.h"

ConversationSlot ConversationTable[kConversationSlots];

namespace {

// The conversations in the order the selector lists them, and the index of the selected one
// (-1: none). An insertion or removal before the selected entry keeps the same entry
// selected.
struct Listing {
    std::string name;
    int32_t kind;
};

std::string_view ItemText(const Listing& listing) {
    return listing.name;
}

AscendingList<Listing> Listed;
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

int FreeSlots() {
    int free = 0;
    for (const ConversationSlot& slot : ConversationTable) free += slot.name[0] == '\0';
    return free;
}

// The conversation that gives way when a peer opens one more: the oldest a peer opened that
// the user has neither written in nor asked for. -1 when there is none.
int GivesWay() {
    int oldest = -1;
    for (int i = 0; i < kConversationSlots; ++i) {
        const ConversationSlot& slot = ConversationTable[i];
        if (slot.name[0] == '\0' || !slot.peer_opened || slot.user_wrote) continue;
        if (oldest < 0 || slot.opened < ConversationTable[oldest].opened) oldest = i;
    }
    return oldest;
}

uint32_t Openings = 0;

long List(const char* name, int32_t kind) {
    const auto index =
        static_cast<long>(Listed.InsertAt(Listed.InsertPosition(name), Listing{name, kind}));
    if (Selected >= index) ++Selected;
    return index;
}

long FindListed(const char* name, int32_t kind) {
    for (long i = Listed.FindExact(name); i >= 0 && i < static_cast<long>(Listed.items.size()) &&
                                          Listed.items[static_cast<std::size_t>(i)].name == name;
         ++i)
        if (Listed.items[static_cast<std::size_t>(i)].kind == kind) return i;
    return -1;
}

void Unlist(long index) {
    Listed.EraseAt(static_cast<std::size_t>(index));
    if (Selected == index)
        Selected = -1;
    else if (Selected > index)
        --Selected;
}

void ReportSelected() {
    if (Selected < 0) {
        Report(event::ConversationSelected{});
        return;
    }
    const Listing& listing = Listed.items[static_cast<std::size_t>(Selected)];
    Report(event::ConversationSelected{listing.name.c_str(), listing.kind});
}

// With conversation windows on, the channels joined besides #Main are stored in the order
// they were joined, so that the next start joins them again.
std::vector<std::string> JoinedOrder;

void StoreChannels() {
    if (ConversationWindows != 1) return;
    std::string text;
    for (const std::string& name : JoinedOrder) text += (text.empty() ? "" : ",") + name;
    WriteSetting(setting::Channels, text.c_str());
}

// Frees a slot and unlists it. When its entry was the selected one, "#Main" (or else the
// first entry) is selected, so that the next line still goes somewhere.
void Vacate(int slot) {
    char name[kConversationNameBytes];
    CopyBounded(name, ConversationTable[slot].name, sizeof name);
    const int32_t kind = ConversationTable[slot].kind;
    ConversationTable[slot].name[0] = '\0';
    if (const long index = FindListed(name, kind); index >= 0) Unlist(index);
    Report(event::ConversationClosed{name, kind});
    if (Selected < 0) {
        Selected = FindListed("#Main", kKindChannel);
        if (Selected < 0 && !Listed.items.empty()) Selected = 0;
        ReportSelected();
    }
}

// Makes room for a conversation that a peer opens: never in the last kSlotsKeptForOwn free
// slots. False, and said, when there is none to be had (a full table is said as for the
// user's own).
bool RoomForPeer(const char* name) {
    if (FreeSlots() > kSlotsKeptForOwn) return true;
    const int gives_way = GivesWay();
    if (gives_way < 0) {
        if (FreeSlots() == 0) return true;
        Report(event::Notice{
            .kind = event::NoticeKind::KeptForOwn, .name = name, .number = kSlotsKeptForOwn});
        return false;
    }
    char closed[kConversationNameBytes];
    CopyBounded(closed, ConversationTable[gives_way].name, sizeof closed);
    Vacate(gives_way);
    Report(event::Notice{.kind = event::NoticeKind::GaveWay, .name = closed, .text = name});
    return true;
}

int Occupy(const char* name, int32_t kind, bool by_peer = false) {
    if (by_peer && !RoomForPeer(name)) return -1;
    const int slot = FreeSlot();
    if (slot < 0) {
        Report(event::Notice{
            .kind = event::NoticeKind::TableFull, .name = name, .number = kConversationSlots});
        return -1;
    }
    CopyBounded(ConversationTable[slot].name, name, kConversationNameBytes);
    ConversationTable[slot].kind = kind;
    ConversationTable[slot].peer_opened = by_peer;
    ConversationTable[slot].user_wrote = false;
    ConversationTable[slot].opened = ++Openings;
    List(name, kind);
    Report(event::ConversationOpened{ConversationTable[slot].name, kind});
    return slot;
}

}  // namespace

void InitializeConversations() {
    for (auto& slot : ConversationTable) {
        slot = ConversationSlot{};
        slot.kind = kKindNeverUsed;
    }
    Openings = 0;
    Listed.Clear();
    JoinedOrder.clear();
    Selected = -1;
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

namespace {

// Opens a private conversation here, without a word to the partner: the new slot, -2 when
// it is open already, -1 when there is no room or no nickname.
int OpenHere(const char* nick, bool by_peer) {
    char name[kConversationNameBytes];
    CopyBounded(name, nick, sizeof name);
    // An empty name would leave its slot free but add a selector entry that nothing ever
    // removes: one more for every PrivateOpen from a peer without a nickname.
    if (name[0] == '\0') return -1;
    if (const int open = FindConversation(name, kKindPrivate); open >= 0) {
        if (!by_peer) ConversationTable[open].peer_opened = false;
        return -2;
    }
    return Occupy(name, kKindPrivate, by_peer);
}

// Closes it here, without a word: 0, or -1 when it was not open.
int CloseHere(const char* nick) {
    char name[kConversationNameBytes];
    CopyBounded(name, nick, sizeof name);
    const int slot = FindConversation(name, kKindPrivate);
    if (slot < 0) return -1;
    Vacate(slot);
    return 0;
}

void SendHandshake(int32_t type, const char* nick, bool answer) {
    if (type == PacketType::PrivateOpen)
        SendPrivateOpen(OwnNick, nick, OwnGender);
    else
        SendPrivateClose(OwnNick, nick, OwnGender);
    NoteHandshakeSent(type, OwnNick, nick, answer);
}

}  // namespace

int OpenPrivate(const char* nick) {
    const int slot = OpenHere(nick, false);
    if (slot >= 0) SendHandshake(PacketType::PrivateOpen, nick, false);
    return slot;
}

int ClosePrivate(const char* nick) {
    char name[kConversationNameBytes];
    CopyBounded(name, nick, sizeof name);
    if (FindConversation(name, kKindPrivate) < 0) return -1;
    SendHandshake(PacketType::PrivateClose, nick, false);
    return CloseHere(nick);
}

void NotePrivateLineSent(const char* nick) {
    char name[kConversationNameBytes];
    CopyBounded(name, nick, sizeof name);
    if (const int slot = FindConversation(name, kKindPrivate); slot >= 0)
        ConversationTable[slot].user_wrote = true;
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
    char before[kConversationNameBytes];
    CopyBounded(before, ConversationTable[slot].name, sizeof before);
    const long old_index = FindListed(before, kKindPrivate);
    const bool selected = old_index >= 0 && Selected == old_index;
    CopyBounded(ConversationTable[slot].name, renamed, kConversationNameBytes);
    if (old_index >= 0) Unlist(old_index);
    const long index = List(renamed, kKindPrivate);
    if (selected) Selected = index;
    Report(event::ConversationRenamed{before, renamed});
}

void QueryCurrentConversation(char* name) {
    name[0] = '\0';
    if (Selected >= 0)
        CopyBounded(name, Listed.items[static_cast<std::size_t>(Selected)].name.c_str(),
                    kConversationNameBytes);
}

std::vector<std::string> ShownConversations() {
    std::vector<std::string> names;
    for (const Listing& listing : Listed.items) names.push_back(listing.name);
    return names;
}

void SelectConversation(const char* name, int32_t kind) {
    AssertChatThread();
    const long index = name[0] ? FindListed(name, kind) : -1;
    if (index == Selected) return;
    Selected = index;
    ReportSelected();
}

void NoteConversationWindows(bool on) {
    AssertChatThread();
    if (on) StoreChannels();
}

void SelectSlot(int slot) {
    AssertChatThread();
    if (slot < 0 || slot >= kConversationSlots) return;
    const ConversationSlot& asked = ConversationTable[slot];
    // With conversation windows on, every conversation but "#Main" has one: the
    // conversation is where that window is, and the main window stays with what it shows.
    if (ConversationWindows == 1 &&
        !(asked.kind == kKindChannel && std::strcmp(asked.name, "#Main") == 0)) {
        Report(event::ConversationAsked{asked.name, asked.kind});
        return;
    }
    const long index = FindListed(asked.name, asked.kind);
    if (index < 0 || index == Selected) return;
    Selected = index;
    ReportSelected();
}

void SelectConversationContaining(const char* text) {
    AssertChatThread();
    for (std::size_t i = 0; i < Listed.items.size(); ++i) {
        if (Listed.items[i].name.find(text) == std::string::npos) continue;
        Selected = static_cast<long>(i);
        ReportSelected();
        return;
    }
}

namespace {

// `unheard`: an own line that has not come back from the network.
void ShowChannelLine(const char* channel, const char* nick, const char* text, bool action,
                     bool unheard = false) {
    if (FindConversation(channel, kKindChannel) < 0) return;
    // Someone else speaking to the user asks for attention, as a private line does.
    const bool mention = std::strcmp(nick, OwnNick) != 0 && Mentions(text, OwnNick, WatchedWords);
    Report(event::ChannelLine{channel, nick, text, action, mention, unheard});
}

void ShowPrivateLine(const char* nick, const char* to, const char* text, bool action,
                     bool unheard = false) {
    const bool outgoing = std::strcmp(nick, OwnNick) == 0;
    if (std::strcmp(to, OwnNick) != 0 && !outgoing) return;
    // With conversation windows, a peer's line has its window to go to, even when the
    // conversation is not open here (after a restart, say, while the peer kept it open).
    // The peer has it open, as their line shows: opened as by them, without a word back.
    if (!outgoing && ConversationWindows == 1) OpenHere(nick, true);
    Report(event::PrivateLine{outgoing ? to : nick, nick, text, action, outgoing, unheard});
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
        ShowChannelLine(where, OwnNick, text, action, true);
    else
        ShowPrivateLine(OwnNick, where, text, action, true);
}

namespace {

// A partner's PrivateOpen or PrivateClose: followed here, and answered only when it is the
// partner's own step and changed something, so that crossed opens and closes settle (both
// sides end as the last step left them) instead of being answered back and forth.
void HandleHandshake(int32_t type, const char* nick, const char* to, const char* address) {
    if (std::strcmp(to, OwnNick) != 0) return;
    Report(event::Notice{.kind = type == PacketType::PrivateOpen ? event::NoticeKind::PrivateOpened
                                                                 : event::NoticeKind::PrivateClosed,
                         .name = nick});
    // The program's own packet come back: the user's conversation with themself, or one
    // sent under a nickname the user has given up since. A third machine can send these
    // too; it must not make the program talk to itself.
    if (std::strcmp(nick, OwnNick) == 0 || IsOwnHandshake(type, nick, to, address)) return;
    const HandshakeRole role = ClassifyHandshake(type, nick);
    if (role == HandshakeRole::kAnswer) return;
    const bool changed =
        type == PacketType::PrivateOpen ? OpenHere(nick, true) >= 0 : CloseHere(nick) == 0;
    if (role == HandshakeRole::kStep && changed) SendHandshake(type, nick, true);
}

}  // namespace

void HandlePrivateOpen(const char* nick, const char* to, const char* address) {
    HandleHandshake(PacketType::PrivateOpen, nick, to, address);
}

void HandlePrivateClose(const char* nick, const char* to, const char* address) {
    HandleHandshake(PacketType::PrivateClose, nick, to, address);
}
