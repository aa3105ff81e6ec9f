/*
 * Runs the chat without a network, a stored profile on disk or real time, and turns what it does
 * into strings that tests compare. SetUp puts sinks, stores and clocks of its own in place of the
 * outer world and then starts the chat as the user "Me". Input goes in through Type and Receive;
 * packets come back through Sink and TakeSent, events through RecordingView and TakeEvents. There
 * are two clocks: Wait moves the chat's, and taking sent packets moves the transport's. The
 * records are shared by all tests of the program, so SetUp empties them and TearDown takes the
 * hooks out again.
 */
#include "tests/chat/fixture.h"

#include "chat/reach.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "chat/commands.h"
#include "chat/conversations.h"
#include "chat/dispatch.h"
#include "chat/own.h"
#include "chat/profile.h"
#include "chat/roster.h"
#include "chat/state.h"
#include "chat/ticks.h"
#include "protocol/codec.h"
#include "protocol/transport.h"

namespace {

// Atomic because the replaced socket() serves the whole process and can be called from any thread.
std::atomic<int> SocketCalls{0};
// The chat's clock in milliseconds. SetUp does not set it back, so it only runs forward over the
// tests of one program, and tests may rely on differences but not on its value.
int64_t Now = 0;

}  // namespace

// These tests open no socket: every send ends in the packet sink. Should the chat ask for
// one all the same (the chat socket is made with socket()), it is refused and counted, and
// the test that asked fails unless it expected exactly that.
extern "C" int socket(int, int, int) noexcept {
    ++SocketCalls;
    // Set as a real failing socket() would set it, so callers that look at errno find a reason.
    errno = EACCES;
    return -1;
}

namespace chatlib {

namespace {

// Decoded packets in the order sent, since the last TakeSentRecords.
std::vector<PacketRecord> SentPackets;
std::vector<std::string> Reports;
std::map<std::string, std::string> Profile;
// Each write as "KEY=text", repeated ones included. Profile keeps only the last text of a key, so
// the number of writes can be seen here alone.
std::vector<std::string> ProfileWrites;

// Decodes a copy, so the sender's buffer stays as it was whatever ParsePacket does to its input. A
// datagram that does not decode fails the test and is not recorded.
void Sink(const unsigned char* data, int length) {
    std::vector<unsigned char> copy(data, data + length);
    PacketRecord packet{};
    const int result = ParsePacket(copy.data(), length, packet);
    EXPECT_EQ(result, 0) << "the chat sent a datagram that does not decode";
    if (result == 0) SentPackets.push_back(packet);
}

// A key stored with an empty text reads as absent, the same as one never written. Stored, which
// the tests call, does tell the two apart.
std::optional<std::string> ReadStored(const char* key) {
    const auto it = Profile.find(key);
    if (it == Profile.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

bool WriteStored(const char* key, const char* text) {
    Profile[key] = text;
    ProfileWrites.push_back(std::string(key) + "=" + text);
    return true;
}

}  // namespace

namespace {

// Channels get no suffix, as their "#" already shows what they are.
const char* KindSuffix(int32_t kind) {
    return kind == kKindPrivate ? " (private)" : "";
}

// " word" for each word that is not empty.
std::string Words(std::initializer_list<std::string> words) {
    std::string out;
    for (const std::string& w : words)
        if (!w.empty()) out += " " + w;
    return out;
}

}  // namespace

// Tests compare these strings literally, so a changed word or blank here changes their expected
// values. Optional parts are left out when empty or zero. The visit covers every alternative of
// ChatEvent: a new event type without a lambda does not compile.
std::string DescribeEvent(const ChatEvent& event) {
    using std::string;
    return std::visit(
        event::Overloaded{
            [](const event::ChannelLine& e) {
                return string(e.action ? "action " : "line ") + e.channel + " " + e.nick + ": " +
                       e.text + (e.mention ? " (mention)" : "") + (e.unheard ? " (unheard)" : "");
            },
            [](const event::PrivateLine& e) {
                return string(e.action ? "private action " : "private ") + e.partner + " " +
                       e.nick + ": " + e.text + (e.outgoing ? " (outgoing)" : "") +
                       (e.unheard ? " (unheard)" : "");
            },
            [](const event::Join& e) {
                return "join" + Words({e.nick, e.channel});
            },
            [](const event::Leave& e) {
                return "leave" + Words({e.nick, e.channel});
            },
            [](const event::Rename& e) {
                return "rename" + Words({e.from, e.to});
            },
            [](const event::ModeChange& e) {
                return "mode" + Words({e.nick, string(1, e.mode)}) + " (" + e.status_text + ")";
            },
            [](const event::Topic& e) { return "topic " + string(e.text); },
            [](const event::Message& e) {
                return "message" + Words({e.from, e.address}) + ": " + e.text +
                       (e.waits ? " (waits)" : "");
            },
            [](const event::Receipt& e) {
                return "receipt" + Words({e.from, string(1, e.mode)}) + " (" + e.status_text + ")";
            },
            [](const event::Watch& e) {
                // The port is written even when it is 0; seconds and reason appear only when set.
                return "watch" + Words({FindingName(e.finding), e.nick, e.destinations,
                                        "port " + std::to_string(e.port),
                                        e.seconds ? std::to_string(e.seconds) + "s" : "",
                                        e.reason[0] ? "(" + string(e.reason) + ")" : ""});
            },
            [](const event::Notice& e) {
                // A number of 0 is left out. A full table gives "notice table_full #full 20", with
                // the empty text between name and number dropped.
                return "notice" + Words({NoticeKindName(e.kind), e.name, e.text,
                                         e.number ? std::to_string(e.number) : ""});
            },
            [](const event::OwnNickname& e) { return "own_nick " + string(e.nick); },
            [](const event::Info& e) {
                return string(e.refresh ? "info refresh " : "info ") + e.sheet->from;
            },
            [](const event::UserAdded& e) {
                return "+" + std::to_string(e.index) + " " + e.entry->shown;
            },
            [](const event::UserChanged& e) {
                return "=" + std::to_string(e.index) + " " + e.entry->shown;
            },
            [](const event::UserGone& e) { return "-" + std::to_string(e.index); },
            [](const event::UsersCleared&) { return string("cleared"); },
            [](const event::ConversationOpened& e) {
                return "opened " + string(e.name) + KindSuffix(e.kind);
            },
            [](const event::ConversationClosed& e) {
                return "closed " + string(e.name) + KindSuffix(e.kind);
            },
            [](const event::ConversationRenamed& e) {
                return "renamed" + Words({e.from, e.to});
            },
            [](const event::ConversationSelected& e) {
                return "selected " + string(e.name) + KindSuffix(e.kind);
            },
            [](const event::ConversationAsked& e) {
                return "asked " + string(e.name) + KindSuffix(e.kind);
            },
        },
        event);
}

// Sorts events into separate records: changes to the user list are applied to a copy of that list,
// conversation events get a record of their own, and what is left goes to events. A check that
// fails returns before the list is touched, so a wrong index cannot reach past its end.
void RecordingView::Report(const ChatEvent& event) {
    const std::string described = DescribeEvent(event);
    if (const auto* e = std::get_if<event::UserAdded>(&event)) {
        // An index equal to the size is allowed and appends; for a change or a removal it must be
        // smaller.
        ASSERT_LE(e->index, users.size()) << "inserting " << e->entry->shown;
        users.insert(users.begin() + static_cast<std::ptrdiff_t>(e->index), e->entry->shown);
        user_edits.push_back(described);
    } else if (const auto* e = std::get_if<event::UserChanged>(&event)) {
        ASSERT_LT(e->index, users.size()) << "changing to " << e->entry->shown;
        users[e->index] = e->entry->shown;
        user_edits.push_back(described);
    } else if (const auto* e = std::get_if<event::UserGone>(&event)) {
        ASSERT_LT(e->index, users.size());
        // Compares the nickname together with the blank after it: for "Ann" the first four
        // characters must be "Ann ", so an entry of "Anna" does not pass for hers.
        EXPECT_EQ(users[e->index].substr(0, std::strlen(e->nick) + 1), std::string(e->nick) + " ")
            << "the entry gone is " << e->nick << "'s";
        users.erase(users.begin() + static_cast<std::ptrdiff_t>(e->index));
        user_edits.push_back(described);
    } else if (std::holds_alternative<event::UsersCleared>(event)) {
        users.clear();
    } else if (const auto* e = std::get_if<event::OwnNickname>(&event)) {
        own_nick = e->nick;
    } else if (const auto* e = std::get_if<event::Topic>(&event)) {
        topic = e->text;
        ++topic_changes;
    } else if (std::holds_alternative<event::ConversationOpened>(event) ||
               std::holds_alternative<event::ConversationClosed>(event) ||
               std::holds_alternative<event::ConversationRenamed>(event) ||
               std::holds_alternative<event::ConversationSelected>(event) ||
               std::holds_alternative<event::ConversationAsked>(event)) {
        conversation_events.push_back(described);
    } else {
        events.push_back(described);
    }
}

// Walks the type's template, so only fields that this type carries are printed and leftovers in
// other slots stay out. An unknown type gives "type N" and, without a template, no fields.
std::string Describe(const PacketRecord& packet) {
    const char* name = PacketTypeName(packet.type);
    std::string out = name ? name : "type " + std::to_string(packet.type);
    const PacketTemplate* row = FindTemplate(packet.type);
    // Starts at 1, so the row's first code is not printed, and stops at End or at the full width,
    // whichever comes first.
    for (int i = 1; row && i < kTemplateWidth && row->code[i] != FieldCode::End; ++i) {
        const int32_t code = row->code[i];
        int width = 0;
        if (const char* text = TextSlot(packet, code, &width)) {
            out += std::string(" ") + FieldName(code) + "=" + text;
        } else if (const char* byte = ByteSlot(packet, code)) {
            out += std::string(" ") + FieldName(code) + "=";
            // A zero byte prints nothing after the "=", which keeps a terminator out of the
            // string.
            if (*byte) out += *byte;
        }
    }
    return out;
}

std::vector<std::string> TakeWrites() {
    return std::exchange(ProfileWrites, {});
}

std::string Stored(const std::string& key) {
    const auto it = Profile.find(key);
    return it == Profile.end() ? "<missing>" : it->second;
}

namespace {
// The transport's clock, which only TakeSent moves: answers sent later go out then.
int64_t TransportNow = 0;
}  // namespace

// The hooks go in before InitializeChat and EnterChat, because both may already read settings, ask
// for the time and send.
void ChatLibTest::SetUp() {
    SocketCalls = 0;
    TransportNow = 0;
    SetTransportClock([] { return TransportNow; });
    // This machine's own neighbours are none of the chat's business here.
    SetNeighbourCounter([] { return 0; });
    SentPackets.clear();
    Reports.clear();
    Profile.clear();
    ProfileWrites.clear();
    // Received packets are decoded over this one record, and without the reset slots filled by an
    // earlier test would still hold their values.
    IncomingRecord = PacketRecord{};
    SetPacketSink(Sink);
    SetTransportReportSink([](const char* line) { Reports.emplace_back(line); });
    SetProfileStore({ReadStored, WriteStored});
    SetChatView(&view_);
    SetChatClock([] { return Now; });

    InitializeChat();
    CopyBounded(OwnNick, "Me", sizeof OwnNick);
    OwnMode = '0';
    EnterChat();
    // The packets of entering are kept for tests that ask about them, and the events are dropped,
    // so a test starts with empty records.
    entry_sent_ = TakeSent();
    TakeEvents();
    view_.conversation_events.clear();
}

// The checks come before the hooks are taken out, while the records still belong to this test.
void ChatLibTest::TearDown() {
    EXPECT_EQ(SocketCalls.load(), socket_requests_expected_) << "sockets asked for";
    // The message is put together only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(Reports.empty()) << "the transport reported: " << Reports.front();
    SetChatView(nullptr);
    SetChatClock(nullptr);
    SetProfileStore({});
    SetTransportReportSink(nullptr);
    SetPacketSink(nullptr);
    // Answers still waiting for their delay are thrown away, not sent, so they cannot turn up in
    // the next test.
    DropDeferredPackets();
    SetTransportClock(nullptr);
    SetNeighbourCounter(nullptr);
}

// Fills a record by field names, encodes it and decodes the datagram again, so the chat sees only
// what survives the wire format. A text is cut to its slot's width; a one-byte field takes the
// value's first character, or zero if the value is empty.
void ChatLibTest::Receive(int32_t type, const Fields& fields, const char* address) {
    PacketRecord packet{};
    packet.type = type;
    for (const auto& [name, value] : fields) {
        const int32_t code = FieldByName(name.c_str());
        int width = 0;
        if (char* slot = TextSlot(packet, code, &width))
            CopyBounded(slot, value.c_str(), width);
        else if (char* byte = ByteSlot(packet, code))
            *byte = value.empty() ? '\0' : value[0];
        else
            FAIL() << "no slot " << name;
    }
    // As the receive path hands it over: decoded into the one IncomingRecord, whose slots
    // that this type does not carry keep what earlier packets left there.
    unsigned char datagram[kEncodeBufferBytes];
    const int length = BuildPacket(packet, datagram, sizeof datagram);
    ASSERT_GT(length, 0) << "the test's packet cannot be encoded";
    // The address is no part of the datagram, so it is set by hand, and before the packet is
    // dispatched, where the chat may look at it.
    CopyBounded(IncomingRecord.SenderAddress, address, sizeof IncomingRecord.SenderAddress);
    ASSERT_EQ(ParsePacket(datagram, length, IncomingRecord), 0);
    RunDispatchedPacket();
}

std::vector<std::string> ChatLibTest::TakeSent() {
    std::vector<std::string> out;
    for (const PacketRecord& p : TakeSentRecords()) out.push_back(Describe(p));
    return out;
}

std::vector<PacketRecord> ChatLibTest::TakeSentRecords() {
    // Whatever waits to be sent goes out: the answers' delays are the business of the
    // tests that look at them (DeferredDelays) before taking what was sent.
    TransportNow += kMostDelayMillis;
    SendDuePackets();
    std::vector<PacketRecord> out;
    // Swapping hands over the records and leaves the list empty, so each packet is seen by one
    // call only.
    out.swap(SentPackets);
    return out;
}

std::vector<std::string> ChatLibTest::TakeEvents() {
    std::vector<std::string> out;
    out.swap(view_.events);
    return out;
}

// Also checks that the list built from single add, change and remove events equals the roster
// itself, which a wrong index or a lost event would break.
std::vector<std::string> ChatLibTest::Listed() {
    std::vector<std::string> roster;
    for (const RosterEntry* entry : Users.Shown()) roster.push_back(entry->shown);
    EXPECT_EQ(view_.users, roster) << "the view's list is not the roster's";
    return view_.users;
}

// Only the time changes; the chat notices it the next time it asks its clock.
void ChatLibTest::Wait(int64_t millis) {
    Now += millis;
}

void ChatLibTest::Type(const std::string& line) {
    ProcessInputLine(line.c_str());
}

void ChatLibTest::Select(const std::string& name) {
    // A channel first where a private conversation has the same name.
    for (const int32_t kind : {kKindChannel, kKindPrivate}) {
        if (FindConversation(name.c_str(), kind) < 0) continue;
        SelectConversation(name.c_str(), kind);
        return;
    }
    ADD_FAILURE() << "no conversation " << name;
}

// Gives an empty string when no conversation is selected, as after the last one is left.
std::string ChatLibTest::Selected() {
    char name[kConversationNameBytes];
    QueryCurrentConversation(name);
    return name;
}

int ChatLibTest::SocketRequests() {
    return SocketCalls.load();
}

}  // namespace chatlib
