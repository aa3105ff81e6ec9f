#pragma once

// `tessarine --headless`: no window is drawn. Transcript lines go to standard output as
// UTF-8; each line of standard input is typed into the InputLine and sent with Enter (or,
// with `script`, is a line of the headless driver's script form). End of input closes the
// window, so the program says goodbye and exits. Message boxes go to standard error.
// With `json`, standard output has every event as one JSON object per line instead of the
// transcript (ui/event_json.h), and a line of standard input that is a JSON object is a
// command: {"say":TEXT,"to":CONVERSATION,"action":BOOL} ("to" left out: the selected one),
// {"message":TEXT,"to":NICK}; any other line is typed as before.
int RunHeadless(bool script, bool json = false);
