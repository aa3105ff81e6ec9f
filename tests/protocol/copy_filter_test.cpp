// The CopyFilter drops a datagram identical to one from another source of the same kind (this
// machine's, or not), or from the same source by another way, within the window, and nothing
// else.

#include "protocol/copy_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One datagram given to the filter at time `at`, in the unit of kCopyWindowMillis, and the answer
// expected for it. Steps of one case share a filter, so an answer depends on the steps before it.
// A step that leaves `path` out gets the zero value, which makes its way in equal to that of other
// such steps; source, bytes and time then decide alone.
struct Step {
    int64_t at;
    const char* source;
    std::string bytes;
    bool dropped;
    ArrivalPath path = {};  // the interface it came by and the address it was sent to
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

// The length is given because the text holds NULs, at which a plain C string would end: 7 bytes to
// the first NUL, 5 to the second, 6 to the third, 18 together.
const std::string kLineA = std::string("2#Main\0anna\0hello\0", 18);
const std::string kLineB = std::string("2#Main\0anna\0world\0", 18);  // same length as A
// Exactly at the limit of what is compared. kLongestOther has the same length and differs in its
// last byte, and kTooLong is one byte over.
const std::string kLongest(kCopyBytes, 'x');
const std::string kLongestOther = std::string(kCopyBytes - 1, 'x') + "y";
const std::string kTooLong(kCopyBytes + 1, 'x');

// In these tables, the addresses 10.9.*.* and loopback are this machine's.
constexpr const char* kOwnA = "10.9.1.1";
constexpr const char* kOwnB = "10.9.2.1";
bool Own(const char* address) {
    return std::strncmp(address, "10.9.", 5) == 0 || std::strncmp(address, "127.", 4) == 0;
}

// The bytes go in with their length, so NULs inside them and empty datagrams count as they are.
// The time comes from the step, so no case has to wait for a real clock.
bool Filter(CopyFilter& f, const Step& s) {
    return f.IsCopy(s.source, Own(s.source), s.path,
                    reinterpret_cast<const unsigned char*>(s.bytes.data()),
                    static_cast<int>(s.bytes.size()), s.at);
}

TEST(CopyFilter, Sequences) {
    const int64_t w = kCopyWindowMillis;
    // A host on two subnets: eth0 (index 2) and eth1 (index 3), with their broadcasts.
    const ArrivalPath eth0{2, 0x0AFF010A}, eth1{3, 0x0AFF020A}, eth0_direct{2, 0x0201010A};
    // The window includes its last millisecond: a copy at w is dropped, one at w + 1 passes. It
    // runs from the last datagram that passed. Passes at 0 and w let a copy at 2 * w still be
    // dropped, while a pass at 0 and a drop at w leave w + 1 outside. eth0 and eth0_direct share
    // the interface and differ in the address alone, which is enough to make another way.
    const Case cases[] = {
        {"a routed copy: the same source by another interface",
         {{0, "10.0.1.1", kLineA, false, eth0}, {0, "10.0.1.1", kLineA, true, eth1}}},
        {"the same source to another of this machine's addresses",
         {{0, "10.0.1.1", kLineA, false, eth0}, {0, "10.0.1.1", kLineA, true, eth0_direct}}},
        {"the same source by the same way again is said again, each time once",
         {{0, "10.0.1.1", kLineA, false, eth0},
          {0, "10.0.1.1", kLineA, true, eth1},
          {30, "10.0.1.1", kLineA, false, eth0},
          {30, "10.0.1.1", kLineA, true, eth1}}},
        {"by another way past the window it is a send of its own",
         {{0, "10.0.1.1", kLineA, false, eth0}, {w + 1, "10.0.1.1", kLineA, false, eth1}}},
        {"the same datagram from another source is a copy",
         {{0, "10.0.1.1", kLineA, false}, {0, "10.0.2.1", kLineA, true}}},
        {"whichever path comes first",
         {{5, "10.0.2.1", kLineA, false}, {6, "10.0.1.1", kLineA, true}}},
        {"to the end of the window",
         {{0, "10.0.1.1", kLineA, false}, {w, "10.0.2.1", kLineA, true}}},
        {"past the window it is a send of its own",
         {{0, "10.0.1.1", kLineA, false}, {w + 1, "10.0.2.1", kLineA, false}}},
        {"three paths, two copies",
         {{0, "10.0.1.1", kLineA, false},
          {1, "10.0.2.1", kLineA, true},
          {2, "10.0.3.1", kLineA, true}}},
        {"the same source again is no copy, however often",
         {{0, "10.0.1.1", kLineA, false},
          {1, "10.0.1.1", kLineA, false},
          {2, "10.0.1.1", kLineA, false}}},
        {"a repeat from the same source starts the window again",
         {{0, "10.0.1.1", kLineA, false},
          {w, "10.0.1.1", kLineA, false},
          {2 * w, "10.0.2.1", kLineA, true}}},
        {"a copy that was dropped does not",
         {{0, "10.0.1.1", kLineA, false},
          {w, "10.0.2.1", kLineA, true},
          {w + 1, "10.0.3.1", kLineA, false}}},
        {"other bytes of the same length",
         {{0, "10.0.1.1", kLineA, false}, {0, "10.0.2.1", kLineB, false}}},
        {"a prefix", {{0, "10.0.1.1", "abcd", false}, {0, "10.0.2.1", "abc", false}}},
        {"a longer datagram beginning alike",
         {{0, "10.0.1.1", "abc", false}, {0, "10.0.2.1", "abcd", false}}},
        {"the longest remembered, compared to its last byte",
         {{0, "10.0.1.1", kLongest, false},
          {0, "10.0.2.1", kLongestOther, false},
          {0, "10.0.3.1", kLongest, true}}},
        {"longer ones are never copies",
         {{0, "10.0.1.1", kTooLong, false}, {0, "10.0.2.1", kTooLong, false}}},
        {"empty datagrams too", {{0, "10.0.1.1", "", false}, {0, "10.0.2.1", "", true}}},
        {"a source that only begins like another is another",
         {{0, "10.0.1.1", kLineA, false}, {0, "10.0.1.10", kLineA, true}}},
        {"this machine's own send by two paths",
         {{0, kOwnA, kLineA, false}, {0, kOwnB, kLineA, true}, {0, "127.0.0.1", kLineA, true}}},
        {"a peer sending what this machine sent is somebody else",
         {{0, kOwnA, kLineA, false}, {1, "10.0.1.2", kLineA, false}}},
        {"and the other way round", {{0, "10.0.1.2", kLineA, false}, {1, kOwnA, kLineA, false}}},
        {"each kind keeps its own copies apart",
         {{0, kOwnA, kLineA, false},
          {1, "10.0.1.2", kLineA, false},
          {2, kOwnB, kLineA, true},
          {3, "10.0.2.2", kLineA, true}}},
    };
    for (const Case& c : cases) {
        // A new filter for each case, since datagrams remembered from the case before would turn
        // first arrivals into copies; most cases begin with the same line at time 0.
        CopyFilter filter;
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(Filter(filter, c.steps[i]), c.steps[i].dropped) << c.name << ", step " << i;
    }
}

TEST(CopyFilter, TheTableIsBoundedAndTheOldestGivesWay) {
    // Different numbers give different bytes, so no two of these lines can be taken for copies of
    // each other.
    const auto nth = [](int i) { return "line " + std::to_string(i); };
    CopyFilter filter;
    for (int i = 0; i < kCopySlots; ++i)
        ASSERT_FALSE(Filter(filter, {i / 8, "10.0.1.1", nth(i), false})) << i;
    // Repeats from one source take no slot of their own.
    for (int i = 0; i < 3 * kCopySlots; ++i)
        ASSERT_FALSE(Filter(filter, {10, "10.0.1.1", nth(kCopySlots - 1), false}));
    EXPECT_TRUE(Filter(filter, {20, "10.0.2.1", nth(0), true})) << "the first is still known";
    // One more pushes out the one received longest ago: line 0, then line 1.
    ASSERT_FALSE(Filter(filter, {20, "10.0.1.1", nth(kCopySlots), false}));
    EXPECT_FALSE(Filter(filter, {20, "10.0.3.1", nth(0), false}));  // remembered now, from .3
    // The order of these questions matters. An answer of false stores the datagram and so pushes
    // out another, while an answer of true leaves the table as it was.
    EXPECT_TRUE(Filter(filter, {20, "10.0.2.1", nth(2), true}));
    EXPECT_TRUE(Filter(filter, {20, "10.0.2.1", nth(kCopySlots), true}));
    EXPECT_FALSE(Filter(filter, {20, "10.0.2.1", nth(1), false}));  // pushed out by line 0
    filter.Clear();
    EXPECT_FALSE(Filter(filter, {20, "10.0.2.1", nth(2), false}));
}

TEST(CopyFilter, ARepeatCountsAsReceivedAgainAndKeepsItsPlace) {
    const auto nth = [](int i) { return "line " + std::to_string(i); };
    CopyFilter filter;
    for (int i = 0; i < kCopySlots; ++i)
        ASSERT_FALSE(Filter(filter, {i, "10.0.1.1", nth(i), false})) << i;
    // Line 0 again, from where it came: now line 1 is the one received longest ago.
    ASSERT_FALSE(Filter(filter, {100, "10.0.1.1", nth(0), false}));
    ASSERT_FALSE(Filter(filter, {101, "10.0.1.1", nth(kCopySlots), false}));
    EXPECT_TRUE(Filter(filter, {102, "10.0.2.1", nth(0), true}));
    EXPECT_FALSE(Filter(filter, {102, "10.0.2.1", nth(1), false}));  // pushed out
}

}  // namespace
