// Multi-line entry field messages: lines, positions, transfer formats, deletion, the text
// limit, and the sequences the transcript and the topic use.

#include <string>

#include "tests/ui/fixture.h"

namespace testui {
namespace {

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
        Send(kMle, MLM_SETIMPORTEXPORT, MPFROMP(s.data()), MPFROMLONG(static_cast<LONG>(s.size())));
        last_import_ = Q(MLM_IMPORT, MPFROMP(&ipt), MPFROMLONG(static_cast<LONG>(s.size())));
        return ipt;
    }
    std::string Export(LONG start, LONG count, LONG buffer_size, LONG* copied = nullptr) {
        std::string buf(static_cast<size_t>(buffer_size), '\0');
        Send(kMle, MLM_SETIMPORTEXPORT, MPFROMP(buf.data()), MPFROMLONG(buffer_size));
        LONG n = Q(MLM_EXPORT, MPFROMP(&start), MPFROMP(&count));
        if (copied) *copied = n;
        return buf.substr(0, static_cast<size_t>(n));
    }
    void SetText(const char* t) { WinSetWindowText(Ctl(kMle), t); }
    LONG last_import_ = 0;
};

TEST_F(MleTest, LineCountIsLineFeedsPlusOne) {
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
        EXPECT_EQ(ipt, static_cast<LONG>(std::string(c.text).size()));
        EXPECT_EQ(last_import_, ipt);
    }
    SetText("ac");
    Format(MLFIE_NOTRANS);
    EXPECT_EQ(Import("b", 1), 2);
    EXPECT_EQ(Import("!", 99), 4);  // beyond the end stands for the end
    EXPECT_EQ(Text(kMle), "abc!");
}

TEST_F(MleTest, ExportAndLengthsByFormat) {
    SetText("a\nbc\n");
    Format(MLFIE_CFTEXT);
    EXPECT_EQ(Q(MLM_QUERYTEXTLENGTH), 5);
    EXPECT_EQ(Q(MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(0), MPFROMLONG(-1)), 7);
    EXPECT_EQ(Q(MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(2), MPFROMLONG(3)), 4);
    EXPECT_EQ(Export(0, 7, 64), "a\r\nbc\r\n");
    EXPECT_EQ(Export(0, 7, 2), "a");  // a CR LF is never split
    EXPECT_EQ(Export(2, 2, 64), "bc");
    Format(MLFIE_NOTRANS);
    EXPECT_EQ(Q(MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(0), MPFROMLONG(-1)), 5);
    EXPECT_EQ(Export(0, 5, 64), "a\nbc\n");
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
        const char* text;
    } cases[] = {{0, 2, 2, "cdef"}, {4, 9, 2, "abcd"}, {9, 1, 0, "abcdef"}, {2, 0, 0, "abcdef"}};
    for (const Case& c : cases) {
        SetText("abcdef");
        EXPECT_EQ(Q(MLM_DELETE, MPFROMLONG(c.off), MPFROMLONG(c.count)), c.result);
        EXPECT_EQ(Text(kMle), c.text);
    }
    SetText("abcdef");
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
    EXPECT_EQ(Q(MLM_DELETE, MPFROMLONG(0), MPFROMLONG(q)), q);
    EXPECT_EQ(Q(MLM_QUERYLINECOUNT), n - n / 2);
    EXPECT_EQ(Q(MLM_QUERYFIRSTCHAR), p - q);  // positions move with the text
    EXPECT_EQ(Q(MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL)), p - q);
    std::string first = "line " + std::to_string(n / 2) + "\n";
    EXPECT_EQ(Text(kMle).rfind(first, 0), 0u);
}

// ApplyTopic: replace the whole text and mark the field unchanged, drawn once.
TEST_F(MleTest, TopicReplaceSequence) {
    SetText("old topic");
    WinTakeChanges();
    Send(kMle, MLM_DISABLEREFRESH);
    LONG len = Q(MLM_QUERYTEXTLENGTH);
    Send(kMle, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(len));
    Send(kMle, MLM_CLEAR);
    Format(MLFIE_NOTRANS);
    Import("new topic (Ann)", 0);
    EXPECT_TRUE(Send(kMle, MLM_SETCHANGED, MPFROMSHORT(FALSE)));  // the previous state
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
