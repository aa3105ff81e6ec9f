#pragma once

// What the chat tells whoever shows it. The chat keeps its own state (roster.h,
// conversations.h, topic.h, info.h, state.h) and reports each visible change here as it
// makes it; the main window implements this view. Every call comes on the chat's thread,
// from a packet's handler or a user's action, and the chat goes on when it returns. Texts
// are code page 866.

#include <cstddef>
#include <cstdint>
#include <string>

struct InfoSheet;
struct ReceivedMessage;

class ChatView {
  public:
    virtual ~ChatView() = default;

    // One transcript line, without a line end.
    virtual void Line(const char* text) = 0;

    // The roster in the order the user list shows it: `entry` is inserted at `index`, the
    // entry at `index` is removed or now reads `entry`, or every entry is gone.
    virtual void UserInserted(std::size_t index, const std::string& entry) = 0;
    virtual void UserRemoved(std::size_t index) = 0;
    virtual void UserChanged(std::size_t index, const std::string& entry) = 0;
    virtual void UsersCleared() = 0;

    // The conversations, their order or the selected one changed (ShownConversations and
    // SelectedConversation in conversations.h say how they are now).
    virtual void ConversationsChanged() = 0;

    // With conversation windows on (ConversationWindows in state.h): each channel but "#Main"
    // and each private conversation has a window of its own, opened, renamed and closed with
    // it, and its lines go there (`shown`, the short form) instead of into the transcript;
    // `logged` is the same line in the long form, for whatever keeps every line.
    virtual void ConversationOpened(const char* name, int32_t kind) = 0;
    virtual void ConversationClosed(const char* name, int32_t kind) = 0;
    // The user asked for the conversation ("/joinc", "/joinp"): its window comes forward and
    // takes the keys.
    virtual void ConversationShown(const char* name, int32_t kind) = 0;
    // `first_unread`: the first line the user has not seen since they last looked (a mark
    // before it shows where reading goes on).
    virtual void ConversationLine(const char* name, int32_t kind, const char* shown,
                                  const char* logged, bool first_unread) = 0;
    // How many lines of the conversation wait unread changed (ConversationLabel gives its
    // name with them).
    virtual void UnreadChanged(const char* name, int32_t kind) = 0;

    // The topic to show now.
    virtual void TopicChanged(const char* topic) = 0;
    // What the topic's view shows now, the user's local edits included: "/tadd" extends it.
    virtual std::string ShownTopic() = 0;

    // A received personal message to show in a window of its own, later (not inside the
    // handler). False when it cannot be shown; the chat then counts no window for it.
    virtual bool ShowMessage(const ReceivedMessage& message) = 0;
    // The information sheet the user asked for, to open later (not inside the handler);
    // false when it cannot be opened. NoteInfoSheet (info.h) hears when it opens and closes.
    virtual bool ShowInfoSheet(const InfoSheet& sheet) = 0;
    // A newer reply for the sheet of `sheet.from`, which is open.
    virtual void RefreshInfoSheet(const InfoSheet& sheet) = 0;

    // The line just given (to the transcript, or with a name to that conversation's window)
    // speaks to the user: it stands out.
    virtual void EmphasiseLastLine(const char* name, int32_t kind) = 0;

    // Something the user should notice (a personal message, a private line) has come.
    virtual void AttentionWanted(const char* text) = 0;

    // The chat wants ChatTick (ticks.h) called a few times a second, or no longer.
    virtual void TicksWanted(bool wanted) = 0;

    // The user's own nickname is now `nick` (the nickname field shows it).
    virtual void OwnNicknameChanged(const char* nick) = 0;
    // The user asked to empty the transcript of a conversation's own window, or with an empty
    // name the main window's ("/clear").
    virtual void Cleared(const char* name, int32_t kind) = 0;
    // The user asked to close the program ("/quit"): it stops in order, as on any close.
    virtual void QuitWanted() = 0;
};

// The view the chat reports to; nullptr for none (everything is then shown nowhere).
void SetChatView(ChatView* view);
ChatView& View();
