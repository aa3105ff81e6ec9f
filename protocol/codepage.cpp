/*
 * Describes code pages 866 and 1251 as tables from byte to Unicode character, and derives from
 * them two direct byte-to-byte tables by pairing equal characters. Those two serve the packet
 * translation; the remaining functions convert between code page 866 text and UTF-8. ASCII is the
 * same everywhere, and a character the target page lacks becomes '?', so a conversion can lose
 * text but, between the two pages, never changes its length.
 */
#include "protocol/codepage.h"

namespace {

// Indexed by the byte minus 0x80. The small letters lie in two runs with the box drawing between
// them, so byte 0xE0 is entry 96, U+0440.
constexpr std::array<char32_t, 128> kCp866High = {
    // 0x80: А to Я
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    // 0xA0: а to п
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F,
    // 0xB0: shades and box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0: р to я
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F,
    // 0xF0: Ё ё Є є Ї ї Ў ў ° ∙ · √ № ¤ ■ NBSP
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x2116, 0x00A4, 0x25A0, 0x00A0};

// The 0 at byte 0x98 means that no character is there; Translation depends on this mark.
constexpr std::array<char32_t, 128> kCp1251High = {
    // 0x80
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F,
    // 0x90 (0x98 is undefined)
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122, 0x0459, 0x203A,
    0x045A, 0x045C, 0x045B, 0x045F,
    // 0xA0
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407,
    // 0xB0
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457,
    // 0xC0 to 0xFF: А to я
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F};

constexpr std::array<char32_t, 256> Full(const std::array<char32_t, 128>& high) {
    std::array<char32_t, 256> t{};
    for (int i = 0; i < 128; ++i) t[i] = static_cast<char32_t>(i);
    for (int i = 0; i < 128; ++i) t[128 + i] = high[i];
    return t;
}

// For each byte of `from`, the byte of `to` with the same character, or '?'.
constexpr std::array<unsigned char, 256> Translation(const std::array<char32_t, 256>& from,
                                                     const std::array<char32_t, 256>& to) {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b) {
        t[b] = '?';
        // Byte 0 is let through because U+0000 is its real character; for any other byte a 0 means
        // undefined, and the '?' stays.
        if (b != 0 && from[b] == 0) continue;
        for (int c = 0; c < 256; ++c) {
            // For example 0x80 in code page 866 is U+0410, found at 0xC0 in 1251, so the entry is
            // 0xC0. The shade 0xB0 (U+2591) has no match and stays '?'.
            if (to[c] == from[b] && (c == 0 || to[c] != 0)) {
                t[b] = static_cast<unsigned char>(c);
                break;
            }
        }
    }
    return t;
}

}  // namespace

// Writes one to three bytes, which covers every character of both tables; c must be below 0x10000.
// U+0410 gives 0xD0 0x90.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Constant-initialised: usable from any thread and any static initialiser.
const std::array<char32_t, 256> Cp866Unicode = Full(kCp866High);
const std::array<char32_t, 256> Cp1251Unicode = Full(kCp1251High);
// Full is called again because the two arrays above are const but not constexpr, so their elements
// cannot be used in a constant expression.
const std::array<unsigned char, 256> Cp866To1251 = Translation(Full(kCp866High), Full(kCp1251High));
const std::array<unsigned char, 256> Cp1251To866 = Translation(Full(kCp1251High), Full(kCp866High));

unsigned char UnicodeToCp866(char32_t c) {
    if (c < 0x80) return static_cast<unsigned char>(c);
    // A linear search of the upper half: U+044F is found at 0xEF, while U+2014 is not in the page
    // and gives '?'.
    for (int b = 0x80; b < 256; ++b)
        if (Cp866Unicode[b] == c) return static_cast<unsigned char>(b);
    return '?';
}

// Shows code page 866 text as a receiver would see it after both translations: letters come back
// unchanged, box drawing as '?'. CR and LF need no exception here, as the tables map them to
// themselves.
std::string ThroughTheWire(std::string_view bytes) {
    std::string out(bytes);
    for (char& c : out)
        c = static_cast<char>(Cp1251To866[Cp866To1251[static_cast<unsigned char>(c)]]);
    return out;
}

std::string Cp866ToUtf8(std::string_view bytes) {
    std::string out;
    // Two bytes suffice for a Cyrillic letter; box drawing takes three, and then the string simply
    // grows.
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) AppendUtf8(out, Cp866Unicode[b]);
    return out;
}

// False means that malformed UTF-8 was met, yet `out` still holds the whole text with '?' in the
// bad places. A well-formed character that code page 866 lacks also becomes '?', but does not make
// the result false. `in` must not view `out`, which is emptied first.
bool Utf8ToCp866(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    bool valid = true;
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        // The top bits of the first byte tell how many bytes follow; a stray continuation byte or
        // 0xF8 and above gives -1.
        int extra = b0 < 0x80           ? 0
                    : (b0 >> 5) == 0x6  ? 1
                    : (b0 >> 4) == 0xE  ? 2
                    : (b0 >> 3) == 0x1E ? 3
                                        : -1;
        char32_t c = extra == 0   ? b0
                     : extra == 1 ? (b0 & 0x1F)
                     : extra == 2 ? (b0 & 0x0F)
                                  : (b0 & 0x07);
        // The test for -1 must come first, before the cast to an unsigned type. A sequence cut off
        // by the end of the input fails here, so the loop never reads past it.
        bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < in.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto bk = static_cast<unsigned char>(in[i + k]);
            if ((bk & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (bk & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        // `ok` also keeps -1 from being used as an index into kMin. The bytes 0xC0 0x80 decode to
        // 0, which is below 0x80, and are refused.
        if (ok && (c < kMin[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)) ok = false;
        if (!ok) {
            valid = false;
            out += '?';
            // Only one byte is skipped, so the next one gets a fresh start: 0xE2 followed by 'A'
            // yields "?A".
            ++i;
            continue;
        }
        out += static_cast<char>(UnicodeToCp866(c));
        i += static_cast<std::size_t>(extra) + 1;
    }
    return valid;
}
