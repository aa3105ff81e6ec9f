// Replays the fuzzer's corpus: every input keeps the decoder's invariants, the named ones
// give their result ("ok-*" 0, "errN-*" -N), and every packet type has a valid sample.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fuzz/parse_packet_check.h"

namespace {

TEST(FuzzCorpus, ReplaysWithTheExpectedResults) {
    namespace fs = std::filesystem;
    std::set<int32_t> typesSeen;
    int files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(TESSARINE_CORPUS_DIR)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const std::string name = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                               std::istreambuf_iterator<char>()};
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
    EXPECT_GT(files, 0);
    for (const PacketTemplate& row : TemplateTable) {
        if (row.code[0] == FieldCode::End) break;
        EXPECT_TRUE(typesSeen.count(row.code[0])) << "no valid sample of type " << row.code[0];
    }
}

}  // namespace
