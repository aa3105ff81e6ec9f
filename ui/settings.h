#pragma once

// The windows' keys of TS2.INI (see chat/profile.h for what a Setting is). A new key of the
// windows gets a line here and a place in kUiSettings.

#include <optional>
#include <string_view>

#include "chat/profile.h"

// SCROLLBACK: a number of lines from 1 to kMaxScrollback (ui/transcript.h); anything else
// (missing too) is 0, each transcript's own way of dropping lines.
long ParseScrollback(std::string_view stored);

// The main window's place and size as the user left it: the outer lower left corner from
// the desktop's lower left and the client area's size, in dialog units.
struct WindowPlace {
    long x, y, cx, cy;
    bool operator==(const WindowPlace&) const = default;
};

// "x y cx cy", four numbers of a template's range (sizes from 1); anything else is no place.
std::optional<WindowPlace> ParseWindowPlace(std::string_view stored);

namespace setting {

// Missing or unreadable: the window stays at its template's place.
inline constexpr Setting<std::optional<WindowPlace>> WindowPlace{
    {"WINPOS", SettingOwner::Ui, "", 63}, ParseWindowPlace};
// How many lines every transcript keeps, dropping the oldest one by one; missing: the main
// transcript drops its oldest half at 251 lines, a conversation window at 10,000.
inline constexpr Setting<long> Scrollback{{"SCROLLBACK", SettingOwner::Ui, "", 31},
                                          ParseScrollback};

// Each nickname in its own colour in the transcripts and tabs ("1"), or all in the text's ("0").
inline constexpr Setting<int32_t> NickColours{{"NICKCOLOURS", SettingOwner::Ui, "1", kWholeValue},
                                              SettingNumber};

}  // namespace setting

inline constexpr const SettingKey* kUiSettings[] = {&setting::WindowPlace, &setting::Scrollback,
                                                    &setting::NickColours};
