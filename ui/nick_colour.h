#pragma once

// Each nickname's own colour in the transcripts and the tabs: one of the layer's kLineColors,
// the same for a nickname in every run and every window (a hash of its bytes), so that a
// reader knows a speaker by the colour before reading the name. NICKCOLOURS switches it off.

#include <cstddef>
#include <string_view>

// 1 to kLineColors.
int NickColour(std::string_view nick);

// Where the nickname is in a line handed to a transcript (byte offsets), and its colour;
// colour 0: the line has none.
struct NickPlace {
    std::size_t begin = 0, length = 0;
    int colour = 0;
};
