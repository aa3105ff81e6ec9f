// Keys, texts and geometry between the layer and Qt, without windows.

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/qt/diff.h"
#include "frontends/qt/line_buffer.h"
#include "frontends/qt/line_colors.h"
#include "frontends/qt/text.h"
#include "frontends/qt/units.h"
#include "ui/winsys/line_starts.h"
#include "ui/winsys/messages.h"

namespace {

// A key known by its virtual code alone: the character stays 0 even where Qt supplies a text, as
// it does for Enter and Tab. `extra` adds flags such as KC_SHIFT.
LayerKey Vk(USHORT vk, USHORT extra = 0) {
    return {static_cast<USHORT>(KC_VIRTUALKEY | extra), 0, vk};
}
// A key known by its character alone, given as a code page 866 byte; the virtual code stays 0.
LayerKey Ch(UCHAR c) {
    return {KC_CHAR, c, 0};
}

// One Qt key press on a control of class `cls`. An empty `want` means that the layer takes nothing
// and the key is left to Qt; more than one entry means that a single event carried several
// characters.
struct KeyCase {
    const char* what;
    WinClass cls;
    int key;
    Qt::KeyboardModifiers mods;
    QString text;
    std::vector<LayerKey> want;
};

TEST(QtKeys, MapsTheKeysTheLayerTakesAndLeavesTheRestToQt) {
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // The same key can go either way, depending on the control and the modifiers: "a" is a
    // character in an entry field but nothing on a button, and Ctrl+V stays with Qt although its
    // event carries the text "\x16". The emoji takes two UTF-16 units in a QString, yet has to
    // arrive as one question mark, not two.
    const std::vector<KeyCase> cases{
        {"Enter", WinClass::Entry, Qt::Key_Return, none, "\r", {Vk(VK_NEWLINE)}},
        {"keypad Enter", WinClass::Entry, Qt::Key_Enter, Qt::KeypadModifier, "\r", {Vk(VK_ENTER)}},
        {"Enter on a list", WinClass::ListBox, Qt::Key_Return, none, "\r", {Vk(VK_NEWLINE)}},
        {"shifted Enter",
         WinClass::Mle,
         Qt::Key_Return,
         Qt::ShiftModifier,
         "\r",
         {Vk(VK_NEWLINE, KC_SHIFT)}},
        {"Tab", WinClass::Mle, Qt::Key_Tab, none, "\t", {Vk(VK_TAB)}},
        {"Backtab",
         WinClass::Entry,
         Qt::Key_Backtab,
         Qt::ShiftModifier,
         "",
         {Vk(VK_BACKTAB, KC_SHIFT)}},
        {"Esc on a button", WinClass::Button, Qt::Key_Escape, none, "\x1b", {Vk(VK_ESC)}},
        {"Esc on a frame", WinClass::Frame, Qt::Key_Escape, none, "\x1b", {Vk(VK_ESC)}},
        {"letter", WinClass::Entry, Qt::Key_A, none, "a", {Ch('a')}},
        {"Cyrillic letter", WinClass::Entry, 0, none, QString::fromUtf8("Ж"), {Ch(0x86)}},
        {"letter 866 lacks", WinClass::Mle, 0, none, QString::fromUtf8("é"), {Ch('?')}},
        {"emoji outside the basic plane",
         WinClass::Entry,
         0,
         none,
         QString::fromUtf8("😀"),
         {Ch('?')}},
        {"composed text", WinClass::Entry, 0, none, "ab", {Ch('a'), Ch('b')}},
        {"space in a field", WinClass::Entry, Qt::Key_Space, none, " ", {Ch(' ')}},
        {"space on a button",
         WinClass::Button,
         Qt::Key_Space,
         none,
         " ",
         {{KC_CHAR | KC_VIRTUALKEY, ' ', VK_SPACE}}},
        {"backspace", WinClass::Entry, Qt::Key_Backspace, none, "\b", {Vk(VK_BACKSPACE)}},
        {"delete", WinClass::Mle, Qt::Key_Delete, none, "\x7f", {Vk(VK_DELETE)}},
        {"letter on a button", WinClass::Button, Qt::Key_A, none, "a", {}},
        {"letter on a list", WinClass::ListBox, Qt::Key_A, none, "a", {}},
        {"Ctrl+V pastes in Qt", WinClass::Entry, Qt::Key_V, Qt::ControlModifier, "\x16", {}},
        {"Ctrl+Tab", WinClass::Mle, Qt::Key_Tab, Qt::ControlModifier, "\t", {}},
        {"arrow keys move in Qt", WinClass::Entry, Qt::Key_Left, none, "", {}},
        {"Up in an entry field, for its window",
         WinClass::Entry,
         Qt::Key_Up,
         none,
         "",
         {Vk(VK_UP)}},
        {"Down in an entry field", WinClass::Entry, Qt::Key_Down, none, "", {Vk(VK_DOWN)}},
        {"Up in a multi-line field moves in Qt", WinClass::Mle, Qt::Key_Up, none, "", {}},
        {"Down steps a closed combo box",
         WinClass::ComboBox,
         Qt::Key_Down,
         none,
         "",
         {Vk(VK_DOWN)}},
        {"Alt+Down opens its list in Qt",
         WinClass::ComboBox,
         Qt::Key_Down,
         Qt::AltModifier,
         "",
         {}},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(KeyToLayer(c.cls, c.key, c.mods, c.text), c.want) << c.what;
}

TEST(QtKeys, TypesLineEndsAsEnterOnlyInMultiLineFields) {
    // The text holds two kinds of line end and a tab. "\r\n" must count as one Enter, not two, and
    // the paragraph separator as another. The tab is dropped in both kinds of field, so pasting
    // cannot move the focus.
    QString pasted = QStringLiteral("a\r\nb") + QChar(QChar::ParagraphSeparator) + "\tc";
    EXPECT_EQ(TextToLayer(pasted, true),
              (std::vector<LayerKey>{Ch('a'), Vk(VK_NEWLINE), Ch('b'), Vk(VK_NEWLINE), Ch('c')}));
    // In a single-line field the line ends vanish without leaving a space, so the three letters
    // join up as "abc".
    EXPECT_EQ(TextToLayer(pasted, false), (std::vector<LayerKey>{Ch('a'), Ch('b'), Ch('c')}));
}

TEST(QtText, CyrillicRoundTripsAndWhatIsMissingBecomesAQuestionMark) {
    const std::string cp866 = "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0!";  // "Привет, мир!"
    QString shown = FromCp866(cp866);
    EXPECT_EQ(shown, QString::fromUtf8("Привет, мир!"));
    EXPECT_EQ(shown.size(), static_cast<qsizetype>(cp866.size()));  // positions carry over
    EXPECT_EQ(ToCp866(shown), cp866);
    // The first three letters have bytes of their own in code page 866. The euro sign has none and
    // becomes "?", which still takes one byte, so the "x" after it keeps its position.
    EXPECT_EQ(ToCp866(QString::fromUtf8("ЁёЇ€x")), "\xF0\xF1\xF4?x");
}

TEST(QtText, TildeMarksTheLetterAndAmpersandsStayLiteral) {
    EXPECT_EQ(MnemonicText("~Send", true), "&Send");
    // Qt reads a single "&" as the mark of a mnemonic, so one that belongs to the text has to be
    // doubled while the tilde turns into the single one.
    EXPECT_EQ(MnemonicText("R&D ~Modes", true), "R&&D &Modes");
    EXPECT_EQ(MnemonicText("a~b", false), "a~b");
}

struct RectCase {
    const char* what;
    ULONG anchors;
    QRect want;  // for a control at (10, 20, 30, 40) in 100 x 100 grown to 150 x 130
};

// The control starts out 60 from the right edge and 40 from the bottom, and the parent grows by 50
// and 30. Anchored on the right alone, it moves to x = 10 + 50 = 60; anchored left and right, it
// widens to 30 + 50 = 80. The vertical axis works the same way, except that without an anchor the
// distance to the bottom is kept: y = 20 + 30 = 50.
TEST(QtGeometry, KeepsTheDistancesToTheAnchoredEdges) {
    const QRect at(10, 20, 30, 40);
    const std::vector<RectCase> cases{
        {"no anchor: the lower left", 0, {10, 50, 30, 40}},
        {"all sides grow",
         ANCHOR_LEFT | ANCHOR_RIGHT | ANCHOR_TOP | ANCHOR_BOTTOM,
         {10, 20, 80, 70}},
        {"right and top move with that corner", ANCHOR_RIGHT | ANCHOR_TOP, {60, 20, 30, 40}},
        {"right and bottom", ANCHOR_RIGHT | ANCHOR_BOTTOM, {60, 50, 30, 40}},
        {"widens, stays at the bottom",
         ANCHOR_LEFT | ANCHOR_RIGHT | ANCHOR_BOTTOM,
         {10, 50, 80, 40}},
        {"grows in height on the right",
         ANCHOR_RIGHT | ANCHOR_BOTTOM | ANCHOR_TOP,
         {60, 20, 30, 70}},
        {"left and top stay", ANCHOR_LEFT | ANCHOR_TOP, {10, 20, 30, 40}},
    };
    for (const RectCase& c : cases)
        EXPECT_EQ(Anchored(at, {100, 100}, {150, 130}, c.anchors), c.want) << c.what;
    // The parent loses 50 in width, and with both sides anchored the control would come to 30 - 50
    // = -20; the width stops at 0.
    EXPECT_EQ(Anchored(at, {100, 100}, {50, 50}, ANCHOR_LEFT | ANCHOR_RIGHT).width(), 0)
        << "a control shrinks to nothing, never below";
}

// `prefix` and `suffix` are the lengths shared at the two ends, and what lies between them is
// replaced. For "abXef" to "abYYef" both are 2, so "X" gives way to "YY". In "aaa" to "aa" the
// prefix uses up the whole new text, which leaves 0 for the suffix; counting 2 there as well would
// cover the same letters twice.
TEST(QtChanges, ATextChangeIsTheOneReplacementBetweenWhatBothShare) {
    struct Case {
        std::string_view from, to;
        size_t prefix, suffix;
    } cases[] = {
        {"abc", "abcdef", 3, 0},    // appended
        {"abcdef", "def", 0, 3},    // cut at the top
        {"abXef", "abYYef", 2, 2},  // replaced in the middle
        {"aaa", "aa", 2, 0},        // the prefix is taken first, never overlapping
        {"", "x", 0, 0},           {"same", "same", 4, 0},
    };
    for (const Case& c : cases) {
        const Difference d = Differ(c.from, c.to);
        EXPECT_EQ(d.prefix, c.prefix) << c.from << " -> " << c.to;
        EXPECT_EQ(d.suffix, c.suffix) << c.from << " -> " << c.to;
    }
    // Differ takes lists too; the lengths then count elements instead of characters.
    const std::vector<std::string> was{"a", "b", "c"}, now{"a", "x", "c"};
    EXPECT_EQ(Differ(was, now).prefix, 1u);
    EXPECT_EQ(Differ(was, now).suffix, 1u);
}

TEST(QtChanges, ATrimmedTranscriptIsFoundWhereItsKeptLinesStart) {
    // Its first 64 bytes tell where the text kept starts, whatever follows them.
    const std::string long_line(70, 'k');
    // These are 85 bytes: 7 for the first line, 71 for the long one with its line end and 7 for
    // the last. The last line therefore starts at 85 - 7 = 78. The long line has 70 letters so
    // that the 64 bytes compared fit inside it.
    const std::string was = "line 1\n" + long_line + "\nline 3\n";
    struct Case {
        std::string now;
        // The offset in `was` at which the kept text begins. It is 0 both when nothing was trimmed
        // and when no kept part is found, so the result alone does not tell these apart.
        size_t kept;
    } cases[] = {
        {long_line + "\nline 3\nline 4\n", 7},  // trimmed while a line came
        {"line 3\n", was.size() - 7},           // short: all of it is compared
        {"line 1\nline 2\n", 0},                // nothing trimmed
        {"other\n", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(KeptFrom(was, c.now), c.kept) << c.now;
    // Lines alike at their start are told apart.
    EXPECT_EQ(KeptFrom("line 1\nline 12\n", "line 12\n"), 7u);
}

TEST(QtGeometry, FlipsTheOriginToTheTopAndKeepsNeighboursFlush) {
    // With these units the first control's top is 100 - 10 - 8 = 82 units from the parent's top,
    // or 133.25 pixels, and its bottom edge is at 90 units, or 146.25. Rounded, that is y = 133
    // and a height of 13.
    DialogUnits u{1.5, 1.625};
    // A control 10 units above the bottom of a 100-unit parent.
    EXPECT_EQ(ToPixels(u, 4, 10, 20, 8, 100), QRect(6, 133, 30, 13));
    // Two controls side by side share an edge in pixels as they do in units.
    QRect left = ToPixels(u, 3, 0, 7, 5, 100), right = ToPixels(u, 10, 0, 7, 5, 100);
    // QRect::right() is the last pixel inside, hence the + 1. The shared edge lies at 10 * 1.5 =
    // 15. Rounding the left control's position and width separately could give 5 + 11 = 16 and
    // overlap its neighbour by a pixel.
    EXPECT_EQ(left.right() + 1, right.left());
}

TEST(QtGeometry, PutsAWindowWhollyOnTheScreenShrinkingItWhenItMay) {
    const QRect screen(0, 0, 1280, 800);
    struct Case {
        const char* what;
        QRect wish;
        // The smallest size the window may shrink to. A default QSize marks a window of fixed
        // size, which can be moved but not resized.
        QSize minimum;
        QRect want;
    };
    // A window is moved before it is shrunk: one at y = 383 and 480 high would end at 863, so it
    // goes up to 800 - 480 = 320 at its full size. When the size cannot fit, the top left corner
    // wins and the window runs over the right and bottom edges. A minimum above the wished size
    // also raises it, as 700 x 480 becomes 1400 x 900.
    const std::vector<Case> cases{
        {"on the screen: stays", {100, 50, 700, 480}, {400, 300}, {100, 50, 700, 480}},
        {"below the bottom edge: moved up", {9, 383, 700, 480}, {400, 300}, {9, 320, 700, 480}},
        {"beyond the right and the top: moved in", {900, -30, 700, 480}, {}, {580, 0, 700, 480}},
        {"taller than the screen: shrunk to it", {9, 383, 700, 1000}, {400, 300}, {9, 0, 700, 800}},
        {"larger than the screen: shrunk to it", {-5, -5, 1500, 900}, {400, 300}, screen},
        {"not below its minimum, kept at the top left",
         {9, 383, 700, 480},
         {1400, 900},
         {0, 0, 1400, 900}},
        {"of a fixed size: its top left on the screen",
         {300, 300, 1400, 900},
         {},
         {0, 0, 1400, 900}},
    };
    for (const Case& c : cases) EXPECT_EQ(FitOnScreen(c.wish, screen, c.minimum), c.want) << c.what;
    // A screen that does not start at the origin (the second of two, or below a panel).
    EXPECT_EQ(FitOnScreen({1300, 700, 200, 200}, {1280, 24, 1024, 744}, {}),
              QRect(1300, 568, 200, 200));
}

// The field is 20 high and starts 2 above the control's rectangle, at y = 18. A control below it
// at y = 30 pushes it up to 8, so that it ends at 28, 2 clear of that control. A template lower
// than the field keeps its own height, here 15.
TEST(QtGeometry, AComboBoxFieldIsItsTopLineKeptClearOfTheControlBelow) {
    const QRect at{10, 20, 100, 80};
    struct Case {
        const char* what;
        QRect at;
        // The other controls' rectangles. One matters if it lies below and shares part of the
        // width; of several, the nearest decides, whatever their order in the list.
        std::vector<QRect> others;
        QRect want;
    } cases[] = {
        {"alone", at, {}, {10, 18, 100, 20}},
        {"a control just below", at, {{10, 30, 50, 10}}, {10, 8, 100, 20}},
        {"the nearest of two", at, {{10, 35, 50, 10}, {50, 30, 50, 10}}, {10, 8, 100, 20}},
        {"one beside it", at, {{200, 30, 50, 10}}, {10, 18, 100, 20}},
        {"one above it", at, {{10, 10, 50, 5}}, {10, 18, 100, 20}},
        {"one below its field", at, {{10, 60, 50, 10}}, {10, 18, 100, 20}},
        {"a template lower than the field", {10, 20, 100, 15}, {}, {10, 18, 100, 15}},
    };
    for (const Case& c : cases) EXPECT_EQ(ComboField(c.at, 20, c.others), c.want) << c.what;
}

// The height that is missing is split in two, with an odd pixel going below: from 10 to 15 the top
// moves up by 2 and the bottom down by 3. A field already as high as the line stays as it is.
TEST(QtGeometry, AnEntryFieldLowerThanALineGrowsAboutItsMiddle) {
    EXPECT_EQ(GrownToLine({0, 10, 50, 10}, 15), QRect(0, 8, 50, 15));
    EXPECT_EQ(GrownToLine({0, 10, 50, 10}, 14), QRect(0, 8, 50, 14));
    EXPECT_EQ(GrownToLine({0, 10, 50, 10}, 10), QRect(0, 10, 50, 10));
    EXPECT_EQ(GrownToLine({0, 10, 50, 10}, 5), QRect(0, 10, 50, 10));
}

TEST(QtGeometry, CentresADialogOverItsOwner) {
    EXPECT_EQ(CentredOver({100, 200, 600, 400}, {200, 100}), QRect(300, 350, 200, 100));
    // A dialog larger than its owner hangs over equally on both sides, so its position may be
    // negative: (101 - 201) / 2 = -50. CentredOver does not look at the screen.
    EXPECT_EQ(CentredOver({0, 0, 101, 51}, {201, 101}), QRect(-50, -25, 201, 101));
}

TEST(QtFonts, TakesThePointSizeInTheOneFamilyOfTheWindow) {
    // QGuiApplication keeps using argc and argv, so they are declared before it and outlive it.
    // The platform also has to be in the environment before the application is made; offscreen
    // lets the test run without a display.
    int argc = 1;
    char arg0[] = "qt_text_test";
    char* argv[] = {arg0, nullptr};
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    // The fallback has 11 points, a size that none of the specs below asks for, so a size taken
    // from it by mistake would show.
    QFont fallback("DejaVu Sans", 11);
    // The template's size in the window's one family, whichever face it names.
    for (const char* spec : {"8.Tms Rmn", "9.Times New Roman", "9.WarpSans", "10.Tms Rmn"}) {
        const QFont f = TemplateFont(spec, fallback);
        EXPECT_EQ(f.family(), fallback.family()) << spec;
        EXPECT_EQ(f.pointSize(), std::atoi(spec)) << spec;
    }
    // A spec without a number above 0 before the dot is refused as a whole, and the fallback comes
    // back with its own size.
    for (const char* bad : {"", "Tms Rmn", "x.Tms Rmn", "0.Tms Rmn", ".Tms Rmn"})
        EXPECT_EQ(TemplateFont(bad, fallback), fallback) << bad;
}

// Every colour slot reads at 4.5:1 or more on the fields' backgrounds of light and dark
// desktops, and each slot has a colour of its own there.
TEST(QtLineColors, EverySlotReadsOnTheFieldsBackground) {
    for (const char* background :
         {"#ffffff", "#f4f4f4", "#e5eff9", "#000000", "#1e1e1e", "#2a2e32", "#333333"}) {
        SCOPED_TRACE(background);
        std::set<QRgb> seen;
        // Slots count from 1. Both 0 and kLineColors + 1 lie outside and give an invalid colour.
        for (long slot = 1; slot <= kLineColors; ++slot) {
            const QColor c = LineColorOn(slot, QColor(background));
            ASSERT_TRUE(c.isValid()) << slot;
            EXPECT_GE(ContrastRatio(c, QColor(background)), 4.5) << slot;
            seen.insert(c.rgb());
        }
        // A set drops duplicates, so the full count proves that no two slots share a colour on
        // this background.
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(kLineColors));
    }
    EXPECT_FALSE(LineColorOn(0, Qt::white).isValid()) << "no slot: the text's own colour";
    EXPECT_FALSE(LineColorOn(kLineColors + 1, Qt::white).isValid());
    // The two extremes check the formula itself: (1 + 0.05) / (0 + 0.05) = 21.
    EXPECT_DOUBLE_EQ(ContrastRatio(Qt::black, Qt::white), 21.0);
}

}  // namespace

// The transcript's buffer: edits at either end keep the other lines, their looks and their
// names (line number plus cut()); an edit in the middle is the same text as a string edit.
TEST(QtLineBuffer, EditsAtTheEndsKeepTheOtherLinesAndAnEditElsewhereIsAStringEdit) {
    struct Case {
        const char* what;
        size_t from, to;
        const char* with;
        const char* text;  // afterwards
        bool kept;         // line "b" keeps its look
        bool named;        // and its name
    };
    // The offsets refer to "a\nb\nc\n", where line "b" is bytes 2 to 4, with the end not included.
    // The text ends in a line end, so the buffer also counts an empty line after it, four in all.
    const Case cases[] = {
        {"lines at the end", 6, 6, "d\ne\n", "a\nb\nc\nd\ne\n", true, true},
        {"the first line cut", 0, 2, "", "b\nc\n", true, true},
        {"two lines cut", 0, 4, "", "c\n", false, false},
        {"part of the first line cut", 0, 1, "", "\nb\nc\n", true, false},
        {"a line in the middle replaced", 4, 6, "x\ny\n", "a\nb\nx\ny\n", true, false},
        {"the line itself changed", 2, 3, "B", "a\nB\nc\n", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineBuffer b;
        b.Assign("a\nb\nc\n");
        ASSERT_EQ(b.Lines(), 4);
        b.SetLook(1, {.begin = 0, .length = 1, .color = 3});
        const long name = 1 + b.cut();
        b.Replace(c.from, c.to, c.with);
        EXPECT_EQ(b.text(), c.text);
        long count = 1;
        for (const char* p = c.text; *p; ++p) count += *p == '\n';
        ASSERT_EQ(b.Lines(), count);
        std::string joined;
        for (long line = 0; line < b.Lines(); ++line)
            joined += std::string(b.Line(line)) + (line + 1 < b.Lines() ? "\n" : "");
        EXPECT_EQ(joined, c.text) << "the lines read as the text";
        // Where the edit removed or changed "b", find() fails and this is negative; those cases
        // have `kept` false and do not use it.
        const long at = static_cast<long>(std::string_view(c.text).find("b\n"));
        if (c.kept) {
            ASSERT_GE(at, 0);
            const long line = b.LineOf(static_cast<size_t>(at));
            EXPECT_EQ(b.Look(line).color, 3);
            if (c.named) {
                EXPECT_EQ(line + b.cut(), name);
            } else {
                EXPECT_NE(line + b.cut(), name) << "renumbered, the name is no other line's";
            }
        }
        // Start and LineOf must undo each other for the empty last line too, whose start is the
        // size of the text.
        for (long line = 0; line < b.Lines(); ++line) EXPECT_EQ(b.LineOf(b.Start(line)), line);
    }
}

TEST(QtLineBuffer, LinesCutAtTheFrontAndAddedAtTheEndWriteOnlyWhatIsAdded) {
    LineBuffer b;
    std::string all;
    size_t added = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::string line = "line " + std::to_string(i) + "\n";
        b.Replace(b.size(), b.size(), line);
        all += line;
        added += line.size();
        // The limit of 101 is 100 full lines and the empty one after the last line end. From then
        // on each new line pushes out the oldest, while `all` takes the same edits as a plain
        // string to compare with.
        if (b.Lines() > 101) {
            const size_t first = b.Start(1);
            b.Replace(0, first, "");
            all.erase(0, first);
        }
    }
    EXPECT_EQ(b.text(), all);
    EXPECT_EQ(b.Lines(), 101);
    // Cutting at the front must not add to written(); moving the remaining lines down at each cut
    // would push it far above the bytes added.
    EXPECT_EQ(b.written(), added) << "nothing but the lines added is written";
}

// The buffer's lines keep their looks through any edit as the layer's own lines do, so that
// the edits the layer reports and the looks it sets afterwards land on the same lines.
TEST(QtLineBuffer, LooksMoveWithTheirLinesAsTheLayersDo) {
    struct Edit {
        size_t from, to;
        const char* with;
    };
    // The edits apply to the 12 bytes of `start`, whose lines begin at 0, 3, 6 and 9, with an
    // empty one at 12. They cover whole lines, parts of lines, joins and splits: replacing 1 to 5
    // with "q" joins the first two lines into "aq".
    const Edit edits[] = {
        {0, 0, "x\n"},  {0, 2, ""},  {0, 3, ""},     {2, 4, ""},      {3, 3, "\n"},
        {4, 4, "y\nz"}, {1, 5, "q"}, {8, 8, "\n\n"}, {9, 12, "w\n"},  {12, 12, "end\n"},
        {0, 12, "new"}, {5, 12, ""}, {2, 2, "\n"},   {4, 6, "\n\nk"}, {7, 8, ""},
    };
    const std::string start = "aa\nbb\ncc\ndd\n";
    for (const Edit& e : edits) {
        SCOPED_TRACE(std::to_string(e.from) + ".." + std::to_string(e.to) + " " + e.with);
        LineBuffer b;
        b.Assign(start);
        winsys::LineStarts layer;
        layer.Reset(start);
        for (long line = 0; line < b.Lines(); ++line) {
            // Each line gets a colour of its own, 1 to 5 with the empty last line, so a colour
            // found after the edit tells which line it came from.
            b.SetLook(line, {.begin = 0, .length = 1, .color = static_cast<uint8_t>(line + 1)});
            layer.SetColor(static_cast<LONG>(line), {0, 1, static_cast<LONG>(line + 1)});
        }
        b.Replace(e.from, e.to, e.with);
        // The layer's side makes the same replacement in two calls. The erase comes first, so the
        // insertion goes in at the same offset, with the old text already gone.
        layer.Erase(static_cast<LONG>(e.from), static_cast<LONG>(e.to - e.from));
        layer.Insert(static_cast<LONG>(e.from), e.with);
        // The counts must agree before the loop asks both sides for the same line numbers.
        ASSERT_EQ(b.Lines(), layer.Count());
        for (long line = 0; line < b.Lines(); ++line) {
            EXPECT_EQ(b.Start(line), static_cast<size_t>(layer.Start(static_cast<LONG>(line))));
            MLELINECOLOR color;
            layer.Color(static_cast<LONG>(line), color);
            EXPECT_EQ(b.Look(line).color, color.color) << "line " << line;
        }
    }
}
