#pragma once

// Every event as one JSON object on one line, for scripts and bots (tessarine --headless
// --json): {"event":"line","time":"2026-01-02T03:04:05.678Z","channel":"#tea","from":"bob",
// "text":"hi","action":false,"mention":false}. Texts are UTF-8; "time" is when it happened,
// in UTC, ISO 8601 with milliseconds. README.md and the manual page list every event.

#include <chrono>
#include <string>

#include "chat/events.h"

std::string EventJson(const ChatEvent& event, std::chrono::system_clock::time_point when);
// The same object at the end of `out`.
void AppendEventJson(std::string& out, const ChatEvent& event,
                     std::chrono::system_clock::time_point when);

// `when` as "2026-01-02T03:04:05.678Z".
std::string IsoTime(std::chrono::system_clock::time_point when);
