#include "chat/state.h"

#include <cstring>

char OwnNick[kNickBytes];
char OwnStatusText[kStatusTextBytes];
char OwnGender = '0';
char OwnMode = '2';
int32_t ShowTimestamps = 0;
int32_t SendInfo = 1;
int32_t Invisible = 1;
int32_t Logging = 0;
int32_t ConversationWindows = 0;
std::vector<std::string> WatchedWords;

void InitializeState() {
    std::memset(OwnNick, 0, sizeof OwnNick);
    std::memset(OwnStatusText, 0, sizeof OwnStatusText);
    OwnGender = '0';
    OwnMode = '2';
    ShowTimestamps = 0;
    SendInfo = 1;
    Invisible = 1;
    Logging = 0;
    ConversationWindows = 0;
    WatchedWords.clear();
}
