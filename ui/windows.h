#pragma once

// The main window and the controls that the chat's view writes to, looked up once when
// the main window has been made. Main thread.

#include "ui/winsys/types.h"

extern HWND MainWindow;
extern HWND Transcript;
extern HWND TopicView;
extern HWND UserList;
