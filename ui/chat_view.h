#pragma once

// The main window's view of the chat: what the chat reports becomes operations on the main
// window's controls (Transcript, UserList, ChannelSelector, TopicView), the conversation
// windows and the dialogs. It decides where each line goes and in which form (ui/
// event_text.h gives the words), which line stands out, what asks for the user's attention,
// and how many lines of each conversation wait unread.

#include <cstdint>
#include <string>

#include "chat/events.h"

// Makes the main window the chat's view (at start, before the chat's first change).
void ShowChatInMainWindow();

// When nobody can answer a window (plain headless): a received message opens none (its text
// is in the transcript already) and an information sheet is written as transcript lines,
// "Information about 'NICK':" and one "| " line for each field, instead of a window.
void ShowProgramDialogsAsLines(bool as_lines);

// Something else that wants every event as it comes, after the main window has shown it
// (nullptr: nothing). The JSON stream of headless mode is one.
using EventTap = void (*)(const ChatEvent& event);
void SetEventTap(EventTap tap);
// One more consumer of every event, after the tap above (nullptr: none): the IRC bridge.
void SetSecondEventTap(EventTap tap);

// The conversation listed at `index` of the ChannelSelector (the user chose it there), and
// the nickname of the user listed at `index` of the UserList; false when there is none.
bool ListedConversation(long index, std::string& name, int32_t& kind);
bool ListedUser(long index, std::string& nick);

// With conversation windows on: the user looks at a conversation's window now (or, with an
// empty name, at none), so its unread lines count as read.
void ConversationViewed(const char* name, int32_t kind);
// The user typed a line in a conversation's window: what waited there is read.
void ConversationTypedIn(const char* name, int32_t kind);

// Conversation windows were switched on or off: every open conversation but "#Main" gets
// its window, or every window closes.
void ShowConversationWindows(bool on);

// The main window's status line as the chat stands now (after a user's action: the mode or
// the nickname may have changed without an event yet).
void ShowChatStatus();

// NICKCOLOURS: each nickname in its colour in every transcript and tab, or none; stored.
void ChooseNickColours(bool on);
bool NickColoursShown();

// Before a typed line is handled: what the user made of the topic's field reaches the chat,
// so that "/tadd" extends what the user sees.
void PassTopicEdits();
