// Message boxes: the driver shows them; the layer runs a message loop until one is
// dismissed, with its owner disabled as for a modal dialog.

#include <cstdio>
#include <map>

#include "ui/winsys/internal.h"

namespace winsys {

namespace {

// Runs message boxes as nested message loops on the calling thread. WinMessageBox enters a Box in
// a shared table, hands its info to the driver and dispatches messages until the box is done.
// WinDismissMessageBox, given the box's id, stores the result and posts a null message to the
// queue that loop reads. The table's mutex guards the done flag and the result.
struct Box {
    MessageBoxInfo info;
    bool done = false;
    ULONG result = MBID_ERROR;
    std::shared_ptr<Queue> queue;
};

struct Boxes {
    std::mutex mu;
    std::map<ULONG, std::shared_ptr<Box>> open;
    ULONG next = 1;
};

Boxes& B() {
    static Boxes b;
    return b;
}

bool Done(const Box& box, ULONG& result) {
    std::lock_guard lk(B().mu);
    result = box.result;
    return box.done;
}

}  // namespace

}  // namespace winsys

using namespace winsys;

ULONG WinMessageBox(HWND, HWND owner, PCSZ text, PCSZ title, ULONG id, ULONG style) {
    DisplayDriver* driver = WinQueryDriver();
    auto q = ThisQueue();
    if (!driver || !q) {
        std::fprintf(stderr, "%s%s%s\n", title ? title : "", title && *title ? ": " : "",
                     text ? text : "");
        return MBID_OK;
    }
    auto box = std::make_shared<Box>();
    box->info = {0, owner, text ? text : "", title ? title : "", id, style};
    box->queue = q;
    {
        // Entered before the driver is called, so a dismissal made during OpenMessageBox already
        // finds the id.
        std::lock_guard lk(B().mu);
        box->info.box = B().next++;
        B().open.emplace(box->info.box, box);
    }
    // An owner that was already disabled stays so: a second box on the same owner leaves enabling
    // it to the first.
    bool reenable = owner != HWND_DESKTOP && WinIsWindowEnabled(owner);
    if (reenable) WinEnableWindow(owner, FALSE);
    driver->OpenMessageBox(box->info);
    ULONG result;
    QMSG m;
    while (!Done(*box, result)) {
        if (!WinGetMsg(0, &m, NULLHANDLE, 0, 0)) {
            // WM_QUIT ends this loop too, so it is posted again for the loop outside.
            WinPostMsg(NULLHANDLE, WM_QUIT, m.mp1, m.mp2);
            result = MBID_ERROR;
            break;
        }
        WinDispatchMsg(0, &m);
    }
    if (reenable) WinEnableWindow(owner, TRUE);
    std::lock_guard lk(B().mu);
    B().open.erase(box->info.box);
    return result;
}

BOOL WinDismissMessageBox(ULONG id, ULONG result) {
    std::shared_ptr<Box> box;
    {
        std::lock_guard lk(B().mu);
        auto it = B().open.find(id);
        if (it == B().open.end() || it->second->done) return FALSE;
        // Keeps the box alive past the unlock, when its loop may erase it and return.
        box = it->second;
        box->done = true;
        box->result = result;
    }
    std::lock_guard lk(box->queue->mu);  // a null message wakes the box's loop
    box->queue->posted.push_back({NULLHANDLE, WM_NULL, 0, 0});
    WakeLocked(*box->queue);
    return TRUE;
}

std::vector<MessageBoxInfo> WinQueryMessageBoxes() {
    std::lock_guard lk(B().mu);
    std::vector<MessageBoxInfo> out;
    for (auto& [id, box] : B().open)
        if (!box->done) out.push_back(box->info);
    return out;
}
