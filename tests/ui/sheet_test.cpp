// The information sheet's conversations: the wire runs the names together, the sheet shows
// the channels apart from the private partners.

#include <gtest/gtest.h>

#include <cstring>

#include "chat/roster.h"
#include "chat/state.h"
#include "ui/dialogs.h"

namespace {

TEST(InfoSheet, ChannelsApartFromThePrivatePartnersTheUserKnows) {
    Users.Clear();
    for (const char* nick : {"Mira", "Bob", "Bo"}) Users.List(nick, '0');
    std::strcpy(OwnNick, "Tester");
    struct {
        const char* list;
        const char* shown;
    } cases[] = {
        {"#Main#", "#Main"},
        {"#", ""},
        {"", ""},
        {"#Main#teaMira#", "#Main, #tea\nPrivate: Mira"},
        {"#Main#os2BobMira#", "#Main, #os2\nPrivate: Bob, Mira"},
        {"#Main#teaTester#", "#Main, #tea\nPrivate: Tester"},  // a conversation with the user
        {"Bob#Main#", "#Main\nPrivate: Bob"},
        {"#Main#teaZed#", "#Main, #teaZed"},  // nobody listed by that name: one channel
        {"#Main#cafeBoBob#", "#Main, #cafe\nPrivate: Bo, Bob"},
        {"#Main", "#Main"},  // no end mark
    };
    for (const auto& c : cases) EXPECT_EQ(ConversationsText(c.list), c.shown) << c.list;
    Users.Clear();
}

}  // namespace
