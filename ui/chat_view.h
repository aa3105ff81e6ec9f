#pragma once

// The main window's view of the chat: the chat's changes become operations on its
// controls (Transcript, UserList, ChannelSelector, TopicView) and its dialogs.

// Makes the main window the chat's view (at start, before the chat's first change).
void ShowChatInMainWindow();

// When nobody can answer a window (plain headless): a received message opens none (its text
// is in the transcript already) and an information sheet is written as transcript lines,
// "Information about 'NICK':" and one "| " line for each field, instead of a window.
void ShowProgramDialogsAsLines(bool as_lines);

// Whether the ChannelSelector is being filled from the chat's list: its selection changes
// meanwhile are the view's own, not the user's.
bool FillingSelector();
