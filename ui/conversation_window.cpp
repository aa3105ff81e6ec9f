/*
 * Keeps one dialog window for each open conversation, in a shared list searched by name and kind
 * or by window handle. Opening adds the entry first and then loads the dialog, whose procedure
 * records its handle as it starts. From then on the procedure passes typed lines to command
 * processing and reports which conversation is being viewed. A close by the user only leaves the
 * conversation; CloseConversationWindow removes the entry and dismisses the window.
 */
#include "ui/conversation_window.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "chat/commands.h"
#include "chat/conversations.h"
#include "ui/chat_view.h"
#include "ui/ids.h"
#include "ui/input_keys.h"
#include "ui/menu_marks.h"
#include "ui/transcript.h"
#include "ui/windows.h"
#include "ui/winsys/winsys.h"

namespace {

struct ConversationWindow {
    std::string name;
    int32_t kind;
    HWND hwnd = NULLHANDLE;
    HWND transcript = NULLHANDLE;  // looked up once: every line goes there
    InputLineState input;
};

// Entries are held by pointer, so a ConversationWindow keeps its address when the vector grows;
// pointers from the lookups stay valid until that entry is erased.
std::vector<std::unique_ptr<ConversationWindow>> Windows;

// Both parts must match, the name exactly, so two conversations with one name but different kinds
// have separate windows.
ConversationWindow* Find(const char* name, int32_t kind) {
    for (const auto& w : Windows)
        if (w->kind == kind && w->name == name) return w.get();
    return nullptr;
}

ConversationWindow* FindWindow(HWND hwnd) {
    for (const auto& w : Windows)
        if (w->hwnd == hwnd) return w.get();
    return nullptr;
}

}  // namespace

void OpenConversationWindow(HWND owner, const char* name, int32_t kind) {
    if (Find(name, kind)) return;
    auto window = std::make_unique<ConversationWindow>();
    window->name = name;
    window->kind = kind;
    ConversationWindow* w = window.get();
    // The entry is listed before the dialog loads, so messages arriving during the load can
    // already be matched to it.
    Windows.push_back(std::move(window));
    w->hwnd = WinLoadDlg(HWND_DESKTOP, owner, ConversationDlgProc, 0, Id::ConversationDialog, w);
    if (!w->hwnd) {
        std::erase_if(Windows, [w](const auto& p) { return p.get() == w; });
        return;
    }
    w->transcript = WinWindowFromID(w->hwnd, Id::ConversationTranscript);
}

HWND ConversationTranscriptOf(const char* name, int32_t kind) {
    const ConversationWindow* w = Find(name, kind);
    return w ? w->transcript : NULLHANDLE;
}

HWND ConversationFrameOf(const char* name, int32_t kind) {
    const ConversationWindow* w = Find(name, kind);
    return w ? w->hwnd : NULLHANDLE;
}

void CloseConversationWindow(const char* name, int32_t kind) {
    ConversationWindow* w = Find(name, kind);
    if (!w) return;
    FlushTranscripts();  // what waits for the window goes in (and to the log) first
    const HWND hwnd = w->hwnd;
    w->hwnd = NULLHANDLE;  // the conversation is gone: closing the window leaves nothing
    // The entry goes before the window does: a message sent while the dialog is dismissed, such as
    // WM_ACTIVATE, finds no entry and touches no freed memory. This frees w, hence the handle
    // copied above.
    std::erase_if(Windows, [w](const auto& p) { return p.get() == w; });
    WinDismissDlg(hwnd, DID_OK);
}

void ShowConversationWindow(const char* name, int32_t kind) {
    if (const ConversationWindow* w = Find(name, kind))
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(w->hwnd, Id::ConversationInput));
}

void SetConversationTitle(const char* name, int32_t kind, const char* title) {
    if (const ConversationWindow* w = Find(name, kind)) WinSetWindowText(w->hwnd, title);
}

MRESULT ConversationDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG: {
            auto* w = static_cast<ConversationWindow*>(PVOIDFROMMP(mp2));
            if (!w) return FALSE;
            // WinLoadDlg has not returned yet, so the handle is stored here for FindWindow to work
            // on the messages that follow.
            w->hwnd = hwnd;
            WinSetWindowText(hwnd, w->name.c_str());
            return FALSE;
        }
        case WM_CHAR: {
            ConversationWindow* w = FindWindow(hwnd);
            const USHORT flags = CharFlags(mp1);
            if (!w || flags & KC_KEYUP || !(flags & KC_VIRTUALKEY)) return 0;
            const HWND input = WinWindowFromID(hwnd, Id::ConversationInput);
            // With the focus on another control, Enter and the other keys keep their ordinary
            // dialog meaning.
            if (WinQueryFocus(HWND_DESKTOP) != input) return WinDefDlgProc(hwnd, msg, mp1, mp2);
            const USHORT vkey = CharVkey(mp2);
            if (vkey == VK_NEWLINE || vkey == VK_ENTER) {
                // A copy: what the line does may close this very window.
                const std::string name = w->name;
                const int32_t kind = w->kind;
                const std::string line = TakeInputLine(input, w->input);
                ConversationTypedIn(name.c_str(), kind);
                PassTopicEdits();
                ProcessInputLineIn(name.c_str(), kind, line.c_str());
                ShowMenuMarks(MainWindow);  // a command may have changed the mode
                ShowChatStatus();
                return 0;
            }
            // Each window passes its own input state, so editing in one conversation does not
            // disturb another.
            if (InputLineKey(input, vkey, w->input)) return 0;
            return WinDefDlgProc(hwnd, msg, mp1, mp2);
        }
        case WM_ACTIVATE: {
            // The user looks at the conversation: what waited is read.
            if (const ConversationWindow* w = FindWindow(hwnd)) {
                const std::string name = w->name;
                // The low half of mp1 is nonzero when the window becomes active; on deactivation
                // the empty name reports that no conversation is viewed.
                if (SHORT1FROMMP(mp1))
                    ConversationViewed(name.c_str(), w->kind);
                else
                    ConversationViewed("", kKindChannel);
            }
            return WinDefDlgProc(hwnd, msg, mp1, mp2);
        }
        case WM_CLOSE: {
            // The user closes the window: the conversation ends with it.
            ConversationWindow* w = FindWindow(hwnd);
            if (!w) return 0;
            // The name is copied because leaving may erase the entry while the call still reads
            // it.
            const std::string name = w->name;
            if (w->kind == kKindChannel)
                LeaveChannel(name.c_str());
            else
                ClosePrivate(name.c_str());
            return 0;
        }
        default:
            return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}
