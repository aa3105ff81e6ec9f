/*
 * Ticks the menu items that match the current settings. ShowMenuMarks builds a fresh table on each
 * call, one row per group of exclusive items, with Flag and Pick turning most values into the id
 * to tick. Nothing is remembered between calls, so it has to run again after a setting changes.
 */
#include "ui/menu_marks.h"

#include "chat/state.h"
#include "protocol/transport.h"
#include "ui/chat_view.h"
#include "ui/ids.h"
#include "ui/transcript.h"
#include "ui/winsys/winsys.h"

namespace {

// The items of one choice, and the one of them chosen now (0: none).
struct Choice {
    // The braced list lives only as long as the local table it initialises, so a Choice must not
    // outlive ShowMenuMarks.
    std::initializer_list<ULONG> items;
    ULONG chosen;
};

// Exactly 1 counts as on; 0, 2 or -1 tick the off item.
ULONG Flag(int32_t flag, ULONG on, ULONG off) {
    return flag == 1 ? on : off;
}

// A value outside the list gives 0, which ticks nothing: a scrollback of 500 leaves all three
// sizes unmarked.
ULONG Pick(long value, std::initializer_list<std::pair<long, ULONG>> items) {
    for (const auto& [v, id] : items)
        if (v == value) return id;
    return 0;
}

}  // namespace

void ShowMenuMarks(HWND frame) {
    const Choice choices[] = {
        {{Id::ModeNormal, Id::ModeDnd, Id::ModeAway, Id::ModeOffline},
         Pick(OwnMode, {{'0', Id::ModeNormal},
                        {'1', Id::ModeDnd},
                        {'2', Id::ModeAway},
                        {'3', Id::ModeOffline}})},
        {{Id::GenderMale, Id::GenderFemale},
         Pick(OwnGender, {{'0', Id::GenderMale}, {'1', Id::GenderFemale}})},
        {{Id::FloodOn, Id::FloodOff}, Flag(FloodProtection.load(), Id::FloodOn, Id::FloodOff)},
        {{Id::TimestampsOn, Id::TimestampsOff},
         Flag(ShowTimestamps, Id::TimestampsOn, Id::TimestampsOff)},
        {{Id::SendInfoYes, Id::SendInfoNo}, Flag(SendInfo, Id::SendInfoYes, Id::SendInfoNo)},
        // Visible only at exactly 0.
        {{Id::InvisibleYes, Id::InvisibleNo}, Invisible == 0 ? Id::InvisibleNo : Id::InvisibleYes},
        {{Id::LoggingOn, Id::LoggingOff}, Flag(Logging, Id::LoggingOn, Id::LoggingOff)},
        {{Id::ConversationWindowsOn, Id::ConversationWindowsOff},
         Flag(ConversationWindows, Id::ConversationWindowsOn, Id::ConversationWindowsOff)},
        {{Id::NickColoursOn, Id::NickColoursOff},
         NickColoursShown() ? Id::NickColoursOn : Id::NickColoursOff},
        {{Id::Scrollback250, Id::Scrollback2000, Id::Scrollback10000},
         Pick(
             Scrollback(),
             {{250, Id::Scrollback250}, {2000, Id::Scrollback2000}, {10000, Id::Scrollback10000}})},
    };
    // Unchosen items are cleared explicitly, or the previous choice would keep its mark.
    for (const Choice& c : choices)
        for (ULONG id : c.items) WinCheckMenuItem(frame, id, id == c.chosen);
}
