#pragma once

// Comparing and searching code page 866 texts in the order that lists show them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// A list that keeps its items in the ascending order above as long as nothing is put out of
// place (a rename may do that): sorted insertion and exact search bisect while it is in
// order and scan once it is not. The window layer's list boxes and the chat's own lists of
// what they show both keep it, so a list box that mirrors one by index shows the same.
struct AscendingList {
    std::vector<std::string> items;
    bool in_order = true;  // every item is in ascending order with its neighbours

    // Where `text` goes: after the items equal to it, so equal texts keep their arrival order.
    std::size_t InsertPosition(std::string_view text) const;
    // The first item equal to `text` byte for byte, or -1.
    long FindExact(std::string_view text) const;
    // Inserts at `index` (InsertPosition for sorted insertion) and returns it.
    std::size_t InsertAt(std::size_t index, std::string text);
    void SetAt(std::size_t index, std::string text);
    void EraseAt(std::size_t index);
    void Clear();

  private:
    bool InOrderAt(std::size_t index) const;
};
