// tessarine-qt-probe TEMPLATE CONTROL [MENU]: prints where the Qt driver puts a control of
// a dialog template, relative to the top left of its window, as "x y width height". Run on
// the display the program runs on (same fonts, same resolution); tools that click into
// the program's window (tools/screenshots) ask it where to click.

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "frontends/qt/driver.h"
#include "ui/templates.h"
#include "ui/winsys/winsys.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TEMPLATE CONTROL [MENU]\n", argv[0]);
        return 2;
    }
    auto tmpl = static_cast<ULONG>(std::strtoul(argv[1], nullptr, 0));
    auto id = static_cast<ULONG>(std::strtoul(argv[2], nullptr, 0));
    auto menu = static_cast<ULONG>(argc > 3 ? std::strtoul(argv[3], nullptr, 0) : 0);
    QApplication app(argc, argv);
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    RegisterTemplates();
    int rc = 1;
    {
        QtDriver driver;
        driver.Install();
        HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, 0, tmpl, nullptr);
        if (dlg && menu) WinCreateFrameControls(dlg, FCF_MENU, 0, menu, nullptr);
        if (dlg) WinShowWindow(dlg, TRUE);
        QElapsedTimer clock;
        clock.start();
        QMSG m;
        WinPostMsg(NULLHANDLE, WM_NULL, 0, 0);
        while (dlg && clock.elapsed() < 5000 && WinGetMsg(hab, &m, NULLHANDLE, 0, 0)) {
            WinDispatchMsg(hab, &m);
            QWidget* w = driver.ControlWidget(WinWindowFromID(dlg, id));
            if (w && w->window()->isVisible()) {
                QApplication::processEvents();
                QPoint at = w->mapTo(w->window(), QPoint(0, 0));
                std::printf("%d %d %d %d\n", at.x(), at.y(), w->width(), w->height());
                rc = 0;
                break;
            }
            WinPostMsg(NULLHANDLE, WM_NULL, 0, 0);
        }
        if (rc != 0)
            std::fprintf(stderr, "%s: no control %lu in dialog %lu\n", argv[0],
                         static_cast<unsigned long>(id), static_cast<unsigned long>(tmpl));
    }
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return rc;
}
