#include "ui/mainwindow.h"

#include <cstring>
#include <string>

#include "app/settings.h"
#include "app/settings_keys.h"
#include "app/startup.h"
#include "app/state.h"
#include "chat/commands.h"
#include "chat/conversations.h"
#include "chat/dialogs.h"
#include "chat/dispatch.h"
#include "chat/info.h"
#include "chat/messages.h"
#include "chat/presence.h"
#include "chat/roster.h"
#include "protocol/codec.h"
#include "protocol/senders.h"
#include "protocol/transport.h"
#include "ui/ids.h"
#include "ui/winsys/winsys.h"

namespace {

HWND Control(ULONG id) {
    return WinWindowFromID(MainWindow, id);
}

void FinishInit(HWND hwnd) {
    const HPOINTER icon = WinLoadPointer(HWND_DESKTOP, 0, Id::ProgramIcon);
    WinPostMsg(hwnd, WM_SETICON, MPFROMHWND(icon), MPVOID);
    WinCreateFrameControls(hwnd, FCF_MENU, 0, Id::MainMenu, nullptr);

    SWCNTRL entry;
    entry.hwnd = hwnd;
    entry.hwndIcon = icon;
    entry.uchVisibility = SWL_VISIBLE;
    entry.fbJump = SWL_JUMPABLE;
    CopyBounded(entry.szSwtitle, kProgramTitle, sizeof entry.szSwtitle);
    WinAddSwitchEntry(&entry);

    WinSendMsg(Control(Id::InputLine), EM_SETTEXTLIMIT, MPFROMSHORT(1024), MPVOID);
    WinSendMsg(Control(Id::NicknameField), EM_SETTEXTLIMIT, MPFROMSHORT(52), MPVOID);
    WinSendMsg(Transcript, MLM_SETTEXTLIMIT, MPFROMLONG(1024), MPVOID);

    WinSetWindowText(hwnd, kProgramTitle);
    WinSetWindowText(Control(Id::NicknameField), OwnNick);
    WinSetWindowText(Control(Id::ConversationGroup), "Win:");

    // Showing and focusing the window activates it: its WM_ACTIVATE sends the first
    // ActivityNotice before the join.
    WinShowWindow(hwnd, TRUE);
    WinSetFocus(HWND_DESKTOP, hwnd);
    // The user can type at once.
    WinSetFocus(HWND_DESKTOP, Control(Id::InputLine));

    // The lists start empty, and so do the records kept beside them.
    Users.Clear();
    ForgetInfoRequests();
    ForgetMessageWindows();
    JoinChannel("Main");
    const HWND selector = Control(Id::ChannelSelector);
    const auto index = SHORT1FROMMR(
        WinSendMsg(selector, LM_SEARCHSTRING,
                   MPFROM2SHORT(LSS_CASESENSITIVE | LSS_SUBSTRING, LIT_FIRST), MPFROMP("#Main")));
    if (index >= 0) WinSendMsg(selector, LM_SELECTITEM, MPFROMSHORT(index), MPFROMSHORT(TRUE));
}

void ChooseMode(char mode) {
    const char* key = Key::AutoAnswerText(mode);
    OwnMode = mode;
    if (key) std::memset(OwnStatusText, 0, sizeof OwnStatusText);
    const char text[2] = {mode, '\0'};
    WriteProfileString(Key::UserMode, text);
    if (!key) {
        SendStatusChange(OwnNick, mode, OwnGender, " ");
        return;
    }
    ReadProfileData(key, OwnStatusText, sizeof OwnStatusText - 1);
    SendStatusChange(OwnNick, mode, OwnGender, OwnStatusText);
}

// A flag is set and stored as "1" or "0" at once; it takes effect for what happens next.
template <typename Flag>
void SetFlag(Flag& flag, int32_t value, const char* key) {
    flag = value;
    WriteProfileString(key, value == 1 ? "1" : "0");
}

void Command(HWND hwnd, ULONG id) {
    switch (id) {
        case Id::ModeNormal:
            ChooseMode('0');
            break;
        case Id::ModeDnd:
            ChooseMode('1');
            break;
        case Id::ModeAway:
            ChooseMode('2');
            break;
        case Id::ModeOffline:
            ChooseMode('3');
            break;
        case Id::UpdateButton:
            ClearUserList();
            SendWhoRequest(OwnNick);
            break;
        case Id::AutoAnswerDnd:
            OpenAutoAnswerDialog(hwnd, '1');
            break;
        case Id::AutoAnswerAway:
            OpenAutoAnswerDialog(hwnd, '2');
            break;
        case Id::AutoAnswerOffline:
            OpenAutoAnswerDialog(hwnd, '3');
            break;
        case Id::GenderMale:
        case Id::GenderFemale:
            OwnGender = id == Id::GenderMale ? '0' : '1';
            WriteProfileString(Key::Gender, id == Id::GenderMale ? "0" : "1");
            break;
        case Id::ClearWindow: {
            const LONG length = LONGFROMMR(
                WinSendMsg(Transcript, MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(0), MPFROMLONG(-1)));
            WinSendMsg(Transcript, MLM_DELETE, MPFROMLONG(0), MPFROMLONG(length));
            break;
        }
        case Id::FloodOn:
            SetFlag(FloodProtection, 1, Key::FloodProtection);
            break;
        case Id::FloodOff:
            SetFlag(FloodProtection, 0, Key::FloodProtection);
            break;
        case Id::TimestampsOn:
            SetFlag(ShowTimestamps, 1, Key::Timestamps);
            break;
        case Id::TimestampsOff:
            SetFlag(ShowTimestamps, 0, Key::Timestamps);
            break;
        case Id::SendInfoYes:
            SetFlag(SendInfo, 1, Key::SendInfo);
            break;
        case Id::SendInfoNo:
            SetFlag(SendInfo, 0, Key::SendInfo);
            break;
        case Id::InvisibleYes:
            SetFlag(Invisible, 1, Key::Invisible);
            break;
        case Id::InvisibleNo:
            SetFlag(Invisible, 0, Key::Invisible);
            break;
        case Id::LoggingOn:
            SetFlag(Logging, 1, Key::Logging);
            break;
        case Id::LoggingOff:
            SetFlag(Logging, 0, Key::Logging);
            break;
        default:
            break;
    }
}

// A double click or Enter on a user: a personal message to that user.
void UserChosen(HWND hwnd) {
    // The whole entry: a nickname of up to 51 characters and the 12-character mode suffix.
    constexpr int kSuffix = kUserSuffixLength;
    char entry[kNickBytes - 1 + kSuffix + 1] = {};
    const LONG index =
        LONGFROMMR(WinSendMsg(UserList, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
    if (index >= 0)
        WinSendMsg(UserList, LM_QUERYITEMTEXT,
                   MPFROM2SHORT(static_cast<SHORT>(index), static_cast<SHORT>(sizeof entry)),
                   MPFROMP(entry));
    const std::size_t length = std::strlen(entry);
    char nick[kNickBytes] = {};
    if (length > kSuffix) std::memcpy(nick, entry, length - kSuffix);
    OpenPostMessageDialog(hwnd, nick);
}

void EnterPressed() {
    const HWND focus = WinQueryFocus(HWND_DESKTOP);
    const HWND input = Control(Id::InputLine);
    if (focus == input) {
        // The whole entry, whatever its length, so that nothing stays behind for the next
        // line.
        std::string line(static_cast<std::size_t>(WinQueryWindowTextLength(input)) + 1, '\0');
        const LONG length = WinQueryWindowText(input, static_cast<LONG>(line.size()), line.data());
        line.resize(static_cast<std::size_t>(length > 0 ? length : 0));
        WinSendMsg(input, EM_SETSEL, MPFROM2SHORT(0, static_cast<SHORT>(length)), MPVOID);
        WinSendMsg(input, EM_CLEAR, MPVOID, MPVOID);
        ProcessInputLine(line.c_str());
    }
    const HWND nickField = Control(Id::NicknameField);
    if (WinSendMsg(nickField, EM_QUERYCHANGED, MPVOID, MPVOID) && focus == nickField) {
        char nick[kNickBytes] = {};
        WinQueryWindowText(nickField, sizeof nick, nick);
        // Nobody could address a user without a nickname: the field shows the current one
        // again.
        if (nick[0] == '\0') {
            WinSetWindowText(nickField, OwnNick);
            return;
        }
        WriteProfileString(Key::Nickname, nick);
        SendNickChange(OwnNick, nick, OwnGender);
        CopyBounded(OwnNick, nick, sizeof OwnNick);
    }
}

}  // namespace

MRESULT MainDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG:
            WinPostMsg(hwnd, UM_FINISH_INIT, MPVOID, MPVOID);
            return TRUE;
        case UM_FINISH_INIT:
            FinishInit(hwnd);
            return 0;
        case WM_ACTIVATE: {
            const USHORT state = USHORT1FROMMP(mp1);
            if (state == 1) SendActivity(OwnNick, '1');
            if (state == 0) SendActivity(OwnNick, '0');
            return WinDefDlgProc(hwnd, msg, mp1, mp2);
        }
        case WM_COMMAND:
            Command(hwnd, USHORT1FROMMP(mp1));
            return 0;
        case WM_CONTROL:
            if (USHORT1FROMMP(mp1) == Id::UserList && USHORT2FROMMP(mp1) == LN_ENTER)
                UserChosen(hwnd);
            return 0;
        case WM_CHAR: {
            const USHORT vkey = CharVkey(mp2);
            if (!(CharFlags(mp1) & KC_KEYUP) && (vkey == VK_NEWLINE || vkey == VK_ENTER))
                EnterPressed();
            return 0;
        }
        case WM_CLOSE:
            StopSequence();
            return 0;
        case UM_SHOW_MESSAGE:
            ShowReceivedMessage(hwnd, mp1);
            return 0;
        case UM_DISPATCH:
            RunDispatchedPacket();
            return 0;
        case UM_SHOW_INFO:
            ShowInfoSheet(hwnd, mp1);
            return 0;
        default:
            return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

void RequestUserAttention(const char* text) {
    if (WinQueryActiveWindow(HWND_DESKTOP) != MainWindow) WinRequestAttention(MainWindow, text);
}
