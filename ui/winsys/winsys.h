#pragma once

// The window-system layer: windows, message queues, dialogs and controls, with the
// operations the program is written in. A window belongs to the thread that created it;
// its procedure only ever runs on that thread. Texts are code page 866 bytes.
//
// Every function may be called from any thread that has a message queue unless its comment
// says otherwise; operations on another thread's window are carried out by that thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/winsys/messages.h"
#include "ui/winsys/template.h"
#include "ui/winsys/types.h"

// ---- Threads and queues -------------------------------------------------------------------

// Starts the calling thread's use of the layer. Returns a non-zero anchor block.
HAB WinInitialize(ULONG options);
// Ends it. Returns TRUE.
BOOL WinTerminate(HAB hab);
// Gives the calling thread its message queue (one per thread; a second call returns the same
// queue). The size is ignored: queues grow as needed.
HMQ WinCreateMsgQueue(HAB hab, LONG size);
// Destroys the calling thread's queue and every window the thread owns. Messages still sent
// to the thread return 0 to their senders.
BOOL WinDestroyMsgQueue(HMQ hmq);
// The calling thread's queue, or NULLHANDLE.
HMQ WinQueryQueue();
// A descriptor that is readable while the queue of hmq holds a message or a wake-up; drivers
// poll it. The layer drains it; a driver only waits on it.
int WinQueueDescriptor(HMQ hmq);

// Queues a message for the window's thread and returns at once. hwnd NULLHANDLE posts to the
// calling thread's own queue. FALSE when the window (or the queue) does not exist.
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Posts WM_TIMER (mp1: `id`) to the window every `interval_ms` until WinStopTimer, or until
// the window is gone. A timer of the same window and id is replaced.
BOOL WinStartTimer(HAB hab, HWND hwnd, ULONG id, ULONG interval_ms);
BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG id);
// Calls the window's procedure on its thread and returns its result. From another thread the
// caller blocks until the owner has handled it, and meanwhile serves messages sent to its own
// thread. Returns 0 when the window does not exist or its thread's queue goes away.
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Serves the sent messages first, then returns the oldest posted one. While the queue is
// empty it waits: on the driver's thread inside the driver (for input and the queue), on
// other threads on the queue. Returns FALSE when the message is WM_QUIT. The window and range
// filters are not supported: pass NULLHANDLE, 0, 0.
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND filter, ULONG first, ULONG last);
// Like WinGetMsg without waiting: serves sent messages, then returns TRUE with the oldest
// posted message (removed when remove is TRUE) or FALSE when there is none.
BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND filter, ULONG first, ULONG last, BOOL remove);
// Calls the procedure of the message's window and returns its result.
MRESULT WinDispatchMsg(HAB hab, const QMSG* pqmsg);

// Set once by a thread that another thread waits for. WinWaitServing waits for it while still
// serving the messages sent to the waiting thread.
class WinSignal {
  public:
    WinSignal();
    ~WinSignal();
    WinSignal(const WinSignal&) = delete;
    WinSignal& operator=(const WinSignal&) = delete;
    // Marks the event as happened and wakes every thread waiting for it. Any thread.
    void Set();
    bool IsSet() const;
    struct State;

  private:
    std::shared_ptr<State> state_;
    friend bool WinWaitServing(WinSignal& signal, LONG timeout_ms);
};
// Waits until the signal is set, serving messages sent to the calling thread meanwhile (posted
// ones stay queued). timeout_ms -1 waits without limit. TRUE when the signal was set.
bool WinWaitServing(WinSignal& signal, LONG timeout_ms = -1);

// ---- Windows ------------------------------------------------------------------------------

// Creates a control or frame window on the calling thread. The procedure is the class's own
// (pfn nullptr) or, for a frame, a dialog-style procedure. Returns NULLHANDLE on failure.
HWND WinCreateWindow(HWND parent, WinClass cls, PCSZ text, ULONG style, SHORT x, SHORT y, SHORT cx,
                     SHORT cy, HWND owner, ULONG id, PFNWP pfn);
// Sends WM_DESTROY to the window and its children and removes them. The owner thread only.
BOOL WinDestroyWindow(HWND hwnd);
BOOL WinIsWindow(HAB hab, HWND hwnd);
// The child of parent with that id, or NULLHANDLE.
HWND WinWindowFromID(HWND parent, ULONG id);
ULONG WinQueryWindowUShortId(HWND hwnd);  // the window's id
HWND WinQueryWindowParent(HWND hwnd);
HWND WinQueryWindowOwner(HWND hwnd);

// Copies at most size - 1 bytes of the window's text and a NUL; returns the bytes copied.
LONG WinQueryWindowText(HWND hwnd, LONG size, PSZ buffer);
LONG WinQueryWindowTextLength(HWND hwnd);
// Replaces the text (a frame's title). An entry field keeps at most its text limit.
BOOL WinSetWindowText(HWND hwnd, PCSZ text);
BOOL WinSetDlgItemText(HWND dlg, ULONG id, PCSZ text);
LONG WinQueryDlgItemText(HWND dlg, ULONG id, LONG size, PSZ buffer);
// Sends a message to the dialog's control of that id.
MRESULT WinSendDlgItemMsg(HWND dlg, ULONG id, ULONG msg, MPARAM mp1, MPARAM mp2);

// Shows or hides a window. Hiding the active frame deactivates it.
BOOL WinShowWindow(HWND hwnd, BOOL show);
BOOL WinIsWindowVisible(HWND hwnd);
// Enables or disables input to a window (a disabled frame takes no input at all).
BOOL WinEnableWindow(HWND hwnd, BOOL enable);
BOOL WinIsWindowEnabled(HWND hwnd);
// Off: the window's changes are not announced to the driver; on again: announced as one.
BOOL WinEnableWindowUpdate(HWND hwnd, BOOL enable);

// Where a window is and how large, in the dialog units of its template: for a frame, x and y
// are its outer lower left corner from the desktop's lower left, and cx and cy the size of
// its client area (the menu bar and a driver's tabs come on top).
struct SWP {
    ULONG fl = 0;
    LONG cy = 0, cx = 0, y = 0, x = 0;
    HWND hwnd = NULLHANDLE;
};
constexpr ULONG SWP_SIZE = 0x0001;  // cx, cy apply
constexpr ULONG SWP_MOVE = 0x0002;  // x, y apply
// Moves and resizes a window as fl says (the values are kept to the range a template has;
// behind is ignored). The window gets WM_MOVE when its place changed and WM_SIZE when its
// size did; a driver shows the new place, a desktop one keeping it wholly on the screen.
BOOL WinSetWindowPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
// The window's place and size now: as set, or as the user left it in a desktop driver.
BOOL WinQueryWindowPos(HWND hwnd, SWP* swp);

// The program's pointer-sized word per window (QWL_USER).
BOOL WinSetWindowPtr(HWND hwnd, LONG index, void* p);
void* WinQueryWindowPtr(HWND hwnd, LONG index);

// ---- Focus and activation -----------------------------------------------------------------

// The window with the input focus (a control or a frame), or NULLHANDLE.
HWND WinQueryFocus(HWND desktop);
// Moves the focus. Focusing a window of another frame activates that frame: the frame that
// was active gets WM_ACTIVATE FALSE, the new one WM_ACTIVATE TRUE. Focusing a frame puts the
// focus in its last focused control (the dialog's default processing does this). FALSE for a
// hidden or disabled window.
BOOL WinSetFocus(HWND desktop, HWND hwnd);
// The active frame, or NULLHANDLE when none of the program's windows is active.
HWND WinQueryActiveWindow(HWND desktop);
// Activates a frame, or with NULLHANDLE deactivates the active one (the user went to another
// program), sending the WM_ACTIVATE messages.
BOOL WinSetActiveWindow(HWND desktop, HWND frame);

// ---- Dialogs -----------------------------------------------------------------------------

// Creates the dialog of template id (controls included), sends WM_INITDLG to proc, shows it
// when its template says visible, and returns it without waiting. nullptr proc means
// WinDefDlgProc. NULLHANDLE when no such template is registered.
HWND WinLoadDlg(HWND parent, HWND owner, PFNWP proc, HMODULE mod, ULONG id, void* create);
// Loads the dialog and runs it modally (WinProcessDlg), then destroys it. Returns the result
// given to WinDismissDlg, or DID_ERROR.
ULONG WinDlgBox(HWND parent, HWND owner, PFNWP proc, HMODULE mod, ULONG id, void* create);
// Shows and activates a loaded dialog, disables its owner, and runs a message loop until the
// dialog is dismissed; the owner is then enabled and activated again. Returns the result. A
// WM_QUIT met in the loop ends it and is posted again for the outer loop.
ULONG WinProcessDlg(HWND dlg);
// Ends a dialog with a result: it is hidden, a modal loop ends, and a modeless dialog is
// destroyed once its procedure has returned (the program keeps no handle of them).
BOOL WinDismissDlg(HWND dlg, ULONG result);
// The default processing of a dialog: focus on activation, Tab and Backtab between tab stops,
// Enter for the default button, Esc and WM_CLOSE as DID_CANCEL, WM_COMMAND dismisses.
MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// The id of the dialog's template, or 0.
ULONG WinQueryDlgTemplateId(HWND dlg);

// Shows a message box through the driver and returns the user's answer (MBID_*) once it is
// dismissed, running a message loop meanwhile. Without a driver it prints the text on
// standard error and returns MBID_OK.
ULONG WinMessageBox(HWND parent, HWND owner, PCSZ text, PCSZ title, ULONG id, ULONG style);
// Ends an open message box with a result (a driver calls this when the user answers). Any
// thread. FALSE when no such box is open.
BOOL WinDismissMessageBox(ULONG box, ULONG result);

// ---- Frame set-up ------------------------------------------------------------------------

// The pointer (icon) of resource id. Never fails: the handle names the resource.
HPOINTER WinLoadPointer(HWND desktop, HMODULE mod, ULONG id);
// The resource id a pointer handle names.
ULONG WinQueryPointerId(HPOINTER p);
// Adds frame controls; with FCF_MENU the menu bar of menu template id. title is ignored when
// nullptr. FALSE when the menu template is not registered.
BOOL WinCreateFrameControls(HWND frame, ULONG flags, HMODULE mod, ULONG id, PCSZ title);
// The id of the frame's menu template, or 0.
ULONG WinQueryMenuId(HWND frame);
// The check mark on an item of the frame's menu bar (what a choice of items has chosen):
// set or taken away, drawn by the driver; a change only when it changes. FALSE for a window
// that is not a frame.
BOOL WinCheckMenuItem(HWND frame, ULONG id, BOOL checked);
BOOL WinIsMenuItemChecked(HWND frame, ULONG id);
// What the frame's own tab is called once windows it owns are shown as its tabs (the frame's
// title while it is empty); a change only when it changes. FALSE for a window that is not a
// frame.
BOOL WinSetTabTitle(HWND frame, PCSZ title);
// Hints beyond the original, each drawn by the driver its own way and a change only when it
// changes; FALSE for a window that is not a frame. The colour (1 to kLineColors, 0: none) of
// the title of its tab; a line of text above its controls (in its tab, for a docked frame;
// empty: none); and its status line, field by field (none: no status line).
BOOL WinSetTabColor(HWND frame, LONG color);
BOOL WinSetFrameHeading(HWND frame, PCSZ text);
BOOL WinSetStatusFields(HWND frame, const std::vector<std::string>& fields);

constexpr int MAXNAMEL = 60;
struct SWCNTRL {
    HWND hwnd = NULLHANDLE;
    HWND hwndIcon = NULLHANDLE;
    ULONG hprog = 0;
    ULONG idProcess = 0;
    ULONG idSession = 0;
    ULONG uchVisibility = 0;  // SWL_VISIBLE or SWL_INVISIBLE
    ULONG fbJump = 0;         // SWL_JUMPABLE or SWL_NOTJUMPABLE
    char szSwtitle[MAXNAMEL + 4] = {};
    ULONG bProgType = 0;
};
// Puts the window in the task list with the title of the entry. Returns a non-zero handle.
HSWITCH WinAddSwitchEntry(const SWCNTRL* entry);

// Asks the driver to draw the user's attention to a frame (its taskbar entry, and a
// notification with the text where the desktop shows them). FALSE when the frame does not
// exist.
BOOL WinRequestAttention(HWND frame, PCSZ text);

// ---- Code pages --------------------------------------------------------------------------

// Translates one byte between code pages 866 and 1251 (or returns it unchanged when both
// are the same or either is not one of them).
UCHAR WinCpTranslateChar(HAB hab, ULONG cp_from, UCHAR c, ULONG cp_to);
// Sets the code page of a queue's texts; only 866 and 1251 are accepted. The layer's controls
// hold code page 866 whatever is set; the setting is kept for the program to query.
BOOL WinSetCp(HMQ hmq, ULONG cp);
ULONG WinQueryCp(HMQ hmq);
