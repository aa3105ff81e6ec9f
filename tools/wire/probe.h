#pragma once

// tessarine-wire probe: which paths of this machine reach the chat, and who answers there.
//
// It lists the IPv4 interfaces with their broadcast addresses, sends one WhoRequest from a
// nickname of its own to each destination (the interfaces' directed broadcasts unless --to
// names others), listens for a few seconds on the chat port (shared with a running program),
// and says which of its own broadcasts came back on which interface, who answered (from which
// address, in which mode) and who was heard otherwise. A WhoRequest writes no line on any
// peer's screen; invisible users do not answer it.

#include <string>
#include <vector>

// Runs `tessarine-wire probe ARGS...`; `args` are those after "probe". The exit status: 0 when
// anything came back, 1 when nothing did (or the socket could not be opened), 2 for bad usage.
int RunProbe(const std::vector<std::string>& args);

// The usage line of the subcommand.
extern const char* const kProbeUsage;

// The line after a wrong argument's, where help is (every subcommand's).
extern const char* const kTryHelp;
