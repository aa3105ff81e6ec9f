#include "ui/settings.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// WINPOS reads as four numbers of a template's range, sizes from 1, and nothing after them;
// anything else leaves the window where its template puts it.
TEST(UiSettingsTest, TheWindowsPlaceReadsAsFourNumbersOfATemplatesRange) {
    const struct {
        const char* stored;
        std::optional<WindowPlace> place;
    } cases[] = {
        {"30 -40 250 180", WindowPlace{30, -40, 250, 180}},
        {" 5 6 260 190 ", WindowPlace{5, 6, 260, 190}},
        {"-32768 -32768 32767 32767", WindowPlace{-32768, -32768, 32767, 32767}},
        {"", std::nullopt},
        {"junk", std::nullopt},
        {"1 2 3", std::nullopt},
        {"1 2 0 5", std::nullopt},
        {"1 2 3 4 5", std::nullopt},
        {"1 2 40000 5", std::nullopt},
        {"1 x 3 4", std::nullopt},
        {"-32769 2 3 4", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseWindowPlace(c.stored), c.place) << c.stored;
    EXPECT_EQ(DefaultSetting(setting::WindowPlace), std::nullopt);
}

}  // namespace
