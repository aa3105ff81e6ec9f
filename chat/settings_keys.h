#pragma once

// The names of the keys in TS2.INI, each written here only, so a reader and a writer of
// the same setting cannot drift apart.

namespace Key {
inline constexpr const char* Nickname = "NICKNAME";
inline constexpr const char* Gender = "GENDER";     // '0' male, '1' female
inline constexpr const char* UserMode = "USRMODE";  // the StatusMode byte, '0' to '3'
inline constexpr const char* DndText = "DNDMSG";
inline constexpr const char* AwayText = "AWAYMSG";
inline constexpr const char* OfflineText = "OFFLMSG";
inline constexpr const char* Port = "PORT";
inline constexpr const char* FloodProtection = "FPROT";
inline constexpr const char* Timestamps = "TDISP";
inline constexpr const char* SendInfo = "ISHOW";
inline constexpr const char* Invisible = "USHOW";
inline constexpr const char* Logging = "LOG";
inline constexpr const char* Broadcast = "BCAST";
inline constexpr const char* Watch = "WATCH";  // words that ask for attention
inline constexpr const char* ConversationWindows = "CONVWIN";
// With conversation windows on: the channels joined besides #Main, in the order their windows
// opened, joined again at the next start.
inline constexpr const char* Channels = "CHANNELS";
// The main window's place and size as the user left it: "x y cx cy", the outer lower left
// corner from the desktop's lower left and the client area's size, in dialog units.
inline constexpr const char* WindowPlace = "WINPOS";
// The bytes of datagrams the receive queue is asked to hold (the system may grant less).
inline constexpr const char* ReceiveQueue = "RCVBUF";
// How many lines every transcript keeps, dropping the oldest one by one; missing: the main
// transcript drops its oldest half at 251 lines, a conversation window at 10,000.
inline constexpr const char* Scrollback = "SCROLLBACK";
// The IRC bridge: irc[s]://[NICK[:PASSWORD]@]HOST[:PORT]/CHANNEL, and how many LAN users get
// an IRC connection of their own.
inline constexpr const char* Irc = "IRC";
inline constexpr const char* IrcPuppets = "IRCPUPPETS";

// The key of the auto-answer text of a StatusMode byte ('1' DND, '2' Away, '3' Offline),
// or nullptr for a mode without one.
constexpr const char* AutoAnswerText(char mode) {
    switch (mode) {
        case '1':
            return DndText;
        case '2':
            return AwayText;
        case '3':
            return OfflineText;
        default:
            return nullptr;
    }
}
}  // namespace Key
