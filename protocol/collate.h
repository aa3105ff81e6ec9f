#pragma once

// Comparing and searching code page 866 texts in the order that lists show them.

#include <algorithm>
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
// The first step of that order alone: the folded letters of both over the shorter's length
// (negative, zero or positive), leaving the lengths and the bytes out.
int CompareFolded(std::string_view a, std::string_view b);

// Whether a list item matches a search text: anywhere (substring), at its start (prefix) or
// as the whole text, case-sensitively or with Cp866Lower folding.
bool ItemMatches(std::string_view item, std::string_view text, bool substring, bool prefix,
                 bool case_sensitive);

// The text by which a list item is ordered; a list of other items gives its own.
inline std::string_view ItemText(const std::string& item) {
    return item;
}

// A list that keeps its items in the ascending order above as long as nothing is put out of
// place (a rename may do that): sorted insertion and exact search bisect while it is in
// order and scan once it is not. The window layer's list boxes and the chat's own lists of
// what they show both keep it, so a list box that mirrors one by index shows the same.
template <typename Item>
struct AscendingList {
    std::vector<Item> items;
    bool in_order = true;  // every item is in ascending order with its neighbours

    // Where `text` goes: after the items equal to it, so equal texts keep their arrival order.
    std::size_t InsertPosition(std::string_view text) const {
        if (in_order) {
            const auto it = std::upper_bound(items.begin(), items.end(), text,
                                             [](std::string_view t, const Item& item) {
                                                 return CompareItems(t, ItemText(item)) < 0;
                                             });
            return static_cast<std::size_t>(it - items.begin());
        }
        // Out of order: before the first item that sorts after it.
        for (std::size_t i = 0; i < items.size(); ++i)
            if (CompareItems(ItemText(items[i]), text) > 0) return i;
        return items.size();
    }
    // The first item equal to `text` byte for byte, or -1.
    long FindExact(std::string_view text) const {
        if (in_order) {
            // Items equal in order are equal byte for byte, so the exact text is where it sorts.
            const auto it = std::lower_bound(items.begin(), items.end(), text,
                                             [](const Item& item, std::string_view t) {
                                                 return CompareItems(ItemText(item), t) < 0;
                                             });
            return it != items.end() && ItemText(*it) == text
                       ? static_cast<long>(it - items.begin())
                       : -1;
        }
        for (std::size_t i = 0; i < items.size(); ++i)
            if (ItemText(items[i]) == text) return static_cast<long>(i);
        return -1;
    }
    // Inserts at `index` (InsertPosition for sorted insertion) and returns it.
    std::size_t InsertAt(std::size_t index, Item item) {
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
        in_order = in_order && InOrderAt(index);
        return index;
    }
    void SetAt(std::size_t index, Item item) {
        items[index] = std::move(item);
        in_order = in_order && InOrderAt(index);
    }
    // The item at `index` has a new text.
    void Changed(std::size_t index) { in_order = in_order && InOrderAt(index); }
    void EraseAt(std::size_t index) {
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    }
    void Clear() {
        items.clear();
        in_order = true;
    }

  private:
    bool InOrderAt(std::size_t i) const {
        return (i == 0 || CompareItems(ItemText(items[i - 1]), ItemText(items[i])) <= 0) &&
               (i + 1 == items.size() ||
                CompareItems(ItemText(items[i]), ItemText(items[i + 1])) <= 0);
    }
};
