#include "ui/listbox.h"

#include <cstring>

#include "ui/winsys/winsys.h"

SHORT InsertSorted(HWND list, const char* text) {
    WinEnableWindowUpdate(list, FALSE);
    const auto index = SHORT1FROMMR(
        WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(text)));
    WinEnableWindowUpdate(list, TRUE);
    return index;
}

SHORT FindExactItem(HWND list, const char* text) {
    const auto count = SHORT1FROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
    const auto length = std::strlen(text);
    char item[1024];
    for (SHORT i = 0; i < count; ++i) {
        WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof item), MPFROMP(item));
        if (std::strlen(item) == length && std::memcmp(item, text, length) == 0) return i;
    }
    return LIT_NONE;
}

void DeleteExactItem(HWND list, const char* text) {
    const SHORT index = FindExactItem(list, text);
    if (index >= 0) WinSendMsg(list, LM_DELETEITEM, MPFROMSHORT(index), MPVOID);
}
