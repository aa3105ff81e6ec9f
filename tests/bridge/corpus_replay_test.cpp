// Replays the IRC line fuzzer's corpus: every input keeps the parser's and writer's
// invariants, and each file's name says how its line parses ("ok-", "empty", "noverb-",
// "badbyte-").

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/corpus_files.h"
#include "fuzz/irc_message_check.h"

namespace {

IrcParse Expected(const std::string& name) {
    if (name.rfind("empty", 0) == 0) return IrcParse::Empty;
    if (name.rfind("noverb-", 0) == 0) return IrcParse::NoVerb;
    if (name.rfind("badbyte-", 0) == 0) return IrcParse::BadByte;
    return IrcParse::Ok;
}

TEST(IrcFuzzCorpus, ReplaysWithTheExpectedResults) {
    const std::vector<CorpusFile> corpus = ReadCorpus(TESSARINE_IRC_CORPUS_DIR);
    for (const auto& [name, bytes] : corpus) {
        IrcParse result = IrcParse::Ok;
        const char* broken = CheckIrcMessage(bytes.data(), bytes.size(), result);
        EXPECT_EQ(broken, nullptr) << name << ": " << broken;
        EXPECT_EQ(result, Expected(name)) << name;
    }
    EXPECT_FALSE(corpus.empty());
}

}  // namespace
