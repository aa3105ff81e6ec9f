// A conversation's kept lines: the latest ones up to the limit, each with its mention and
// its nickname's place and colour, in order, however many went through.

#include "ui/kept_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const KeptLines& k) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < k.size(); ++i)
        out.push_back(std::string(k.Line(i)) + (k.Mention(i) ? " !" : ""));
    return out;
}

TEST(KeptLines, TheLatestUpToTheLimitWithTheirMentions) {
    using List = std::vector<std::string>;
    struct Case {
        const char* name;
        std::size_t limit;
        int added;  // lines "1\n", "2\n", ...; every third a mention
        List kept;
    };
    const Case cases[] = {
        {"none", 3, 0, {}},
        {"fewer than the limit", 3, 2, {"1\n", "2\n"}},
        {"up to the limit", 3, 3, {"1\n", "2\n", "3\n !"}},
        {"past it, the oldest go", 3, 5, {"3\n !", "4\n", "5\n"}},
        // Many times the limit through: the buffer is compacted again and again.
        {"long past it", 4, 1003, {"1000\n", "1001\n", "1002\n !", "1003\n"}},
        {"a limit of one", 1, 7, {"7\n"}},
        {"a limit of none keeps nothing", 0, 4, {}},
    };
    for (const Case& c : cases) {
        KeptLines k(c.limit);
        for (int i = 1; i <= c.added; ++i) k.Add(std::to_string(i) + "\n", i % 3 == 0);
        EXPECT_EQ(Lines(k), c.kept) << c.name;
        EXPECT_EQ(k.empty(), c.kept.empty()) << c.name;
    }
}

TEST(KeptLines, LinesOfEveryLengthAndEmptyOnesComeBackWholeWithTheirNicknames) {
    KeptLines k(5);
    std::vector<std::string> added;
    for (int i = 0; i < 40; ++i) {
        added.push_back(
            std::string(static_cast<std::size_t>(i * 37 % 300), static_cast<char>('a' + i % 26)));
        k.Add(added.back(), i % 2 == 0, {.begin = i * 7, .length = i % 9, .color = i % 13});
    }
    ASSERT_EQ(k.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const LONG n = static_cast<LONG>(35 + i);
        EXPECT_EQ(k.Line(i), added[35 + i]) << i;
        EXPECT_EQ(k.Mention(i), n % 2 == 0) << i;
        const MLELINECOLOR nick = k.Nick(i);
        EXPECT_EQ(nick.begin, n * 7) << i;
        EXPECT_EQ(nick.length, n % 9) << i;
        EXPECT_EQ(nick.color, n % 13) << i;
    }
    k.Clear();
    EXPECT_TRUE(k.empty());
    k.Add("again\n", true);
    EXPECT_EQ(Lines(k), std::vector<std::string>{"again\n !"});
}

}  // namespace
