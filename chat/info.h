#pragma once

// The information sheet: a peer's "/info" asks for it, this program answers when the user
// allows it (SendInfo), and an answer for the user is shown in dialog 117. Main thread.

// A copy of an InfoReply's fields, which the sheet shows while later packets arrive.
struct InfoSheet {
    char from[52];
    char host_name[32];
    char user_name[52];
    char used_memory[32];
    char total_memory[32];
    char channel_list[1024];
    char status_text[1024];
    char sender_address[32];
};

void HandleInfoRequest(const char* from, const char* to);
// An InfoReply for the user: its fields are copied and the main window is asked to open
// the sheet; the receiving goes on at once.
void ShowInfoReply(const char* to);

// The user's conversations in slot order with no separator and a final "#".
void BuildChannelList(char (&list)[1024]);
// The total physical memory as "%u Kb" (0 when it cannot be had).
void TotalMemoryText(char (&text)[32]);
