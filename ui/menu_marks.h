#pragma once

// The main window's menu shows the current choices: a check mark on the mode, the gender,
// each option's On or Off (nickname colours too) and the scrollback chosen.

#include "ui/winsys/types.h"

// Sets the marks on the frame's menu as the settings are now; cheap when nothing changed.
void ShowMenuMarks(HWND frame);
