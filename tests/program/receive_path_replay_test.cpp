// Replays the receive-path fuzzer's corpus through the whole path, one program state for
// all: every input keeps the path's invariants after each of its datagrams. A malformed
// datagram ("errN-*", ParsePacket's -N) leaves no trace; a valid one ("ok-*") reaches its
// handler, and those that a peer expects an answer to are answered. A sequence ("seq-*")
// is valid datagrams that build up state, each one passing the FloodFilter. An input the
// fuzzer once found ("found-*") may mix anything: only the invariants are asked of it.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/corpus_files.h"
#include "fuzz/receive_path_check.h"
#include "protocol/codec.h"
#include "protocol/packet.h"

namespace {

using Sample = CorpusFile;

std::vector<Sample> Corpus() {
    return ReadCorpus(TESSARINE_RECEIVE_CORPUS_DIR);
}

int32_t TypeOf(std::vector<unsigned char> bytes) {
    PacketRecord record{};
    return ParsePacket(bytes.data(), static_cast<int>(bytes.size()), record) == 0 ? record.type
                                                                                  : -1;
}

// What a peer waits for after sending the sample (the rest send nothing back). A variant
// ("ok-PrivateOpen-longest-nick") is answered as its type's sample is, unless listed.
const std::map<std::string, std::vector<int32_t>> kAnswers = {
    {"ok-WhoRequest", {PacketType::WhoReply}},
    {"ok-ChannelJoin", {PacketType::WhoReply}},
    {"ok-PersonalMessage", {PacketType::ReadReceipt}},
    {"ok-PersonalNotice", {PacketType::ReadReceipt}},
    {"ok-InfoRequest", {PacketType::InfoReply}},
    {"ok-PrivateOpen", {PacketType::PrivateOpen}},
    // Nobody to talk to: no conversation opens.
    {"ok-PrivateOpen-empty-From", {}},
};

// Types that the program takes in without any visible effect. Nobody here asks with
// /info, so every InfoReply is unasked.
const std::set<int32_t> kWithoutTrace = {PacketType::ActivityNotice, PacketType::H0Packet,
                                         PacketType::H1Packet, PacketType::InfoReply};

// A sequence sample, each of its datagrams taken in as it stands, with the program's own
// packets coming back to it.
void ReplaySequence(const Sample& sample) {
    const auto datagrams = receivepath::SplitInput(sample.bytes.data(), sample.bytes.size());
    ASSERT_GT(datagrams.size(), 1u) << "a sequence sample holds several datagrams";
    const char* broken =
        receivepath::ReceiveInput(sample.bytes.data(), sample.bytes.size(),
                                  [](std::size_t i, const receivepath::Outcome& outcome) {
                                      EXPECT_FALSE(outcome.filtered) << "datagram " << i + 1;
                                      EXPECT_EQ(outcome.parsed, 0) << "datagram " << i + 1;
                                  });
    ASSERT_EQ(broken, nullptr) << broken;
}

void ReplayFound(const Sample& sample) {
    const char* broken = receivepath::ReceiveInput(sample.bytes.data(), sample.bytes.size());
    ASSERT_EQ(broken, nullptr) << broken;
}

class ReceivePathCorpus : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ready_ = receivepath::SetUp(error_); }
    void SetUp() override {
        if (!ready_) GTEST_SKIP() << "no private network for the program: " << error_;
    }
    static inline bool ready_ = false;
    static inline std::string error_;
};

TEST_F(ReceivePathCorpus, ReplaysWithTheExpectedEffects) {
    const std::vector<Sample> corpus = Corpus();
    ASSERT_FALSE(corpus.empty());
    std::set<int32_t> types;
    for (const Sample& sample : corpus) {
        SCOPED_TRACE(sample.name);
        if (sample.name.rfind("seq-", 0) == 0) {
            ReplaySequence(sample);
            if (HasFatalFailure()) return;
            continue;
        }
        if (sample.name.rfind("found-", 0) == 0) {
            ReplayFound(sample);
            if (HasFatalFailure()) return;
            continue;
        }
        ASSERT_EQ(receivepath::SplitInput(sample.bytes.data(), sample.bytes.size()).size(), 1u);
        const std::string before = receivepath::Screen();
        receivepath::Outcome outcome;
        const char* broken = receivepath::Receive(sample.bytes, outcome);
        if (!broken) broken = receivepath::EndInput(outcome);
        ASSERT_EQ(broken, nullptr) << broken;
        ASSERT_FALSE(outcome.filtered);
        const bool trace = !outcome.sent.empty() || receivepath::Screen() != before;

        if (sample.name.rfind("err", 0) == 0) {
            EXPECT_EQ(outcome.parsed, -std::stoi(sample.name.substr(3)));
            EXPECT_FALSE(trace);
            continue;
        }
        ASSERT_EQ(sample.name.rfind("ok-", 0), 0u)
            << "a sample is named ok-*, errN-*, seq-* or found-*";
        ASSERT_EQ(outcome.parsed, 0);
        const int32_t type = TypeOf(sample.bytes);
        types.insert(type);
        EXPECT_EQ(trace, !kWithoutTrace.count(type));

        // A dialog that opens and closes moves the activation, which the program announces
        // with ActivityNotices: those answer nobody.
        std::vector<int32_t> sent;
        for (const auto& datagram : outcome.sent)
            if (TypeOf(datagram) != PacketType::ActivityNotice) sent.push_back(TypeOf(datagram));
        auto answer = kAnswers.find(sample.name);
        if (answer == kAnswers.end())
            answer = kAnswers.find(sample.name.substr(0, sample.name.find('-', 3)));
        EXPECT_EQ(sent, answer != kAnswers.end() ? answer->second : std::vector<int32_t>{});
    }
    for (const PacketTemplate& row : TemplateTable) {
        if (row.code[0] == FieldCode::End) break;
        EXPECT_TRUE(types.count(row.code[0])) << "no valid sample of type " << row.code[0];
    }
}

}  // namespace
