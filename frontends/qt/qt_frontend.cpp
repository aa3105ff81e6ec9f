#include "frontends/qt/qt_frontend.h"

#include <QApplication>
#include <cstdlib>

#include "frontends/qt/driver.h"
#include "frontends/qt/icon.h"

bool QtDisplayAvailable() {
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(var);
        if (v && *v) return true;
    }
    return false;
}

int RunWithQt(int argc, char** argv, int (*program)()) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tessarine"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tessarine"));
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
