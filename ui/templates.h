#pragma once

// The program's dialog and menu templates: the main window (dialog 100, menu 100), the
// message dialogs 107, 128 and 130 and the information sheet 117.

#include "ui/winsys/template.h"

extern const DlgTemplate MainDialogTemplate;       // 100
extern const MenuTemplate MainMenuTemplate;        // 100
extern const MenuTemplate UserMenuTemplate;        // 160, a user's in the user list
extern const DlgTemplate PostMessageTemplate;      // 107 "Post message"
extern const DlgTemplate AutoAnswerTemplate;       // 128 "Auto-Answer"
extern const DlgTemplate ReceivedMessageTemplate;  // 130 "RECVMSG"
extern const DlgTemplate InfoSheetTemplate;        // 117 "INFO"
extern const DlgTemplate NicknameTemplate;         // 140 "Your nickname"
extern const DlgTemplate ConversationTemplate;     // 150, a conversation's own window

// Registers every template above with the layer. Call once at start, before any dialog is
// loaded; calling again is harmless.
void RegisterTemplates();
