#pragma once

// The words of everything the chat reports: the one place where an event becomes the text a
// person reads, for every window, the transcript, the log and headless output alike. Each
// line fits a transcript line (ui/line.h: cut with "..." when it does not). Code page 866.

#include <cstdint>
#include <functional>
#include <string>

#include "chat/events.h"
#include "ui/line.h"
#include "ui/nick_colour.h"

struct InfoSheet;
struct RosterEntry;

// A channel line in the short form, "<Bob>: hi" ("*<Bob>: waves" for an action), or in the
// long form that names the channel, "[#tea] <Bob>: hi" ("*[#tea] <Bob>: waves"); and where
// its writer's nickname is in it, with its colour.
NickPlace ChannelLineText(const event::ChannelLine& line, bool long_form, char (&out)[kLineBuffer]);
// A private line as the transcript shows it, "[Bob private]: hi" ("*[Bob private]: waves"),
// or in the short form of the partner's own window, "<Bob>: hi"; and its nickname's place.
NickPlace PrivateLineText(const event::PrivateLine& line, bool short_form,
                          char (&out)[kLineBuffer]);

// The transcript line of an event that has exactly one (joins, leaves, renames, mode
// changes, receipts, the watch's findings, notices; a message's arrival line). False for
// every other event.
bool EventLineText(const ChatEvent& event, char (&out)[kLineBuffer]);

// Each line of a text (CR LF, LF or CR ends) after "| ", a beginning that no channel line
// has: how a personal message's text follows its arrival line. A text ending in a line end
// has no empty line after it.
void ForEachQuotedLine(const char* text, const std::function<void(const char*)>& write);

// The information sheet as lines, "Information about 'Bob':" and one "| Label: value" line for
// each field (a field of several lines goes on after "|   "), for where no window can show it.
void ForEachInfoSheetLine(const InfoSheet& sheet, const std::function<void(const char*)>& write);

// A user list entry: the nickname, a blank and "[" + the mode word padded to 9 + "]".
const std::string& UserEntryText(const RosterEntry& entry);

// A conversation's name as its window and the selector show it: with the number of lines
// that wait unread, "#dev (3)", and "*" after the number when a private line or a mention is
// among them, "Bob (2*)".
std::string ConversationLabel(const char* name, int unread, bool marked);
