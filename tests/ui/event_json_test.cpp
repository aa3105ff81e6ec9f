// The JSON stream: every kind of event the chat reports has its object, named as the
// manual lists it, with its time, and texts in UTF-8.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <set>
#include <string>
#include <utility>

#include "chat/info.h"
#include "chat/roster.h"
#include "protocol/codepage.h"
#include "ui/event_json.h"
#include "ui/event_text.h"

namespace {

using Json = nlohmann::json;

// A fixed moment, 2026-01-02 03:04:05.678 UTC in milliseconds since 1970, so the expected texts do
// not depend on the clock. Its fields all differ, which makes two swapped ones show.
const auto kWhen = std::chrono::system_clock::time_point(std::chrono::milliseconds(1767323045678));

// Checks the raw text for a line feed before parsing, because JSON allows line feeds between its
// tokens and the parser would accept them. Text that is not JSON makes parse throw, which fails
// the test.
Json Parsed(const ChatEvent& e) {
    const std::string text = EventJson(e, kWhen);
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line: " << text;
    return Json::parse(text);
}

// One event of the kind at index I of the variant.
RosterEntry SampleEntry{"bob", '1', "bob [DND      ]", "busy", "192.0.2.5", {}};
// Lives at namespace scope, like SampleEntry, because the events made by Sample keep pointers to
// the two after Sample has returned.
InfoSheet SampleSheet{};

template <std::size_t I>
ChatEvent Sample() {
    using Kind = std::variant_alternative_t<I, ChatEvent>;
    // Kinds that point to a roster entry or a sheet need a real object behind the pointer. The if
    // constexpr drops the assignments for the other kinds, which have no such member and would not
    // compile with them.
    Kind e{};
    if constexpr (std::is_same_v<Kind, event::UserAdded> ||
                  std::is_same_v<Kind, event::UserChanged>)
        e.entry = &SampleEntry;
    if constexpr (std::is_same_v<Kind, event::Info>) e.sheet = &SampleSheet;
    return e;
}

// Expands the indices 0, 1, 2 and so on into one Sample call each, so a kind added to the variant
// is tested without a change here.
template <std::size_t... I>
std::vector<ChatEvent> EveryKind(std::index_sequence<I...>) {
    return {Sample<I>()...};
}

// Compares the names both ways: a name outside the list fails in the loop, and a listed name that
// no kind produces fails in the last comparison. Adding a kind of event therefore means adding its
// name here.
TEST(EventJson, EveryKindOfEventHasItsObject) {
    const std::set<std::string> documented = {
        "line",   "private",    "join",         "leave",     "rename",        "mode",
        "topic",  "message",    "receipt",      "watch",     "notice",        "own_nick",
        "info",   "user_added", "user_changed", "user_gone", "users_cleared", "opened",
        "closed", "renamed",    "selected",     "asked"};
    std::set<std::string> seen;
    for (const ChatEvent& e :
         EveryKind(std::make_index_sequence<std::variant_size_v<ChatEvent>>())) {
        const Json j = Parsed(e);
        ASSERT_TRUE(j.is_object());
        // The default "" turns a missing name into a failed lookup below, where the message can
        // report it.
        const std::string name = j.value("event", "");
        EXPECT_TRUE(documented.count(name)) << "an event the manual does not list: " << name;
        EXPECT_TRUE(seen.insert(name).second) << "two kinds share the name " << name;
        EXPECT_EQ(j.value("time", ""), "2026-01-02T03:04:05.678Z");
    }
    EXPECT_EQ(seen, documented);
}

TEST(EventJson, TheObjectsCarryTheirFields) {
    // The fields are not always plain copies of the event. Mode '2' is written as "Away", a
    // notice's number 20 becomes "slots", the 1 of ConversationSelected becomes the kind
    // "private", and the 3 of UserGone is not written at all.
    const std::pair<ChatEvent, Json> cases[] = {
        {event::ChannelLine{"#tea", "bob", "hi"},
         {{"channel", "#tea"},
          {"from", "bob"},
          {"text", "hi"},
          {"action", false},
          {"mention", false}}},
        {event::ChannelLine{"#tea", "bob", "me: look", true, true},
         {{"channel", "#tea"},
          {"from", "bob"},
          {"text", "me: look"},
          {"action", true},
          {"mention", true}}},
        {event::PrivateLine{"ann", "Me", "psst", false, true},
         {{"with", "ann"},
          {"from", "Me"},
          {"text", "psst"},
          {"action", false},
          {"outgoing", true}}},
        {event::Join{"bob", "#Main"}, {{"nick", "bob"}, {"channel", "#Main"}}},
        {event::Leave{"bob", "#Main"}, {{"nick", "bob"}, {"channel", "#Main"}}},
        {event::Rename{"bob", "rob"}, {{"from", "bob"}, {"to", "rob"}}},
        {event::ModeChange{"bob", '2', "out"},
         {{"nick", "bob"}, {"mode", "Away"}, {"status", "out"}}},
        {event::Topic{"Tea at five (ann)"}, {{"text", "Tea at five (ann)"}}},
        {event::Message{"bob", "192.0.2.5", "hello"},
         {{"from", "bob"}, {"text", "hello"}, {"address", "192.0.2.5"}, {"waits", false}}},
        {event::Receipt{"bob", '1', "busy"},
         {{"from", "bob"}, {"mode", "DND"}, {"status", "busy"}}},
        {event::Watch{.finding = event::Finding::Answered, .port = 8167, .nick = "bob"},
         {{"finding", "answered"},
          {"port", 8167},
          {"nick", "bob"},
          {"line", "bob answers on port 8167: you are not alone there any more."}}},
        {event::Notice{.kind = event::NoticeKind::TableFull, .name = "#x", .number = 20},
         {{"kind", "table_full"},
          {"conversation", "#x"},
          {"slots", 20},
          {"line",
           "Can't open #x: all 20 conversations are in use; leave a channel or close a private "
           "conversation first."}}},
        {event::Notice{.kind = event::NoticeKind::GaveWay, .name = "p01", .text = "p16"},
         {{"kind", "gave_way"},
          {"nick", "p01"},
          {"for", "p16"},
          {"line",
           "The private conversation with p01 was closed to make room for p16; /joinp p01 opens "
           "it again."}}},
        {event::UserGone{"bob", 3}, {{"nick", "bob"}}},
        {event::ConversationRenamed{"bob", "rob"}, {{"from", "bob"}, {"to", "rob"}}},
        {event::ConversationSelected{"ann", 1}, {{"name", "ann"}, {"kind", "private"}}},
    };
    for (const auto& [e, fields] : cases) {
        Json j = Parsed(e);
        SCOPED_TRACE(j.dump());
        // The name and the time are left to the test of every kind. What remains is compared as a
        // whole, so an extra field fails just as a missing one does.
        j.erase("event");
        j.erase("time");
        EXPECT_EQ(j, fields);
    }
}

TEST(EventJson, TextsAreUtf8AndControlsAreEscaped) {
    // Code page 866: 0x8F 0xE0 0xA8 0xA2 0xA5 0xE2 is "Привет".
    const Json j = Parsed(event::ChannelLine{"#tea", "\x8F", "\x8F\xE0\xA8\xA2\xA5\xE2 \x1b[2J"});
    // Parsing turns the escape sequence back into the byte 0x1b, so the text returns complete.
    // Only the raw output, searched in the next check, can show that the byte was escaped.
    EXPECT_EQ(j["text"], "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \x1b[2J");
    EXPECT_EQ(EventJson(event::Topic{"\x1b"}, kWhen).find('\x1b'), std::string::npos)
        << "an escape byte never reaches the terminal as it is";
}

// The channel and private lines, once written by the JSON library like every event, are
// written directly: their objects have the library's bytes, whatever their texts hold.
std::string LibraryJson(const ChatEvent& e) {
    // The ordered type keeps the keys in the order they are assigned. The plain type would sort
    // them, and the comparison is byte for byte, so the order of the assignments below is part of
    // what is expected.
    nlohmann::ordered_json j;
    const auto utf8 = [](const char* cp866) { return Cp866ToUtf8(cp866); };
    j["event"] = EventName(e);
    j["time"] = IsoTime(kWhen);
    if (const auto* l = std::get_if<event::ChannelLine>(&e)) {
        j["channel"] = utf8(l->channel);
        j["from"] = utf8(l->nick);
        j["text"] = utf8(l->text);
        j["action"] = l->action;
        j["mention"] = l->mention;
        // The key is written only when it is true; a line without the mark has no "unheard" field,
        // not a false one.
        if (l->unheard) j["unheard"] = true;
    } else {
        // Throws for any other kind of event, so only channel and private lines may be passed in.
        const auto& p = std::get<event::PrivateLine>(e);
        j["with"] = utf8(p.partner);
        j["from"] = utf8(p.nick);
        j["text"] = utf8(p.text);
        j["action"] = p.action;
        j["outgoing"] = p.outgoing;
        if (p.unheard) j["unheard"] = true;
    }
    // The arguments ask for one line without indentation, with characters beyond ASCII left as
    // UTF-8, and with invalid UTF-8 replaced where the default would throw.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

TEST(EventJson, LinesAreWrittenAsTheJsonLibraryWritesThem) {
    std::string every_byte;
    // Starts at 1 because the events take C strings, which a zero byte would end.
    for (int b = 1; b < 256; ++b) every_byte += static_cast<char>(b);
    const std::string long_nick(51, 'N');
    const std::string long_text(2047, 't');
    const char* const texts[] = {"hi",
                                 "",
                                 every_byte.c_str(),
                                 "\"quoted\" \\ back\\slash /",
                                 "\r\n\t\b\f\x01\x1f\x7f",
                                 long_text.c_str(),
                                 "\x8F\xE0\xA8\xA2\xA5\xE2 \xF0\xF1 \xFC\xFD\xFE\xFF"};
    for (const char* text : texts) {
        SCOPED_TRACE(std::string(text).substr(0, 20));
        // Bit 0 is the action flag, bit 1 is the mention of a channel line or the outgoing flag of
        // a private one, and bit 2 is unheard. So 4 is an unheard line with nothing else set, and
        // 7 has all three.
        for (const int flags : {0, 1, 2, 3, 4, 7}) {
            const bool a = flags & 1, b = flags & 2, unheard = flags & 4;
            // Two of the lines use the text for the names as well, so that names go through the
            // same escaping and conversion.
            const ChatEvent lines[] = {
                event::ChannelLine{"#tea", "Ann", text, a, b, unheard},
                event::ChannelLine{"#\"\\", long_nick.c_str(), text, a, b, unheard},
                event::ChannelLine{text, text, text, a, b, unheard},
                event::PrivateLine{"Ann", "Me", text, a, b, unheard},
                event::PrivateLine{text, text, text, a, b, unheard},
            };
            for (const ChatEvent& e : lines) {
                EXPECT_EQ(EventJson(e, kWhen), LibraryJson(e));
                // Text already in the string shows that AppendEventJson adds to it and does not
                // overwrite it.
                std::string appended = "before";
                AppendEventJson(appended, e, kWhen);
                EXPECT_EQ(appended, "before" + LibraryJson(e));
            }
        }
    }
}

TEST(EventJson, TimesAreWhatTheirFormatMade) {
    using std::chrono::milliseconds;
    using std::chrono::system_clock;
    for (const long long ms : {0LL, 1LL, 999LL, 1000LL, 59999LL, 951782400007LL, 1767323045678LL,
                               4102444799999LL, -1LL, -86400001LL}) {
        SCOPED_TRACE(ms);
        const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
        std::tm utc{};
        // Fills the fields in UTC whatever the local time zone is. The year counts from 1900 and
        // the month from 0, hence the additions below.
        gmtime_r(&seconds, &utc);
        char expected[96];
        std::snprintf(expected, sizeof expected, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                      utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                      utc.tm_sec, static_cast<int>(ms % 1000));
        EXPECT_EQ(IsoTime(system_clock::time_point(milliseconds(ms))), expected);
    }
}

// Checks against written-out dates, independent of the formatting used in the test above. The
// second moment falls on a leap day, and its 7 milliseconds must be padded to "007".
TEST(EventJson, TimesInUtcWithMilliseconds) {
    using std::chrono::milliseconds;
    using std::chrono::system_clock;
    EXPECT_EQ(IsoTime(system_clock::time_point(milliseconds(0))), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(IsoTime(system_clock::time_point(milliseconds(951782400007))),
              "2000-02-29T00:00:00.007Z");
}

}  // namespace
