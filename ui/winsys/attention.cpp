// Drawing the user's attention to a window: up to the driver, which knows the desktop.

#include <string>

#include "ui/winsys/driver.h"
#include "ui/winsys/winsys.h"

BOOL WinRequestAttention(HWND frame, PCSZ text) {
    if (!WinIsWindow(0, frame)) return FALSE;
    if (DisplayDriver* d = WinQueryDriver()) d->RequestAttention(frame, text ? text : "");
    return TRUE;
}
