#pragma once

// What the chat reports: each thing that happened, as a record of its data. How a record
// is shown (which window, which words, emphasised or not, counted as unread or not) is for
// whoever receives it to decide; the chat formats nothing. Texts are code page 866 and live
// only for the call that reports them: a consumer that keeps one copies it.

#include <cstddef>
#include <cstdint>
#include <variant>

struct InfoSheet;
struct RosterEntry;

namespace event {

// A line in a channel the user has joined. `mention`: someone else wrote it and it names the
// user (their nickname or a watched word).
struct ChannelLine {
    const char* channel = "";
    const char* nick = "";
    const char* text = "";
    bool action = false;
    bool mention = false;
    bool unheard = false;  // the user's own line, which has not come back from the network
};

// A private line between the user and `partner`; `nick` wrote it, and `outgoing` says that
// this was the user (their own line, come back).
struct PrivateLine {
    const char* partner = "";
    const char* nick = "";
    const char* text = "";
    bool action = false;
    bool outgoing = false;
    bool unheard = false;
};

// `nick` joined or left `channel`; "#Main" is entering and leaving the chat.
struct Join {
    const char* nick = "";
    const char* channel = "";
};
struct Leave {
    const char* nick = "";
    const char* channel = "";
};

struct Rename {
    const char* from = "";
    const char* to = "";
};

// `nick` is in `mode` ('0' to '3'; anything else is a mode nobody knows) now.
struct ModeChange {
    const char* nick = "";
    char mode = '0';
    const char* status_text = "";
};

struct Topic {
    const char* text = "";
};

// A personal message for the user. `waits`: no window can show it (too many are open), so
// it is only reported.
struct Message {
    const char* from = "";
    const char* address = "";
    const char* text = "";
    bool waits = false;
};

// `from` read the user's personal message while in `mode`.
struct Receipt {
    const char* from = "";
    char mode = '0';
    const char* status_text = "";
};

// What the watch of the user's own packets found out (chat/reach.h).
enum class Finding : uint8_t {
    SendFails,         // sending to `destinations` fails with `reason`
    SendRefused,       // the same, refused by this machine (a firewall rule, most likely)
    NotBack,           // what went to `destinations` has not come back in `seconds`
    BackAgain,         // the own packets come back now
    Alone,             // nobody else answers on `port`
    AloneAmongOthers,  // the same, although the neighbour table knows other machines
    Unreached,         // others answer, but nobody from where `destinations` (one of them) reaches
    Answered,          // `nick` answers on `port`
};
struct Watch {
    Finding finding = Finding::NotBack;
    const char* destinations = "";
    int port = 0;
    int seconds = 0;
    const char* reason = "";
    const char* nick = "";
};

// Anything else the user is told: answers to their commands and what peers did to them.
enum class NoticeKind : uint8_t {
    PrivateOpened,    // `name` opened a private conversation with the user
    PrivateClosed,    // `name` closed it
    InfoLookedAt,     // `name` asked for the user's information sheet
    NotInChannel,     // "/leavec `name`": no such channel is joined
    NoPrivate,        // "/leavep `name`": no such private conversation is open
    TableFull,        // `name` cannot be opened: all `number` conversations are in use
    NotSent,          // a line with no conversation selected
    NotOpen,          // a line for `name`, which is not open
    NoChannelHere,    // "/part" without a name where no channel is current
    NoTopic,          // "/topic" with no topic set
    TopicIs,          // "/topic": the topic is `text`
    Names,            // "/names": the `number` users listed (the roster) in one line
    HelpHeading,      // "/help": the commands follow
    HelpEntry,        // "/help": the command `name` (its usage) does `text`
    NoSuchCommand,    // "/help `name`": no such command
    UnknownCommand,   // a "/" line `name` that is no command
    MessageSent,      // the personal message `text` went to `name`
    Unconfirmed,      // the message to `name` has had no read receipt in `number` seconds
    NicknameCut,      // the nickname taken is `name`, cut to `number` characters
    NicknameRefused,  // a nickname with problem `number` (NicknameProblem), so it stays `name`
    CantOpenSocket,   // "/port" with a port that cannot be used
    Usage,            // the command `name` needs its argument; `text` says which
    MessageCut,       // the personal message to `name` was cut to `number` characters
    NicknameInUse,    // somebody at `text` uses the user's nickname `name` too
    DatagramsLost,    // `number` datagrams were lost to a full receive queue
    WhoAnswered,      // `number` users answered the user's "/who"
    QueueShort,       // the receive queue is smaller than asked: `text` says how and what to do
    KeptForOwn,       // `name` (a peer's) cannot be opened: the last `number` free
                      // conversations are kept for the user's own
    GaveWay,          // the private conversation with `name`, a peer's, was closed to make
                      // room for `text`'s
    AnswersHeldBack,  // the network asks for more than `number` answers a second; the rest
                      // are not sent
};
struct Notice {
    NoticeKind kind = NoticeKind::NotSent;
    const char* name = "";
    const char* text = "";
    int number = 0;
};

// The user's own nickname is `nick` now (or again, when the same one was chosen).
struct OwnNickname {
    const char* nick = "";
};

// The information sheet the user asked for (chat/info.h) is to be shown, or, `refresh`, the
// one shown has a newer reply.
struct Info {
    const InfoSheet* sheet = nullptr;
    bool refresh = false;
};

// The roster (chat/roster.h) changed: `entry` is listed at `index` of the order the user
// list shows, now reads so there, or the entry at `index`, `nick`'s, is gone. The entry
// lives on in the roster; its address is a pointer for as long as it is listed.
struct UserAdded {
    const RosterEntry* entry = nullptr;
    std::size_t index = 0;
};
struct UserChanged {
    const RosterEntry* entry = nullptr;
    std::size_t index = 0;
};
struct UserGone {
    const char* nick = "";
    std::size_t index = 0;
};
struct UsersCleared {};

// The conversations (chat/conversations.h): one is opened, closed, renamed (a private
// partner's new nickname), or the one a typed line goes to is another now (an empty name:
// none). `Asked`: the user asked for a conversation ("/joinc", "/joinp") that is open.
struct ConversationOpened {
    const char* name = "";
    int32_t kind = 0;
};
struct ConversationClosed {
    const char* name = "";
    int32_t kind = 0;
};
struct ConversationRenamed {
    const char* from = "";
    const char* to = "";
};
struct ConversationSelected {
    const char* name = "";
    int32_t kind = 0;
};
struct ConversationAsked {
    const char* name = "";
    int32_t kind = 0;
};

}  // namespace event

// Every kind of record the chat reports.
using ChatEvent =
    std::variant<event::ChannelLine, event::PrivateLine, event::Join, event::Leave, event::Rename,
                 event::ModeChange, event::Topic, event::Message, event::Receipt, event::Watch,
                 event::Notice, event::OwnNickname, event::Info, event::UserAdded,
                 event::UserChanged, event::UserGone, event::UsersCleared,
                 event::ConversationOpened, event::ConversationClosed, event::ConversationRenamed,
                 event::ConversationSelected, event::ConversationAsked>;

// The name of each kind of event ("line", "join", ...), of a notice's kind and of a watch's
// finding ("table_full", "not_back", ...), as the JSON stream and the manual give them.
const char* EventName(const ChatEvent& event);
const char* NoticeKindName(event::NoticeKind kind);
const char* FindingName(event::Finding finding);

namespace event {

// std::visit with a lambda for each kind: a kind without one does not compile.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace event
