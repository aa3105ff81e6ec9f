#include "ui/mainwindow.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chat/commands.h"
#include "chat/conversations.h"
#include "chat/dispatch.h"
#include "chat/info.h"
#include "chat/own.h"
#include "chat/profile.h"
#include "chat/state.h"
#include "chat/ticks.h"
#include "protocol/codec.h"
#include "protocol/transport.h"
#include "ui/chat_view.h"
#include "ui/dialogs.h"
#include "ui/ids.h"
#include "ui/input_keys.h"
#include "ui/line.h"
#include "ui/menu_marks.h"
#include "ui/settings.h"
#include "ui/transcript.h"
#include "ui/windows.h"
#include "ui/winsys/winsys.h"

HWND MainWindow = NULLHANDLE;
HWND Transcript = NULLHANDLE;
HWND TopicView = NULLHANDLE;
HWND UserList = NULLHANDLE;

namespace {

CloseHandler OnClose = nullptr;

HWND Control(ULONG id) {
    return WinWindowFromID(MainWindow, id);
}

bool PlaceChanged = false;  // since the start: the window's place is to be stored at the end

// The window goes where the user left it, or stays at the template's place.
void RestorePlace(HWND hwnd) {
    if (const auto place = ReadSetting(setting::WindowPlace))
        WinSetWindowPos(hwnd, NULLHANDLE, place->x, place->y, place->cx, place->cy,
                        SWP_MOVE | SWP_SIZE);
}

void StorePlace(HWND hwnd) {
    SWP swp;
    if (!PlaceChanged || !WinQueryWindowPos(hwnd, &swp)) return;
    char text[64];
    std::snprintf(text, sizeof text, "%ld %ld %ld %ld", static_cast<long>(swp.x),
                  static_cast<long>(swp.y), static_cast<long>(swp.cx), static_cast<long>(swp.cy));
    WriteSetting(setting::WindowPlace, text);
}

// The user's nickname before the program's title, so that several windows can be told apart.
void ShowTitle() {
    const std::string title =
        OwnNick[0] ? std::string(OwnNick) + " - " + kProgramTitle : std::string(kProgramTitle);
    WinSetWindowText(MainWindow, title.c_str());
}

void FinishInit(HWND hwnd) {
    const HPOINTER icon = WinLoadPointer(HWND_DESKTOP, 0, Id::ProgramIcon);
    WinPostMsg(hwnd, WM_SETICON, MPFROMHWND(icon), MPVOID);
    WinCreateFrameControls(hwnd, FCF_MENU, 0, Id::MainMenu, nullptr);
    ShowMenuMarks(hwnd);
    ShowChatStatus();
    WinSendMsg(Transcript, MLM_SHOWLINECOLORS, MPFROMSHORT(NickColoursShown()), MPVOID);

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

    ShowTitle();
    WinSetWindowText(Control(Id::NicknameField), OwnNick);
    WinSetWindowText(Control(Id::ConversationGroup), "Win:");

    RestorePlace(hwnd);
    // Only where the user puts the window is stored: the program's own place is no news.
    PlaceChanged = false;
    // Showing and focusing the window activates it: its WM_ACTIVATE sends the first
    // ActivityNotice before the join.
    WinShowWindow(hwnd, TRUE);
    WinSetFocus(HWND_DESKTOP, hwnd);
    // The user can type at once.
    WinSetFocus(HWND_DESKTOP, Control(Id::InputLine));

    // Nobody could address a user without a nickname: a first start asks for one.
    if (OwnNick[0] == '\0') {
        if (!AskNickname(hwnd)) return;  // the program ends meanwhile
        WinSetWindowText(Control(Id::NicknameField), OwnNick);
        ShowTitle();
        WinSetFocus(HWND_DESKTOP, Control(Id::InputLine));
    }
    EnterChat();
}

// The nickname of the user selected in the list, or "".
std::string SelectedUser() {
    const LONG index =
        LONGFROMMR(WinSendMsg(UserList, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
    std::string nick;
    ListedUser(index, nick);
    return nick;
}

// A double click or Enter on a user, or Message in its menu: a personal message to that user.
void UserChosen(HWND hwnd) {
    OpenPostMessageDialog(hwnd, SelectedUser().c_str());
    // The next line the user types goes where lines go, not into another message.
    WinSetFocus(HWND_DESKTOP, Control(Id::InputLine));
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
            RefreshUserList();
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
            ChooseGender(id == Id::GenderMale ? '0' : '1');
            break;
        case Id::ClearWindow:
            ClearTranscriptView(Transcript);
            break;
        case Id::FloodOn:
            SetOption(Option::FloodProtection, true);
            break;
        case Id::FloodOff:
            SetOption(Option::FloodProtection, false);
            break;
        case Id::TimestampsOn:
            SetOption(Option::Timestamps, true);
            break;
        case Id::TimestampsOff:
            SetOption(Option::Timestamps, false);
            break;
        case Id::SendInfoYes:
            SetOption(Option::SendInfo, true);
            break;
        case Id::SendInfoNo:
            SetOption(Option::SendInfo, false);
            break;
        case Id::InvisibleYes:
            SetOption(Option::Invisible, true);
            break;
        case Id::InvisibleNo:
            SetOption(Option::Invisible, false);
            break;
        case Id::LoggingOn:
            SetOption(Option::Logging, true);
            break;
        case Id::LoggingOff:
            SetOption(Option::Logging, false);
            break;
        case Id::ConversationWindowsOn:
        case Id::ConversationWindowsOff: {
            const bool on = id == Id::ConversationWindowsOn;
            const bool was = ConversationWindows == 1;
            SetOption(Option::ConversationWindows, on);
            if (was != on) ShowConversationWindows(on);
            break;
        }
        case Id::NickColoursOn:
        case Id::NickColoursOff:
            ChooseNickColours(id == Id::NickColoursOn);
            break;
        case Id::Scrollback250:
            ChooseScrollback(250);
            break;
        case Id::Scrollback2000:
            ChooseScrollback(2000);
            break;
        case Id::Scrollback10000:
            ChooseScrollback(10000);
            break;
        case Id::UserMessage:
            UserChosen(hwnd);
            break;
        case Id::UserPrivate:
            if (const std::string nick = SelectedUser(); !nick.empty()) OpenPrivate(nick.c_str());
            break;
        case Id::UserInformation:
            if (const std::string nick = SelectedUser(); !nick.empty()) RequestInfo(nick.c_str());
            break;
        default:
            break;
    }
}

InputLineState MainInput;

// Up, Down and Tab in the InputLine; false for any other key or control.
bool InputKey(USHORT vkey) {
    const HWND input = Control(Id::InputLine);
    return WinQueryFocus(HWND_DESKTOP) == input && InputLineKey(input, vkey, MainInput);
}

void EnterPressed() {
    const HWND focus = WinQueryFocus(HWND_DESKTOP);
    const HWND input = Control(Id::InputLine);
    if (focus == input) {
        // The whole entry, whatever its length, so that nothing stays behind for the next
        // line.
        PassTopicEdits();
        ProcessInputLine(TakeInputLine(input, MainInput).c_str());
    }
    const HWND nick_field = Control(Id::NicknameField);
    if (WinSendMsg(nick_field, EM_QUERYCHANGED, MPVOID, MPVOID) && focus == nick_field) {
        // More than the wire holds, so that a nickname that is cut is said to be.
        char nick[kLineBuffer] = {};
        WinQueryWindowText(nick_field, sizeof nick, nick);
        // A nickname that is refused leaves the current one in the field again.
        if (!ChangeNickname(nick)) WinSetWindowText(nick_field, OwnNick);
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
            if (state == 1 || state == 0) NoteWindowActive(state == 1);
            // The main window shows "#Main": what waited there is read.
            if (state == 1) ConversationViewed("#Main", kKindChannel);
            return WinDefDlgProc(hwnd, msg, mp1, mp2);
        }
        case WM_COMMAND:
            Command(hwnd, USHORT1FROMMP(mp1));
            ShowMenuMarks(hwnd);
            ShowChatStatus();
            return 0;
        case WM_CONTROL:
            if (USHORT1FROMMP(mp1) == Id::UserList && USHORT2FROMMP(mp1) == LN_ENTER)
                UserChosen(hwnd);
            if (USHORT1FROMMP(mp1) == Id::ChannelSelector && USHORT2FROMMP(mp1) == LN_SELECT) {
                std::string name;
                int32_t kind = kKindChannel;
                ListedConversation(
                    LONGFROMMR(WinSendMsg(Control(Id::ChannelSelector), LM_QUERYSELECTION,
                                          MPFROMSHORT(LIT_FIRST), MPVOID)),
                    name, kind);
                SelectConversation(name.c_str(), kind);
            }
            // A conversation chosen: what the user types next is for it.
            if (USHORT1FROMMP(mp1) == Id::ChannelSelector && USHORT2FROMMP(mp1) == LN_ENTER)
                WinSetFocus(HWND_DESKTOP, Control(Id::InputLine));
            return 0;
        case WM_CHAR: {
            const USHORT vkey = CharVkey(mp2);
            const USHORT flags = CharFlags(mp1);
            if (flags & KC_KEYUP) return 0;
            if (vkey == VK_NEWLINE || vkey == VK_ENTER) {
                EnterPressed();
                ShowMenuMarks(hwnd);  // a command may have changed the mode
                ShowChatStatus();
            } else if (flags & KC_VIRTUALKEY)
                InputKey(vkey);
            return 0;
        }
        case WM_MOVE:
        case WM_SIZE:
            PlaceChanged = true;
            return 0;
        case WM_CLOSE:
            StorePlace(hwnd);
            if (OnClose) OnClose();
            return 0;
        case WM_TIMER:
            if (SHORT1FROMMP(mp1) == kChatTimer) ChatTick();
            return 0;
        case UM_SHOW_MESSAGE:
            ShowReceivedMessage(hwnd, mp1);
            return 0;
        case UM_DISPATCH:
            BeginTranscriptBatch();
            HandlePackets(static_cast<const PacketRecord*>(PVOIDFROMMP(mp1)), LONGFROMMP(mp2));
            EndTranscriptBatch();
            ReleaseReceivedBatch();
            return 0;
        case UM_SHOW_INFO:
            ShowInfoSheet(hwnd, mp1);
            return 0;
        case UM_RUN: {
            const auto* call = static_cast<const MainThreadCall*>(PVOIDFROMMP(mp1));
            call->run(call->data);
            return 0;
        }
        default:
            return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

bool OpenMainWindow() {
    ShowChatInMainWindow();
    MainWindow = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, MainDlgProc, 0, Id::MainDialog, nullptr);
    Transcript = WinWindowFromID(MainWindow, Id::Transcript);
    TopicView = WinWindowFromID(MainWindow, Id::TopicView);
    UserList = WinWindowFromID(MainWindow, Id::UserList);
    return MainWindow != NULLHANDLE;
}

void CloseMainWindow() {
    WinDismissDlg(MainWindow, 1);
    WinDestroyWindow(MainWindow);
    MainWindow = Transcript = TopicView = UserList = NULLHANDLE;
}

void SetCloseHandler(CloseHandler handler) {
    OnClose = handler;
}

void DispatchToMainWindow(const PacketRecord* records, int count) {
    // No window to handle it (the program is ending): the batch is done with.
    if (!WinPostMsg(MainWindow, UM_DISPATCH, MPFROMP(records), MPFROMLONG(count)))
        ReleaseReceivedBatch();
}

void RunOnMainThread(const MainThreadCall& call) {
    WinSendMsg(MainWindow, UM_RUN, MPFROMP(&call), MPVOID);
}

void ShowOwnNickname() {
    WinSetWindowText(Control(Id::NicknameField), OwnNick);
    ShowTitle();
}

void ClearTranscriptView(HWND view) {
    FlushTranscripts();
    const LONG length =
        LONGFROMMR(WinSendMsg(view, MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(0), MPFROMLONG(-1)));
    WinSendMsg(view, MLM_DELETE, MPFROMLONG(0), MPFROMLONG(length));
}

void RequestUserAttention(const char* text) {
    if (WinQueryActiveWindow(HWND_DESKTOP) != MainWindow) WinRequestAttention(MainWindow, text);
}
