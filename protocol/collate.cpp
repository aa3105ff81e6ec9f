// Code page 866 case folding and the list boxes' order.

#include "protocol/collate.h"

#include <algorithm>

namespace {

constexpr unsigned char Fold(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
    if (c >= 0x80 && c <= 0x8F) return static_cast<unsigned char>(c + 0x20);  // А..П
    if (c >= 0x90 && c <= 0x9F) return static_cast<unsigned char>(c + 0x50);  // Р..Я
    if (c >= 0xF0 && c <= 0xF7 && c % 2 == 0) return static_cast<unsigned char>(c + 1);
    return c;
}

// Sort weight of a byte, folded. The letters that code page 866 keeps after я sit next to
// their base letters, as a reader of the alphabet expects.
constexpr unsigned WeightOf(unsigned char c) {
    c = Fold(c);
    switch (c) {
        case 0xF1:
            return 0xA5u * 4 + 1;  // ё after е
        case 0xF3:
            return 0xA5u * 4 + 2;  // є after ё
        case 0xF5:
            return 0xA8u * 4 + 1;  // ї after и
        case 0xF7:
            return 0xE3u * 4 + 1;  // ў after у
        default:
            return c * 4u;
    }
}

// A table: a list's sorted insertion compares many texts, each byte by byte.
struct Weights {
    unsigned short of[256];
    constexpr Weights() : of() {
        for (unsigned c = 0; c < 256; ++c)
            of[c] = static_cast<unsigned short>(WeightOf(static_cast<unsigned char>(c)));
    }
};
constexpr Weights kWeights;

}  // namespace

unsigned char Cp866Lower(unsigned char c) {
    return Fold(c);
}

int CompareFolded(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned wa = kWeights.of[static_cast<unsigned char>(a[i])];
        const unsigned wb = kWeights.of[static_cast<unsigned char>(b[i])];
        if (wa != wb) return wa < wb ? -1 : 1;
    }
    return 0;
}

int CompareItems(std::string_view a, std::string_view b) {
    if (const int folded = CompareFolded(a, b); folded != 0) return folded;
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int bytes = a.compare(b);
    return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

static bool SameByte(char x, char y, bool case_sensitive) {
    if (case_sensitive) return x == y;
    return Cp866Lower(static_cast<unsigned char>(x)) == Cp866Lower(static_cast<unsigned char>(y));
}

bool ItemMatches(std::string_view item, std::string_view text, bool substring, bool prefix,
                 bool case_sensitive) {
    auto eq = [&](char x, char y) { return SameByte(x, y, case_sensitive); };
    if (substring)
        return std::search(item.begin(), item.end(), text.begin(), text.end(), eq) != item.end();
    if (prefix)
        return item.size() >= text.size() && std::equal(text.begin(), text.end(), item.begin(), eq);
    return item.size() == text.size() && std::equal(text.begin(), text.end(), item.begin(), eq);
}
