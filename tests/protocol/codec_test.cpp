// The encoder and decoder: byte layouts, results, and what a decode leaves in the record.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/codec.h"
#include "protocol/packet.h"
#include "tests/protocol/netns.h"

namespace {

using testnet::Bytes;
using testnet::Hex;

std::string Repeat(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c);
}

// Copies through CopyBounded and demands result 0, so a text too long for its slot fails here
// rather than being cut unnoticed. The ASSERT leaves only this helper; the calling code goes on.
void Set(char* slot, int width, const std::string& text) {
    ASSERT_EQ(CopyBounded(slot, text.c_str(), width), 0);
}
// Takes the width from the array member itself. It has to be a macro, because inside a function
// the slot is a mere pointer and sizeof would give the pointer's size.
#define SET(record, slot, text) Set((record).slot, sizeof((record).slot), text)

// --- CopyBounded -----------------------------------------------------------------------

TEST(CopyBounded, CutsToCapacityLessOneAndNeverWritesPastIt) {
    // The result is 0 when the text and its NUL fit, -1 when the text is cut. In 5 bytes "abcd"
    // just fits (4 + 1) and "abcde" loses its last character; in 1 byte there is room for the NUL
    // alone, so "a" becomes "".
    struct Case {
        const char* source;
        int capacity;
        int result;
        const char* copied;
    } cases[] = {
        {"", 1, 0, ""},
        {"a", 1, -1, ""},
        {"abcd", 5, 0, "abcd"},
        {"abcde", 5, -1, "abcd"},
        {"abcdefgh", 5, -1, "abcd"},
    };
    for (const Case& c : cases) {
        char buffer[16];
        // No source holds a '#', so a '#' missing from the capacity onwards shows a write beyond
        // the limit.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(CopyBounded(buffer, c.source, c.capacity), c.result) << c.source;
        EXPECT_STREQ(buffer, c.copied) << c.source;
        for (std::size_t i = static_cast<std::size_t>(c.capacity); i < sizeof buffer; ++i)
            EXPECT_EQ(buffer[i], '#') << c.source << " wrote past its capacity at " << i;
    }
}

// --- The catalogue: every type's byte layout, checked against BuildPacket ---------------

// One row of the wire layout, written out independently of the TemplateTable: literal
// characters in quotes, then slot names.
struct Layout {
    int32_t type;
    // Expand splits this at blanks. A quoted word stands for one character, the one after the
    // quote, so the two-character types need two words.
    const char* bytes;
    // The packet's length with each text at its slot's width less one, NULs included. WhoRequest:
    // 1 + 51 + 1 = 53, which makes From a slot of 52 bytes.
    int longest;
};
const Layout kLayouts[] = {
    {PacketType::WhoRequest, "'0' From", 53},
    {PacketType::WhoReply, "'1' To From Mode Active", 107},
    {PacketType::ChannelText, "'2' Channel From Text", 2133},
    {PacketType::NickChange, "'3' From To Gender", 106},
    {PacketType::ActivityNotice, "'M' From Active", 54},
    {PacketType::StatusChange, "'D' From Mode Gender StatusText", 1079},
    {PacketType::ChannelJoin, "'4' From Channel Mode Gender", 87},
    {PacketType::ChannelLeave, "'5' From Channel Gender", 86},
    {PacketType::TopicNotice, "'C' To Text", 2101},
    {PacketType::TopicChange, "'B' Text", 2049},
    {PacketType::PersonalMessage, "'6' From To Text", 2153},
    {PacketType::PersonalNotice, "'E' From To Text", 2153},
    {PacketType::ReadReceipt, "'7' Mode To From Gender StatusText", 1131},
    {PacketType::ChannelAction, "'A' Channel From Text", 2133},
    {PacketType::InfoRequest, "'F' To From", 105},
    {PacketType::InfoReply,
     "'G' To From HostName UserName UsedMemory TotalMemory ChannelList StatusText", 2301},
    {PacketType::PrivateOpen, "'J' '0' From To Gender", 107},
    {PacketType::PrivateClose, "'J' '1' From To Gender", 107},
    {PacketType::PrivateText, "'J' '2' From To Text", 2154},
    {PacketType::PrivateAction, "'J' '3' From To Text", 2154},
    {PacketType::H0Packet, "'H' '0' To From", 106},
    {PacketType::H1Packet, "'H' '1' To From Gender", 107},
};

// Fills every slot with a text of `length(width)` characters, distinct per slot.
void FillAll(PacketRecord& r, const std::function<int(int)>& length) {
    // Relies on every code from From to UsedMemory naming a text slot, so a new text code outside
    // that range would stay empty here. The letter grows with the code, which makes two swapped
    // fields show up in the bytes. Expand copies the record's texts untranslated, so the fill must
    // consist of characters that both code pages share.
    for (int32_t code = FieldCode::From; code <= FieldCode::UsedMemory; ++code) {
        int width = 0;
        char* slot = TextSlot(r, code, &width);
        const std::string text =
            Repeat(static_cast<char>('a' + code - FieldCode::From), length(width));
        CopyBounded(slot, text.c_str(), width);
    }
    // Three different values, so that byte fields written in the wrong order are noticed too.
    r.Mode = '2';
    r.Active = '1';
    r.Gender = '0';
}

// Builds the expected packet from the layout's words and the record, without BuildPacket or the
// TemplateTable, so that an error in a template cannot hide in both sides of the comparison.
// WhoReply with three-letter texts gives 1 + 4 + 4 + 1 + 1 = 11 bytes.
std::vector<unsigned char> Expand(const Layout& layout, const PacketRecord& r) {
    std::vector<unsigned char> out;
    std::istringstream words(layout.bytes);
    std::string word;
    while (words >> word) {
        if (word[0] == '\'') {
            out.push_back(static_cast<unsigned char>(word[1]));
            continue;
        }
        const int32_t code = FieldByName(word.c_str());
        // TextSlot gives null for a code that is no text; such a field is a byte slot and travels
        // as one byte without a NUL.
        if (const char* text = TextSlot(r, code, nullptr)) {
            out.insert(out.end(), text, text + std::strlen(text) + 1);
        } else {
            out.push_back(static_cast<unsigned char>(*ByteSlot(r, code)));
        }
    }
    return out;
}

// Goes from record to bytes, compares those with the layout, then decodes the same bytes into an
// empty record. The comparison of the bytes has to come before ParsePacket, which may translate
// the buffer in place.
TEST(Catalogue, EveryTypeEncodesAsItsLayoutAndDecodesBack) {
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(PacketTypeName(layout.type));
        PacketRecord r{};
        FillAll(r, [](int) { return 3; });
        r.type = layout.type;
        unsigned char out[4096];
        const int n = BuildPacket(r, out, sizeof out);
        const std::vector<unsigned char> expected = Expand(layout, r);
        ASSERT_EQ(n, static_cast<int>(expected.size()));
        EXPECT_EQ(Hex({out, out + n}), Hex(expected));

        PacketRecord back{};
        ASSERT_EQ(ParsePacket(out, n, back), 0);
        EXPECT_EQ(back.type, layout.type);
        // Expanding the decoded record compares just the fields this layout names; what the
        // decoder does with the other slots is checked in WhatADecodeLeavesInTheRecord.
        EXPECT_EQ(Hex(Expand(layout, back)), Hex(expected));

        // Every text at its slot's limit gives the longest form.
        FillAll(r, [](int width) { return width - 1; });
        // The buffer of 4096 bytes exceeds the longest layout (InfoReply, 2301), so the result is
        // a length and not the -2 for lack of room.
        EXPECT_EQ(BuildPacket(r, out, sizeof out), layout.longest);
    }
}

TEST(Catalogue, FindTemplateKnowsTheTypesAndNeverReturnsTheEndRow) {
    for (const Layout& layout : kLayouts) {
        const PacketTemplate* row = FindTemplate(layout.type);
        ASSERT_NE(row, nullptr) << layout.type;
        EXPECT_EQ(row->code[0], layout.type);
    }
    // 56 is '8' and 90 is 'Z', which begin no packet. 72 is 'H', the first byte of two types but
    // no type by itself.
    for (int32_t type : {-1, 0, 56, 72, 90, 255, 256, 299, 306, 500})
        EXPECT_EQ(FindTemplate(type), nullptr) << type;
}

// --- BuildPacket ---------------------------------------------------------------------

struct BuildCase {
    const char* name;
    std::function<void(PacketRecord&)> fill;
    // Passed to BuildPacket in place of the real buffer size, to play a smaller buffer; it must
    // not exceed the 2048 bytes the test provides.
    int capacity;
    // The packet's length, or a negative code: -1 for an unknown type, -2 when the packet does not
    // fit.
    int result;
    const char* hex;  // the packet when result >= 0
};

TEST(BuildPacket, ResultsAndBytes) {
    const BuildCase cases[] = {
        {"WhoRequest from anna",
         [](PacketRecord& r) {
             r.type = PacketType::WhoRequest;
             SET(r, From, "anna");
         },
         2048, 6, "30616e6e6100"},
        {"PrivateOpen anna to bob, female",
         [](PacketRecord& r) {
             r.type = PacketType::PrivateOpen;
             SET(r, From, "anna");
             SET(r, To, "bob");
             r.Gender = '1';
         },
         2048, 12, "4a30616e6e6100626f620031"},
        {"WhoReply bob to anna, Away",
         [](PacketRecord& r) {
             r.type = PacketType::WhoReply;
             SET(r, To, "anna");
             SET(r, From, "bob");
             r.Mode = '2';
             r.Active = '0';
         },
         2048, 12, "31616e6e6100626f62003230"},
        {"ReadReceipt starts with the Mode byte",
         [](PacketRecord& r) {
             // Mode precedes the texts in this type: the packet begins 37 31, and To follows from
             // the third byte.
             r.type = PacketType::ReadReceipt;
             r.Mode = '1';
             SET(r, To, "bob");
             SET(r, From, "anna");
             r.Gender = '1';
             SET(r, StatusText, "busy");
         },
         2048, 17,
         "3731626f6200616e6e61003162757379"
         "00"},
        {"Cyrillic travels as 1251, CR LF untouched",
         [](PacketRecord& r) {
             r.type = PacketType::TopicChange;
             // The record holds code page 866. 8F E0 leave as CF F0, while C9, a box-drawing
             // character that 1251 lacks, leaves as 3F, a question mark.
             SET(r, Text, "\x8F\xE0\x0D\x0A\xC9");  // П р CR LF ╔
         },
         2048, 7, "42cff00d0a3f00"},
        {"exactly fills the buffer",
         [](PacketRecord& r) {
             r.type = PacketType::WhoRequest;
             // The NUL counts towards the capacity: 1 + 4 + 1 = 6 fits exactly, and the next case,
             // with 5, is refused.
             SET(r, From, "anna");
         },
         6, 6, "30616e6e6100"},
        {"one byte short",
         [](PacketRecord& r) {
             r.type = PacketType::WhoRequest;
             SET(r, From, "anna");
         },
         5, -2, nullptr},
        {"no room for the text at all",
         [](PacketRecord& r) {
             r.type = PacketType::WhoRequest;
             SET(r, From, "anna");
         },
         1, -2, nullptr},
        {"no room for the type", [](PacketRecord& r) { r.type = PacketType::WhoRequest; }, 0, -2,
         nullptr},
        {"no room for a trailing byte",
         [](PacketRecord& r) {
             r.type = PacketType::PrivateOpen;
             SET(r, From, "anna");
             // Type and texts take 2 + 5 + 4 = 11 bytes, so the Gender byte would be the twelfth.
             SET(r, To, "bob");
         },
         11, -2, nullptr},
        {"unknown type", [](PacketRecord& r) { r.type = 'Z'; }, 2048, -1, nullptr},
        {"unknown two-character type", [](PacketRecord& r) { r.type = 306; }, 2048, -1, nullptr},
    };
    for (const BuildCase& c : cases) {
        PacketRecord r{};
        c.fill(r);
        // Kept to show that translation to 1251 happens in the output and leaves the record's own
        // text in 866, also when the packet is refused halfway.
        const PacketRecord before = r;
        unsigned char out[2048];
        const int n = BuildPacket(r, out, c.capacity);
        EXPECT_EQ(n, c.result) << c.name;
        // The check of n keeps a negative result from forming a range that ends before it begins.
        if (c.hex && n >= 0) {
            EXPECT_EQ(Hex({out, out + n}), c.hex) << c.name;
        }
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << c.name << ": record changed";
    }
}

TEST(BuildPacket, LongTextsAgainstThe2048ByteBuffer) {
    struct Case {
        int32_t type;
        int text_length;
        int result;
    } cases[] = {
        {PacketType::TopicChange, 2046, 2048},      // 1 + 2046 + 1
        {PacketType::TopicChange, 2047, -2},        // 2049 bytes
        {PacketType::PersonalMessage, 2034, 2048},  // 1 + 6 + 6 + 2034 + 1
        {PacketType::PersonalMessage, 2035, -2},   {PacketType::ChannelText, 2047, -2},
    };
    for (const Case& c : cases) {
        PacketRecord r{};
        r.type = c.type;
        // Five characters and a NUL make the 6 bytes counted above for From and To. TopicChange
        // carries neither, so they add nothing to its length. ChannelText comes to 1 + 6 + 6 +
        // 2047 + 1 = 2061 and is refused.
        SET(r, From, "abcde");
        SET(r, To, "fghij");
        SET(r, Channel, "#Main");
        SET(r, Text, Repeat('x', c.text_length));
        unsigned char out[2048];
        EXPECT_EQ(BuildPacket(r, out, sizeof out), c.result) << c.type << " " << c.text_length;
    }
}

TEST(BuildPacket, ElementCodesTheEncoderRefuses) {
    // An element below 256 stands for a literal byte, so 256 is the first value that needs a
    // meaning. Each of these codes must stop the encoder with -4 instead of putting something on
    // the wire.
    for (int32_t code : {256, 299, 306, 499, 500, 512, 699, 700, 704, 9999, -2}) {
        const PacketTemplate row{{PacketType::WhoRequest, code, FieldCode::End}};
        PacketRecord r{};
        unsigned char out[64];
        EXPECT_EQ(BuildWithTemplate(row, r, out, sizeof out), -4) << code;
    }
    // SenderAddress is in no template but is a slot the encoder can write.
    const PacketTemplate row{{PacketType::WhoRequest, FieldCode::SenderAddress, FieldCode::End}};
    PacketRecord r{};
    SET(r, SenderAddress, "10.0.0.1");
    unsigned char out[64];
    // The type byte, eight characters and the NUL.
    EXPECT_EQ(BuildWithTemplate(row, r, out, sizeof out), 10);
}

// --- ParsePacket ---------------------------------------------------------------------

struct ParseCase {
    const char* name;
    const char* hex;
    int result;
};

TEST(ParsePacket, Results) {
    // The cases keep bare pointers into these strings, so they need names that outlive the array.
    // 51 characters and a NUL fill From's 52 bytes; one more gives -2, the same result as data
    // that ends too early.
    const std::string from51 = Hex(std::vector<unsigned char>(51, 'n'));
    const std::string from52 = Hex(std::vector<unsigned char>(52, 'n'));
    const std::string who51 = "30" + from51 + "00";
    const std::string who52 = "30" + from52 + "00";
    // -1 is an unlisted first byte, -4 a known first byte followed by a second that makes no type,
    // -2 data that ends before the template does, and -6 data left over after it.
    const ParseCase cases[] = {
        {"WhoRequest", "30616e6e6100", 0},
        {"PrivateOpen", "4a30616e6e6100626f620031", 0},
        {"WhoReply", "31616e6e6100626f62003230", 0},
        {"H0Packet", "4830616e6e6100626f6200", 0},
        {"From of 51 characters", who51.c_str(), 0},
        {"From of 52 characters", who52.c_str(), -2},
        {"empty datagram", "", -2},
        {"J alone", "4a", -2},
        {"H alone", "48", -2},
        {"J then 4", "4a34616e6e6100626f620031", -4},
        {"J then a letter", "4a41", -4},
        {"H then 2", "4832616e6e6100626f6200", -4},
        {"unlisted first byte", "5a616e6e6100", -1},
        {"8 is no type", "38", -1},
        {"extra byte after the last field", "30616e6e610041", -6},
        {"extra NUL after the last field", "30616e6e610000", -6},
        {"WhoReply without Mode and Active", "31616e6e6100626f6200", -2},
        {"WhoReply without Active", "31616e6e6100626f620032", -2},
        {"ChannelText whose Text has no NUL", "32234d61696e00616e6e610068656c6c6f", -2},
        {"PrivateOpen without Gender", "4a30616e6e6100626f6200", -2},
        {"type byte only", "30", -2},
        {"ReadReceipt without its Mode byte", "37", -2},
    };
    for (const ParseCase& c : cases) {
        // A writable copy made afresh for each case, since ParsePacket translates the bytes it is
        // given.
        std::vector<unsigned char> data = Bytes(c.hex);
        PacketRecord r{};
        EXPECT_EQ(ParsePacket(data.data(), static_cast<int>(data.size()), r), c.result) << c.name;
    }
}

// Hands its own rows to ParseWithTemplate to reach results that the table's rows do not produce
// here. In the row without an end marker, nine elements use up the nine bytes after the type, so
// the walk runs out of row rather than data: -3, not -2.
TEST(ParsePacket, WalkResultsOnRowsTheTableDoesNotHold) {
    struct Case {
        const char* name;
        PacketTemplate row;
        const char* hex;
        int result;
    } cases[] = {
        {"literal byte differs", {{'0', '!', FieldCode::From, FieldCode::End}}, "303f6100", -5},
        {"literal byte matches", {{'0', '!', FieldCode::From, FieldCode::End}}, "30216100", 0},
        {"skip a text and a byte",
         {{'0', FieldCode::SkipText, FieldCode::SkipByte, FieldCode::End}},
         "30787900ff",
         0},
        {"skipped text without NUL", {{'0', FieldCode::SkipText, FieldCode::End}}, "307879", -2},
        {"skipped byte missing", {{'0', FieldCode::SkipByte, FieldCode::End}}, "30", -2},
        {"no end marker",
         {{'0', 700, 700, 700, 700, 700, 700, 700, 700, 700}},
         "30"
         "0102030405060708"
         "09",
         -3},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> data = Bytes(c.hex);
        PacketRecord r{};
        EXPECT_EQ(ParseWithTemplate(c.row, data.data(), static_cast<int>(data.size()), r), c.result)
            << c.name;
        // Two rows have From as their third element, but where the literal differs (3f against
        // '!', 21) the walk stops before it. From must then still be empty, hence the check of the
        // result as well.
        EXPECT_STREQ(r.From, c.result == 0 && c.row.code[2] == FieldCode::From ? "a" : "")
            << c.name;
    }
    // 700, which the encoder refuses, is absent from this list because the decoder accepts it, as
    // the row without an end marker shows. The data would do for a text or a byte, so -4 can come
    // from the code alone.
    for (int32_t code : {256, 299, 306, 499, 512, 699, 704, -2}) {
        const PacketTemplate row{{'0', code, FieldCode::End}};
        unsigned char data[] = {'0', 'x', 0};
        PacketRecord r{};
        EXPECT_EQ(ParseWithTemplate(row, data, sizeof data, r), -4) << code;
    }
}

TEST(ParsePacket, TranslatesInPlaceOnlyWhenTheTypeIsKnown) {
    // П р CR LF in 1251, and я (0xFF) that must stay untouched for an unknown type.
    std::vector<unsigned char> topic = Bytes("42cff00d0a00");
    PacketRecord r{};
    ASSERT_EQ(ParsePacket(topic.data(), static_cast<int>(topic.size()), r), 0);
    // The caller's buffer has changed along with the record: CF F0 has become 8F E0.
    EXPECT_EQ(Hex(topic), "428fe00d0a00");
    EXPECT_STREQ(r.Text, "\x8F\xE0\x0D\x0A");

    // Translated, FF would have become EF. The type therefore has to be looked up before any byte
    // is changed.
    std::vector<unsigned char> unknown = Bytes("5aff00");
    EXPECT_EQ(ParsePacket(unknown.data(), static_cast<int>(unknown.size()), r), -1);
    EXPECT_EQ(Hex(unknown), "5aff00");
}

// --- What a decode leaves in the record ---------------------------------------------

PacketRecord AfterChannelText() {
    PacketRecord r{};
    std::vector<unsigned char> text =
        Bytes("32234d61696e00626f620068656c6c6f00");  // #Main bob hello
    // EXPECT, because an ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(ParsePacket(text.data(), static_cast<int>(text.size()), r), 0);
    // Set after the decode, which would empty To since ChannelText has no such field. Mode is in
    // no ChannelText either, so '3' later means that no decode has touched it.
    SET(r, To, "someone");
    r.Mode = '3';
    return r;
}

TEST(ParsePacket, WhatADecodeLeavesInTheRecord) {
    struct Case {
        const char* name;
        const char* hex;
        int result;
        // 48, 49 and 50 are '0', '1' and '2'. It stays 50 where the data is too short or wrong to
        // settle a type.
        int32_t type;
        const char* to;
        const char* from;
        char mode;
    } cases[] = {
        // Success: To emptied when the template has none, untouched slots stay.
        {"WhoRequest after ChannelText", "30616e6e6100", 0, 48, "", "anna", '3'},
        // Failure: type, To and the slots before the failing element are new.
        {"WhoReply missing Mode", "31626f6200616e6e6100", -2, 49, "bob", "anna", '3'},
        {"J then 4: To emptied, type kept", "4a34", -4, 50, "", "bob", '3'},
        {"empty: To emptied, type kept", "", -2, 50, "", "bob", '3'},
        {"unknown type: type stored", "5a00", -1, 'Z', "", "bob", '3'},
        {"extra byte: all fields stored", "31616e6e6100626f6200323041", -6, 49, "anna", "bob", '2'},
    };
    for (const Case& c : cases) {
        PacketRecord r = AfterChannelText();
        std::vector<unsigned char> data = Bytes(c.hex);
        EXPECT_EQ(ParsePacket(data.data(), static_cast<int>(data.size()), r), c.result) << c.name;
        EXPECT_EQ(r.type, c.type) << c.name;
        EXPECT_STREQ(r.To, c.to) << c.name;
        EXPECT_STREQ(r.From, c.from) << c.name;
        EXPECT_EQ(r.Mode, c.mode) << c.name;
        // No packet in these cases carries Channel or Text, so both must survive every decode,
        // failed or not.
        EXPECT_STREQ(r.Channel, "#Main") << c.name;
        EXPECT_STREQ(r.Text, "hello") << c.name;
    }
}

// A failed decode can still store text: of 60 characters the slot takes 51 and a NUL, and the
// result is -2. A caller must go by the result and not by whether From is filled.
TEST(ParsePacket, ATextCutAtItsSlotKeepsItsFirstWidthLessOneCharacters) {
    PacketRecord r{};
    std::vector<unsigned char> data = Bytes("30" + Hex(std::vector<unsigned char>(60, 'n')) + "00");
    EXPECT_EQ(ParsePacket(data.data(), static_cast<int>(data.size()), r), -2);
    EXPECT_EQ(std::string(r.From), Repeat('n', 51));
}

}  // namespace
