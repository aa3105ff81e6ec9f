// Completion, history and mentions: what an input line and a transcript offer, as tables.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/input_help.h"

namespace {

// Checks the helpers behind the input line and the transcript directly, with no chat or view
// around them. Word matching depends only on its arguments, while the completer and the history
// remember earlier calls, so their steps must run in order on one object. Both return whether they
// have something to offer and hand the text back through an output argument.
TEST(ChatLibMentionTest, ANicknameOrAWatchedWordCountsOnlyAsAWholeWord) {
    const std::vector<std::string> watched = WatchWords("tea, release  deploy");
    ASSERT_EQ(watched, (std::vector<std::string>{"tea", "release", "deploy"}));
    struct Case {
        const char* text;
        bool mentioned;
    } cases[] = {
        {"anna: look", true},                             // at the start, before punctuation
        {"hi ANNA!", true},                               // case folds
        {"see Anna.", true},                              // at the end
        {"annabel is here", false},                       // a longer word
        {"hanna says hi", false},                         // inside a word
        {"anna_b is here", false},                        // '_' joins words
        {"anna2 is here", false},                         // so do digits
        {"time for TEA?", true},                          // a watched word
        {"teapot", false},                                // not as a whole word
        {"\x80\xAD\xAD\xA0 \xA7\xA4\xA5\xE1\xEC", true},  // Cyrillic "Анна здесь": folds
        {"", false},
    };
    // Each text is tried against a Latin and a Cyrillic nickname, and a hit on either counts. The
    // Cyrillic row starts with \x80 where the nickname has \xA0, so it passes only if case folding
    // covers those bytes too.
    for (const Case& c : cases)
        EXPECT_EQ(Mentions(c.text, "anna", watched) ||
                      Mentions(c.text, "\xA0\xAD\xAD\xA0", watched),  // "анна"
                  c.mentioned)
            << c.text;
    // A plain search finds an empty string everywhere; here an empty word must match nothing.
    EXPECT_FALSE(ContainsWord("anything", ""));
}

TEST(ChatLibCompletionTest, TabCompletesTheNicknameBeforeTheCursorAndCyclesOnRepeat) {
    // Matches are offered in this order whatever their case: "an" gives Anna, then annabel, and
    // "bo" gives Bob, then Boris.
    const std::vector<std::string> nicks = {"Anna", "annabel", "Bob", "Boris"};
    struct Step {
        std::string line;  // empty: the line the step before left
        std::size_t cursor;
        bool completes;
        std::string want;
        std::size_t want_cursor;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"at the start, with a comma", {{"an", 2, true, "Anna, ", 6}}},
        {"a repeated tab cycles round",
         {{"an", 2, true, "Anna, ", 6}, {"", 6, true, "annabel, ", 9}, {"", 9, true, "Anna, ", 6}}},
        {"inside the line, before a blank: the rest stays, the cursor after the blank",
         {{"hi bo and more", 5, true, "hi Bob and more", 7},
          {"", 7, true, "hi Boris and more", 9}}},
        {"at the end of a line", {{"hi bo", 5, true, "hi Bob ", 7}}},
        {"nothing before the cursor", {{"hi ", 3, false, "", 0}}},
        {"no nickname begins so", {{"zed", 3, false, "", 0}}},
        {"a new word after a completion starts afresh",
         {{"an", 2, true, "Anna, ", 6}, {"Anna, bo", 8, true, "Anna, Bob ", 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh completer for each case, but the same one for all its steps, since a repeated
        // tab is known only from what the step before left.
        NickCompleter completer;
        std::string line;
        for (const Step& s : c.steps) {
            if (!s.line.empty()) line = s.line;
            NickCompleter::Result r;
            ASSERT_EQ(completer.Complete(line, s.cursor, nicks, r), s.completes) << line;
            if (!s.completes) continue;
            EXPECT_EQ(r.line, s.want);
            // For "hi bo and more" the name ends at 6 and the cursor lands at 7, past the blank
            // already there; no second blank is added.
            EXPECT_EQ(r.cursor, s.want_cursor);
            line = r.line;
        }
    }
}

TEST(ChatLibHistoryTest, UpAndDownWalkTheLinesSentAndGiveBackWhatWasBeingTyped) {
    InputHistory h;
    std::string line;
    EXPECT_FALSE(h.Up("draft", line)) << "nothing sent yet";
    // Of five lines three stay: the empty one is not stored, so the second "two" still follows the
    // first and counts as a repeat.
    for (const char* sent : {"one", "two", "", "two", "three"}) h.Add(sent);
    EXPECT_EQ(h.Size(), 3u) << "no empty line, no repeat of the newest";
    ASSERT_TRUE(h.Up("half typed", line));
    EXPECT_EQ(line, "three");
    // From here the text passed in is a recalled line, not a draft. Only the first step up may
    // save it, or the walk back down would not end at "half typed".
    ASSERT_TRUE(h.Up(line, line));
    EXPECT_EQ(line, "two");
    ASSERT_TRUE(h.Up(line, line));
    EXPECT_EQ(line, "one");
    EXPECT_FALSE(h.Up(line, line)) << "the oldest";
    ASSERT_TRUE(h.Down(line));
    EXPECT_EQ(line, "two");
    ASSERT_TRUE(h.Down(line));
    ASSERT_TRUE(h.Down(line));
    EXPECT_EQ(line, "half typed") << "past the newest: what was being typed";
    EXPECT_FALSE(h.Down(line));

    // Far more lines than are kept: the size stops at the limit and the newest line is still the
    // first one offered.
    for (int i = 0; i < 150; ++i) h.Add("line " + std::to_string(i));
    EXPECT_EQ(h.Size(), InputHistory::kLines);
    ASSERT_TRUE(h.Up("", line));
    EXPECT_EQ(line, "line 149");
}

}  // namespace
