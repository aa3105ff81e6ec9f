#pragma once

// List operations shared by the UserList and the ChannelSelector.

#include "ui/winsys/types.h"

// Inserts `text` in ascending order with the window's update switched off around it, so
// the change is drawn once. Returns the index.
LONG InsertSorted(HWND list, const char* text);
// The first item whose text equals `text` exactly (not merely contains it), or LIT_NONE.
LONG FindExactItem(HWND list, const char* text);
// Deletes the item whose text equals `text` exactly, if there is one.
void DeleteExactItem(HWND list, const char* text);
