// Code page operations of the layer, over the program's code page tables.

#include "protocol/codepage.h"
#include "ui/winsys/internal.h"

using namespace winsys;

// Only the two directions between 866 and 1251 have tables; for every other pair, equal pages
// included, the byte comes back as it is.
UCHAR WinCpTranslateChar(HAB, ULONG cp_from, UCHAR c, ULONG cp_to) {
    if (cp_from == 866 && cp_to == 1251) return Cp866To1251[c];
    if (cp_from == 1251 && cp_to == 866) return Cp1251To866[c];
    return c;
}

BOOL WinSetCp(HMQ hmq, ULONG cp) {
    if (cp != 866 && cp != 1251) return FALSE;
    std::shared_ptr<Queue> q;
    {
        std::lock_guard lk(L().mu);
        auto it = L().queues.find(hmq);
        if (it == L().queues.end()) return FALSE;
        // The shared pointer keeps the queue alive once the table's lock is released, so the two
        // locks are not held together.
        q = it->second;
    }
    std::lock_guard lk(q->mu);
    q->cp = cp;
    return TRUE;
}

ULONG WinQueryCp(HMQ hmq) {
    std::shared_ptr<Queue> q;
    {
        std::lock_guard lk(L().mu);
        auto it = L().queues.find(hmq);
        // WinSetCp refuses 0, so it cannot be mistaken for a page set there.
        if (it == L().queues.end()) return 0;
        q = it->second;
    }
    std::lock_guard lk(q->mu);
    return q->cp;
}
