#include "ui/listbox.h"

#include "ui/winsys/winsys.h"

LONG InsertSorted(HWND list, const char* text) {
    WinEnableWindowUpdate(list, FALSE);
    const LONG index =
        LONGFROMMR(WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(text)));
    WinEnableWindowUpdate(list, TRUE);
    return index;
}

LONG FindExactItem(HWND list, const char* text) {
    // Neither substring nor prefix: the whole text, which the list finds by bisection while
    // it is in order.
    const LONG index = LONGFROMMR(WinSendMsg(
        list, LM_SEARCHSTRING, MPFROM2SHORT(LSS_CASESENSITIVE, LIT_FIRST), MPFROMP(text)));
    return index >= 0 ? index : LIT_NONE;
}

void DeleteExactItem(HWND list, const char* text) {
    const LONG index = FindExactItem(list, text);
    if (index >= 0) WinSendMsg(list, LM_DELETEITEM, MPFROMLONG(index), MPVOID);
}
