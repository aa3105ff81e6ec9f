#pragma once

// Whom the chat tells what happened. The chat keeps its own state (roster.h,
// conversations.h, topic.h, info.h, state.h) and reports each change as an event
// (events.h) as it makes it; it reads nothing back. Every call comes on the chat's thread,
// from a packet's handler or a user's action, and the chat goes on when it returns.

#include "chat/events.h"

struct InfoSheet;
struct ReceivedMessage;

class ChatView {
  public:
    virtual ~ChatView() = default;

    virtual void Report(const ChatEvent& event) = 0;

    // A received personal message (reported as event::Message already) to show in a window
    // of its own, later (not inside the handler). False when it cannot be shown; the chat
    // then counts no window for it.
    virtual bool ShowMessage(const ReceivedMessage& message) = 0;
    // The information sheet the user asked for, to open later (not inside the handler);
    // false when it cannot be opened. NoteInfoSheet (info.h) hears when it opens and closes.
    virtual bool ShowInfoSheet(const InfoSheet& sheet) = 0;
    // A newer reply for the sheet of `sheet.from`, which is open.
    virtual void RefreshInfoSheet(const InfoSheet& sheet) = 0;

    // The chat wants ChatTick (ticks.h) called a few times a second, or no longer.
    virtual void TicksWanted(bool wanted) = 0;
    // The user asked to empty the transcript of a conversation's own window, or with an empty
    // name the main window's ("/clear").
    virtual void Cleared(const char* name, int32_t kind) = 0;
    // The user asked to close the program ("/quit"): it stops in order, as on any close.
    virtual void QuitWanted() = 0;
};

// The view the chat reports to; nullptr for none (everything is then shown nowhere).
void SetChatView(ChatView* view);
ChatView& View();

// Reports `event` to the view.
inline void Report(const ChatEvent& event) {
    View().Report(event);
}
