// tessarine-winsys-script: runs the window-system layer with the headless driver and the
// program's templates, reading script lines from standard input; no chat logic. For trying
// the script form and looking at the templates ("load 100", "dump").

#include <unistd.h>
#include <iostream>

#include "frontends/headless/headless.h"
#include "ui/templates.h"

int main() {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    RegisterTemplates();
    HeadlessDriver driver;
    driver.Install();
    driver.SetScriptInput(STDIN_FILENO, &std::cout, [] { WinPostMsg(NULLHANDLE, WM_QUIT, 0, 0); });
    QMSG msg;
    while (WinGetMsg(hab, &msg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &msg);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 0;
}
