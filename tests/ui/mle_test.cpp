// Multi-line entry field messages: lines, positions, transfer formats, deletion, the text
// limit, and the sequences the transcript and the topic use.

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/ui/fixture.h"

namespace testui {
namespace {

// Fixture for one open field, kMle. The helpers turn messages into plain calls and read the
// results back as LONG. The import and export format stays in the field between calls, so a test
// sets it before each transfer that depends on it.
class MleTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        Open();
    }
    LONG Q(ULONG msg, MPARAM mp1 = 0, MPARAM mp2 = 0) {
        return LONGFROMMR(Send(kMle, msg, mp1, mp2));
    }
    void Format(SHORT f) { Send(kMle, MLM_FORMAT, MPFROMSHORT(f)); }
    // Imports bytes at ipt (-1: the end) in the current format; returns the new insertion point.
    LONG Import(std::string s, LONG ipt = -1) {
        // MLM_IMPORT reads from the buffer named by this message, so it has to come first. Taking
        // s by value gives a writable buffer that lives until both messages have returned.
        Send(kMle, MLM_SETIMPORTEXPORT, MPFROMP(s.data()), MPFROMLONG(static_cast<LONG>(s.size())));
        // The field gets the address of ipt and moves it past what it put in, while the message
        // result, a count, is kept in last_import_.
        last_import_ = Q(MLM_IMPORT, MPFROMP(&ipt), MPFROMLONG(static_cast<LONG>(s.size())));
        return ipt;
    }
    // Works on its own copies of start and count, so a caller doesn't see how far the field
    // advanced them; a test that checks this sends MLM_EXPORT itself. The result holds just the
    // bytes the field says it copied.
    std::string Export(LONG start, LONG count, LONG buffer_size, LONG* copied = nullptr) {
        std::string buf(static_cast<size_t>(buffer_size), '\0');
        Send(kMle, MLM_SETIMPORTEXPORT, MPFROMP(buf.data()), MPFROMLONG(buffer_size));
        LONG n = Q(MLM_EXPORT, MPFROMP(&start), MPFROMP(&count));
        if (copied) *copied = n;
        return buf.substr(0, static_cast<size_t>(n));
    }
    void SetText(const char* t) { WinSetWindowText(Ctl(kMle), t); }
    std::string WholeText() {
        // One byte more than the text, for the terminating NUL; the returned length then cuts it
        // off again.
        std::string buf(static_cast<size_t>(WinQueryWindowTextLength(Ctl(kMle))) + 1, '\0');
        LONG n = WinQueryWindowText(Ctl(kMle), static_cast<LONG>(buf.size()), buf.data());
        return buf.substr(0, static_cast<size_t>(n));
    }
    // Checks every line and length query against the text itself.
    void ExpectQueriesMatchText(const std::string& step) {
        SCOPED_TRACE(step);
        const std::string t = WholeText();
        const auto len = static_cast<LONG>(t.size());
        std::vector<LONG> starts{0};
        for (LONG i = 0; i < len; ++i)
            if (t[static_cast<size_t>(i)] == '\n') starts.push_back(i + 1);
        const auto lines = static_cast<LONG>(starts.size());
        ASSERT_EQ(Q(MLM_QUERYTEXTLENGTH), len);
        ASSERT_EQ(Q(MLM_QUERYLINECOUNT), lines);
        for (LONG line = 0; line <= lines + 1; ++line)
            ASSERT_EQ(Q(MLM_CHARFROMLINE, MPFROMLONG(line)),
                      line < lines ? starts[static_cast<size_t>(line)] : len)
                << "line " << line;
        LONG line = 0;
        for (LONG pos = 0; pos <= len + 1; ++pos) {
            if (pos <= len && pos > 0 && t[static_cast<size_t>(pos - 1)] == '\n') ++line;
            ASSERT_EQ(Q(MLM_LINEFROMCHAR, MPFROMLONG(pos)), line) << "offset " << pos;
        }
        Format(MLFIE_CFTEXT);
        // Ranges of 5 taken every 3 characters overlap, so LFs fall at the edges of ranges as well
        // as inside them. The last range may be short or empty.
        for (LONG from = 0; from <= len; from += 3) {
            const LONG to = std::min(len, from + 5);
            // Each LF counts twice in this format, as CR LF, so the expected length is the
            // characters plus the LFs among them.
            const auto lfs = std::count(t.begin() + from, t.begin() + to, '\n');
            ASSERT_EQ(Q(MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(from), MPFROMLONG(to - from)),
                      to - from + lfs)
                << "from " << from;
        }
        // A count of -1 means up to the end. The text has lines - 1 LFs, each adding one byte.
        ASSERT_EQ(Q(MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(0), MPFROMLONG(-1)), len + lines - 1);
    }
    // The anchor may lie after the cursor; -1 stands for the end of the text.
    void Select(LONG anchor, LONG cursor) {
        Send(kMle, MLM_SETSEL, MPFROMLONG(anchor), MPFROMLONG(cursor));
    }
    // For a line past the last one this gives the text length, as MLM_CHARFROMLINE does.
    LONG StartOf(LONG line) { return Q(MLM_CHARFROMLINE, MPFROMLONG(line)); }
    void ImportAs(SHORT format, std::string s, LONG ipt) {
        Format(format);
        Import(std::move(s), ipt);
    }
    // The inserted text takes the place of the selection.
    void InsertOver(LONG anchor, LONG cursor, const char* text) {
        Select(anchor, cursor);
        Send(kMle, MLM_INSERT, MPFROMP(text));
    }
    // A key typed with the cursor at pos, or with pos .. to selected.
    void KeyAt(LONG pos, UCHAR ch, USHORT vk = 0, LONG to = -2) {
        Select(pos, to == -2 ? pos : to);
        Key(kMle, ch, vk);
    }
    // What the last MLM_IMPORT returned: the characters stored, not the bytes handed in.
    // "a\r\nb\r\n" imported as MLFIE_CFTEXT gives 4, not 6.
    LONG last_import_ = 0;
};

TEST_F(MleTest, LineCountIsLineFeedsPlusOne) {
    // An LF opens a new line even when nothing follows it, so "a\n" has 2 lines and an empty text
    // still has 1.
    const std::pair<const char*, LONG> cases[] = {{"", 1},     {"a", 1},      {"a\n", 2},
                                                  {"a\nb", 2}, {"a\nb\n", 3}, {"\n\n\n", 4}};
    for (auto [text, lines] : cases) {
        SetText(text);
        EXPECT_EQ(Q(MLM_QUERYLINECOUNT), lines) << '"' << text << '"';
    }
}

TEST_F(MleTest, CharFromLine) {
    SetText("ab\ncd\n\nef");
    const std::pair<LONG, LONG> cases[] = {{0, 0}, {1, 3}, {2, 6}, {3, 7}, {4, 9}, {40, 9}};
    for (auto [line, offset] : cases)
        EXPECT_EQ(Q(MLM_CHARFROMLINE, MPFROMLONG(line)), offset) << line;
    EXPECT_EQ(Q(MLM_LINEFROMCHAR, MPFROMLONG(7)), 3);
}

// The field keeps its line starts beside the text; every way of changing the text must keep
// them right, the changes that add or remove LFs most of all.
TEST_F(MleTest, LineQueriesFollowEveryChangeOfTheText) {
    // Typed keys are held to the limit, so it is set far above the length any step reaches;
    // otherwise a typing step could change nothing and test nothing.
    Send(kMle, MLM_SETTEXTLIMIT, MPFROMLONG(100000));
    const auto transcript = [this](int count) {
        Format(MLFIE_NOTRANS);
        for (int i = 0; i < count; ++i) {
            LONG n = Q(MLM_QUERYLINECOUNT);
            if (n >= 251) Q(MLM_DELETE, MPFROMLONG(0), MPFROMLONG(StartOf(n / 2)));
            // The text length is asked for after the trim, so the import goes to the end of what
            // is left.
            Import("line " + std::to_string(i) + "\n", Q(MLM_QUERYTEXTLENGTH));
        }
    };
    // The steps run in order and each works on the text the one before left, so moving or removing
    // one changes what the later ones meet. The offsets from StartOf are worked out when a step
    // runs, not when the list is built.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"text set", [&] { SetText("ab\ncd\n\nef"); }},
        {"import at the end", [&] { ImportAs(MLFIE_NOTRANS, "x\ny\n", -1); }},
        {"import at the start", [&] { ImportAs(MLFIE_NOTRANS, "\n\n", 0); }},
        {"import inside a line", [&] { ImportAs(MLFIE_CFTEXT, "p\r\nq\r", 4); }},
        {"import at a line start", [&] { ImportAs(MLFIE_NOTRANS, "s\nt", 2); }},
        {"import without LF", [&] { ImportAs(MLFIE_NOTRANS, "uvw", 6); }},
        {"insert over LFs", [&] { InsertOver(1, 8, "1\r\n2\n"); }},
        {"delete the first lines", [&] { Q(MLM_DELETE, 0, MPFROMLONG(StartOf(2))); }},
        {"delete across LFs", [&] { Q(MLM_DELETE, MPFROMLONG(1), MPFROMLONG(6)); }},
        {"delete up to a line start", [&] { Q(MLM_DELETE, 0, MPFROMLONG(StartOf(1))); }},
        {"delete past the end", [&] { Q(MLM_DELETE, MPFROMLONG(2), MPFROMLONG(999)); }},
        {"Enter at the end", [&] { KeyAt(-1, 0, VK_ENTER); }},
        {"typing at the end", [&] { KeyAt(-1, 'a'); }},
        {"Enter at the start", [&] { KeyAt(0, 0, VK_NEWLINE); }},
        {"typing at the start", [&] { KeyAt(0, 'z'); }},
        {"typing over LFs", [&] { KeyAt(1, 'y', 0, StartOf(2)); }},
        {"Enter inside a line", [&] { KeyAt(1, 0, VK_NEWLINE); }},
        {"Enter at a line start", [&] { KeyAt(StartOf(1), 0, VK_ENTER); }},
        {"backspace over a LF", [&] { KeyAt(StartOf(1), 0, VK_BACKSPACE); }},
        {"delete key on a LF", [&] { KeyAt(StartOf(1) - 1, 0, VK_DELETE); }},
        {"Enter over a selection", [&] { KeyAt(0, 0, VK_NEWLINE, 2); }},
        {"clear a selection",
         [&] {
             // Leaves only the first character, so every LF in the field goes in one MLM_CLEAR.
             Select(1, Q(MLM_QUERYTEXTLENGTH));
             Q(MLM_CLEAR);
         }},
        {"text emptied", [&] { SetText(""); }},
        {"transcript past its trims", [&] { transcript(600); }},
        {"text replaced", [&] { SetText("\none\n\ntwo"); }},
    };
    ExpectQueriesMatchText("at the start");
    for (const auto& [what, act] : steps) {
        act();
        ExpectQueriesMatchText(what);
    }
}

// A field made with a text counts that text's lines.
TEST_F(MleTest, LinesOfTheTextItWasMadeWith) {
    // The text comes in through window creation here, not through a later change, so the lines
    // must be counted on that path too. "a\nb\n" has 3 lines, the last one empty and starting at
    // offset 4.
    HWND mle = WinCreateWindow(HWND_DESKTOP, WinClass::Mle, "a\nb\n", 0, 0, 0, 10, 10, HWND_DESKTOP,
                               1, nullptr);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_QUERYLINECOUNT, 0, 0)), 3);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_CHARFROMLINE, MPFROMLONG(2), 0)), 4);
    WinDestroyWindow(mle);
}

// An emphasised line stays with its text: lines cut above it or put in before it move it,
// and it goes with its line.
TEST_F(MleTest, AnEmphasisedLineStaysWithItsText) {
    Format(MLFIE_NOTRANS);
    Import("one\ntwo\nthree\nfour\n");
    // Turns the emphasised line numbers back into the lines' text, so the checks ask which text is
    // emphasised, whatever number its line has by now.
    const auto emphasised = [this] {
        WinSnapshot s;
        EXPECT_TRUE(WinQuerySnapshot(Ctl(kMle), s));
        std::vector<std::string> texts;
        const std::string text = WholeText();
        for (const LONG line : s.emphasised_lines) {
            const LONG from = Q(MLM_CHARFROMLINE, MPFROMLONG(line));
            // On a last line without an LF, find gives npos and substr stops at the end of the
            // text.
            texts.push_back(text.substr(static_cast<size_t>(from), text.find('\n', from) - from));
        }
        return texts;
    };
    ASSERT_TRUE(Q(MLM_SETLINEEMPHASIS, MPFROMLONG(2), MPFROMSHORT(TRUE)));  // "three"
    EXPECT_EQ(emphasised(), std::vector<std::string>{"three"});
    Q(MLM_DELETE, MPFROMLONG(0), MPFROMLONG(4));  // "one\n" goes, as the trim cuts
    EXPECT_EQ(emphasised(), std::vector<std::string>{"three"});
    Import("new\n", 0);  // a line before all
    EXPECT_EQ(emphasised(), std::vector<std::string>{"three"});
    Import("five\n");  // and one at the end
    ASSERT_TRUE(Q(MLM_SETLINEEMPHASIS, MPFROMLONG(Q(MLM_QUERYLINECOUNT) - 2), MPFROMSHORT(TRUE)));
    EXPECT_EQ(emphasised(), (std::vector<std::string>{"three", "five"}));
    const LONG three = Q(MLM_CHARFROMLINE, MPFROMLONG(2));
    Q(MLM_DELETE, MPFROMLONG(three), MPFROMLONG(6));  // "three\n" itself
    EXPECT_EQ(emphasised(), std::vector<std::string>{"five"});
    EXPECT_FALSE(Q(MLM_SETLINEEMPHASIS, MPFROMLONG(99), MPFROMSHORT(TRUE)));
}

// A line's coloured part stays with its line as emphasis does, beside it; the field shows
// the colours or keeps them back, and gets them back whole.
TEST_F(MleTest, ALinesColouredPartStaysWithItsLine) {
    Format(MLFIE_NOTRANS);
    Import("<ann>: one\n<bob>: two\n<cyd>: three\n");
    // Gives each coloured part as its text and colour, such as "bob/2". The part's begin counts
    // from the start of its line, so it is added to that line's offset.
    const auto colored = [this] {
        WinSnapshot s;
        EXPECT_TRUE(WinQuerySnapshot(Ctl(kMle), s));
        std::vector<std::string> parts;
        const std::string text = WholeText();
        for (const LineColor& c : s.line_colors) {
            const LONG from = Q(MLM_CHARFROMLINE, MPFROMLONG(c.line)) + c.begin;
            parts.push_back(text.substr(static_cast<size_t>(from), static_cast<size_t>(c.length)) +
                            "/" + std::to_string(c.color));
        }
        return parts;
    };
    // Begin 1 and length 3 skip the "<" and cover "bob"; 2 is the colour.
    MLELINECOLOR bob{1, 3, 2};
    ASSERT_TRUE(Q(MLM_SETLINECOLOR, MPFROMLONG(1), MPFROMP(&bob)));
    ASSERT_TRUE(Q(MLM_SETLINEEMPHASIS, MPFROMLONG(1), MPFROMSHORT(TRUE)));
    MLELINECOLOR cyd{1, 3, 7};
    // The call succeeds for an empty line, yet no coloured part comes of it.
    ASSERT_TRUE(Q(MLM_SETLINECOLOR, MPFROMLONG(-1), MPFROMP(&cyd)));  // the last: the empty one
    EXPECT_EQ(colored(), std::vector<std::string>{"bob/2"}) << "nothing to colour there";
    ASSERT_TRUE(Q(MLM_SETLINECOLOR, MPFROMLONG(2), MPFROMP(&cyd)));
    EXPECT_EQ(colored(), (std::vector<std::string>{"bob/2", "cyd/7"}));
    Q(MLM_DELETE, MPFROMLONG(0), MPFROMLONG(11));  // the first line goes, as the trim cuts
    EXPECT_EQ(colored(), (std::vector<std::string>{"bob/2", "cyd/7"}));
    Import("<new>: x\n", 0);
    EXPECT_EQ(colored(), (std::vector<std::string>{"bob/2", "cyd/7"}));
    Q(MLM_SHOWLINECOLORS, MPFROMSHORT(FALSE));
    EXPECT_TRUE(colored().empty());
    Q(MLM_SHOWLINECOLORS, MPFROMSHORT(TRUE));
    EXPECT_EQ(colored(), (std::vector<std::string>{"bob/2", "cyd/7"}));
    // A colour out of the palette, or none, takes it away.
    MLELINECOLOR none{1, 3, kLineColors + 1};
    // Both ways of removing a colour are used: cyd's by a number past the palette, bob's by
    // passing no colour at all.
    ASSERT_TRUE(Q(MLM_SETLINECOLOR, MPFROMLONG(2), MPFROMP(&none)));
    ASSERT_TRUE(Q(MLM_SETLINECOLOR, MPFROMLONG(1), MPVOID));
    EXPECT_TRUE(colored().empty());
    WinSnapshot s;
    ASSERT_TRUE(WinQuerySnapshot(Ctl(kMle), s));
    EXPECT_EQ(s.emphasised_lines, std::vector<LONG>{1}) << "emphasis is apart from colour";
    EXPECT_FALSE(Q(MLM_SETLINECOLOR, MPFROMLONG(99), MPFROMP(&bob)));
}

TEST_F(MleTest, ImportTranslatesByFormatAndMovesTheInsertionPoint) {
    struct Case {
        SHORT format;
        const char* bytes;
        const char* text;
    } cases[] = {
        {MLFIE_NOTRANS, "one\ntwo\n", "one\ntwo\n"},
        {MLFIE_NOTRANS, "a\r\nb", "a\r\nb"},  // bytes unchanged
        {MLFIE_CFTEXT, "a\r\nb\r\n", "a\nb\n"},
        {MLFIE_CFTEXT, "a\nb", "a\nb"},
    };
    for (const Case& c : cases) {
        SetText("");
        Format(c.format);
        LONG ipt = Import(c.bytes, 0);
        EXPECT_EQ(Text(kMle), c.text);
        // The insertion point counts characters as stored. Started at 0 in an empty field, it ends
        // at the text's length, whatever the number of bytes imported.
        EXPECT_EQ(ipt, static_cast<LONG>(std::string(c.text).size()));
        EXPECT_EQ(last_import_, ipt);
    }
    SetText("ac");
    Format(MLFIE_NOTRANS);
    EXPECT_EQ(Import("b", 1), 2);
    // The text is "abc" by now, so 99 is taken as 3 and the insertion point ends at 4.
    EXPECT_EQ(Import("!", 99), 4);  // beyond the end stands for the end
    EXPECT_EQ(Text(kMle), "abc!");
}

TEST_F(MleTest, ExportAndLengthsByFormat) {
    SetText("a\nbc\n");
    Format(MLFIE_CFTEXT);
    EXPECT_EQ(Q(MLM_QUERYTEXTLENGTH), 5);
    // Five characters, two of them LFs, make 7 bytes. The range below, "bc\n", has 3 characters
    // and makes 4.
    EXPECT_EQ(Q(MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(0), MPFROMLONG(-1)), 7);
    EXPECT_EQ(Q(MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(2), MPFROMLONG(3)), 4);
    EXPECT_EQ(Export(0, 7, 64), "a\r\nbc\r\n");
    // After "a" one byte of the buffer is left, too little for CR LF, so the export stops at 1
    // byte.
    EXPECT_EQ(Export(0, 7, 2), "a");  // a CR LF is never split
    EXPECT_EQ(Export(2, 2, 64), "bc");
    Format(MLFIE_NOTRANS);
    EXPECT_EQ(Q(MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(0), MPFROMLONG(-1)), 5);
    EXPECT_EQ(Export(0, 5, 64), "a\nbc\n");
    // Sent without Export so that the updated values can be seen: 3 bytes copied move start from 1
    // to 4 and bring count from 10 down to 7.
    LONG start = 1, count = 10;
    std::string buf(3, '\0');
    Send(kMle, MLM_SETIMPORTEXPORT, MPFROMP(buf.data()), MPFROMLONG(3));
    EXPECT_EQ(Q(MLM_EXPORT, MPFROMP(&start), MPFROMP(&count)), 3);  // bounded by the buffer
    EXPECT_EQ(start, 4);
    EXPECT_EQ(count, 7);
}

TEST_F(MleTest, DeleteAndClear) {
    struct Case {
        LONG off, count, result;
        // The result is the number of characters really removed: 9 asked for at offset 4 of 6
        // removes 2, and an offset past the end removes none.
        const char* text;
    } cases[] = {{0, 2, 2, "cdef"}, {4, 9, 2, "abcd"}, {9, 1, 0, "abcdef"}, {2, 0, 0, "abcdef"}};
    for (const Case& c : cases) {
        SetText("abcdef");
        EXPECT_EQ(Q(MLM_DELETE, MPFROMLONG(c.off), MPFROMLONG(c.count)), c.result);
        EXPECT_EQ(Text(kMle), c.text);
    }
    SetText("abcdef");
    // Selected backwards, with the anchor at 4 and the cursor at 1; the smaller and larger ends
    // are still reported in order, and MLM_CLEAR removes "bcd".
    Send(kMle, MLM_SETSEL, MPFROMLONG(4), MPFROMLONG(1));
    EXPECT_EQ(Q(MLM_QUERYSEL, MPFROMSHORT(MLFQS_MINSEL)), 1);
    EXPECT_EQ(Q(MLM_QUERYSEL, MPFROMSHORT(MLFQS_MAXSEL)), 4);
    EXPECT_EQ(Q(MLM_CLEAR), 3);
    EXPECT_EQ(Text(kMle), "aef");
}

TEST_F(MleTest, ProgramImportsIgnoreTheLimitTypingDoesNot) {
    Send(kMle, MLM_SETTEXTLIMIT, MPFROMLONG(4));
    Format(MLFIE_NOTRANS);
    Import("123456\n");
    EXPECT_EQ(Text(kMle), "123456\n");
    Send(kMle, MLM_SETSEL, MPFROMLONG(-1), MPFROMLONG(-1));
    Key(kMle, 'x');
    EXPECT_EQ(Text(kMle), "123456\n");  // the user cannot add to a full field
    // Two characters under a limit of 4 leave room for two more, so "cd" goes in and "ef" is
    // refused.
    SetText("ab");
    Send(kMle, MLM_SETSEL, MPFROMLONG(2), MPFROMLONG(2));
    TypeText(kMle, "cdef");
    EXPECT_EQ(Text(kMle), "abcd");
}

// AppendTranscript: scroll when 23 or more lines, trim the oldest half at 251 or more.
TEST_F(MleTest, TranscriptScrollAndTrimSequence) {
    Format(MLFIE_NOTRANS);
    for (int i = 0; i < 251; ++i) Import("line " + std::to_string(i) + "\n");
    LONG n = Q(MLM_QUERYLINECOUNT);
    EXPECT_EQ(n, 252);  // 251 lines and the empty one after the last LF
    LONG p = Q(MLM_CHARFROMLINE, MPFROMLONG(n - 22));
    Send(kMle, MLM_SETFIRSTCHAR, MPFROMLONG(p));
    Send(kMle, MLM_SETSEL, MPFROMLONG(p), MPFROMLONG(p));
    EXPECT_EQ(Q(MLM_QUERYFIRSTCHAR), p);
    LONG q = Q(MLM_CHARFROMLINE, MPFROMLONG(n / 2));
    // Deleting from 0 up to offset q removes q characters, which is also the result.
    EXPECT_EQ(Q(MLM_DELETE, MPFROMLONG(0), MPFROMLONG(q)), q);
    EXPECT_EQ(Q(MLM_QUERYLINECOUNT), n - n / 2);
    EXPECT_EQ(Q(MLM_QUERYFIRSTCHAR), p - q);  // positions move with the text
    EXPECT_EQ(Q(MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL)), p - q);
    std::string first = "line " + std::to_string(n / 2) + "\n";
    // With a start position of 0, rfind can match only at the very beginning of the text.
    EXPECT_EQ(Text(kMle).rfind(first, 0), 0u);
}

// ApplyTopic: replace the whole text and mark the field unchanged, drawn once.
TEST_F(MleTest, TopicReplaceSequence) {
    SetText("old topic");
    // Empties the list of pending changes, so that the counts below come from this sequence alone.
    WinTakeChanges();
    Send(kMle, MLM_DISABLEREFRESH);
    LONG len = Q(MLM_QUERYTEXTLENGTH);
    Send(kMle, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(len));
    Send(kMle, MLM_CLEAR);
    Format(MLFIE_NOTRANS);
    Import("new topic (Ann)", 0);
    EXPECT_TRUE(Send(kMle, MLM_SETCHANGED, MPFROMSHORT(FALSE)));  // the previous state
    // With refresh off the edits report nothing; turning it on again reports them as a single
    // change.
    EXPECT_TRUE(WinTakeChanges().empty());
    Send(kMle, MLM_ENABLEREFRESH);
    EXPECT_EQ(WinTakeChanges().size(), 1u);
    EXPECT_EQ(Text(kMle), "new topic (Ann)");
    EXPECT_FALSE(Send(kMle, MLM_QUERYCHANGED));
}

TEST_F(MleTest, UserEditingKeys) {
    Send(kMle, MLM_SETTEXTLIMIT, MPFROMLONG(100));
    TypeText(kMle, "ab");
    Key(kMle, 0, VK_NEWLINE);
    TypeText(kMle, "cd");
    Key(kMle, 0, VK_BACKSPACE);
    // The text is "ab\nc" here. Up and Home bring the cursor to offset 0, so Delete takes the "a".
    Key(kMle, 0, VK_UP);
    Key(kMle, 0, VK_HOME);
    Key(kMle, 0, VK_DELETE);
    EXPECT_EQ(Text(kMle), "b\nc");
    EXPECT_TRUE(Send(kMle, MLM_QUERYCHANGED));
    Send(kMle, MLM_SETREADONLY, MPFROMSHORT(TRUE));
    TypeText(kMle, "zz");
    EXPECT_EQ(Text(kMle), "b\nc");
}

}  // namespace
}  // namespace testui

namespace testui {
namespace {

// A driver following a field's edits (WinTakeTextChanges) keeps a copy equal to its text
// through every kind of change, gets each line's look as it is set, and the whole text when
// the text is set anew or its colours are shown or hidden.
TEST_F(MleTest, ADriverFollowingTheEditsKeepsItsCopyOfTheText) {
    const HWND mle = Ctl(kMle);
    std::string copy;
    // Kept outside the lambda so that the test can look at the edits after a take. Each take must
    // leave only the new ones here, or old edits would be applied to the copy twice.
    std::vector<WinTextEdit> edits;
    // Plays the driver: true means edits came and were applied to the copy, false that the whole
    // text came and replaced it.
    const auto take = [&](bool all = false) {
        std::string text;
        std::vector<LONG> emphasised;
        std::vector<LineColor> colors;
        if (!WinTakeTextChanges(mle, edits, text, emphasised, colors, all)) {
            copy = text;
            return false;
        }
        // Applied in the order given, since each offset counts in the text as the edits before it
        // left it. Look edits don't touch the text and are passed over.
        for (const WinTextEdit& e : edits)
            if (e.kind == WinTextEdit::Text)
                copy.replace(static_cast<size_t>(e.at), static_cast<size_t>(e.erased), e.inserted);
        return true;
    };
    SetText("one\ntwo\n");
    EXPECT_FALSE(take()) << "the first take gives the whole text";
    EXPECT_EQ(copy, WholeText());
    WinSnapshot s;
    ASSERT_TRUE(WinQuerySnapshot(mle, s, SnapshotItems::Left));
    EXPECT_TRUE(s.text.empty()) << "a followed field's text is not copied for the driver";

    // Each of these changes has to arrive as edits, not as the whole text. The last step changes
    // nothing, and a take must then still succeed and leave the copy as it was.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"lines imported at the end",
         [&] {
             for (int i = 0; i < 5; ++i)
                 ImportAs(MLFIE_NOTRANS, "l" + std::to_string(i) + "\n", -1);
         }},
        {"the first lines deleted", [&] { Q(MLM_DELETE, 0, MPFROMLONG(StartOf(2))); }},
        {"a line in the middle deleted",
         [&] { Q(MLM_DELETE, MPFROMLONG(StartOf(1)), MPFROMLONG(StartOf(2) - StartOf(1))); }},
        {"inserted over a selection", [&] { InsertOver(1, 4, "x\r\ny"); }},
        {"typed and deleted",
         [&] {
             // A read-only field ignores typing, so the flag is cleared before the keys are sent.
             Send(kMle, MLM_SETREADONLY, MPFROMSHORT(FALSE));
             KeyAt(0, 'z');
             KeyAt(StartOf(1), 0, VK_BACKSPACE);
         }},
        {"nothing", [] {}},
    };
    for (const auto& [what, act] : steps) {
        act();
        EXPECT_TRUE(take()) << what;
        EXPECT_EQ(copy, WholeText()) << what;
    }

    // Looks: each as set, on the line it was set on.
    MLELINECOLOR nick{0, 1, 3};
    Send(kMle, MLM_SETLINECOLOR, MPFROMLONG(1), MPFROMP(&nick));
    Send(kMle, MLM_SETLINEEMPHASIS, MPFROMLONG(0), MPFROMSHORT(TRUE));
    ASSERT_TRUE(take());
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0].kind, WinTextEdit::Look);
    EXPECT_EQ(edits[0].at, 1);
    EXPECT_EQ(edits[0].color.color, 3);
    EXPECT_EQ(edits[1].at, 0);
    EXPECT_TRUE(edits[1].emphasised);

    Send(kMle, MLM_SHOWLINECOLORS, MPFROMSHORT(FALSE));
    EXPECT_FALSE(take()) << "colours hidden: the whole again";
    SetText("new\n");
    EXPECT_FALSE(take()) << "a new text: the whole";
    EXPECT_EQ(copy, "new\n");
    ImportAs(MLFIE_NOTRANS, "more\n", -1);
    // One imported line would come as an edit; passing true overrides that.
    EXPECT_FALSE(take(true)) << "asked for the whole";
    EXPECT_EQ(copy, WholeText());

    // A flood through a short transcript: more comes in than it holds, and the whole text is
    // less to take than the edits.
    Send(kMle, MLM_SETTEXTLIMIT, MPFROMLONG(100000));
    for (int i = 0; i < 2000; ++i) {
        ImportAs(MLFIE_NOTRANS, "line " + std::to_string(i) + " of the flood\n", -1);
        // Cuts 10 lines whenever the count passes 20, so the field stays at 20 lines or fewer
        // while 2000 go through it.
        if (Q(MLM_QUERYLINECOUNT) > 20) Q(MLM_DELETE, 0, MPFROMLONG(StartOf(10)));
    }
    EXPECT_FALSE(take()) << "the whole, not 40 kB of edits for a text of 500 bytes";
    EXPECT_EQ(copy, WholeText());
    // Having taken the whole text, the driver is in step again, and a small change comes as an
    // edit once more.
    ImportAs(MLFIE_NOTRANS, "one more\n", -1);
    EXPECT_TRUE(take()) << "edits again";
    EXPECT_EQ(copy, WholeText());
}

}  // namespace
}  // namespace testui
