#pragma once

// A desktop of the test's own: an X server (Xvfb) of a given screen size with a window
// manager (openbox) on it, for the tests whose meaning depends on one: who gets the keyboard
// focus, where a window is put. The tests then run Qt's xcb platform on it and type and
// click through the X server (xdotool), as a person's keyboard and mouse would.

#include <QRect>
#include <QSize>
#include <string>
#include <vector>

class QWidget;

namespace qttest {

// Starts Xvfb with one screen of `screen` pixels and openbox on it, and points DISPLAY and
// QT_QPA_PLATFORM there. Both end with the test's process. Empty when the desktop is up,
// else why it is not (a missing program), for GTEST_SKIP. Before the QApplication is made.
std::string StartDesktop(QSize screen);

// Runs a program on the desktop's display (e.g. {"xdotool", "type", "abc"}) while the calling
// thread's message loop keeps running, so that the window can take what it does. True when
// it exited with status 0 within ms.
bool OnDesktop(const std::vector<std::string>& argv, int ms = 10000);

// Where the X server has a top-level window's frame (the window manager's window around it)
// and the window itself, in screen coordinates.
struct XPlace {
    QRect frame, client;
};
XPlace XPlaceOf(QWidget* w);

// Shown, framed by the window manager, and where Qt has it. Framing moves the window (by the
// frame's border and title), and Qt hears of that move a while after the window shows: until
// then a click aimed at one of its widgets lands that far beside it.
bool Framed(QWidget* w);

}  // namespace qttest
