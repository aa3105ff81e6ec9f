/*
 * Numbers that tie the resource templates to the code handling their messages; both must be
 * rebuilt when one changes. Dialogs, their controls and the user menu lie between 99 and 160,
 * submenus from 1030 to 1063, and commands at 5 to 8 and from 1010 to 1065. No two controls share
 * a number, nor do any two entries of the main menu's submenus and commands.
 */
#pragma once

// Identifiers of the program's dialogs, controls, menu items and resources: the templates
// and the window procedures both take them from here.

#include "ui/winsys/types.h"

namespace Id {
// Dialogs and resources.
constexpr ULONG MainDialog = 100;
// May equal MainDialog because resources are told apart by type as well as by number.
constexpr ULONG MainMenu = 100;
constexpr ULONG UserMenu = 160;  // a user's menu in the user list
constexpr ULONG ProgramIcon = 99;
constexpr ULONG PostMessageDialog = 107;
constexpr ULONG InfoSheetDialog = 117;
constexpr ULONG AutoAnswerDialog = 128;
constexpr ULONG ReceivedMessageDialog = 130;
constexpr ULONG NicknameDialog = 140;
constexpr ULONG ConversationDialog = 150;
constexpr ULONG StartupMessageBox = 108;

// Controls of the main window.
constexpr ULONG TopicView = 101;
constexpr ULONG Transcript = 102;
constexpr ULONG UserList = 103;
constexpr ULONG NicknameField = 104;
constexpr ULONG InputLine = 105;
constexpr ULONG UpdateButton = 106;
constexpr ULONG ConversationGroup = 113;
constexpr ULONG UserListGroup = 114;
constexpr ULONG TopicGroup = 115;
constexpr ULONG ChannelSelector = 126;

// Controls of the other dialogs.
constexpr ULONG PostMessageText = 116;
constexpr ULONG ReceivedMessageText = 132;
constexpr ULONG QuoteButton = 131;
constexpr ULONG ReceivedMessageHint = 133;
constexpr ULONG AutoAnswerText = 129;
constexpr ULONG InfoUserName = 118;
constexpr ULONG InfoHostName = 119;
constexpr ULONG InfoTotalRam = 120;
constexpr ULONG InfoUsedRam = 121;
constexpr ULONG InfoAddress = 122;
constexpr ULONG InfoAutoAnswer = 123;
constexpr ULONG InfoChannels = 124;
constexpr ULONG InfoOkButton = 125;
constexpr ULONG InfoChannelsLabel = 134;
constexpr ULONG InfoAutoAnswerLabel = 135;
constexpr ULONG NicknameEntry = 141;
constexpr ULONG NicknamePrompt = 142;
constexpr ULONG NicknameAnswerPrompt = 143;
constexpr ULONG NicknameAnswer = 144;  // whether to answer who-requests (USHOW)
constexpr ULONG ConversationTranscript = 151;
constexpr ULONG ConversationInput = 152;

// Submenus of the main menu.
constexpr ULONG ModesMenu = 1030;
// 1031 is taken by the command ClearWindow, so the submenus skip it.
constexpr ULONG OptionsMenu = 1032;
constexpr ULONG AutoAnswerMenu = 1033;
constexpr ULONG GenderMenu = 1034;
constexpr ULONG FloodMenu = 1035;
constexpr ULONG TimestampsMenu = 1036;
constexpr ULONG SendInfoMenu = 1037;
// From here on a submenu's number comes directly before those of its commands: 1046, then
// InvisibleYes 1047 and InvisibleNo 1048. The earlier ones have theirs further on, as FloodMenu
// 1035 with 1040 and 1041.
constexpr ULONG InvisibleMenu = 1046;
constexpr ULONG LoggingMenu = 1049;
constexpr ULONG ConversationWindowsMenu = 1052;
constexpr ULONG ScrollbackMenu = 1055;
constexpr ULONG NickColoursMenu = 1063;

// Menu commands.
constexpr ULONG ModeNormal = 5;
constexpr ULONG ModeDnd = 6;
constexpr ULONG ModeAway = 7;
constexpr ULONG ModeOffline = 8;
constexpr ULONG AutoAnswerDnd = 1010;
constexpr ULONG AutoAnswerAway = 1011;
constexpr ULONG AutoAnswerOffline = 1012;
constexpr ULONG GenderMale = 1020;
// Not the number after GenderMale: 1021 is unused, so one can't be reached by counting from the
// other.
constexpr ULONG GenderFemale = 1022;
constexpr ULONG ClearWindow = 1031;
constexpr ULONG FloodOn = 1040;
constexpr ULONG FloodOff = 1041;
constexpr ULONG TimestampsOn = 1042;
constexpr ULONG TimestampsOff = 1043;
constexpr ULONG SendInfoYes = 1044;
constexpr ULONG SendInfoNo = 1045;
constexpr ULONG InvisibleYes = 1047;
constexpr ULONG InvisibleNo = 1048;
constexpr ULONG LoggingOn = 1050;
constexpr ULONG LoggingOff = 1051;
constexpr ULONG ConversationWindowsOn = 1053;
constexpr ULONG ConversationWindowsOff = 1054;
// The figure in the name is not the value: this is 1056, so code has to translate the command into
// a number of lines.
constexpr ULONG Scrollback250 = 1056;
constexpr ULONG Scrollback2000 = 1057;
constexpr ULONG Scrollback10000 = 1058;
constexpr ULONG UserMessage = 1060;
constexpr ULONG UserPrivate = 1061;
constexpr ULONG UserInformation = 1062;
constexpr ULONG NickColoursOn = 1064;
constexpr ULONG NickColoursOff = 1065;
}  // namespace Id
