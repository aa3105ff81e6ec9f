#pragma once

// The dialogs that the main window opens: a personal message to a user (107), a received
// message (130), an auto-answer text (128) and the information sheet (117). Each dialog
// gets its own copy of its argument when it is requested, so nothing that arrives in the
// meantime can change what it shows. Main thread.

#include <string>

#include "ui/winsys/types.h"

// Modal: a personal message to `nick`.
void OpenPostMessageDialog(HWND owner, const char* nick);
// Modal, before the first join when no nickname is stored: asks for one until the user gives
// one. False when the program is ending meanwhile.
bool AskNickname(HWND owner);
MRESULT NicknameDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Modal: the auto-answer text of a StatusMode byte: '1' DND, '2' Away, '3' Offline.
void OpenAutoAnswerDialog(HWND owner, char mode);
// UM_SHOW_MESSAGE: a modeless dialog for the received message that mp1 carries.
void ShowReceivedMessage(HWND owner, MPARAM mp1);
// UM_SHOW_INFO: a modeless information sheet for the reply that mp1 carries.
void ShowInfoSheet(HWND owner, MPARAM mp1);
// A later reply for the open sheet of `sheet.from`, if one is open.
struct InfoSheet;
// The conversations of an information sheet as the sheet shows them: its channels
// separated by commas, then "Private: " and its private partners on a line of their own.
// The wire's list runs the names together ("#Main#teaMira#"); where a channel's name runs
// on into the nicknames of users listed (or the user's own), those are private partners.
std::string ConversationsText(const char* list);

void RefreshOpenInfoSheet(const InfoSheet& sheet);

// The correspondent a dialog title names: the characters after the first apostrophe from
// the 11th character on, up to the title's last character. `out` has room for 52 bytes.
void CorrespondentFromTitle(const char* title, char* out);

MRESULT PostMessageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT ReceivedMessageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT AutoAnswerDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT InfoSheetDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
