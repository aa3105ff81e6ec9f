#pragma once

// Comparing and searching code page 866 texts the way list boxes do.

#include <cstddef>
#include <string_view>

namespace winsys {

// The lower-case form of a code page 866 byte: Latin A-Z and the Cyrillic capitals
// (Ё, Є, Ї and Ў included) fold; every other byte is itself.
unsigned char Cp866Lower(unsigned char c);

// The ascending order of list items: compared case-insensitively, letter by letter in
// alphabetical order (Ё just after Е, Є after Ё, Ї after И, Ў after У); texts equal that way
// are ordered byte by byte. Negative, zero or positive like strcmp.
int CompareItems(std::string_view a, std::string_view b);

// Whether a list item matches a search text: anywhere (substring), at its start (prefix) or
// as the whole text, case-sensitively or with Cp866Lower folding.
bool ItemMatches(std::string_view item, std::string_view text, bool substring, bool prefix,
                 bool case_sensitive);

}  // namespace winsys
