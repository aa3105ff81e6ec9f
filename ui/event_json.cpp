/*
 * Turns a chat event and its time into one compact JSON object, with the program's code page 866
 * text converted to UTF-8. AppendEventJson first offers the event to AppendLineJson, which writes
 * channel and private lines straight into the output string; when that declines, EveryEventJson
 * builds the object with the JSON library and its dump is appended. Both ways put "event" and
 * "time" first and take the time from WriteIsoTime, so a reader can't tell which one wrote an
 * object. The only state kept between calls is WriteIsoTime's last broken-down date, one for each
 * thread.
 */
#include "ui/event_json.h"

#include <nlohmann/json.hpp>

#include <ctime>
#include <optional>
#include <string_view>
#include <utility>

#include "chat/conversations.h"
#include "chat/info.h"
#include "chat/roster.h"
#include "protocol/codepage.h"
#include "protocol/packet.h"
#include "ui/event_text.h"
#include "ui/line.h"

namespace {

using Json = nlohmann::ordered_json;

std::string Utf8(std::string_view cp866) {
    return Cp866ToUtf8(cp866);
}

// A mode by its name ("Available", "DND", "Away", "Offline"), or its byte when it has none.
std::string Mode(char mode) {
    const char* name = ModeName(mode);
    // An unnamed byte goes out raw, not through Utf8; from 0x80 up it is not valid UTF-8 by
    // itself, which the replace handler in EveryEventJson's dump has to absorb.
    return name ? name : std::string(1, mode);
}

// Two-way only: every value other than kKindPrivate reads "channel".
const char* Kind(int32_t kind) {
    return kind == kKindPrivate ? "private" : "channel";
}

// The line a person reads, beside the fields.
std::string LineOf(const ChatEvent& e) {
    char line[kLineBuffer];
    // An event without a line gives an empty string, so the "line" key is still there for Watch
    // and Notice events.
    return EventLineText(e, line) ? Utf8(line) : std::string();
}

// A notice carries the same few members (name, text, number) whatever its kind, and their meaning
// depends on the kind. This switch gives each its proper key: number is "slots" for TableFull but
// "seconds" for Unconfirmed. There is no default branch, so a kind added without a case would go
// out with "kind" alone.
void NoticeFields(const event::Notice& n, Json& j) {
    using event::NoticeKind;
    j["kind"] = NoticeKindName(n.kind);
    switch (n.kind) {
        case NoticeKind::PrivateOpened:
        case NoticeKind::PrivateClosed:
        case NoticeKind::InfoLookedAt:
        case NoticeKind::NoPrivate:
            j["nick"] = Utf8(n.name);
            break;
        case NoticeKind::NotInChannel:
            j["channel"] = Utf8(n.name);
            break;
        case NoticeKind::NotOpen:
            j["conversation"] = Utf8(n.name);
            break;
        case NoticeKind::TableFull:
            j["conversation"] = Utf8(n.name);
            j["slots"] = n.number;
            break;
        // These kinds have nothing to add to "kind"; they are listed so that the switch names them
        // on purpose.
        case NoticeKind::NotSent:
        case NoticeKind::CantOpenSocket:
        case NoticeKind::NoChannelHere:
        case NoticeKind::NoTopic:
        case NoticeKind::HelpHeading:
            break;
        case NoticeKind::TopicIs:
            j["text"] = Utf8(n.text);
            break;
        case NoticeKind::Names:
            j["count"] = n.number;
            break;
        case NoticeKind::HelpEntry:
            j["usage"] = Utf8(n.name);
            j["summary"] = Utf8(n.text);
            break;
        case NoticeKind::NoSuchCommand:
        case NoticeKind::UnknownCommand:
            j["command"] = Utf8(n.name);
            break;
        case NoticeKind::MessageSent:
            j["to"] = Utf8(n.name);
            j["text"] = Utf8(n.text);
            break;
        case NoticeKind::Unconfirmed:
            j["to"] = Utf8(n.name);
            j["seconds"] = n.number;
            break;
        case NoticeKind::NicknameCut:
            j["nick"] = Utf8(n.name);
            j["characters"] = n.number;
            break;
        case NoticeKind::NicknameRefused: {
            j["nick"] = Utf8(n.name);
            static const char* const kProblems[] = {"none", "empty", "command", "control"};
            // The number picks the word by position, so the array's order matters: 2 gives
            // "command". Anything outside 0 to 3 gives "?" instead of reading beyond the array; a
            // word added to the array needs the bound raised too.
            j["problem"] = n.number >= 0 && n.number < 4 ? kProblems[n.number] : "?";
            break;
        }
        case NoticeKind::Usage:
            j["command"] = Utf8(n.name);
            break;
        case NoticeKind::MessageCut:
            j["to"] = Utf8(n.name);
            j["characters"] = n.number;
            break;
        case NoticeKind::NicknameInUse:
            j["nick"] = Utf8(n.name);
            j["address"] = Utf8(n.text);
            break;
        case NoticeKind::DatagramsLost:
        case NoticeKind::WhoAnswered:
            j["count"] = n.number;
            break;
        case NoticeKind::QueueShort:
            j["text"] = Utf8(n.text);
            break;
        case NoticeKind::KeptForOwn:
            j["nick"] = Utf8(n.name);
            j["slots"] = n.number;
            break;
        case NoticeKind::GaveWay:
            j["nick"] = Utf8(n.name);
            j["for"] = Utf8(n.text);
            break;
        case NoticeKind::AnswersHeldBack:
            j["per_second"] = n.number;
            break;
    }
}

// The finding and the port are written for every watch event; the other keys appear only for the
// findings that have a case for them, so a reader must not expect "to" or "seconds" each time.
void WatchFields(const event::Watch& w, Json& j) {
    using event::Finding;
    j["finding"] = FindingName(w.finding);
    j["port"] = w.port;
    switch (w.finding) {
        case Finding::SendFails:
        case Finding::SendRefused:
            j["to"] = Utf8(w.destinations);
            j["reason"] = Utf8(w.reason);
            break;
        case Finding::Unreached:
            j["to"] = Utf8(w.destinations);
            break;
        case Finding::NotBack:
            j["to"] = Utf8(w.destinations);
            j["seconds"] = w.seconds;
            break;
        case Finding::Answered:
            j["nick"] = Utf8(w.nick);
            break;
        case Finding::BackAgain:
        case Finding::Alone:
        case Finding::AloneAmongOthers:
            break;
    }
}

// Shared by UserAdded and UserChanged: a change carries the whole entry again, not just what
// differs, so a reader can replace what it holds for that nick.
void UserFields(const RosterEntry& entry, Json& j) {
    j["nick"] = Utf8(entry.nick);
    j["mode"] = Mode(entry.mode);
    j["status"] = Utf8(entry.status_text);
    j["address"] = Utf8(entry.address);
}

// `when` as "2026-01-02T03:04:05.678Z" at `out`; returns the end (at most 96 bytes on).
char* WriteIsoTime(char* out, std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // Whole milliseconds since 1970, split below into seconds for the date and a remainder for the
    // fraction: 1767323045678 gives 1767323045 and 678, which is 2026-01-02T03:04:05.678Z.
    const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    // Events come many a second: the date is taken apart once for each.
    static thread_local std::optional<std::pair<std::time_t, std::tm>> last;
    // The kept date is good only for the very same second; the milliseconds are not part of it and
    // are worked out afresh on each call. Being thread_local, it needs no lock.
    if (!last || last->first != seconds) {
        std::tm utc{};
        // gmtime_r fills the caller's own tm, where gmtime would use a buffer shared by the whole
        // process.
        gmtime_r(&seconds, &utc);
        last.emplace(seconds, utc);
    }
    const std::tm& utc = last->second;
    // "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", without reading a format for every event.
    out = WritePadded(out, utc.tm_year + 1900L, 4);
    *out++ = '-';
    // tm_mon counts from 0, so January is 0 and is written "01"; tm_year above counts from 1900 in
    // the same way.
    out = WritePadded(out, utc.tm_mon + 1, 2);
    *out++ = '-';
    out = WritePadded(out, utc.tm_mday, 2);
    *out++ = 'T';
    out = WritePadded(out, utc.tm_hour, 2);
    *out++ = ':';
    out = WritePadded(out, utc.tm_min, 2);
    *out++ = ':';
    out = WritePadded(out, utc.tm_sec, 2);
    *out++ = '.';
    out = WritePadded(out, static_cast<long>(ms % 1000), 3);
    *out++ = 'Z';
    // No terminating NUL is written. The caller must use this end pointer; a year of four digits
    // makes it 24 characters on.
    return out;
}

// A code page 866 text as a JSON string's contents in UTF-8, escaped as the JSON library
// escapes it (the stream is written by both): '"' and '\\' and the control characters
// escaped, the short forms where JSON has them, everything else as it is.
void AppendJsonText(std::string& out, std::string_view cp866) {
    static constexpr char kHex[] = "0123456789abcdef";
    // The byte must be unsigned: where char is signed, the upper half of the code page would be
    // negative and index before the table.
    for (const unsigned char b : cp866) {
        const char32_t c = Cp866Unicode[b];
        switch (c) {
            case '"':
                out += "\\\"";
                // Inside the switch, continue moves the loop on to the next byte, so the code
                // after the switch sees only characters without a short form.
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            default:
                break;
        }
        if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            AppendUtf8(out, c);
        }
    }
}

// ,"key":"text" and ,"key":true or false.
void AppendText(std::string& out, std::string_view key, std::string_view cp866) {
    // The leading comma relies on a member being there already; AppendHead sees to that.
    out += ",\"";
    // The key goes out unescaped, so it must be plain text without quotes or backslashes; the
    // callers here pass literals.
    out += key;
    out += "\":\"";
    AppendJsonText(out, cp866);
    out += '"';
}
void AppendFlag(std::string& out, std::string_view key, bool flag) {
    out += ",\"";
    out += key;
    out += flag ? "\":true" : "\":false";
}

// {"event":"line","time":"...": how every object begins.
void AppendHead(std::string& out, const ChatEvent& e, std::chrono::system_clock::time_point when) {
    // Leaves the object open after "time"; AppendLine adds the closing brace.
    out += "{\"event\":\"";
    out += EventName(e);
    out += "\",\"time\":\"";
    char time[96];
    // WriteIsoTime fills the buffer while the arguments are evaluated, before append copies from
    // its start to the returned end.
    out.append(time, WriteIsoTime(time, when));
    out += '"';
}

// A line's object: where it was said ("channel", or "with" for a private line), who wrote
// it, its text, and its flags (the second "mention" or "outgoing").
struct LineFields {
    // Everything here is borrowed from the event, nothing copied, so a LineFields must not outlive
    // the call it is built for.
    std::string_view where_key;
    const char* where;
    const char* nick;
    const char* text;
    bool action;
    std::string_view flag_key;
    bool flag, unheard;
};

// Fixes the order of the members for both kinds of line. A channel line comes out as event, time,
// "channel", "from", "text", "action", "mention".
void AppendLine(std::string& out, const ChatEvent& e, std::chrono::system_clock::time_point when,
                const LineFields& l) {
    AppendHead(out, e, when);
    AppendText(out, l.where_key, l.where);
    AppendText(out, "from", l.nick);
    AppendText(out, "text", l.text);
    AppendFlag(out, "action", l.action);
    AppendFlag(out, l.flag_key, l.flag);
    // Written only when true: a reader has to take a missing "unheard" as false.
    if (l.unheard) AppendFlag(out, "unheard", true);
    out += '}';
}

// The objects of the channel and private lines, which come once per datagram in a flood,
// written as they go out, with the bytes the JSON library gives the others; false for
// every other event.
bool AppendLineJson(std::string& out, const ChatEvent& e,
                    std::chrono::system_clock::time_point when) {
    // Nothing is appended before the type is known, so on false the output is untouched and the
    // caller can write the whole object another way.
    if (const auto* l = std::get_if<event::ChannelLine>(&e))
        AppendLine(out, e, when,
                   {"channel", l->channel, l->nick, l->text, l->action, "mention", l->mention,
                    l->unheard});
    else if (const auto* p = std::get_if<event::PrivateLine>(&e))
        AppendLine(
            out, e, when,
            {"with", p->partner, p->nick, p->text, p->action, "outgoing", p->outgoing, p->unheard});
    else
        return false;
    return true;
}

// Every other event, by the JSON library.
std::string EveryEventJson(const ChatEvent& e, std::chrono::system_clock::time_point when) {
    // The ordered variant keeps members in the order they are assigned; the plain json type would
    // sort them by key and "event" would no longer come first.
    Json j;
    j["event"] = EventName(e);
    j["time"] = IsoTime(when);
    // std::visit must be callable with every alternative, so a new event type doesn't compile
    // until it is handled here. That is also why the two line events have empty handlers.
    std::visit(event::Overloaded{
                   // Written by AppendLineJson.
                   [](const event::ChannelLine&) {},
                   [](const event::PrivateLine&) {},
                   [&](const event::Join& x) {
                       j["nick"] = Utf8(x.nick);
                       j["channel"] = Utf8(x.channel);
                   },
                   [&](const event::Leave& x) {
                       j["nick"] = Utf8(x.nick);
                       j["channel"] = Utf8(x.channel);
                   },
                   [&](const event::Rename& x) {
                       j["from"] = Utf8(x.from);
                       j["to"] = Utf8(x.to);
                   },
                   [&](const event::ModeChange& x) {
                       j["nick"] = Utf8(x.nick);
                       j["mode"] = Mode(x.mode);
                       j["status"] = Utf8(x.status_text);
                   },
                   [&](const event::Topic& x) { j["text"] = Utf8(x.text); },
                   [&](const event::Message& x) {
                       j["from"] = Utf8(x.from);
                       j["text"] = Utf8(x.text);
                       j["address"] = Utf8(x.address);
                       j["waits"] = x.waits;
                   },
                   [&](const event::Receipt& x) {
                       j["from"] = Utf8(x.from);
                       j["mode"] = Mode(x.mode);
                       j["status"] = Utf8(x.status_text);
                   },
                   [&](const event::Watch& x) {
                       WatchFields(x, j);
                       // LineOf takes the whole event, not the alternative, hence e and not x.
                       j["line"] = LineOf(e);
                   },
                   [&](const event::Notice& x) {
                       NoticeFields(x, j);
                       j["line"] = LineOf(e);
                   },
                   [&](const event::OwnNickname& x) { j["nick"] = Utf8(x.nick); },
                   [&](const event::Info& x) {
                       // The sheet is reached through a pointer and not tested, so an Info event
                       // must carry one; the same goes for the entry in UserAdded and UserChanged.
                       const InfoSheet& s = *x.sheet;
                       j["from"] = Utf8(s.from);
                       j["refresh"] = x.refresh;
                       j["user_name"] = Utf8(s.user_name);
                       j["host_name"] = Utf8(s.host_name);
                       j["total_ram"] = Utf8(s.total_memory);
                       j["used_ram"] = Utf8(s.used_memory);
                       j["address"] = Utf8(s.sender_address);
                       // The list goes out as the sheet holds it, names run together, not split up
                       // by ConversationsText as in the sheet's window.
                       j["channels"] = Utf8(s.channel_list);
                       j["auto_answer"] = Utf8(s.status_text);
                   },
                   [&](const event::UserAdded& x) { UserFields(*x.entry, j); },
                   [&](const event::UserChanged& x) { UserFields(*x.entry, j); },
                   [&](const event::UserGone& x) { j["nick"] = Utf8(x.nick); },
                   [&](const event::UsersCleared&) {},
                   [&](const event::ConversationOpened& x) {
                       j["name"] = Utf8(x.name);
                       j["kind"] = Kind(x.kind);
                   },
                   [&](const event::ConversationClosed& x) {
                       j["name"] = Utf8(x.name);
                       j["kind"] = Kind(x.kind);
                   },
                   [&](const event::ConversationRenamed& x) {
                       j["from"] = Utf8(x.from);
                       j["to"] = Utf8(x.to);
                   },
                   [&](const event::ConversationSelected& x) {
                       j["name"] = Utf8(x.name);
                       j["kind"] = Kind(x.kind);
                   },
                   [&](const event::ConversationAsked& x) {
                       j["name"] = Utf8(x.name);
                       j["kind"] = Kind(x.kind);
                   },
               },
               e);
    // An indent of -1 puts the object on one line, and false leaves characters beyond ASCII as
    // UTF-8, matching AppendJsonText. With replace, bytes that are not valid UTF-8 become U+FFFD;
    // the default handler would throw.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// Made from the two pointers because the buffer has no terminator.
std::string IsoTime(std::chrono::system_clock::time_point when) {
    char text[96];
    return std::string(text, WriteIsoTime(text, when));
}

// For a caller that wants one object by itself; AppendEventJson spares the extra string when
// several are gathered.
std::string EventJson(const ChatEvent& e, std::chrono::system_clock::time_point when) {
    std::string out;
    AppendEventJson(out, e, when);
    return out;
}

// Adds to whatever `out` already holds and puts no line break or comma after the object;
// separating objects is up to the caller.
void AppendEventJson(std::string& out, const ChatEvent& e,
                     std::chrono::system_clock::time_point when) {
    if (!AppendLineJson(out, e, when)) out += EveryEventJson(e, when);
}
