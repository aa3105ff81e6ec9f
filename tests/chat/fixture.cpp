#include "tests/chat/fixture.h"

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
#include "protocol/codec.h"
#include "protocol/transport.h"

namespace {

std::atomic<int> SocketCalls{0};

}  // namespace

// These tests open no socket: every send ends in the packet sink. Should the chat ask for
// one all the same (the chat socket is made with socket()), it is refused and counted, and
// the test that asked fails unless it expected exactly that.
extern "C" int socket(int, int, int) noexcept {
    ++SocketCalls;
    errno = EACCES;
    return -1;
}

namespace chatlib {

namespace {

std::vector<PacketRecord> SentPackets;
std::vector<std::string> Reports;
std::map<std::string, std::string> Profile;
std::vector<std::string> ProfileWrites;

void Sink(const unsigned char* data, int length) {
    std::vector<unsigned char> copy(data, data + length);
    PacketRecord packet{};
    const int result = ParsePacket(copy.data(), length, packet);
    EXPECT_EQ(result, 0) << "the chat sent a datagram that does not decode";
    if (result == 0) SentPackets.push_back(packet);
}

void ReadStored(const char* key, char* destination, std::size_t capacity) {
    const auto it = Profile.find(key);
    if (it == Profile.end()) return;
    const std::size_t n = it->second.size() < capacity ? it->second.size() : capacity;
    std::memcpy(destination, it->second.data(), n);
}

bool WriteStored(const char* key, const char* text) {
    Profile[key] = text;
    ProfileWrites.push_back(std::string(key) + "=" + text);
    return true;
}

}  // namespace

void RecordingView::UserInserted(std::size_t index, const std::string& entry) {
    ASSERT_LE(index, users.size()) << "inserting " << entry;
    users.insert(users.begin() + static_cast<std::ptrdiff_t>(index), entry);
    user_edits.push_back("+" + std::to_string(index) + " " + entry);
}

void RecordingView::UserRemoved(std::size_t index) {
    ASSERT_LT(index, users.size());
    users.erase(users.begin() + static_cast<std::ptrdiff_t>(index));
    user_edits.push_back("-" + std::to_string(index));
}

void RecordingView::UserChanged(std::size_t index, const std::string& entry) {
    ASSERT_LT(index, users.size()) << "changing to " << entry;
    users[index] = entry;
    user_edits.push_back("=" + std::to_string(index) + " " + entry);
}

namespace {

std::string WindowName(const char* name, int32_t kind) {
    return std::string(name) + (kind == kKindPrivate ? " (private)" : "");
}

}  // namespace

void RecordingView::ConversationOpened(const char* name, int32_t kind) {
    EXPECT_EQ(std::count(windows.begin(), windows.end(), WindowName(name, kind)), 0)
        << "a second window for " << name;
    windows.push_back(WindowName(name, kind));
}

void RecordingView::ConversationClosed(const char* name, int32_t kind) {
    const auto it = std::find(windows.begin(), windows.end(), WindowName(name, kind));
    ASSERT_NE(it, windows.end()) << "no window of " << name << " to close";
    windows.erase(it);
}

void RecordingView::UnreadChanged(const char* name, int32_t kind) {
    unread_changes.push_back(WindowName(name, kind));
}

void RecordingView::ConversationLine(const char* name, int32_t kind, const char* shown,
                                     const char* logged, bool first_unread) {
    if (first_unread) window_lines.push_back(WindowName(name, kind) + ": (unread from here)");
    EXPECT_EQ(std::count(windows.begin(), windows.end(), WindowName(name, kind)), 1)
        << "a line for " << name << ", which has no window";
    window_lines.push_back(WindowName(name, kind) + ": " + shown + " | " + logged);
}

std::string Describe(const PacketRecord& packet) {
    const char* name = PacketTypeName(packet.type);
    std::string out = name ? name : "type " + std::to_string(packet.type);
    const PacketTemplate* row = FindTemplate(packet.type);
    for (int i = 1; row && i < kTemplateWidth && row->code[i] != FieldCode::End; ++i) {
        const int32_t code = row->code[i];
        int width = 0;
        if (const char* text = TextSlot(packet, code, &width)) {
            out += std::string(" ") + FieldName(code) + "=" + text;
        } else if (const char* byte = ByteSlot(packet, code)) {
            out += std::string(" ") + FieldName(code) + "=";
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

void ChatLibTest::SetUp() {
    SocketCalls = 0;
    SentPackets.clear();
    Reports.clear();
    Profile.clear();
    ProfileWrites.clear();
    IncomingRecord = PacketRecord{};
    SetPacketSink(Sink);
    SetTransportReportSink([](const char* line) { Reports.emplace_back(line); });
    SetProfileStore({ReadStored, WriteStored});
    SetChatView(&view_);

    InitializeChat();
    CopyBounded(OwnNick, "Me", sizeof OwnNick);
    OwnMode = '0';
    EnterChat();
    entry_sent_ = TakeSent();
    TakeLines();
    view_.conversations_changed = 0;
}

void ChatLibTest::TearDown() {
    EXPECT_EQ(SocketCalls.load(), socket_requests_expected_) << "sockets asked for";
    EXPECT_TRUE(Reports.empty()) << "the transport reported: " << Reports.front();
    SetChatView(nullptr);
    SetProfileStore({});
    SetTransportReportSink(nullptr);
    SetPacketSink(nullptr);
}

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
    std::vector<PacketRecord> out;
    out.swap(SentPackets);
    return out;
}

std::vector<std::string> ChatLibTest::TakeLines() {
    std::vector<std::string> out;
    out.swap(view_.lines);
    return out;
}

std::vector<std::string> ChatLibTest::Listed() {
    std::vector<std::string> roster;
    for (const RosterEntry* entry : Users.Shown()) roster.push_back(entry->shown);
    EXPECT_EQ(view_.users, roster) << "the view's list is not the roster's";
    return view_.users;
}

void ChatLibTest::Type(const std::string& line) {
    ProcessInputLine(line.c_str());
}

void ChatLibTest::Select(const std::string& name) {
    const auto& shown = ShownConversations();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != name) continue;
        SelectConversation(static_cast<long>(i));
        return;
    }
    ADD_FAILURE() << "no conversation " << name;
}

std::string ChatLibTest::Selected() {
    const long index = SelectedConversation();
    return index < 0 ? "" : ShownConversations().at(static_cast<std::size_t>(index));
}

int ChatLibTest::SocketRequests() {
    return SocketCalls.load();
}

}  // namespace chatlib
