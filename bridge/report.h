#pragma once

// The lines the program shows for what happens to its IRC connection (UTF-8), so that a user
// of the bridge sees it connect, join, lose the server and come back, and hit a limit.

#include <string>

#include "bridge/connection.h"

// The line for `event` on the connection to `server` ("host:port"), or an empty text for an
// event that is no news to the user (a message, the transport's coming up before the
// server takes us).
std::string IrcEventReport(const IrcEvent& event, const std::string& server);
