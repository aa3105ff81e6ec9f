#include "frontends/qt/qt_frontend.h"

#include <QApplication>

#include "frontends/qt/driver.h"
#include "frontends/qt/icon.h"

int RunWithQt(int argc, char** argv, int (*program)()) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tessarine"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tessarine"));
    QApplication::setWindowIcon(ProgramIcon());
    // The program ends itself (its StopSequence); a closed last window must not stop Qt's
    // loops behind its back.
    QApplication::setQuitOnLastWindowClosed(false);
    int result;
    {
        QtDriver driver;
        driver.Install();
        result = program();
    }
    return result;
}
