#pragma once

// The user's own state and the settings mirrored in memory. All of it is owned by the main
// thread, on which every handler runs too; the integers that the ReceiveThread reads
// (ChatPort, FloodProtection, ReceiveStopFlag) live with the transport as atomics.

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kNickBytes = 52;  // 51 characters and the NUL
inline constexpr int kStatusTextBytes = 1024;

extern char OwnNick[kNickBytes];
extern char OwnStatusText[kStatusTextBytes];  // the auto-answer text of the current mode
extern char OwnGender;                        // '0' male, '1' female
extern char OwnMode;                          // '0' Available ... '3' Offline

// Integer flags from the settings; each counts as on only at exactly 1 (Invisible as off
// only at exactly 0).
extern int32_t ShowTimestamps;
extern int32_t SendInfo;
extern int32_t Invisible;
extern int32_t Logging;
extern int32_t ConversationWindows;  // CONVWIN: a window for each conversation but "#Main"

// Words besides the own nickname that ask for attention when someone else writes them
// (WATCH: separated by commas or blanks).
extern std::vector<std::string> WatchedWords;

// Gives every item above its value before the settings are read.
void InitializeState();
