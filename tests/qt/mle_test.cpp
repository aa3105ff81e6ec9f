// Multi-line fields: the lines the program emphasises stand out, and a read-only one can be
// searched with Ctrl-F.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <string>
#include <vector>

#include "frontends/qt/line_colors.h"
#include "frontends/qt/line_view.h"
#include "frontends/qt/mle.h"
#include "frontends/qt/text.h"
#include "tests/qt/fixture.h"
#include "ui/winsys/messages.h"

namespace qttest {
namespace {

// The lines drawn with a tint across the field: in a transcript, those whose left margin is
// painted in the tint; in a text document, the blocks an extra selection the width of the
// field covers, with a background other than the field's own.
std::vector<int> TintedLines(QWidget* w) {
    std::vector<int> lines;
    if (auto* v = dynamic_cast<LineView*>(w)) {
        const QImage drawn = v->viewport()->grab().toImage();
        const QColor tint = EmphasisTint(v->palette());
        for (long line = 0; line < v->lines().Lines(); ++line) {
            const QRect r = v->LineRect(line);
            if (!r.isEmpty() && drawn.pixelColor(0, r.center().y()) == tint)
                lines.push_back(static_cast<int>(line));
        }
        return lines;
    }
    auto* e = static_cast<QPlainTextEdit*>(w);
    const QColor base = e->palette().color(QPalette::Base);
    for (QTextBlock b = e->document()->begin(); b.isValid(); b = b.next()) {
        for (const QTextEdit::ExtraSelection& s : e->extraSelections()) {
            if (s.cursor.block() != b ||
                !s.format.property(QTextFormat::FullWidthSelection).toBool())
                continue;
            if (s.format.background().style() != Qt::NoBrush &&
                s.format.background().color() != base) {
                lines.push_back(b.blockNumber());
                break;
            }
        }
    }
    return lines;
}

TEST_F(QtWindowTest, EmphasisedLinesOfAnyMultiLineFieldStandOutAndStayWithTheirText) {
    for (ULONG id : {102UL, 101UL}) {  // the transcript, the topic
        SCOPED_TRACE(id);
        HWND mle = Ctl(id);
        QWidget* e = W(id);
        const auto line_text = [e](int line) {
            if (auto* v = dynamic_cast<LineView*>(e)) return FromCp866(v->lines().Line(line));
            return static_cast<QPlainTextEdit*>(e)->document()->findBlockByNumber(line).text();
        };
        WinSetWindowText(mle, "zero\none Tester\ntwo\nthree Tester\nfour\n");
        for (LONG line : {1, 3})
            WinSendMsg(mle, MLM_SETLINEEMPHASIS, MPFROMLONG(line), MPFROMSHORT(TRUE));
        ASSERT_TRUE(Spin([&] { return TintedLines(e) == std::vector<int>{1, 3}; }));
        EXPECT_EQ(line_text(3), "three Tester");

        // The first line goes: the marks go with the lines they were on.
        LONG second = LONGFROMMR(WinSendMsg(mle, MLM_CHARFROMLINE, MPFROMLONG(1), 0));
        WinSendMsg(mle, MLM_DELETE, MPFROMLONG(0), MPFROMLONG(second));
        ASSERT_TRUE(Spin([&] { return TintedLines(e) == std::vector<int>{0, 2}; }));
        EXPECT_EQ(line_text(0), "one Tester");

        WinSendMsg(mle, MLM_SETLINEEMPHASIS, MPFROMLONG(0), MPFROMSHORT(FALSE));
        EXPECT_TRUE(Spin([&] { return TintedLines(e) == std::vector<int>{2}; }));
        WinSetWindowText(mle, "new\ntext\n");
        EXPECT_TRUE(Spin([&] { return TintedLines(e).empty(); })) << "a new text has none";
    }
}

// The colour each line's first letter is drawn in ("-": its own), as "slot" of the palette for
// the field's background.
std::vector<std::string> FirstLetterSlots(LineView* e) {
    const QColor base = e->palette().color(QPalette::Base);
    std::vector<std::string> out;
    for (long line = 0; line < e->lines().Lines() && !e->lines().Line(line).empty(); ++line) {
        std::string slot = "-";
        for (const QTextLayout::FormatRange& r : e->Formats(line))
            if (r.start == 0 && r.format.hasProperty(QTextFormat::ForegroundBrush))
                for (long n = 1; n <= kLineColors; ++n)
                    if (r.format.foreground().color() == LineColorOn(n, base))
                        slot = std::to_string(n);
        out.push_back(slot);
    }
    return out;
}

TEST_F(QtWindowTest, ColouredLinesKeepTheirColoursAsLinesComeAndGoAndOnANewBackground) {
    HWND mle = Ctl(102);
    auto* e = As<LineView>(102);
    const auto colour = [&](LONG line, LONG slot) {
        MLELINECOLOR c{0, 1, slot};
        WinSendMsg(mle, MLM_SETLINECOLOR, MPFROMLONG(line), slot ? MPFROMP(&c) : MPVOID);
    };
    WinSetWindowText(mle, "a\nb\nc\nd\n");
    colour(0, 1);
    colour(2, 2);
    colour(3, 3);
    ASSERT_TRUE(Spin([&] {
        return FirstLetterSlots(e) == std::vector<std::string>{"1", "-", "2", "3"};
    }));

    // In one frame: the first line goes, one comes at the end, and two lines kept change their
    // colour without their text.
    LONG second = LONGFROMMR(WinSendMsg(mle, MLM_CHARFROMLINE, MPFROMLONG(1), 0));
    WinSendMsg(mle, MLM_DELETE, MPFROMLONG(0), MPFROMLONG(second));
    const LONG end = WinQueryWindowTextLength(mle);
    WinSendMsg(mle, MLM_SETSEL, MPFROMLONG(end), MPFROMLONG(end));
    WinSendMsg(mle, MLM_INSERT, MPFROMP("e\n"), 0);
    colour(0, 4);  // b
    colour(2, 0);  // d
    colour(3, 5);  // e
    ASSERT_TRUE(Spin([&] {
        return FirstLetterSlots(e) == std::vector<std::string>{"4", "2", "-", "5"};
    }));

    // A dark background: the same slots, in the colours that read on it.
    QPalette dark = e->palette();
    dark.setColor(QPalette::Base, Qt::black);
    e->setPalette(dark);
    EXPECT_NE(LineColorOn(4, Qt::black), LineColorOn(4, Qt::white));
    EXPECT_TRUE(Spin([&] {
        return FirstLetterSlots(e) == std::vector<std::string>{"4", "2", "-", "5"};
    }));
}

TEST_F(QtWindowTest, CtrlFFindsTextInTheTranscriptBackwardsFromTheEndAndEscGivesTheKeysBack) {
    HWND t = Ctl(102);
    auto* view = As<LineView>(102);
    std::string text;
    for (int i = 0; i < 300; ++i) {
        const char* special = i == 20    ? "Beta early"
                              : i == 40  ? "gamma"
                              : i == 280 ? "the BETA late"
                                         : nullptr;
        text += special ? std::string(special) : "filler " + std::to_string(i);
        text += "\n";
    }
    WinSetWindowText(t, text.c_str());
    ASSERT_TRUE(Spin([&] { return view->lines().Lines() > 300; }));
    Type(W(105), "draft");

    QTest::keyClick(W(105), Qt::Key_F, Qt::ControlModifier);
    QLineEdit* field = view->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr) << "no find bar";
    ASSERT_TRUE(field->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), field);
    QTest::keyClicks(field, "beta");

    // Each Enter (or F3) finds the next older one, selects it, in the layer too, and shows it.
    struct Step {
        int key;
        int line;
        QString selected;
    };
    for (const Step& step : {Step{Qt::Key_Return, 280, "BETA"}, Step{Qt::Key_F3, 20, "Beta"},
                             Step{Qt::Key_Return, 20, "Beta"}}) {
        QTest::keyClick(field, static_cast<Qt::Key>(step.key));
        ASSERT_TRUE(Spin([&] {
            WinSnapshot s;
            WinQuerySnapshot(t, s);
            const LONG start =
                LONGFROMMR(WinSendMsg(t, MLM_CHARFROMLINE, MPFROMLONG(step.line), 0));
            return std::min(s.sel_anchor, s.sel_cursor) >= start &&
                   std::min(s.sel_anchor, s.sel_cursor) < start + 16 &&
                   std::abs(s.sel_cursor - s.sel_anchor) == 4;
        })) << "line "
            << step.line << " is not selected in the layer";
        EXPECT_EQ(view->SelectedText(), step.selected);
        const auto [anchor, cursor] = view->selection();
        EXPECT_EQ(view->lines().LineOf(static_cast<std::size_t>(std::min(anchor, cursor))),
                  step.line);
        EXPECT_TRUE(view->viewport()->rect().contains(view->LineRect(step.line).center()))
            << "line " << step.line << " is out of sight";
        EXPECT_EQ(QApplication::focusWidget(), field);
    }
    EXPECT_FALSE(view->findChild<QLabel*>()->text().isEmpty()) << "no word that none is older";

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(field->isVisible());
    EXPECT_TRUE(Spin([&] { return QApplication::focusWidget() == W(105); }));
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Ctl(105));
    Type(W(105), "!");
    EXPECT_TRUE(Spin([&] { return LayerText(105) == "draft!"; }));
    EXPECT_FALSE(Find([](const Seen& s) { return s.msg == WM_CHAR && CharVkey(s.mp2) == VK_ESC; }))
        << "the bar's Esc is not the program's";
}

}  // namespace
}  // namespace qttest
