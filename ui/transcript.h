#pragma once

// The Transcript (the read-only view 102 of the main window) and the chat log: every
// visible event ends as one line handed to AppendTranscript.

#include <cstddef>
#include <ctime>
#include <string>

#include "ui/nick_colour.h"
#include "ui/winsys/messages.h"
#include "ui/winsys/types.h"

// Adds one line (NUL-terminated, no line end): scrolls the view so the newest lines show,
// drops the oldest half once the view holds 251 lines or more, prefixes "[hh:mm:ss] "
// when ShowTimestamps is 1, and appends the same bytes to chatlog.txt when Logging is 1.
// A line that would not fit 1023 bytes with its prefix and LF is cut and ends with "...".
// Control characters in it (from peers) are shown as visible escapes (visible_text.h), so
// that it stays one line in the view, the log and the echo. When a line cannot be logged,
// a line says so (on standard error too), once, and again when lines are logged again.
// `nick` says where the line's nickname is, drawn in its colour (the bytes stay as they are).
void AppendTranscript(const char* line, const NickPlace& nick = {});

// A line of a conversation window's own transcript (`view`), which keeps up to
// kConversationTrimAtLines lines: `shown` there, `logged` (the long form) in chatlog.txt
// when Logging is 1 (nullptr: a line for the window alone), each one line as above. Not
// echoed: what the echo shows is the main transcript.
inline constexpr long kConversationTrimAtLines = 10000;
void AppendConversationLine(HWND view, const char* shown, const char* logged,
                            const NickPlace& nick = {});

// `line` as a view shows it: its time stamp when they are on, control characters made
// visible, cut to fit, and its LF; with `color`, where its nickname (`nick`) is in it.
std::string ViewLine(const char* line, const NickPlace& nick = {}, MLELINECOLOR* color = nullptr);

// Moves the one line of `view` that reads `mark` (and nothing else) to the end: the old one
// goes, the new one has no time stamp and is not logged, as it marks a place, not an event.
void MoveMarkLine(HWND view, const char* mark);

// Appends one formatted line (`used` bytes, its LF included) to a multi-line view as the
// transcripts do: the newest 22 lines scrolled into sight, then the oldest half dropped once
// the view holds `trim_at` lines or more (with SCROLLBACK set: the oldest lines beyond it),
// then the line imported at the end, with its nickname's colour when `color` has one.
void AppendToView(HWND view, const char* formatted, std::size_t used, long trim_at,
                  const MLELINECOLOR* color = nullptr);

// While a batch of received packets is handled (between Begin and End, which nest), the
// lines wait, and go to each view, the chat log and the echo once at its end: one append
// per view and one write each for the log and the echo, where the view ends as it would
// have line by line. Whatever touches a view otherwise in a batch (reads its lines, empties
// or closes it) calls FlushTranscripts first.
void BeginTranscriptBatch();
void EndTranscriptBatch();
void FlushTranscripts();
// Whether a batch is being handled, and what runs once at its end, after its lines have gone
// in (nullptr: nothing): the chat's view shows there what the batch's lines changed.
bool InTranscriptBatch();
using TranscriptBatchEnd = void (*)();
void SetTranscriptBatchEnd(TranscriptBatchEnd end);

// SCROLLBACK: the lines every view keeps (the oldest go one by one), or 0 for each view's own
// bound (the trim_at of AppendToView, which drops half). ReadScrollback takes the stored
// value (missing, or not a number from 1 to kMaxScrollback: 0); ChooseScrollback stores one.
inline constexpr long kMaxScrollback = 1000000;
void ReadScrollback();
void ChooseScrollback(long lines);
long Scrollback();

// Where the time of day comes from (local time by default); tests set a fixed clock.
using TranscriptClock = std::tm (*)();
void SetTranscriptClock(TranscriptClock clock);

// Receives every formatted line (prefix and LF included) as it is shown, a batch's lines in
// one call: the headless mode writes them to standard output. nullptr for none.
using TranscriptEcho = void (*)(const char* bytes, std::size_t count);
void SetTranscriptEcho(TranscriptEcho echo);
