// The topic: which TopicChanges and TopicNotices reach the view, and what "/tnew" and
// "/tadd" compose from what the topic's field shows.

#include <string>
#include <vector>

#include "chat/topic.h"
#include "tests/chat/fixture.h"

namespace {

using chatlib::ChatLibTest;

struct ArrivalCase {
    const char* name;
    int32_t type;
    const char* to;  // TopicNotice only
    std::string text;
    std::string topic;  // the chat's and the view's afterwards
    bool told;          // the view was given the topic
};

TEST_F(ChatLibTest, ANewTopicForTheUserReachesTheView) {
    const ArrivalCase cases[] = {
        {"the empty topic at start is no news", PacketType::TopicChange, "", "", "", false},
        {"a TopicChange", PacketType::TopicChange, "", "Tea (Ann)", "Tea (Ann)", true},
        {"a TopicNotice to someone else", PacketType::TopicNotice, "Bob", "x", "Tea (Ann)", false},
        {"a TopicNotice to the user in another case", PacketType::TopicNotice, "me", "x",
         "Tea (Ann)", false},
        {"a TopicNotice to the user", PacketType::TopicNotice, "Me", "Cake (Bob)", "Cake (Bob)",
         true},
        {"the same topic again", PacketType::TopicChange, "", "Cake (Bob)", "Cake (Bob)", false},
        {"line ends are taken as they come", PacketType::TopicChange, "", "one\r\ntwo",
         "one\r\ntwo", true},
        {"the longest topic", PacketType::TopicChange, "", std::string(2046, 'L'),
         std::string(2046, 'L'), true},
        {"an empty topic replaces one", PacketType::TopicChange, "", "", "", true},
    };
    for (const ArrivalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = view_.topic_changes;
        if (c.type == PacketType::TopicNotice)
            Receive(c.type, {{"To", c.to}, {"Text", c.text}});
        else
            Receive(c.type, {{"Text", c.text}});
        EXPECT_EQ(view_.topic_changes - before, c.told ? 1 : 0);
        EXPECT_EQ(view_.topic, c.topic);
        EXPECT_EQ(std::string(TopicBuffer), c.topic);
        EXPECT_TRUE(TakeEvents().empty()) << "a topic writes no line";
    }
}

TEST_F(ChatLibTest, TheSameTopicAgainLeavesALocalEditAndTaddExtendsTheEdit) {
    Receive(PacketType::TopicChange, {{"Text", "Tea at five (Ann)"}});
    TopicEdited("Tea at five (Ann)!");  // the user types into the topic's field
    const int changes = view_.topic_changes;
    Receive(PacketType::TopicChange, {{"Text", "Tea at five (Ann)"}});
    EXPECT_EQ(view_.topic_changes, changes) << "an unchanged topic is not reported again";

    Type("/tadd ok");
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"TopicChange Text=Tea at five (Ann)! ok (Me)"});
    EXPECT_EQ(view_.topic_changes, changes) << "the topic changes when the change comes back";
    EXPECT_EQ(std::string(TopicBuffer), "Tea at five (Ann)");
}

struct ComposeCase {
    const char* name;
    std::string shown;  // what the view shows before
    std::string line;
    std::string sent;  // the TopicChange's text
};

TEST_F(ChatLibTest, TnewAndTaddComposeTheTopicSigned) {
    const ComposeCase cases[] = {
        {"/tnew replaces", "Tea (Ann)", "/tnew Cake", "Cake (Me)"},
        {"/tadd adds with its blank", "Tea (Ann)", "/tadd and cake", "Tea (Ann) and cake (Me)"},
        {"/tadd to an empty topic", "", "/tadd more", " more (Me)"},
        {"/tadd with another separator", "a", "/tadd,b", "a,b (Me)"},
        {"/tadd without an argument signs the topic", "a", "/tadd", "a (Me)"},
        // The topic is composed in 1023 characters: the new piece stays whole and the old
        // topic loses its start, so the newest words survive.
        {"/tadd that just fits", std::string(1013, 'o'), "/tadd more",
         std::string(1013, 'o') + " more (Me)"},
        {"/tadd one too long", "x" + std::string(1013, 'o'), "/tadd more",
         std::string(1013, 'o') + " more (Me)"},
        {"/tadd to the longest topic", "y" + std::string(2045, 'o'), "/tadd more",
         std::string(1013, 'o') + " more (Me)"},
    };
    for (const ComposeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TopicEdited(c.shown.c_str());
        Type(c.line);
        EXPECT_EQ(TakeSent(), std::vector<std::string>{"TopicChange Text=" + c.sent});
    }
}

}  // namespace
