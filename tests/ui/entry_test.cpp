// Entry field messages and window text: the limit, the user-only changed state, selection.

#include <string>

#include "tests/ui/fixture.h"

namespace testui {
namespace {

// Drives an entry field with typed keys, messages and program-set window text, then reads back its
// text, its selection and its changed state. The base set-up runs before Open, and both run again
// for every test. Reading the changed state also clears it, so the order of the Changed calls
// within a test matters, and a stray one would alter the next result.
class EntryTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        Open();
    }
    BOOL Changed() { return static_cast<BOOL>(Send(kEntry, EM_QUERYCHANGED)); }
};

TEST_F(EntryTest, TypingStopsAtTheLimitAndSetsChangedOnce) {
    TypeText(kEntry, "0123456789");  // the template limit is 8
    EXPECT_EQ(Text(kEntry), "01234567");
    EXPECT_TRUE(Changed());
    EXPECT_FALSE(Changed());  // reset by the query
    Key(kEntry, 0, VK_BACKSPACE);
    EXPECT_EQ(Text(kEntry), "0123456");
    EXPECT_TRUE(Changed());
}

TEST_F(EntryTest, ProgramChangesDoNotCountAsChanged) {
    WinSetWindowText(Ctl(kEntry), "Nick");
    EXPECT_FALSE(Changed());
    // Selects all four characters of "Nick", so EM_CLEAR empties the field. The deletion comes by
    // message and not by key, so it leaves the changed state alone.
    Send(kEntry, EM_SETSEL, MPFROM2SHORT(0, 4));
    Send(kEntry, EM_CLEAR);
    EXPECT_EQ(Text(kEntry), "");
    EXPECT_FALSE(Changed());
}

TEST_F(EntryTest, LimitBoundsProgramTextAndReadsBackCut) {
    Send(kEntry, EM_SETTEXTLIMIT, MPFROMSHORT(52));
    EXPECT_EQ(LONGFROMMR(Send(kEntry, EM_QUERYTEXTLIMIT)), 52);
    std::string nick(60, 'n');
    WinSetWindowText(Ctl(kEntry), nick.c_str());
    EXPECT_EQ(Text(kEntry).size(), 52u);
    // The buffer size counts the terminating zero, so 52 bytes hold 51 characters of the 52 in the
    // field.
    char buf[52];
    EXPECT_EQ(WinQueryWindowText(Ctl(kEntry), sizeof buf, buf),
              51);  // a 52-character nick reads as 51
    // Lowering the limit also cuts text that is already there, from 52 characters to 4.
    Send(kEntry, EM_SETTEXTLIMIT, MPFROMSHORT(4));
    EXPECT_EQ(Text(kEntry), "nnnn");
}

TEST_F(EntryTest, SelectionReplacedByTyping) {
    WinSetWindowText(Ctl(kEntry), "hello");
    // Anchor 1 and cursor 4 select "ell", which the typed 'E' then replaces.
    Send(kEntry, EM_SETSEL, MPFROM2SHORT(1, 4));
    EXPECT_EQ(Send(kEntry, EM_QUERYSEL), MRFROM2SHORT(1, 4));
    Key(kEntry, 'E');
    EXPECT_EQ(Text(kEntry), "hEo");
    Key(kEntry, 0, VK_HOME);
    Key(kEntry, '>');
    EXPECT_EQ(Text(kEntry), ">hEo");
}

TEST_F(EntryTest, CtrlUErasesBeforeTheCursorAndCtrlWTheWordBeforeIt) {
    Send(kEntry, EM_SETTEXTLIMIT, MPFROMSHORT(64));
    struct Case {
        const char* text;
        SHORT anchor, cursor;
        UCHAR key;
        const char* want;
        SHORT want_cursor;
    } cases[] = {
        {"/me dances", 10, 10, 'u', "", 0},
        {"/me dances", 3, 3, 'u', " dances", 0},
        {"/me dances", 1, 6, 'U', "nces", 0},  // from the start to the cursor, either case
        {"/me dances", 10, 10, 'w', "/me ", 4},
        {"/me dances  ", 12, 12, 'w', "/me ", 4},  // the blanks before the cursor go with it
        {"/me dances", 6, 6, 'w', "/me nces", 4},
        {"word", 0, 0, 'w', "word", 0},
    };
    for (const Case& c : cases) {
        WinSetWindowText(Ctl(kEntry), c.text);
        Send(kEntry, EM_SETSEL, MPFROM2SHORT(c.anchor, c.cursor));
        // The result is dropped on purpose: the call clears the state, so the check below sees
        // only what the Ctrl key did.
        Changed();
        Send(kEntry, WM_CHAR, CharMp1(KC_CHAR | KC_CTRL), CharMp2(c.key, 0));
        EXPECT_EQ(Text(kEntry), c.want) << c.text << " Ctrl+" << c.key;
        EXPECT_EQ(Send(kEntry, EM_QUERYSEL), MRFROM2SHORT(c.want_cursor, c.want_cursor)) << c.text;
        // A key that erases nothing, as Ctrl+W at the start of "word", must not report a change.
        EXPECT_EQ(Changed(), std::string(c.text) != c.want) << c.text;
    }
    // Other Ctrl keys are not the field's: they go on to its window.
    WinSetWindowText(Ctl(kEntry), "abc");
    Send(kEntry, WM_CHAR, CharMp1(KC_CHAR | KC_CTRL), CharMp2('x', 0));
    EXPECT_EQ(Text(kEntry), "abc");
}

TEST_F(EntryTest, QueryWindowTextCopiesSizeLessOne) {
    WinSetWindowText(Ctl(kLabel), "abcdef");
    const std::pair<LONG, const char*> cases[] = {
        {64, "abcdef"}, {7, "abcdef"}, {4, "abc"}, {1, ""}};
    for (auto [size, text] : cases) {
        // Filled beforehand so that size 1 proves the terminator is written: without it the buffer
        // would still read "garbage".
        char buf[64] = "garbage";
        EXPECT_EQ(WinQueryWindowText(Ctl(kLabel), size, buf), static_cast<LONG>(strlen(text)));
        EXPECT_STREQ(buf, text);
    }
    EXPECT_EQ(WinQueryWindowTextLength(Ctl(kLabel)), 6);
    EXPECT_TRUE(WinSetDlgItemText(dlg_, kLabel, "x"));
    EXPECT_EQ(Text(kLabel), "x");
    EXPECT_FALSE(WinSetDlgItemText(dlg_, 999, "x"));
}

}  // namespace
}  // namespace testui
