// The BCAST setting's text: which addresses a send goes to, whether "auto" is among them, and
// what is left out.

#include "protocol/destinations.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/interfaces.h"

namespace {

// Turns the addresses, held in network byte order, into text, so that the tables can be written in
// dotted form and a failed comparison can be read. Order and repeats are kept, because the tests
// check both.
std::vector<std::string> Dotted(const std::vector<uint32_t>& addresses) {
    std::vector<std::string> out;
    for (const uint32_t a : addresses) out.push_back(AddressText(a));
    return out;
}

TEST(Destinations, ParsesListsAutoAndWhatIsLeftOut) {
    using List = std::vector<std::string>;
    struct Case {
        const char* text;
        bool automatic;
        List addresses;
        List ignored;
    } cases[] = {
        {"10.0.0.255", false, {"10.0.0.255"}, {}},
        {"10.0.1.255,10.0.2.255", false, {"10.0.1.255", "10.0.2.255"}, {}},
        {" 10.0.1.255 ,\t10.0.2.255  192.168.7.20, ",
         false,
         {"10.0.1.255", "10.0.2.255", "192.168.7.20"},
         {}},
        {"10.0.2.255, 10.0.1.255", false, {"10.0.2.255", "10.0.1.255"}, {}},  // order kept
        {"10.0.1.255, 10.0.1.255,10.0.1.255", false, {"10.0.1.255"}, {}},     // sent once
        {"auto", true, {}, {}},
        {"AUTO", true, {}, {}},
        {"Auto, 192.168.7.20", true, {"192.168.7.20"}, {}},
        {"10.0.1.255, bogus, 10.0.2", false, {"10.0.1.255"}, {"bogus", "10.0.2"}},
        {"256.1.1.1;10.0.0.1", false, {}, {"256.1.1.1;10.0.0.1"}},
        {"::1, localhost, autox", false, {}, {"::1", "localhost", "autox"}},
        {"", false, {}, {}},
        {" ,, \t", false, {}, {}},
    };
    for (const Case& c : cases) {
        // The quotes make an empty or blank text visible in a failure message.
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        const DestinationSetting s = ParseDestinations(c.text);
        EXPECT_EQ(s.automatic, c.automatic);
        EXPECT_EQ(Dotted(s.addresses), c.addresses);
        EXPECT_EQ(s.ignored, c.ignored);
        EXPECT_EQ(s.over_limit, 0);
        // "auto" is enough without an address, and ignored words do no harm as long as something
        // else remains.
        EXPECT_EQ(s.Usable(), c.automatic || !c.addresses.empty());
    }
}

TEST(Destinations, AddressesPastTheLimitAreCountedAndLeftOut) {
    std::string text;
    // Makes three different addresses more than the limit, differing in their third part; the
    // space at the end keeps each apart from the next.
    for (int i = 0; i < kMaxDestinations + 3; ++i) text += "10.1." + std::to_string(i) + ".255 ";
    text += "10.1.0.255";  // a repeat is no address more
    const DestinationSetting s = ParseDestinations(text);
    ASSERT_EQ(static_cast<int>(s.addresses.size()), kMaxDestinations);
    // The first ones in the text are kept, numbered from 0, so the last one kept has the number
    // kMaxDestinations - 1.
    EXPECT_EQ(AddressText(s.addresses.back()),
              "10.1." + std::to_string(kMaxDestinations - 1) + ".255");
    // Four words follow the last address kept, three new ones and a repeat of the first. A result
    // of 4 would mean that the repeat was counted too.
    EXPECT_EQ(s.over_limit, 3);
}

TEST(Destinations, TextIsDottedAndCommaSeparated) {
    // The functions take network byte order, hence htonl: 0x0A000AFF is 10.0.10.255.
    const uint32_t addresses[] = {htonl(0x0A000AFF), htonl(0xFFFFFFFF), htonl(0x7F0000FF)};
    EXPECT_EQ(DestinationsText(addresses, 3), "10.0.10.255, 255.255.255.255, 127.0.0.255");
    EXPECT_EQ(DestinationsText(addresses, 1), "10.0.10.255");
    // The count decides, not the array: with 0 no address is read and no comma written.
    EXPECT_EQ(DestinationsText(addresses, 0), "");
}

TEST(AddressText, EveryWidthOfEachPartIsWrittenAsTheSystemWritesIt) {
    // Each part 0-255 once in every position, with parts of 1, 2 and 3 digits beside it.
    for (uint32_t part = 0; part <= 255; ++part) {
        for (const uint32_t host : {part << 24 | 0x00090A64u, part << 16 | 0x63000009u,
                                    part << 8 | 0xFF0A0001u, part | 0x0A6400FFu}) {
            const in_addr a{htonl(host)};
            char expected[INET_ADDRSTRLEN];
            ASSERT_NE(inet_ntop(AF_INET, &a, expected, sizeof expected), nullptr);
            char text[INET_ADDRSTRLEN];
            // Filling the buffer first makes a missing terminator show. Over zeroed memory the
            // text would seem to end properly even if DottedQuad wrote no NUL.
            std::memset(text, '?', sizeof text);
            DottedQuad(a.s_addr, text);
            ASSERT_STREQ(text, expected);
            ASSERT_EQ(AddressText(a.s_addr), expected);
        }
    }
}

}  // namespace
