#pragma once

// What every input line of the program does beyond typing: Enter takes the whole line (and
// keeps it for Up), Up and Down recall the lines sent, Tab completes a nickname of the user
// list.

#include <string>

#include "chat/input_help.h"
#include "ui/winsys/types.h"

struct InputLineState {
    InputHistory sent;
    NickCompleter completer;
};

// The whole text of the entry field `input`, which is emptied; the line is kept for Up.
std::string TakeInputLine(HWND input, InputLineState& state);
// Up, Down or Tab pressed in `input`; false for any other key.
bool InputLineKey(HWND input, USHORT vkey, InputLineState& state);
