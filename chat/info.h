#pragma once

// The information sheet: a peer's "/info" asks for it, this program answers when the user
// allows it (SendInfo), and an answer that the user asked for is shown (ChatView). Also
// the user's requests that wait for their answer, and which sheets are open. Main thread.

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
// "/info": asks `nick` for a sheet, which its reply then opens.
void RequestInfo(const char* nick);
// An InfoReply for the user. Only a reply that the user asked for opens a sheet (its fields
// copied, the view asked to open it; the receiving goes on at once), and a reply from
// someone whose sheet is open refreshes that sheet. Any other reply is dropped, so no peer
// can open windows at will.
struct PacketRecord;
void ShowInfoReply(const PacketRecord& reply);
// No request waits and no sheet is open (at start).
void ForgetInfoRequests();
// The sheet of `from` has opened (`open`) or closed.
void NoteInfoSheet(const char* from, bool open);

// The user's conversations in slot order with no separator and a final "#".
void BuildChannelList(char (&list)[1024]);
// The total physical memory as "%u Kb" (0 when it cannot be had).
void TotalMemoryText(char (&text)[32]);
