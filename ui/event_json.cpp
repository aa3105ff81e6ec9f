#include "ui/event_json.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <string_view>

#include "chat/conversations.h"
#include "chat/info.h"
#include "chat/roster.h"
#include "protocol/codepage.h"
#include "protocol/packet.h"
#include "ui/event_text.h"

namespace {

using Json = nlohmann::ordered_json;

std::string Utf8(std::string_view cp866) {
    return Cp866ToUtf8(cp866);
}

// A mode by its name ("Available", "DND", "Away", "Offline"), or its byte when it has none.
std::string Mode(char mode) {
    const char* name = ModeName(mode);
    return name ? name : std::string(1, mode);
}

const char* Kind(int32_t kind) {
    return kind == kKindPrivate ? "private" : "channel";
}

// The line a person reads, beside the fields.
std::string LineOf(const ChatEvent& e) {
    char line[kLineBuffer];
    return EventLineText(e, line) ? Utf8(line) : std::string();
}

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

void UserFields(const RosterEntry& entry, Json& j) {
    j["nick"] = Utf8(entry.nick);
    j["mode"] = Mode(entry.mode);
    j["status"] = Utf8(entry.status_text);
    j["address"] = Utf8(entry.address);
}

}  // namespace

std::string IsoTime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

std::string EventJson(const ChatEvent& e, std::chrono::system_clock::time_point when) {
    Json j;
    j["event"] = EventName(e);
    j["time"] = IsoTime(when);
    std::visit(event::Overloaded{
                   [&](const event::ChannelLine& l) {
                       j["channel"] = Utf8(l.channel);
                       j["from"] = Utf8(l.nick);
                       j["text"] = Utf8(l.text);
                       j["action"] = l.action;
                       j["mention"] = l.mention;
                       if (l.unheard) j["unheard"] = true;
                   },
                   [&](const event::PrivateLine& l) {
                       j["with"] = Utf8(l.partner);
                       j["from"] = Utf8(l.nick);
                       j["text"] = Utf8(l.text);
                       j["action"] = l.action;
                       j["outgoing"] = l.outgoing;
                       if (l.unheard) j["unheard"] = true;
                   },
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
                       j["line"] = LineOf(e);
                   },
                   [&](const event::Notice& x) {
                       NoticeFields(x, j);
                       j["line"] = LineOf(e);
                   },
                   [&](const event::OwnNickname& x) { j["nick"] = Utf8(x.nick); },
                   [&](const event::Info& x) {
                       const InfoSheet& s = *x.sheet;
                       j["from"] = Utf8(s.from);
                       j["refresh"] = x.refresh;
                       j["user_name"] = Utf8(s.user_name);
                       j["host_name"] = Utf8(s.host_name);
                       j["total_ram"] = Utf8(s.total_memory);
                       j["used_ram"] = Utf8(s.used_memory);
                       j["address"] = Utf8(s.sender_address);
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
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}
