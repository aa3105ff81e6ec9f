// Replays the IRC line fuzzer's corpus: every input keeps the parser's and writer's
// invariants, and each file's name says how its line parses ("ok-", "empty", "noverb-",
// "badbyte-").

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/irc_message_check.h"

namespace {

IrcParse Expected(const std::string& name) {
    if (name.rfind("empty", 0) == 0) return IrcParse::Empty;
    if (name.rfind("noverb-", 0) == 0) return IrcParse::NoVerb;
    if (name.rfind("badbyte-", 0) == 0) return IrcParse::BadByte;
    return IrcParse::Ok;
}

TEST(IrcFuzzCorpus, ReplaysWithTheExpectedResults) {
    namespace fs = std::filesystem;
    int files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(TESSARINE_IRC_CORPUS_DIR)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const std::string name = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                               std::istreambuf_iterator<char>()};
        IrcParse result = IrcParse::Ok;
        const char* broken = CheckIrcMessage(bytes.data(), bytes.size(), result);
        EXPECT_EQ(broken, nullptr) << name << ": " << broken;
        EXPECT_EQ(result, Expected(name)) << name;
    }
    EXPECT_GT(files, 0);
}

}  // namespace
