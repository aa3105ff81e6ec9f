// The terminal window's search prompt, without a terminal: what typing, taking back and
// searching again find in a view's text.

#include <gtest/gtest.h>

#include <string>

#include "frontends/tty/search.h"

namespace {

// Steps: a letter types it, '<' takes one back, '>' searches (Enter or n).
struct Case {
    const char* text;
    const char* steps;
    int match;  // the match shown after the steps, -1 for none
    bool not_found;
    bool searched;
};

TEST(TtySearchPrompt, StepsFindOlderMatches) {
    const Case cases[] = {
        {"ab ab ab", "ab>", 6, false, true},     // the newest first
        {"ab ab ab", "ab>>", 3, false, true},    // then older ones
        {"ab ab ab", "ab>>>>", 0, true, true},   // past the oldest: it stays shown
        {"ab ab ab", "ab>><>", 6, false, true},  // text changed: again from the end
        {"ab ab ab", "ab>>c", 3, false, false},  // typing keeps the match, not searched
        {"one Two", "TWO>", 4, false, true},     // letters without case
        {"abc", "x>", -1, true, true},           // nowhere
        {"abc", ">", -1, true, true},            // nothing typed finds nothing
        {"abc", "<<a", -1, false, false},        // taking back from nothing is harmless
    };
    for (const Case& c : cases) {
        SearchPrompt p;
        p.Open(7);
        for (const char* s = c.steps; *s; ++s) {
            if (*s == '<')
                p.Backspace();
            else if (*s == '>')
                p.Next(c.text);
            else
                p.Type(*s);
        }
        EXPECT_EQ(p.match(), c.match) << c.text << " / " << c.steps;
        EXPECT_EQ(p.not_found(), c.not_found) << c.text << " / " << c.steps;
        EXPECT_EQ(p.searched(), c.searched) << c.text << " / " << c.steps;
    }
}

TEST(TtySearchPrompt, MatchIsShownWhileTheTextThereIsUnchanged) {
    SearchPrompt p;
    p.Open(7);
    p.Type('b');
    p.Type('c');
    ASSERT_TRUE(p.Next("abc abc"));
    int begin = -1, end = -1;
    EXPECT_TRUE(p.MatchIn("abc abc", begin, end));
    EXPECT_EQ(begin, 5);
    EXPECT_EQ(end, 7);
    EXPECT_TRUE(p.MatchIn("xxxxxbc and more", begin, end));  // lines added after it
    EXPECT_FALSE(p.MatchIn("abc a", begin, end));            // cut away
    EXPECT_FALSE(p.MatchIn("abc aXY", begin, end));          // replaced
}

TEST(TtySearchPrompt, RevealsEachMatchOnceInItsOwnView) {
    SearchPrompt p;
    p.Open(7);
    p.Type('a');
    EXPECT_FALSE(p.TakeReveal(7));  // nothing found yet
    ASSERT_TRUE(p.Next("a a"));
    EXPECT_FALSE(p.TakeReveal(8));  // another view
    EXPECT_TRUE(p.TakeReveal(7));
    EXPECT_FALSE(p.TakeReveal(7));
    EXPECT_FALSE(p.Next("a a") && p.Next("a a"));  // the older one, then none
    EXPECT_TRUE(p.TakeReveal(7));
}

TEST(TtySearchPrompt, TakesAtMostItsLongestText) {
    SearchPrompt p;
    p.Open(7);
    for (size_t i = 0; i < SearchPrompt::kMostBytes + 5; ++i) p.Type('x');
    EXPECT_EQ(p.text().size(), SearchPrompt::kMostBytes);
    p.Close();
    EXPECT_FALSE(p.open());
    EXPECT_TRUE(p.text().empty());
}

}  // namespace
