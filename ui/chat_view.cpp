#include "ui/chat_view.h"

#include <cstring>

#include "chat/conversations.h"
#include "chat/info.h"
#include "chat/line.h"
#include "chat/messages.h"
#include "chat/topic.h"
#include "chat/view.h"
#include "ui/conversation_window.h"
#include "ui/dialogs.h"
#include "ui/ids.h"
#include "ui/mainwindow.h"
#include "ui/transcript.h"
#include "ui/windows.h"
#include "ui/winsys/winsys.h"

namespace {

bool Filling = false;
bool AsLines = false;

// Each line of `text` after "| " and `label`.
void KeepField(const char* label, const char* text) {
    const char* start = text;
    do {
        const std::size_t n = std::strcspn(start, "\r\n");
        WriteLine("| %s%.*s", label, static_cast<int>(n), start);
        start += n;
        if (start[0] == '\r' && start[1] == '\n') ++start;
        if (*start) ++start;
        label = "  ";
    } while (*start);
}

void WriteInfoSheet(const InfoSheet& sheet) {
    WriteLine("Information about '%s':", sheet.from);
    KeepField("User Name: ", sheet.user_name);
    KeepField("Host Name: ", sheet.host_name);
    KeepField("Total RAM: ", sheet.total_memory);
    KeepField("Used RAM: ", sheet.used_memory);
    KeepField("IP address: ", sheet.sender_address);
    KeepField("Channels: ", sheet.channel_list);
    KeepField("Auto-answer: ", sheet.status_text);
}

LONG Send(HWND control, ULONG msg, MPARAM mp1 = 0, MPARAM mp2 = 0) {
    return LONGFROMMR(WinSendMsg(control, msg, mp1, mp2));
}

class MainWindowView final : public ChatView {
  public:
    void Line(const char* text) override { AppendTranscript(text); }

    // Each change is drawn once.
    void UserInserted(std::size_t index, const std::string& entry) override {
        WinEnableWindowUpdate(UserList, FALSE);
        Send(UserList, LM_INSERTITEM, MPFROMLONG(static_cast<LONG>(index)), MPFROMP(entry.c_str()));
        WinEnableWindowUpdate(UserList, TRUE);
    }
    void UserRemoved(std::size_t index) override {
        Send(UserList, LM_DELETEITEM, MPFROMLONG(static_cast<LONG>(index)));
    }
    void UserChanged(std::size_t index, const std::string& entry) override {
        WinEnableWindowUpdate(UserList, FALSE);
        Send(UserList, LM_SETITEMTEXT, MPFROMLONG(static_cast<LONG>(index)),
             MPFROMP(entry.c_str()));
        WinEnableWindowUpdate(UserList, TRUE);
    }
    void UsersCleared() override { Send(UserList, LM_DELETEALL); }

    // At most 20 entries: the selector is filled anew.
    void ConversationsChanged() override {
        const HWND selector = WinWindowFromID(MainWindow, Id::ChannelSelector);
        Filling = true;
        WinEnableWindowUpdate(selector, FALSE);
        Send(selector, LM_DELETEALL);
        for (std::size_t i = 0; i < ShownConversations().size(); ++i)
            Send(selector, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(ListedLabel(i).c_str()));
        if (const long selected = SelectedConversation(); selected >= 0)
            Send(selector, LM_SELECTITEM, MPFROMLONG(selected), MPFROMSHORT(TRUE));
        WinEnableWindowUpdate(selector, TRUE);
        Filling = false;
    }

    // Plain headless keeps every line in its one transcript, prefixed as without windows.
    void ConversationOpened(const char* name, int32_t kind) override {
        if (!AsLines) OpenConversationWindow(MainWindow, name, kind);
    }
    void ConversationClosed(const char* name, int32_t kind) override {
        CloseConversationWindow(name, kind);
    }
    void ConversationShown(const char* name, int32_t kind) override {
        ShowConversationWindow(name, kind);
    }
    void ConversationLine(const char* name, int32_t kind, const char* shown, const char* logged,
                          bool first_unread) override {
        const HWND view = ConversationTranscriptOf(name, kind);
        if (!view) {
            AppendTranscript(logged);
            return;
        }
        // Where reading goes on when the user comes back.
        if (first_unread) AppendConversationLine(view, kUnreadMark, nullptr);
        AppendConversationLine(view, shown, logged);
    }
    void UnreadChanged(const char* name, int32_t kind) override {
        SetConversationTitle(name, kind, ConversationLabel(name, kind).c_str());
        ConversationsChanged();
    }

    // The view's whole content is replaced in one unit, drawn once.
    void TopicChanged(const char* topic) override {
        const LONG length = static_cast<LONG>(std::strlen(topic));
        Send(TopicView, MLM_DISABLEREFRESH);
        const LONG old_length = Send(TopicView, MLM_QUERYTEXTLENGTH);
        Send(TopicView, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(old_length));
        Send(TopicView, MLM_CLEAR);
        Send(TopicView, MLM_FORMAT, MPFROMSHORT(MLFIE_NOTRANS));
        Send(TopicView, MLM_SETIMPORTEXPORT, MPFROMP(topic), MPFROMLONG(length));
        LONG insertion = 0;
        Send(TopicView, MLM_IMPORT, MPFROMP(&insertion), MPFROMLONG(length));
        Send(TopicView, MLM_SETCHANGED, MPFROMLONG(FALSE));
        Send(TopicView, MLM_ENABLEREFRESH);
    }

    std::string ShownTopic() override {
        // Room for a received topic and for what the user may have typed into the view.
        char shown[kTopicBytes * 4] = {};
        LONG length = Send(TopicView, MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(0), MPFROMLONG(-1));
        if (length > static_cast<LONG>(sizeof shown - 1)) length = sizeof shown - 1;
        Send(TopicView, MLM_SETIMPORTEXPORT, MPFROMP(shown),
             MPFROMLONG(static_cast<LONG>(sizeof shown - 1)));
        LONG start = 0;
        LONG count = length;
        Send(TopicView, MLM_EXPORT, MPFROMP(&start), MPFROMP(&count));
        shown[length] = '\0';
        return shown;
    }

    // The dialogs open from the main window's queue, after the handler: a modal one opened
    // inside it would hold up the receiving.
    bool ShowMessage(const ReceivedMessage& message) override {
        if (AsLines) return false;
        auto* copy = new ReceivedMessage(message);
        if (WinPostMsg(MainWindow, UM_SHOW_MESSAGE, MPFROMP(copy), MPVOID)) return true;
        delete copy;
        return false;
    }
    bool ShowInfoSheet(const InfoSheet& sheet) override {
        if (AsLines) {
            WriteInfoSheet(sheet);
            return false;
        }
        auto* copy = new InfoSheet(sheet);
        if (WinPostMsg(MainWindow, UM_SHOW_INFO, MPFROMP(copy), MPVOID)) return true;
        delete copy;
        return false;
    }
    void RefreshInfoSheet(const InfoSheet& sheet) override { RefreshOpenInfoSheet(sheet); }

    void AttentionWanted(const char* text) override { RequestUserAttention(text); }

    void EmphasiseLastLine(const char* name, int32_t kind) override {
        const HWND view = name[0] ? ConversationTranscriptOf(name, kind) : Transcript;
        // The last line is the empty one after the LF of the line just added.
        const LONG lines = Send(view, MLM_QUERYLINECOUNT);
        if (lines >= 2) Send(view, MLM_SETLINEEMPHASIS, MPFROMLONG(lines - 2), MPFROMSHORT(TRUE));
    }

    void TicksWanted(bool wanted) override {
        if (wanted)
            WinStartTimer(0, MainWindow, kChatTimer, 250);
        else
            WinStopTimer(0, MainWindow, kChatTimer);
    }

    void OwnNicknameChanged(const char*) override { ShowOwnNickname(); }
    void Cleared(const char* name, int32_t kind) override {
        const HWND view = name[0] ? ConversationTranscriptOf(name, kind) : Transcript;
        if (view) ClearTranscriptView(view);
    }
    void QuitWanted() override { WinPostMsg(MainWindow, WM_CLOSE, MPVOID, MPVOID); }
};

MainWindowView MainView;

}  // namespace

void ShowChatInMainWindow() {
    SetChatView(&MainView);
}

void ShowProgramDialogsAsLines(bool as_lines) {
    AsLines = as_lines;
}

bool FillingSelector() {
    return Filling;
}
