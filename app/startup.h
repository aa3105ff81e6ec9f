#pragma once

#include <string>

// The program's main thread from start to end: start-up, the message loop, the orderly stop
// and the clean-up. The display driver is installed (WinSetDriver) before StartUp.

// Start-up in its order: window system, state, settings, socket, main window (hidden; it
// finishes its set-up as the first message of the loop), ReceiveThread. 0 when the loop can
// run; otherwise everything is released and the result is the exit code: 1 after the box
// that says what failed, 2 when TS2.INI is no file (ReadSettings said so).
int StartUp();
// The start-up's reading of every setting into its mirror (OwnNick ... Logging, ChatPort
// with 8167 for a missing PORT or one outside 1 to 65535, the destinations from BCAST:
// addresses, "auto", or 255.255.255.255 when it names none). First it removes stale
// temporaries of the settings file; a file that cannot be read, a PORT that is not used and
// BCAST entries that are left out, and an IRC setting that is wrong, are said on standard
// error (and all but the PORT in the transcript once the main window exists). False, with a
// line on standard error and nothing read, when TS2.INI is something other than a file or a folder
// (a named pipe, a device, a socket): reading it could wait for ever.
bool ReadSettings();
// For this run only, the nickname to use instead of the stored one (UTF-8, as typed on the
// command line); it is not stored. Empty: the stored one. Checked as a nickname the user
// types in the window is (own.h): false, and `problem` says why, when it is refused; one
// that is cut is said on standard error.
bool UseNicknameForThisRun(const std::string& nick, std::string& problem);
// For this run only, the port to use instead of the stored PORT (1 to 65535); it is not
// stored. 0: the stored one.
void UsePortForThisRun(int port);
// For this run only, the IRC address to bridge to instead of the stored IRC key (UTF-8, as
// given to --irc). `given` false: the stored one.
void UseIrcAddressForThisRun(bool given, const std::string& url);
// With no nickname stored or given, take the login name (and say so on standard error)
// instead of asking for one in a window: for the headless mode.
void TakeLoginNameWhenNoNickname(bool take);

// WinGetMsg and WinDispatchMsg until WM_QUIT.
void RunMessageLoop();
// After the loop: stops the ReceiveThread if a WM_QUIT came without the StopSequence,
// dismisses the window, closes the socket, releases the window system. Returns 0.
int CleanUp();
// All three in a row: the exit code of the program.
int RunProgram();

// Run by the main window on WM_CLOSE: leaves "#Main", stops the ReceiveThread and waits
// for it while serving what it sends to the main thread, then posts WM_QUIT.
void StopSequence();

// Asks the program to close in order, from any thread (the signal thread): WM_CLOSE to the
// main window, or, before the window exists, as soon as it does.
void RequestClose();

// Makes the next StartUp fail to create the ReceiveThread, as if the system had refused.
// For tests of that failure path only.
void FailNextThreadCreation();
