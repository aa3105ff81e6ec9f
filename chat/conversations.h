#pragma once

// Channels and private conversations: the ConversationTable of 20 slots that both share,
// the order in which the selector lists them, the selected one (where a typed line goes),
// and the handlers of channel and private traffic. Everything here runs on the main thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kConversationSlots = 20;
// A slot holds a channel name (at most 31 characters, the wire's Channel field) or a
// private partner's whole nickname (at most 51).
inline constexpr int kConversationNameBytes = 52;
inline constexpr int kChannelNameBytes = 32;

inline constexpr int32_t kKindChannel = 0;
inline constexpr int32_t kKindPrivate = 1;
inline constexpr int32_t kKindNeverUsed = 255;

// Conversations that peers open never take the last free slots: these stay for the user's
// own. When a peer opens one more, the oldest a peer opened and the user has not written in
// gives way.
inline constexpr int kSlotsKeptForOwn = 4;

struct ConversationSlot {
    char name[kConversationNameBytes];  // empty: the slot is free
    int32_t kind;
    bool peer_opened;  // a partner's PrivateOpen opened it, and the user has not asked for it
    bool user_wrote;   // the user has sent a line in it
    uint32_t opened;   // when it was opened, counted in openings since start
};

extern ConversationSlot ConversationTable[kConversationSlots];

// Every slot free and never used, none listed, none selected.
void InitializeConversations();

// The lowest used slot with that name and kind, or -1. An empty name finds nothing.
int FindConversation(const char* name, int32_t kind);
// Joins the channel ("tea" and "#tea" are the same): its slot (new or already joined), or
// -1 when the table is full (which is reported). A new join is listed and announced
// with a ChannelJoin.
int JoinChannel(const char* name);
// Joins again the channels of `stored` (CHANNELS: names separated by commas), in order, as
// JoinChannel does, but without storing the list: it is what is stored already.
void RejoinChannels(const char* stored);
// 0, or -1 when the channel is not joined. Announced with a ChannelLeave. When the channel
// was the selected conversation, "#Main" (or else the first one left) is selected.
int LeaveChannel(const char* name);
// The new slot, -2 when already open, -1 when the table is full (which is reported)
// or the nickname is empty. Sends a PrivateOpen. The user's own: one a peer opened becomes
// the user's when asked for again.
int OpenPrivate(const char* nick);
// 0, or -1 when not open. Sends a PrivateClose. The selection moves on as for LeaveChannel.
int ClosePrivate(const char* nick);
// The partner of an open private conversation is now known as `new_nick`: its slot and
// selector entry take the new name, and a selected entry stays selected.
void RenamePrivate(const char* old_nick, const char* new_nick);
// The user sent a line to the partner of an open private conversation: it no longer gives
// way to others that peers open.
void NotePrivateLineSent(const char* nick);

// The name of the selected conversation, or the empty text when none is selected. `name`
// has room for kConversationNameBytes.
void QueryCurrentConversation(char* name);

// The names of the conversations in the order the selector lists them (ascending, a
// channel and a private conversation of one name both listed).
std::vector<std::string> ShownConversations();
// The user selects this conversation (an empty name, or one not open: none).
void SelectConversation(const char* name, int32_t kind);
// Selects the first listed conversation whose name contains `text` (at start: "#Main").
void SelectConversationContaining(const char* text);
// The user opened the conversation of a slot, or asked for it again: it is selected, unless
// conversation windows are on and it has one of its own (every conversation but "#Main"),
// which is then asked for (event::ConversationAsked) and the selection stays.
void SelectSlot(int slot);

// Conversation windows were switched on or off: with them on, the joined channels are
// stored for the next start.
void NoteConversationWindows(bool on);

// Receive handlers.
void HandleChannelText(const char* channel, const char* nick, const char* text);
void HandleChannelAction(const char* channel, const char* nick, const char* text);
void HandlePrivateText(const char* nick, const char* to, const char* text);
void HandlePrivateAction(const char* nick, const char* to, const char* text);
// `address` is where the packet came from: the program's own packets are never answered.
void HandlePrivateOpen(const char* nick, const char* to, const char* address);
void HandlePrivateClose(const char* nick, const char* to, const char* address);

// An own line of `type` (ChannelText, ChannelAction, PrivateText, PrivateAction) to `where`
// that has not come back from the network: shown where it would have been, marked as not
// heard.
void ShowUnheardLine(int32_t type, const char* where, const char* text);
