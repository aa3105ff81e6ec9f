// The user list's order (the roster's and its list box's) against the plain sorted list it
// stands in for: the same places for new items, the same order, the same exact finds and
// every item's index, through insertions, removals and texts changed in place (renames,
// which may leave the list out of order).

#include "protocol/ranked_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/collate.h"

namespace {

using Ranked = RankedList<std::string>;

// Texts that differ in case only, that are equal, and that are prefixes of each other; long
// ones too, alike over the first bytes that a node keeps of them and apart only after those.
std::string Text(uint32_t n) {
    static const char* const kTexts[] = {"ann",
                                         "Ann",
                                         "ANN",
                                         "anna",
                                         "bob",
                                         "Bob",
                                         "b",
                                         "zed",
                                         "Zoe",
                                         "a",
                                         "",
                                         "ann",
                                         "\x80\xA0",
                                         "\xA0",
                                         "ann [Available] and more",
                                         "ANN [AVAILABLE] AND MORE",
                                         "ann [Available] and",
                                         "ann [Available] and mo",
                                         "ann [Available] and moreover",
                                         "ann [Available] and MORE",
                                         "ann [Available] and Mo",
                                         "ann [Available] and mor",
                                         "ann [Available] and morf"};
    return kTexts[n % (sizeof kTexts / sizeof kTexts[0])];
}

TEST(RankedListTest, PlacesAndOrdersAsTheSortedListDoes) {
    struct {
        const char* what;
        int renames_per_100;  // texts changed in place among every 100 steps
    } cases[] = {{"in order", 0}, {"out of order after renames", 10}};
    for (const auto& c : cases) {
        Ranked ranked;
        AscendingList<std::string> plain;
        std::vector<Ranked::Node*> nodes;  // in the order of `plain`
        uint32_t random = 12345;
        const auto next = [&random] {
            random = random * 1664525u + 1013904223u;
            return random >> 8;
        };
        for (int step = 0; step < 3000; ++step) {
            const uint32_t roll = next() % 100;
            if (roll < 55 || nodes.empty()) {
                const std::string text = Text(next());
                const std::size_t at = plain.InsertPosition(text);
                ASSERT_EQ(ranked.InsertPosition(text), at) << c.what << " step " << step;
                plain.InsertAt(at, text);
                nodes.insert(nodes.begin() + static_cast<long>(at), ranked.InsertAt(at, text));
            } else if (roll < 100 - static_cast<uint32_t>(c.renames_per_100)) {
                const std::size_t at = next() % nodes.size();
                ASSERT_EQ(ranked.IndexOf(nodes[at]), at) << c.what << " step " << step;
                ranked.Erase(nodes[at]);
                plain.EraseAt(at);
                nodes.erase(nodes.begin() + static_cast<long>(at));
            } else {
                const std::size_t at = next() % nodes.size();
                const std::string text = Text(next());
                ranked.SetAt(at, text);
                plain.SetAt(at, text);
            }
            ASSERT_EQ(ranked.Size(), plain.items.size());
            const std::string sought = Text(next());
            ASSERT_EQ(ranked.FindExact(sought), plain.FindExact(sought))
                << c.what << " step " << step << ": " << sought;
        }
        EXPECT_EQ(ranked.Items(), plain.items) << c.what;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            EXPECT_EQ(ranked.IndexOf(nodes[i]), i) << c.what;
            EXPECT_EQ(ranked.At(i), plain.items[i]) << c.what;
        }
        EXPECT_EQ(plain.in_order, c.renames_per_100 == 0) << "the case it is named for";
        EXPECT_EQ(ranked.InOrder(), plain.in_order) << c.what;
    }
}

}  // namespace
