/*
 * Gives events, notice kinds and watch findings their fixed text names. The three functions keep
 * no state and return string literals, so a result may be kept, unlike the texts inside an event.
 * An event's name tells only which record it is: for a Notice or a Watch, the finer name comes
 * from passing its `kind` or `finding` to the other two functions.
 */
#include "chat/events.h"

const char* EventName(const ChatEvent& e) {
    // The choice rests on the type held, never on its fields: a ChannelLine with `action` or
    // `unheard` set is still "line". A catch-all lambda here would let a new record type build
    // without a name. Some names differ by little: "rename" is a user's new nickname, "renamed" a
    // conversation's new name.
    return std::visit(event::Overloaded{
                          [](const event::ChannelLine&) { return "line"; },
                          [](const event::PrivateLine&) { return "private"; },
                          [](const event::Join&) { return "join"; },
                          [](const event::Leave&) { return "leave"; },
                          [](const event::Rename&) { return "rename"; },
                          [](const event::ModeChange&) { return "mode"; },
                          [](const event::Topic&) { return "topic"; },
                          [](const event::Message&) { return "message"; },
                          [](const event::Receipt&) { return "receipt"; },
                          [](const event::Watch&) { return "watch"; },
                          [](const event::Notice&) { return "notice"; },
                          [](const event::OwnNickname&) { return "own_nick"; },
                          [](const event::Info&) { return "info"; },
                          [](const event::UserAdded&) { return "user_added"; },
                          [](const event::UserChanged&) { return "user_changed"; },
                          [](const event::UserGone&) { return "user_gone"; },
                          [](const event::UsersCleared&) { return "users_cleared"; },
                          [](const event::ConversationOpened&) { return "opened"; },
                          [](const event::ConversationClosed&) { return "closed"; },
                          [](const event::ConversationRenamed&) { return "renamed"; },
                          [](const event::ConversationSelected&) { return "selected"; },
                          [](const event::ConversationAsked&) { return "asked"; },
                      },
                      e);
}

// A new enumerator needs its case added by hand: unlike in EventName, a forgotten one still builds
// and comes out as "?".
const char* NoticeKindName(event::NoticeKind kind) {
    using event::NoticeKind;
    // There is no default case on purpose of checking: compilers can then warn about an enumerator
    // that is not handled, which a default would silence.
    switch (kind) {
        case NoticeKind::PrivateOpened:
            return "private_opened";
        case NoticeKind::PrivateClosed:
            return "private_closed";
        // The text is not always the enumerator in lower case: this one is "info_asked" and
        // HelpEntry is "help". Whoever matches these texts depends on them as written, so renaming
        // an enumerator must leave its text alone.
        case NoticeKind::InfoLookedAt:
            return "info_asked";
        case NoticeKind::NotInChannel:
            return "not_in_channel";
        case NoticeKind::NoPrivate:
            return "no_private";
        case NoticeKind::TableFull:
            return "table_full";
        case NoticeKind::NotSent:
            return "not_sent";
        case NoticeKind::NotOpen:
            return "not_open";
        case NoticeKind::NoChannelHere:
            return "no_channel_here";
        case NoticeKind::NoTopic:
            return "no_topic";
        case NoticeKind::TopicIs:
            return "topic_is";
        case NoticeKind::Names:
            return "names";
        case NoticeKind::HelpHeading:
            return "help_heading";
        // Also the start of "help_heading", so a reader has to compare whole names, not prefixes.
        case NoticeKind::HelpEntry:
            return "help";
        case NoticeKind::NoSuchCommand:
            return "no_such_command";
        case NoticeKind::UnknownCommand:
            return "unknown_command";
        case NoticeKind::MessageSent:
            return "message_sent";
        case NoticeKind::Unconfirmed:
            return "unconfirmed";
        case NoticeKind::NicknameCut:
            return "nickname_cut";
        case NoticeKind::NicknameRefused:
            return "nickname_refused";
        case NoticeKind::CantOpenSocket:
            return "cant_open_socket";
        case NoticeKind::Usage:
            return "usage";
        case NoticeKind::MessageCut:
            return "message_cut";
        case NoticeKind::NicknameInUse:
            return "nickname_in_use";
        case NoticeKind::DatagramsLost:
            return "datagrams_lost";
        case NoticeKind::WhoAnswered:
            return "who_answered";
        case NoticeKind::QueueShort:
            return "queue_short";
        case NoticeKind::KeptForOwn:
            return "kept_for_own";
        case NoticeKind::GaveWay:
            return "gave_way";
        case NoticeKind::AnswersHeldBack:
            return "answers_held_back";
    }
    // Reached only by a value without a case, such as a number cast to the enum. Without this
    // return the function would run off its end, which is undefined behaviour.
    return "?";
}

// Works as NoticeKindName does, with the finding of a Watch.
const char* FindingName(event::Finding finding) {
    using event::Finding;
    switch (finding) {
        case Finding::SendFails:
            return "send_fails";
        case Finding::SendRefused:
            return "send_refused";
        // A Watch whose finding was not set gives this name, since NotBack is the field's initial
        // value, though not the enum's first.
        case Finding::NotBack:
            return "not_back";
        case Finding::BackAgain:
            return "back_again";
        case Finding::Alone:
            return "alone";
        // Begins with the name of Alone, so here too only a comparison of the whole text tells the
        // two apart.
        case Finding::AloneAmongOthers:
            return "alone_among_others";
        case Finding::Unreached:
            return "unreached";
        case Finding::Answered:
            return "answered";
    }
    // The eight findings are numbered 0 to 7, so a cast value of 8, for example, ends here.
    return "?";
}
