// Replays the fuzzer's corpus: every input keeps the decoder's invariants, the named ones
// give their result ("ok-*" 0, "errN-*" -N), and every packet type has a valid sample.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fuzz/corpus_files.h"
#include "fuzz/parse_packet_check.h"

namespace {

TEST(FuzzCorpus, ReplaysWithTheExpectedResults) {
    std::set<int32_t> typesSeen;
    const std::vector<CorpusFile> corpus = ReadCorpus(TESSARINE_CORPUS_DIR);
    for (const auto& [name, bytes] : corpus) {
        int result = 0;
        const char* broken = CheckParsePacket(bytes.data(), bytes.size(), result);
        EXPECT_EQ(broken, nullptr) << name << ": " << broken;
        if (name.rfind("ok-", 0) == 0) {
            EXPECT_EQ(result, 0) << name;
            // The check decoded into its own record; decode again to learn the type.
            std::vector<unsigned char> copy = bytes;
            PacketRecord record{};
            if (ParsePacket(copy.data(), static_cast<int>(copy.size()), record) == 0)
                typesSeen.insert(record.type);
        } else if (name.rfind("err", 0) == 0) {
            EXPECT_EQ(result, -std::stoi(name.substr(3))) << name;
        }
    }
    EXPECT_FALSE(corpus.empty());
    for (const PacketTemplate& row : TemplateTable) {
        if (row.code[0] == FieldCode::End) break;
        EXPECT_TRUE(typesSeen.count(row.code[0])) << "no valid sample of type " << row.code[0];
    }
}

}  // namespace
