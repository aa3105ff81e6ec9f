#include "tests/program/chat_fixture.h"

#include <atomic>
#include <cstring>

#include "chat/replies.h"
#include "chat/state.h"
#include "protocol/codec.h"
#include "ui/windows.h"
#include "ui/winsys/driver.h"

namespace chattest {

std::string Bytes(const Packet& packet) {
    return std::string(packet.bytes.begin(), packet.bytes.end());
}

std::vector<Packet> OfType(const std::vector<Packet>& packets, int32_t type) {
    std::vector<Packet> out;
    for (const Packet& p : packets)
        if (p.type() == type) out.push_back(p);
    return out;
}

namespace {

// The clock of the chat's limit on answers to the network (50 a second) moves on 20 ms each
// time the limit looks at it: as far as the limit can tell, the tests' packets come slowly
// enough, however fast they come (these tests are not about it, and the settles below must
// be answered after any burst).
std::atomic<int64_t> Now{0};

}  // namespace

void ChatTest::SetUp() {
    ProgramTest::SetUp();
    settings_["USRMODE"] = "0";
    SetReplyClock([] { return Now += 20; });
}

void ChatTest::TearDown() {
    SetReplyClock(nullptr);
    ProgramTest::TearDown();
}

bool ChatTest::StartChat() {
    if (!Start()) return false;
    // The own WhoReply may still be on its way back when the arrival line shows; the
    // second round makes sure it has been handled too.
    Settle();
    Settle();
    NewLines();
    return true;
}

void ChatTest::PeerBytes(const std::vector<unsigned char>& bytes) {
    // Await passes over what does not decode, so only a decodable packet comes back.
    PacketRecord decoded{};
    std::vector<unsigned char> copy = bytes;
    if (ParsePacket(copy.data(), static_cast<int>(copy.size()), decoded) == 0)
        injected_.push_back(bytes);
    InjectBytes(bytes);
}

void ChatTest::Peer(int32_t type, const Fields& fields) {
    unsigned char buffer[2048];
    const int length = BuildPacket(testprog::Record(type, fields), buffer, sizeof buffer);
    ASSERT_GT(length, 0) << "test packet cannot be encoded";
    PeerBytes(std::vector<unsigned char>(buffer, buffer + length));
}

std::vector<Packet> ChatTest::Settle(bool by_join) {
    const std::string marker = "~settle" + std::to_string(++settles_);
    if (by_join)
        Peer(PacketType::ChannelJoin,
             {{"From", marker}, {"Channel", "#~settle"}, {"Mode", "0"}, {"Gender", "0"}});
    else
        Peer(PacketType::WhoRequest, {{"From", marker}});
    std::vector<Packet> sent;
    for (;;) {
        Packet p;
        if (!Await(-1, p, 5000)) {
            ADD_FAILURE() << "the program did not answer " << marker;
            break;
        }
        // The test peer hears its own broadcasts first, in the order it sent them.
        if (!injected_.empty() && p.bytes == injected_.front()) {
            injected_.pop_front();
            continue;
        }
        if (p.type() == PacketType::WhoReply && marker == p.record.To) break;
        if (p.type() != PacketType::ActivityNotice) sent.push_back(p);
    }
    driver_.Run("echo");  // what the handlers posted (dialogs) has run too
    return sent;
}

std::vector<std::string> ChatTest::NewLines() {
    driver_.Run("echo");
    const std::string text = TranscriptText();
    std::vector<std::string> lines;
    if (text.size() < transcript_seen_) {
        ADD_FAILURE() << "the transcript lost lines the test had seen";
        transcript_seen_ = 0;
    }
    std::size_t at = transcript_seen_;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            at = text.size();
        } else {
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
    }
    transcript_seen_ = text.size();
    return lines;
}

void ChatTest::TypeLine(std::string_view line) {
    ASSERT_TRUE(driver_.Target(MainWindow));
    const ActionResult typed = driver_.Type(Id::InputLine, std::string(line) + "\n");
    driver_.Target(NULLHANDLE);
    ASSERT_TRUE(typed) << typed.error;
}

void ChatTest::MainMenu(ULONG id) {
    ASSERT_TRUE(driver_.Target(MainWindow));
    const ActionResult chosen = driver_.Menu(id);
    driver_.Target(NULLHANDLE);
    ASSERT_TRUE(chosen) << chosen.error;
}

void ChatTest::SelectConversation(const std::string& name) {
    const auto items = Conversations();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] != name) continue;
        ASSERT_TRUE(driver_.Target(MainWindow));
        const ActionResult selected = driver_.Select(Id::ChannelSelector, static_cast<LONG>(i));
        driver_.Target(NULLHANDLE);
        ASSERT_TRUE(selected) << selected.error;
        return;
    }
    FAIL() << "no conversation " << name << " in the ChannelSelector";
}

std::vector<HWND> ChatTest::Dialogs(ULONG dlg_id) {
    driver_.Run("echo");
    std::vector<HWND> found;
    WinSnapshot s;
    for (HWND w : WinQueryTopWindows())
        if (WinQuerySnapshot(w, s) && s.dlg_id == dlg_id && s.visible) found.push_back(w);
    return found;
}

std::string ChatTest::DialogText(HWND dialog, ULONG id) {
    WinSnapshot s;
    if (!WinQuerySnapshot(id == 0 ? dialog : WinWindowFromID(dialog, id), s)) return "<none>";
    return s.text;
}

}  // namespace chattest
