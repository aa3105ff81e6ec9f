// The code page tables against glibc's iconv, an independent source of both code pages.

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "protocol/codec.h"
#include "protocol/codepage.h"

namespace {

// The Unicode character of one byte in `codepage`, or 0 when iconv knows none.
char32_t ToUnicode(const char* codepage, unsigned char byte) {
    iconv_t cd = iconv_open("UTF-32LE", codepage);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << codepage;
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[4] = {};
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    std::size_t il = 1, ol = 4;
    const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || ol != 0) return 0;
    return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
}

// The byte of `codepage` for a character, or -1 when the code page lacks it.
int FromUnicode(const char* codepage, char32_t c) {
    iconv_t cd = iconv_open(codepage, "UTF-32LE");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << codepage;
    unsigned char in[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                           static_cast<unsigned char>(c >> 16),
                           static_cast<unsigned char>(c >> 24)};
    char out[4] = {};
    char* ip = reinterpret_cast<char*>(in);
    char* op = out;
    std::size_t il = 4, ol = 4;
    const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || ol != 3) return -1;
    return static_cast<unsigned char>(out[0]);
}

// What the translation must give for `byte`: its character in `from`, found in `to`,
// else '?'.
unsigned char Expected(const char* from, const char* to, unsigned char byte) {
    const char32_t c = ToUnicode(from, byte);
    if (c == 0 && byte != 0) return '?';
    const int b = FromUnicode(to, c);
    return b < 0 ? '?' : static_cast<unsigned char>(b);
}

TEST(CodePageTables, EveryByteAgreesWithIconv) {
    struct Case {
        const char* from;
        const char* to;
        const std::array<unsigned char, 256>& table;
        const std::array<char32_t, 256>& unicode;
    } cases[] = {{"CP866", "CP1251", Cp866To1251, Cp866Unicode},
                 {"CP1251", "CP866", Cp1251To866, Cp1251Unicode}};
    for (const Case& k : cases) {
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<unsigned char>(b);
            EXPECT_EQ(k.unicode[b], ToUnicode(k.from, byte)) << k.from << " byte " << b;
            EXPECT_EQ(k.table[b], Expected(k.from, k.to, byte))
                << k.from << " to " << k.to << " byte " << b;
        }
    }
}

TEST(CodePageTables, TranslationKeepsWhatTheFormatNeeds) {
    // NUL and printable ASCII survive both ways: type bytes, digits and terminators.
    for (int b = 0x20; b <= 0x7E; ++b) {
        EXPECT_EQ(Cp866To1251[b], b);
        EXPECT_EQ(Cp1251To866[b], b);
    }
    EXPECT_EQ(Cp866To1251[0], 0);
    EXPECT_EQ(Cp1251To866[0], 0);
}

TEST(CodecTranslation, CrLfPassUntouchedAndCyrillicRoundTrips) {
    // 866: П р и в е т, then CR LF, then a box-drawing byte 1251 lacks.
    unsigned char data[] = {0x8F, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2, 0x0D, 0x0A, 0xC9};
    TranslateToWire(data, sizeof data);
    const unsigned char wire[] = {0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, 0x0D, 0x0A, '?'};
    EXPECT_EQ(0, std::memcmp(data, wire, sizeof wire));
    TranslateFromWire(data, sizeof data);
    const unsigned char back[] = {0x8F, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2, 0x0D, 0x0A, '?'};
    EXPECT_EQ(0, std::memcmp(data, back, sizeof back));
}

TEST(CodePageUtf8, ConvertsAndFlagsInvalidInput) {
    struct Case {
        const char* utf8;
        bool valid;
        const char* cp866;
    } cases[] = {
        {"anna", true, "anna"},         {"\xD0\x9F\xD1\x80\xD0\xB8", true, "\x8F\xE0\xA8"},  // При
        {"\xE2\x82\xAC", true, "?"},                                // € is not in 866
        {"\xFF", false, "?"},           {"\xC0\xAF", false, "??"},  // overlong
        {"\xED\xA0\x80", false, "???"},                             // surrogate
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(Utf8ToCp866(c.utf8, out), c.valid) << c.utf8;
        EXPECT_EQ(out, c.cp866) << c.utf8;
    }
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    std::string back;
    ASSERT_TRUE(Utf8ToCp866(Cp866ToUtf8(all), back));
    EXPECT_EQ(back, all);
}

}  // namespace
