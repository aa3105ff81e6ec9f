#include "ui/dialogs.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <string>
#include <utility>
#include <vector>

#include "chat/info.h"
#include "chat/messages.h"
#include "chat/own.h"
#include "chat/roster.h"
#include "chat/state.h"
#include "protocol/codec.h"
#include "ui/ids.h"
#include "ui/line.h"
#include "ui/winsys/winsys.h"

namespace {

// Dialog titles are read back with room for 71 characters.
constexpr int kTitleBytes = 72;

void SetTitle(HWND dlg, const char* format, const char* nick) {
    char title[kTitleBytes * 2];
    std::snprintf(title, sizeof title, format, nick);
    WinSetWindowText(dlg, title);
}

// Sends the whole text of a message field, as it exports in its format (CR LF line ends),
// to the dialog's correspondent.
void SendFieldAsMessage(HWND dlg, ULONG field_id) {
    char title[kTitleBytes] = {};
    WinQueryWindowText(dlg, sizeof title, title);
    char correspondent[kNickBytes];
    CorrespondentFromTitle(title, correspondent);

    const HWND field = WinWindowFromID(dlg, field_id);
    char text[kMessageTextBytes] = {};
    LONG length =
        LONGFROMMR(WinSendMsg(field, MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(0), MPFROMLONG(-1)));
    if (length > kMessageTextBytes - 1) length = kMessageTextBytes - 1;
    WinSendMsg(field, MLM_SETIMPORTEXPORT, MPFROMP(text), MPFROMLONG(kMessageTextBytes - 1));
    LONG start = 0;
    WinSendMsg(field, MLM_EXPORT, MPFROMP(&start), MPFROMP(&length));
    SendMessageTo(correspondent, text);
}

// The information sheets that are open, by whose sheet they are (at most one each).
std::vector<std::pair<std::string, HWND>> OpenSheets;

// The dialog's argument, copied when the request was made.
struct PostMessageArgument {
    char nick[kNickBytes];
};

}  // namespace

void OpenPostMessageDialog(HWND owner, const char* nick) {
    PostMessageArgument argument{};
    CopyBounded(argument.nick, nick, sizeof argument.nick);
    WinDlgBox(HWND_DESKTOP, owner, PostMessageDlgProc, 0, Id::PostMessageDialog, &argument);
}

bool AskNickname(HWND owner) {
    return WinDlgBox(HWND_DESKTOP, owner, NicknameDlgProc, 0, Id::NicknameDialog, nullptr) ==
           DID_OK;
}

// The choices of the first start's question, in the order listed: whether to answer when
// others ask who is there. Not answering (USHOW missing) stays what is chosen unless the user
// picks the other.
constexpr const char* kAnswerChoices[] = {"Answer: others see me in their lists",
                                          "Do not answer: I stay invisible until I speak"};
constexpr LONG kInvisibleChoice = 1;

MRESULT NicknameDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    const HWND answer = WinWindowFromID(hwnd, Id::NicknameAnswer);
    if (msg == WM_INITDLG) {
        for (const char* choice : kAnswerChoices)
            WinSendMsg(answer, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(choice));
        WinSendMsg(answer, LM_SELECTITEM, MPFROMLONG(Invisible != 0 ? kInvisibleChoice : 0),
                   MPFROMSHORT(TRUE));
        return FALSE;
    }
    if (msg != WM_COMMAND) return WinDefDlgProc(hwnd, msg, mp1, mp2);
    // Neither Esc nor the close button leaves without a nickname: nobody could address the
    // user.
    if (USHORT1FROMMP(mp1) != DID_OK) return 0;
    // More than the wire holds, so that a nickname that is cut is said to be.
    char nick[kLineBuffer] = {};
    WinQueryWindowText(WinWindowFromID(hwnd, Id::NicknameEntry), sizeof nick, nick);
    const NicknameProblem problem = ChooseFirstNickname(nick);
    if (problem == NicknameProblem::None) {
        const LONG chosen =
            LONGFROMMR(WinSendMsg(answer, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
        SetOption(Option::Invisible, chosen != 0);
        WinDismissDlg(hwnd, DID_OK);
        return 0;
    }
    // "A nickname cannot be empty; type one:"
    const std::string prompt = std::string(NicknameProblemText(problem)) + "; type one:";
    WinSetDlgItemText(hwnd, Id::NicknamePrompt, prompt.c_str());
    return 0;
}

void OpenAutoAnswerDialog(HWND owner, char mode) {
    char argument = mode;
    WinDlgBox(HWND_DESKTOP, owner, AutoAnswerDlgProc, 0, Id::AutoAnswerDialog, &argument);
}

void ShowReceivedMessage(HWND owner, MPARAM mp1) {
    std::unique_ptr<ReceivedMessage> message(static_cast<ReceivedMessage*>(PVOIDFROMMP(mp1)));
    if (!message) return;
    // The dialog reads its copy while it initialises; it is released right after.
    if (!WinLoadDlg(HWND_DESKTOP, owner, ReceivedMessageDlgProc, 0, Id::ReceivedMessageDialog,
                    message.get()))
        MessageWindowClosed();
}

void ShowInfoSheet(HWND owner, MPARAM mp1) {
    std::unique_ptr<InfoSheet> sheet(static_cast<InfoSheet*>(PVOIDFROMMP(mp1)));
    if (!sheet) return;
    // Modeless, like a received message: the user goes on typing in the main window.
    if (!WinLoadDlg(HWND_DESKTOP, owner, InfoSheetDlgProc, 0, Id::InfoSheetDialog, sheet.get()))
        NoteInfoSheet(sheet->from, false);
}

MRESULT PostMessageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG: {
            const auto* argument = static_cast<const PostMessageArgument*>(PVOIDFROMMP(mp2));
            SetTitle(hwnd, "Message for '%s'", argument ? argument->nick : "");
            WinSendDlgItemMsg(hwnd, Id::PostMessageText, MLM_FORMAT, MPFROMSHORT(MLFIE_CFTEXT),
                              MPVOID);
            WinSetCp(WinQueryQueue(), 866);
            return FALSE;
        }
        case WM_COMMAND:
            switch (USHORT1FROMMP(mp1)) {
                case DID_OK:
                    SendFieldAsMessage(hwnd, Id::PostMessageText);
                    WinDismissDlg(hwnd, DID_OK);
                    break;
                case DID_CANCEL:
                    WinDismissDlg(hwnd, DID_CANCEL);
                    break;
                default:
                    break;
            }
            return 0;
        default:
            return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT ReceivedMessageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG: {
            const auto* message = static_cast<const ReceivedMessage*>(PVOIDFROMMP(mp2));
            if (!message) return FALSE;
            SetTitle(hwnd, "Message from '%s'", message->from);
            // The text, a line end and a blank, where the user's reply begins. A text too
            // long for both is cut so that they still fit.
            char working[kMessageTextBytes] = {};
            std::size_t length = std::strlen(message->text);
            if (length > kMessageTextBytes - 3) length = kMessageTextBytes - 3;
            std::memcpy(working, message->text, length);
            std::memcpy(working + length, "\n ", 2);
            length += 2;

            const HWND field = WinWindowFromID(hwnd, Id::ReceivedMessageText);
            WinSendMsg(field, MLM_FORMAT, MPFROMSHORT(MLFIE_CFTEXT), MPVOID);
            WinSendMsg(field, MLM_SETIMPORTEXPORT, MPFROMP(working),
                       MPFROMLONG(static_cast<LONG>(length)));
            LONG insertion = 0;
            WinSendMsg(field, MLM_IMPORT, MPFROMP(&insertion),
                       MPFROMLONG(static_cast<LONG>(length)));
            const LONG end = LONGFROMMR(WinSendMsg(field, MLM_QUERYTEXTLENGTH, MPVOID, MPVOID));
            WinSendMsg(field, MLM_SETSEL, MPFROMLONG(end), MPFROMLONG(end));
            return FALSE;
        }
        case WM_DESTROY:
            MessageWindowClosed();
            return WinDefDlgProc(hwnd, msg, mp1, mp2);
        case WM_COMMAND:
            switch (USHORT1FROMMP(mp1)) {
                case DID_OK:
                case DID_CANCEL:
                    WinDismissDlg(hwnd, USHORT1FROMMP(mp1));
                    break;
                case Id::QuoteButton:
                    SendFieldAsMessage(hwnd, Id::ReceivedMessageText);
                    WinDismissDlg(hwnd, Id::QuoteButton);
                    break;
                default:
                    break;
            }
            return 0;
        default:
            return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT AutoAnswerDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG: {
            // The mode whose text the dialog changes is kept in the window's own word.
            const char* mode = static_cast<const char*>(PVOIDFROMMP(mp2));
            WinSetWindowPtr(hwnd, QWL_USER,
                            reinterpret_cast<void*>(static_cast<uintptr_t>(mode ? *mode : 0)));
            const HWND field = WinWindowFromID(hwnd, Id::AutoAnswerText);
            WinSendMsg(field, EM_SETTEXTLIMIT, MPFROMSHORT(1024), MPVOID);
            char working[1024];
            ReadAutoAnswerText(mode ? *mode : '\0', working, sizeof working);
            WinSetWindowText(field, working);
            return FALSE;
        }
        case WM_COMMAND:
            switch (USHORT1FROMMP(mp1)) {
                case DID_OK: {
                    const auto mode = static_cast<char>(
                        reinterpret_cast<uintptr_t>(WinQueryWindowPtr(hwnd, QWL_USER)));
                    char working[1024] = {};
                    WinQueryWindowText(WinWindowFromID(hwnd, Id::AutoAnswerText), sizeof working,
                                       working);
                    StoreAutoAnswerText(mode, working);
                    WinDismissDlg(hwnd, DID_OK);
                    break;
                }
                case DID_CANCEL:
                    WinDismissDlg(hwnd, DID_CANCEL);
                    break;
                default:
                    break;
            }
            return 0;
        default:
            return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

namespace {

void ShowFieldText(HWND dlg, ULONG id, const char* text) {
    const HWND field = WinWindowFromID(dlg, id);
    const LONG old = LONGFROMMR(WinSendMsg(field, MLM_QUERYTEXTLENGTH, MPVOID, MPVOID));
    WinSendMsg(field, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(old));
    WinSendMsg(field, MLM_CLEAR, MPVOID, MPVOID);
    WinSendMsg(field, MLM_FORMAT, MPFROMSHORT(MLFIE_NOTRANS), MPVOID);
    const LONG length = static_cast<LONG>(std::strlen(text));
    WinSendMsg(field, MLM_SETIMPORTEXPORT, MPFROMP(text), MPFROMLONG(length));
    LONG insertion = 0;
    WinSendMsg(field, MLM_IMPORT, MPFROMP(&insertion), MPFROMLONG(length));
    WinSendMsg(field, MLM_SETCHANGED, MPFROMLONG(FALSE), MPVOID);
}

void ShowLabel(HWND dlg, ULONG id, const char* format, const char* value) {
    char text[256];
    std::snprintf(text, sizeof text, format, value);
    WinSetDlgItemText(dlg, id, text);
}

}  // namespace

namespace {

// Someone the user can know as a private partner: listed, or the user.
bool KnownNick(std::string_view nick) {
    return !nick.empty() && (Users.Find(nick) || nick == OwnNick);
}

// `text` read as nicknames run together, each one known, into `out`; false when it does not
// read so.
bool SplitNicks(std::string_view text, std::vector<std::string>& out) {
    // from[i]: where the nickname that ends at i starts, on a way from 0 to i; -1: no way.
    std::vector<int> from(text.size() + 1, -1);
    from[0] = 0;
    for (std::size_t end = 1; end <= text.size(); ++end)
        for (std::size_t start = end; start-- > 0;)
            if (from[start] >= 0 && KnownNick(text.substr(start, end - start))) {
                from[end] = static_cast<int>(start);
                break;
            }
    if (text.empty() || from[text.size()] < 0) return false;
    std::vector<std::string> nicks;
    for (std::size_t end = text.size(); end > 0; end = static_cast<std::size_t>(from[end]))
        nicks.emplace_back(text.substr(static_cast<std::size_t>(from[end]),
                                       end - static_cast<std::size_t>(from[end])));
    out.insert(out.end(), nicks.rbegin(), nicks.rend());
    return true;
}

}  // namespace

std::string ConversationsText(const char* list) {
    std::string_view rest(list);
    if (!rest.empty() && rest.back() == '#') rest.remove_suffix(1);  // the list's end mark
    std::vector<std::string> channels, partners;
    // Before the first '#': partners only (slots before any channel's).
    const std::size_t first = std::min(rest.find('#'), rest.size());
    if (first > 0 && !SplitNicks(rest.substr(0, first), partners))
        partners.emplace_back(rest.substr(0, first));
    rest.remove_prefix(first);
    while (!rest.empty()) {
        rest.remove_prefix(1);  // the '#'
        const std::string_view name = rest.substr(0, std::min(rest.find('#'), rest.size()));
        rest.remove_prefix(name.size());
        // A channel's name, then perhaps partners' whose slots came after it.
        std::size_t cut = 1;
        std::vector<std::string> after;
        while (cut < name.size() && !SplitNicks(name.substr(cut), after)) ++cut;
        channels.push_back("#" + std::string(name.substr(0, cut)));
        partners.insert(partners.end(), after.begin(), after.end());
    }
    const auto joined = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
        return text;
    };
    std::string text = joined(channels);
    if (!partners.empty())
        text += (text.empty() ? "" : "\n") + std::string("Private: ") + joined(partners);
    return text;
}

void FillInfoSheet(HWND sheet_window, const InfoSheet& sheet) {
    SetTitle(sheet_window, "Information about '%s'", sheet.from);
    ShowFieldText(sheet_window, Id::InfoChannels, ConversationsText(sheet.channel_list).c_str());
    ShowFieldText(sheet_window, Id::InfoAutoAnswer, sheet.status_text);
    ShowLabel(sheet_window, Id::InfoUserName, "User Name: %s", sheet.user_name);
    ShowLabel(sheet_window, Id::InfoHostName, "Host Name: %s", sheet.host_name);
    ShowLabel(sheet_window, Id::InfoTotalRam, "Total RAM: %s", sheet.total_memory);
    ShowLabel(sheet_window, Id::InfoUsedRam, "Used RAM: %s", sheet.used_memory);
    ShowLabel(sheet_window, Id::InfoAddress, "IP address: %s", sheet.sender_address);
}

MRESULT InfoSheetDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG: {
            const auto* sheet = static_cast<const InfoSheet*>(PVOIDFROMMP(mp2));
            if (!sheet) return FALSE;
            FillInfoSheet(hwnd, *sheet);
            OpenSheets.emplace_back(sheet->from, hwnd);
            NoteInfoSheet(sheet->from, true);
            return FALSE;
        }
        case WM_DESTROY: {
            const auto open = std::find_if(OpenSheets.begin(), OpenSheets.end(),
                                           [&](const auto& sheet) { return sheet.second == hwnd; });
            if (open != OpenSheets.end()) {
                const std::string from = open->first;
                OpenSheets.erase(open);
                NoteInfoSheet(from.c_str(), false);
            }
            return WinDefDlgProc(hwnd, msg, mp1, mp2);
        }
        case WM_COMMAND:
            // The sheet closes through "Ok" alone.
            if (USHORT1FROMMP(mp1) == Id::InfoOkButton) WinDismissDlg(hwnd, DID_OK);
            return 0;
        default:
            return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

void RefreshOpenInfoSheet(const InfoSheet& sheet) {
    for (const auto& [from, window] : OpenSheets)
        if (from == sheet.from) FillInfoSheet(window, sheet);
}

void CorrespondentFromTitle(const char* title, char* out) {
    out[0] = '\0';
    const std::size_t length = std::strlen(title);
    if (length < 11) return;
    const char* quote = std::strchr(title + 10, '\'');
    if (!quote) return;
    const char* start = quote + 1;
    const char* end = title + length - 1;  // the closing character is not part of it
    if (end <= start) return;
    std::size_t n = static_cast<std::size_t>(end - start);
    if (n > 51) n = 51;
    std::memcpy(out, start, n);
    out[n] = '\0';
}
