/*
 * Turns chat events into the text a person reads, either in a caller's buffer or line by line
 * through a callback. Channel and private lines are put together from their parts, and the
 * NickPlace returned with them says where the nickname stands and in what colour. EventLineText
 * picks a handler by the event's type and leaves notices and watch findings to functions that
 * switch on their kind. Texts of several lines go through ForEachQuotedLine and
 * ForEachInfoSheetLine, which hand over one finished line at a time. The listing of users is read
 * from the shared roster, Users, at the moment the text is made.
 */
#include "ui/event_text.h"

#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "chat/info.h"
#include "chat/own.h"
#include "chat/roster.h"
#include "protocol/packet.h"

namespace {

// What marks an own line that has not come back from the network.
const char* Mark(bool unheard) {
    // The trailing blank is part of the mark: callers add the mark's whole size to the nickname's
    // offset, 12 bytes when it is set and 0 when it is not.
    return unheard ? "(not heard) " : "";
}

}  // namespace

// The channel and private lines come once per datagram in a flood: they are put together
// from their parts (ComposeLine), with the same bytes as the formats they stand for
// ("%s[%s] <%s>: %s" and so on).
NickPlace ChannelLineText(const event::ChannelLine& line, bool long_form,
                          char (&out)[kLineBuffer]) {
    // The views copy nothing, so the event has to live until ComposeLine has copied the parts.
    // Their sizes are used again below for the nickname's offset.
    const std::string_view mark = Mark(line.unheard);
    const std::string_view star = line.action ? "*" : "";
    const std::string_view nick = line.nick;
    std::size_t before;  // where the nickname begins
    if (long_form) {
        const std::string_view channel = line.channel;
        ComposeLine(out, {mark, star, "[", channel, "] <", nick, ">: ", line.text});
        // The 4 counts the fixed text before the nickname, "[" and "] <". In "[#tea] <Bob>: hi"
        // the nickname is at 4 + 4 = 8, and an action's star moves it to 9. Whoever changes the
        // parts above has to change this sum with them.
        before = mark.size() + star.size() + channel.size() + 4;
    } else {
        ComposeLine(out, {mark, star, "<", nick, ">: ", line.text});
        // Only "<" stands between the star and the nickname: "*<Bob>: waves" has it at 0 + 1 + 1 =
        // 2.
        before = mark.size() + star.size() + 1;
    }
    // The place counts bytes from the start of `out`; a caller that puts a time stamp in front has
    // to move it by the stamp's length.
    return {before, nick.size(), NickColour(nick)};
}

NickPlace PrivateLineText(const event::PrivateLine& line, bool short_form,
                          char (&out)[kLineBuffer]) {
    const std::string_view mark = Mark(line.unheard);
    const std::string_view star = line.action ? "*" : "";
    const std::string_view nick = line.nick;
    if (short_form)
        ComposeLine(out, {mark, star, "<", nick, ">: ", line.text});
    else
        ComposeLine(out, {mark, star, "[", nick, " private]: ", line.text});
    // Either form has one character before the nickname, "[" or "<", so one sum serves both: in
    // "(not heard) [Bob private]: hi" it is at 12 + 0 + 1 = 13.
    return {mark.size() + star.size() + 1, nick.size(), NickColour(nick)};
}

namespace {

// The users listed, each with its mode, for "/names".
std::string ListedUsers() {
    std::string names;
    for (const RosterEntry* entry : Users.Shown()) {
        const char* mode = ModeName(entry->mode);
        // The separator goes before every entry but the first, which finds `names` still empty.
        // ModeName may return null, and a null pointer must not be appended to a string, so
        // question marks take the word's place.
        names +=
            (names.empty() ? "" : ", ") + entry->nick + " (" + (mode ? mode : "?????????") + ")";
    }
    // An empty roster still gives a sentence, so that the "/names" line does not end bare after
    // its colon.
    return names.empty() ? "nobody is listed; /who asks everybody" : names;
}

// The beginning of a message's text for its record: its first line, and "..." when more
// follows.
std::string Beginning(const char* text) {
    constexpr std::size_t kShown = 60;
    const std::size_t line = std::strcspn(text, "\r\n");
    const std::size_t n = line < kShown ? line : kShown;
    // n is at most the text's length, so text[n] is at the furthest the terminator; any other byte
    // there means that something was left out. A line of 60 characters comes back whole, one of 61
    // as its first 60 and "...", and "ok\r\nbye" as "ok...".
    return std::string(text, n) + (text[n] != '\0' ? "..." : "");
}

// The kind decides what `name`, `text` and `number` hold. FormatLine is variadic, so the arguments
// must match the conversions in type and order; a mismatch is undefined behaviour.
void NoticeText(const event::Notice& n, char (&out)[kLineBuffer]) {
    using event::NoticeKind;
    // There is no default case, so a compiler that warns of unhandled enumerators can point at a
    // new kind that has no text yet.
    switch (n.kind) {
        case NoticeKind::PrivateOpened:
            return FormatLine(out, "%s open private", n.name);
        case NoticeKind::PrivateClosed:
            return FormatLine(out, "%s close private", n.name);
        case NoticeKind::InfoLookedAt:
            return FormatLine(out, "%s trying to look at your INFO.", n.name);
        case NoticeKind::NotInChannel:
            return FormatLine(out, "You are not in channel %s.", n.name);
        case NoticeKind::NoPrivate:
            return FormatLine(out, "No private conversation with %s is open.", n.name);
        case NoticeKind::TableFull:
            return FormatLine(out,
                              "Can't open %s: all %d conversations are in use; leave a channel "
                              "or close a private conversation first.",
                              n.name, n.number);
        case NoticeKind::NotSent:
            return FormatLine(out,
                              "Not sent: no conversation is selected. Choose one in the "
                              "selector, or join a channel with /joinc.");
        case NoticeKind::NotOpen:
            return FormatLine(out,
                              "Not sent: %s is not open. Join the channel with /joinc or open "
                              "the private conversation with /joinp first.",
                              n.name);
        case NoticeKind::CantOpenSocket:
            return FormatLine(out, "Can't open SOCKET.");
        case NoticeKind::Usage:
            return FormatLine(out, "Usage: %s", n.text);
        case NoticeKind::NoChannelHere:
            return FormatLine(out,
                              "No channel to leave here: /part CHANNEL names one, and /leavep "
                              "NICKNAME closes a private conversation.");
        case NoticeKind::NoTopic:
            return FormatLine(out, "No topic is set; /topic TEXT sets one.");
        case NoticeKind::TopicIs:
            return FormatLine(out, "Topic: %s", n.text);
        case NoticeKind::Names:
            // The temporary string lives to the end of the full expression, and by then FormatLine
            // has copied it. The count is the event's own, while the names are read from the
            // roster now; a listing too long for the buffer ends in "...".
            return FormatLine(out, "Users (%d): %s", n.number, ListedUsers().c_str());
        case NoticeKind::HelpHeading:
            return FormatLine(out, "Commands (/help COMMAND shows one):");
        case NoticeKind::HelpEntry:
            return FormatLine(out, "%s - %s", n.name, n.text);
        case NoticeKind::NoSuchCommand:
            return FormatLine(out, "No command /%s. Type /help for the commands.", n.name);
        case NoticeKind::UnknownCommand:
            return FormatLine(out, "Unknown command %s. Type /help for the commands.", n.name);
        case NoticeKind::MessageSent:
            // Beginning stops at the first line end, so a message of many lines still makes a
            // single line here.
            return FormatLine(out, "Message to %s sent: %s", n.name, Beginning(n.text).c_str());
        case NoticeKind::Unconfirmed:
            return FormatLine(out,
                              "Your message to %s has not been confirmed: no read receipt came "
                              "within %d seconds.",
                              n.name, n.number);
        case NoticeKind::NicknameCut:
            return FormatLine(out,
                              "Your nickname is cut to its first %d characters, as many as the "
                              "network carries: %s",
                              n.number, n.name);
        case NoticeKind::NicknameRefused:
            // For this kind `number` carries a NicknameProblem, cast back here to get its wording;
            // `name` is the nickname that stays in use.
            return FormatLine(out, "%s; yours stays %s.",
                              NicknameProblemText(static_cast<NicknameProblem>(n.number)), n.name);
        case NoticeKind::MessageCut:
            return FormatLine(out,
                              "Your message to %s was cut to its first %d characters to fit one "
                              "packet.",
                              n.name, n.number);
        case NoticeKind::NicknameInUse:
            // Here `text` says where the other user is and comes first in the sentence, so it is
            // passed before `name`.
            return FormatLine(out,
                              "Somebody at %s also uses your nickname %s; choose another so that "
                              "others can tell you apart.",
                              n.text, n.name);
        case NoticeKind::DatagramsLost:
            return FormatLine(out,
                              "%d datagrams were lost because they came faster than this program "
                              "could take them: the user list may be incomplete. It asks again "
                              "once the network is quiet; /who asks at once.",
                              n.number);
        case NoticeKind::WhoAnswered:
            // The noun and verb are chosen together: 1 gives "1 user answered /who.", while 0 and
            // 5 give "users answered".
            return FormatLine(out,
                              "%d %s /who. Users who keep themselves invisible do not answer; "
                              "they are listed when they speak.",
                              n.number, n.number == 1 ? "user answered" : "users answered");
        case NoticeKind::QueueShort:
            // The text arrives ready made and still goes through "%s": used as the format itself,
            // a percent sign in it would be read as a conversion.
            return FormatLine(out, "%s", n.text);
        case NoticeKind::KeptForOwn:
            return FormatLine(out,
                              "Can't open %s: the last %d free conversations are kept for the "
                              "ones you open; close a private conversation first.",
                              n.name, n.number);
        case NoticeKind::GaveWay:
            // `name` is the conversation that was closed and `text` the one that got its place.
            // The name is passed twice because the sentence ends with the command that reopens it.
            return FormatLine(out,
                              "The private conversation with %s was closed to make room for "
                              "%s; /joinp %s opens it again.",
                              n.name, n.text, n.name);
        case NoticeKind::AnswersHeldBack:
            return FormatLine(out,
                              "The network asks for more than %d answers a second; the rest "
                              "are not sent. If this goes on, someone on the network is "
                              "flooding the chat.",
                              n.number);
    }
    // Reached only with a kind that no case matches; the caller then gets an empty string instead
    // of an unset buffer.
    out[0] = '\0';
}

// Built like NoticeText. The conversions take their arguments in turn, so a port that a sentence
// names twice has to be passed twice.
void WatchText(const event::Watch& w, char (&out)[kLineBuffer]) {
    using event::Finding;
    switch (w.finding) {
        case Finding::SendFails:
            return FormatLine(out,
                              "Nobody can hear you: sending to %s, port %d, fails (%s). Check "
                              "that this machine is on a network and that BCAST in TS2.INI names "
                              "its broadcast address.",
                              w.destinations, w.port, w.reason);
        case Finding::NotBack:
            // This finding is about silence and not about an error, so it gives a time where
            // SendFails and SendRefused quote a reason. The arguments are destinations, port,
            // seconds and the port again for the firewall hint.
            return FormatLine(out,
                              "Nobody can hear you: what you send to %s, port %d, has not come "
                              "back in %d seconds. Check that this machine is on a network, that "
                              "no firewall drops UDP port %d, and that BCAST in TS2.INI names its "
                              "broadcast address.",
                              w.destinations, w.port, w.seconds, w.port);
        case Finding::SendRefused:
            // Opens with the same words as SendFails and adds the hint at a firewall on this
            // machine, which is why the port appears a second time.
            return FormatLine(out,
                              "Nobody can hear you: sending to %s, port %d, fails (%s): a "
                              "firewall on this machine may refuse UDP to port %d (\"nft list "
                              "ruleset\" shows its rules). Check also that BCAST in TS2.INI names "
                              "this network's broadcast address.",
                              w.destinations, w.port, w.reason, w.port);
        case Finding::BackAgain:
            return FormatLine(out, "What you send comes back now: others on port %d can hear you.",
                              w.port);
        case Finding::Alone:
            return FormatLine(out,
                              "No one else answers on port %d. Others may use another port "
                              "(\"/port N\" moves yours), or nobody else is on this network.",
                              w.port);
        case Finding::AloneAmongOthers:
            // Differs from Alone in that other machines are known to be on the network, so a
            // firewall is offered as the first explanation.
            return FormatLine(out,
                              "No one else answers on port %d, although other machines are on "
                              "this network: a firewall may drop UDP from others on port %d, or "
                              "they use another port (\"/port N\" moves yours).",
                              w.port, w.port);
        case Finding::Unreached:
            return FormatLine(out,
                              "Nothing came back from %s: nobody there answers on port %d (a "
                              "router on the way may not pass broadcasts to it).",
                              w.destinations, w.port);
        case Finding::Answered:
            // The one finding that names a user; the others speak of destinations or of the port
            // alone.
            return FormatLine(out, "%s answers on port %d: you are not alone there any more.",
                              w.nick, w.port);
    }
    // As in NoticeText, a finding without a case leaves an empty string.
    out[0] = '\0';
}

}  // namespace

bool EventLineText(const ChatEvent& e, char (&out)[kLineBuffer]) {
    // std::visit calls the lambda for the type the event holds. All of them have to return the
    // same type, so even the branches that only pass the work on end with a bool.
    return std::visit(
        event::Overloaded{
            [&](const event::Join& j) {
                // Joining "#Main", compared exactly and with case, is told as entering the chat
                // itself: "Bob enters the chat.", but "Bob join channel: #tea." for another
                // channel.
                if (std::strcmp(j.channel, "#Main") == 0)
                    FormatLine(out, "%s enters the chat.", j.nick);
                else
                    FormatLine(out, "%s join channel: %s.", j.nick, j.channel);
                return true;
            },
            [&](const event::Leave& l) {
                // The counterpart of the test in the Join handler; the two names have to stay
                // equal, or a user would enter the chat but leave a channel.
                if (std::strcmp(l.channel, "#Main") == 0)
                    FormatLine(out, "%s exit chat.", l.nick);
                else
                    FormatLine(out, "%s leave's channel: %s.", l.nick, l.channel);
                return true;
            },
            [&](const event::Rename& r) {
                FormatLine(out, "%s renames %s", r.from, r.to);
                return true;
            },
            [&](const event::ModeChange& m) {
                // ModeName may return null, which "%s" must not be given; the test in the call
                // below replaces it.
                const char* word = ModeName(m.mode);
                FormatLine(out, "%s changes mode to %s (%s)", m.nick, word ? word : "?????????",
                           m.status_text);
                return true;
            },
            [&](const event::Receipt& r) {
                const char* word = ModeName(r.mode);
                FormatLine(out, "%s readed you message in %s mode (%s)", r.from, word ? word : "??",
                           r.status_text);
                return true;
            },
            [&](const event::Message& m) {
                // A message that waits has its text written below this line, hence the colon at
                // the end; otherwise the line just records the arrival.
                if (m.waits)
                    FormatLine(out,
                               "Message from %s (IP%s) received; too many message windows are "
                               "open, so it waits here:",
                               m.from, m.address);
                else
                    FormatLine(out, "Message from %s (IP%s) received.", m.from, m.address);
                return true;
            },
            [&](const event::Watch& w) {
                WatchText(w, out);
                return true;
            },
            [&](const event::Notice& n) {
                NoticeText(n, out);
                return true;
            },
            [&](const auto&) {
                // A lambda that names the exact type wins over this generic one, so only events
                // without a handler of their own get here. A new event type lands here too, with
                // no compile error, and produces no line until it is given a handler.
                out[0] = '\0';
                return false;
            },
        },
        e);
}

// `text` has to end in NUL. "a\r\n\r\nb\n" gives "| a", "| " and "| b": an empty line in the
// middle is kept, and the last line end adds none. An empty text gives a single "| ".
void ForEachQuotedLine(const char* text, const std::function<void(const char*)>& write) {
    const char* start = text;
    for (;;) {
        const std::size_t n = std::strcspn(start, "\r\n");
        char line[kLineBuffer];
        // `start` runs on to the end of the whole text, so the precision stops the copy at this
        // line's end; printf takes it as an int. A line too long for the buffer is cut with "...".
        FormatLine(line, "| %.*s", static_cast<int>(n), start);
        // The buffer is filled again for the next line, so a callback that keeps the text has to
        // copy it.
        write(line);
        const char* end = start + n;
        if (*end == '\0') return;
        // CR LF is one line end and is skipped as two bytes, or its LF would count as another
        // empty line. Reading end[1] stays within the text, since end[0] is not the terminator
        // there.
        start = end + (end[0] == '\r' && end[1] == '\n' ? 2 : 1);
        if (*start == '\0') return;
    }
}

namespace {

// Writes one field: "Channels: " with "#a\r\n#b" gives "| Channels: #a" and then "|   #b".
void InfoField(const char* label, const char* text, const std::function<void(const char*)>& write) {
    const char* start = text;
    // The test comes after the body, so an empty field still gets its line with the label.
    do {
        const std::size_t n = std::strcspn(start, "\r\n");
        char line[kLineBuffer];
        FormatLine(line, "| %s%.*s", label, static_cast<int>(n), start);
        write(line);
        start += n;
        // Two steps pass a line end: the first moves from the CR of a pair to its LF, the second
        // goes past the one byte left. At the terminator neither moves, which ends the loop.
        if (start[0] == '\r' && start[1] == '\n') ++start;
        if (*start) ++start;
        // From the second line on, two blanks stand where the label was.
        label = "  ";
    } while (*start);
}

}  // namespace

// Fields come in this fixed order and may be empty but not null, since InfoField reads them at
// once. The buffer here serves the heading alone; InfoField has its own.
void ForEachInfoSheetLine(const InfoSheet& sheet, const std::function<void(const char*)>& write) {
    char line[kLineBuffer];
    FormatLine(line, "Information about '%s':", sheet.from);
    write(line);
    InfoField("User Name: ", sheet.user_name, write);
    InfoField("Host Name: ", sheet.host_name, write);
    InfoField("Total RAM: ", sheet.total_memory, write);
    InfoField("Used RAM: ", sheet.used_memory, write);
    InfoField("IP address: ", sheet.sender_address, write);
    InfoField("Channels: ", sheet.channel_list, write);
    InfoField("Auto-answer: ", sheet.status_text, write);
}

// Returns a reference into the entry and no copy, so it must not be used after the entry is gone.
const std::string& UserEntryText(const RosterEntry& entry) {
    // The roster orders the list by this very text, and keeps it with the entry.
    return entry.shown;
}

std::string ConversationLabel(const char* name, int unread, bool marked) {
    std::string label = name;
    // `marked` counts only together with unread lines: 12 of them give "#dev (12*)", while 0 gives
    // the bare name even when it is set.
    if (unread > 0) label += " (" + std::to_string(unread) + (marked ? "*)" : ")");
    return label;
}
