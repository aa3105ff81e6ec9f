#pragma once

// `tessarine --headless`: no window is drawn. Transcript lines go to standard output as
// UTF-8; each line of standard input is typed into the InputLine and sent with Enter (or,
// with `script`, is a line of the headless driver's script form). End of input closes the
// window, so the program says goodbye and exits. Message boxes go to standard error.
int RunHeadless(bool script);
