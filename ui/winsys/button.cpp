// Static text, group box and push button, and the notifications every control sends to
// its owner.

#include "ui/winsys/internal.h"

namespace winsys {

// Owner and id are copied under the lock and the message is sent after its release, so the owner's
// procedure does not run inside it. A control that no longer exists notifies nobody.
void NotifyOwner(HWND control, USHORT code) {
    HWND owner;
    ULONG id;
    {
        std::lock_guard lk(L().mu);
        Window* w = FindLocked(control);
        if (!w) return;
        owner = w->owner;
        id = w->id;
    }
    WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(static_cast<SHORT>(id), static_cast<SHORT>(code)),
               MPFROMHWND(control));
}

MRESULT PassCharToOwner(HWND control, MPARAM mp1, MPARAM mp2) {
    HWND owner = WinQueryWindowOwner(control);
    return owner ? WinSendMsg(owner, WM_CHAR, mp1, mp2) : FALSE;
}

MRESULT StaticProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    MRESULT r = 0;
    HandleTextMessage(hwnd, msg, mp1, mp2, r);
    return r;
}

// A click posts the button's command to its owner, as the user's click does.
static MRESULT Click(HWND hwnd) {
    HWND owner;
    ULONG id;
    {
        std::lock_guard lk(L().mu);
        Window* w = FindLocked(hwnd);
        // A disabled button swallows the click, whether it came from the mouse, the keyboard or a
        // dialog's Enter key.
        if (!w || !w->enabled) return FALSE;
        owner = w->owner;
        id = w->id;
    }
    // Posted, not sent, so the click returns before the owner handles the command.
    return WinPostMsg(owner, WM_COMMAND, MPFROMSHORT(static_cast<SHORT>(id)),
                      MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
}

MRESULT ButtonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    MRESULT r = 0;
    if (HandleTextMessage(hwnd, msg, mp1, mp2, r)) return r;
    if (msg == WM_BUTTON1CLICK) return Click(hwnd);
    if (msg != WM_CHAR) return 0;
    USHORT flags = CharFlags(mp1);
    USHORT vk = flags & KC_VIRTUALKEY ? CharVkey(mp2) : 0;
    // Space may arrive as a virtual key or as a plain character; both press the button.
    bool space = vk == VK_SPACE || (flags & KC_CHAR && CharCode(mp2) == ' ');
    // Other keys go up to the owner, which is how Tab and Esc reach DialogChar in a dialog.
    if (vk != VK_NEWLINE && vk != VK_ENTER && !space) return PassCharToOwner(hwnd, mp1, mp2);
    // The key's release is taken too but does nothing, or a keystroke would click twice.
    return flags & KC_KEYUP ? TRUE : Click(hwnd);
}

}  // namespace winsys
