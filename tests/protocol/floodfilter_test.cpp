// The FloodFilter drops only an exact repeat of the last datagram that passed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/floodfilter.h"
#include "protocol/transport.h"

namespace {

// One datagram and the answer expected for it. The setting is stored anew before each step, so a
// case can switch the filter off and on between datagrams.
struct Step {
    int protection;  // FloodProtection while this datagram arrives
    const char* address;
    std::string bytes;
    bool dropped;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

// The two lines agree in their first 12 bytes and in length, so nothing but the text after the
// name tells them apart.
const std::string kLineA = std::string("2#Main\0anna\0hello\0", 18);
const std::string kLineB = std::string("2#Main\0anna\0world\0", 18);  // same length as A

TEST(FloodFilter, Sequences) {
    // One datagram is remembered, the last that passed while the filter was on. In A, B, A the B
    // takes the place of A, so the second A is new again. In the last case line B arrives while
    // the filter is off and is not remembered, so line A is still a repeat.
    const Case cases[] = {
        {"different lines of equal length both pass",
         {{1, "10.0.0.1", kLineA, false}, {1, "10.0.0.1", kLineB, false}}},
        {"the same datagram again is dropped, however often",
         {{1, "10.0.0.1", kLineA, false},
          {1, "10.0.0.1", kLineA, true},
          {1, "10.0.0.1", kLineA, true},
          {1, "10.0.0.1", kLineB, false},
          {1, "10.0.0.1", kLineA, false}}},
        {"addresses A, B, A pass",
         {{1, "10.0.0.1", kLineA, false},
          {1, "10.0.0.2", kLineA, false},
          {1, "10.0.0.1", kLineA, false}}},
        {"lengths L and L+1 pass", {{1, "10.0.0.1", "abc", false}, {1, "10.0.0.1", "abcd", false}}},
        {"a prefix of the last datagram passes",
         {{1, "10.0.0.1", "abcd", false}, {1, "10.0.0.1", "abc", false}}},
        {"the first datagram passes, even an empty one", {{1, "10.0.0.1", "", false}}},
        {"off: nothing dropped", {{0, "10.0.0.1", kLineA, false}, {0, "10.0.0.1", kLineA, false}}},
        {"only exactly 1 switches it on",
         {{2, "10.0.0.1", kLineA, false}, {2, "10.0.0.1", kLineA, false}}},
        {"off and on again compares with the last that passed while on",
         {{1, "10.0.0.1", kLineA, false},
          {0, "10.0.0.1", kLineB, false},
          {1, "10.0.0.1", kLineA, true}}},
    };
    for (const Case& c : cases) {
        // The memory is global and would carry the last datagram of one case into the next.
        // Cleared, its length is 0, so for the empty first datagram length and bytes alone could
        // not tell it from a repeat.
        FloodFilterState = {};
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            FloodProtection.store(s.protection);
            const auto* data = reinterpret_cast<const unsigned char*>(s.bytes.data());
            EXPECT_EQ(FloodFilter(s.address, data, static_cast<int>(s.bytes.size())), s.dropped)
                << c.name << ", datagram " << i + 1;
        }
    }
    // The setting is global too; tests that follow expect to begin with the filter off.
    FloodProtection.store(0);
}

TEST(FloodFilter, OffLeavesTheMemoryAlone) {
    FloodFilterState = {};
    FloodProtection.store(0);
    const unsigned char data[] = {'0', 'a', 0};
    EXPECT_FALSE(FloodFilter("10.0.0.1", data, sizeof data));
    // A datagram that passes while the filter is off leaves no trace: neither address nor length
    // is taken over.
    EXPECT_STREQ(FloodFilterState.Address, "");
    EXPECT_EQ(FloodFilterState.Length, 0);
}

TEST(FloodFilter, ComparesWholeLongDatagrams) {
    FloodFilterState = {};
    FloodProtection.store(1);
    // After the change below, the first 8191 bytes are still equal, so a comparison that stopped
    // even one byte early would call the datagram a repeat.
    std::vector<unsigned char> big(8192, 'x');
    EXPECT_FALSE(FloodFilter("10.0.0.1", big.data(), 8192));
    EXPECT_TRUE(FloodFilter("10.0.0.1", big.data(), 8192));
    big[8191] = 'y';  // differs in its very last byte
    EXPECT_FALSE(FloodFilter("10.0.0.1", big.data(), 8192));
    FloodProtection.store(0);
}

}  // namespace
