#include "chat/conversations.h"

#include <cstring>

#include "app/state.h"
#include "protocol/codec.h"
#include "protocol/senders.h"
#include "ui/ids.h"
#include "ui/line.h"
#include "ui/listbox.h"
#include "ui/mainwindow.h"
#include "ui/transcript.h"
#include "ui/winsys/winsys.h"

ConversationSlot ConversationTable[kConversationSlots];

namespace {

HWND Selector() {
    return WinWindowFromID(MainWindow, Id::ChannelSelector);
}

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

int Occupy(const char* name, int32_t kind) {
    const int slot = FreeSlot();
    if (slot < 0) {
        char line[kLineBuffer];
        FormatLine(line,
                   "Can't open %s: all %d conversations are in use; leave a channel or close a "
                   "private conversation first.",
                   name, kConversationSlots);
        AppendTranscript(line);
        return -1;
    }
    CopyBounded(ConversationTable[slot].name, name, kConversationNameBytes);
    ConversationTable[slot].kind = kind;
    InsertSorted(Selector(), name);
    return slot;
}

// Frees a slot and removes its selector entry. When that entry was the selected one, "#Main"
// (or else the first entry) is selected, so that the next line still goes somewhere.
void Vacate(int slot) {
    char name[kConversationNameBytes];
    CopyBounded(name, ConversationTable[slot].name, sizeof name);
    ConversationTable[slot].name[0] = '\0';
    const HWND selector = Selector();
    DeleteExactItem(selector, name);
    if (LONGFROMMR(WinSendMsg(selector, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)) >= 0)
        return;
    LONG fallback = FindExactItem(selector, "#Main");
    if (fallback < 0 && LONGFROMMR(WinSendMsg(selector, LM_QUERYITEMCOUNT, MPVOID, MPVOID)) > 0)
        fallback = 0;
    if (fallback >= 0) WinSendMsg(selector, LM_SELECTITEM, MPFROMLONG(fallback), MPFROMSHORT(TRUE));
}

}  // namespace

void InitializeConversations() {
    for (auto& slot : ConversationTable) {
        std::memset(slot.name, 0, sizeof slot.name);
        slot.kind = kKindNeverUsed;
    }
}

int FindConversation(const char* name, int32_t kind) {
    if (name[0] == '\0') return -1;
    for (int i = 0; i < kConversationSlots; ++i)
        if (ConversationTable[i].kind == kind && std::strcmp(ConversationTable[i].name, name) == 0)
            return i;
    return -1;
}

int JoinChannel(const char* name) {
    char channel[kChannelNameBytes];
    ChannelName(name, channel);
    if (const int slot = FindConversation(channel, kKindChannel); slot >= 0) return slot;
    const int slot = Occupy(channel, kKindChannel);
    if (slot < 0) return -1;
    SendChannelJoin(channel, OwnNick, OwnMode, OwnGender);
    return slot;
}

int LeaveChannel(const char* name) {
    char channel[kChannelNameBytes];
    ChannelName(name, channel);
    const int slot = FindConversation(channel, kKindChannel);
    if (slot < 0) return -1;
    SendChannelLeave(channel, OwnNick, OwnGender);
    Vacate(slot);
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

void RenamePrivate(const char* oldNick, const char* newNick) {
    const int slot = FindConversation(oldNick, kKindPrivate);
    if (slot < 0 || newNick[0] == '\0' || std::strcmp(oldNick, newNick) == 0) return;
    char renamed[kConversationNameBytes];
    CopyBounded(renamed, newNick, sizeof renamed);
    // Already open with the new name as well: the two are one conversation now.
    if (FindConversation(renamed, kKindPrivate) >= 0) {
        Vacate(slot);
        return;
    }
    const HWND selector = Selector();
    const LONG old_index = FindExactItem(selector, oldNick);
    const bool selected =
        old_index >= 0 && LONGFROMMR(WinSendMsg(selector, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST),
                                                MPVOID)) == old_index;
    CopyBounded(ConversationTable[slot].name, renamed, kConversationNameBytes);
    if (old_index >= 0) WinSendMsg(selector, LM_DELETEITEM, MPFROMLONG(old_index), MPVOID);
    const LONG index = InsertSorted(selector, renamed);
    if (selected && index >= 0)
        WinSendMsg(selector, LM_SELECTITEM, MPFROMLONG(index), MPFROMSHORT(TRUE));
}

void QueryCurrentConversation(char* name) {
    name[0] = '\0';
    const HWND selector = Selector();
    const LONG index =
        LONGFROMMR(WinSendMsg(selector, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
    if (index < 0) return;
    WinSendMsg(selector, LM_QUERYITEMTEXT, MPFROM2SHORT(index, kConversationNameBytes),
               MPFROMP(name));
}

namespace {

void ShowChannelLine(const char* channel, const char* nick, const char* text, bool action) {
    if (FindConversation(channel, kKindChannel) < 0) return;
    char current[kConversationNameBytes];
    QueryCurrentConversation(current);
    char line[kLineBuffer];
    if (std::strcmp(channel, current) == 0)
        FormatLine(line, action ? "*<%s>: %s" : "<%s>: %s", nick, text);
    else
        FormatLine(line, action ? "*[%s] <%s>: %s" : "[%s] <%s>: %s", channel, nick, text);
    AppendTranscript(line);
}

void ShowPrivateLine(const char* nick, const char* to, const char* text, bool action) {
    if (std::strcmp(to, OwnNick) != 0 && std::strcmp(nick, OwnNick) != 0) return;
    char line[kLineBuffer];
    FormatLine(line, action ? "*[%s private]: %s" : "[%s private]: %s", nick, text);
    AppendTranscript(line);
    if (std::strcmp(nick, OwnNick) != 0) RequestUserAttention(line);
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

void HandlePrivateOpen(const char* nick, const char* to) {
    if (std::strcmp(to, OwnNick) != 0) return;
    char line[kLineBuffer];
    FormatLine(line, "%s open private", nick);
    AppendTranscript(line);
    OpenPrivate(nick);
}

void HandlePrivateClose(const char* nick, const char* to) {
    if (std::strcmp(to, OwnNick) != 0) return;
    char line[kLineBuffer];
    FormatLine(line, "%s close private", nick);
    AppendTranscript(line);
    ClosePrivate(nick);
}
