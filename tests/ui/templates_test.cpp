// The program's templates build the windows their tables describe.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "protocol/codepage.h"
#include "ui/ids.h"
#include "ui/templates.h"
#include "ui/winsys/driver.h"
#include "ui/winsys/winsys.h"

namespace {

// The tests that load dialogs or read templates share this fixture. GoogleTest builds a new object
// for each of them, so every such test starts with a message queue of its own and leaves none
// behind.
class TemplatesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The queue is there before the templates are registered and before a test loads a window.
        // Because this runs again for each test in the same process, RegisterTemplates has to bear
        // repeated calls.
        hmq_ = WinCreateMsgQueue(WinInitialize(0), 0);
        RegisterTemplates();
    }
    void TearDown() override { WinDestroyMsgQueue(hmq_); }
    HMQ hmq_ = 0;
};

// What the user sees of a control: its kind and its text. Where it lies is checked as a
// property of every dialog below, whatever the numbers.
struct Expect {
    // Controls are looked up by this id, so the order of the rows does not matter to CheckDialog.
    ULONG id;
    WinClass cls;
    // UTF-8 as written here; CheckDialog turns it into code page 866 before comparing. A tilde in
    // it is compared like any other character.
    const char* text;
};

// Compares a loaded dialog with its rows in two ways that complete each other: a control missing
// from the window fails the lookup by id, and one missing from the rows fails the count. An ASSERT
// here ends only this helper; the calling test goes on with its next statement.
void CheckDialog(ULONG dlg_id, const char* title, std::initializer_list<Expect> controls) {
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, 0, dlg_id, nullptr);
    ASSERT_NE(dlg, NULLHANDLE) << dlg_id;
    WinSnapshot f;
    WinQuerySnapshot(dlg, f);
    EXPECT_EQ(f.text, title);
    // Dialog 100 has ten rows below, so it must have exactly ten children. Whoever adds a control
    // to a template has to add a row as well.
    EXPECT_EQ(f.children.size(), controls.size()) << dlg_id;
    for (const Expect& e : controls) {
        WinSnapshot s;
        ASSERT_TRUE(WinQuerySnapshot(WinWindowFromID(dlg, e.id), s)) << dlg_id << "/" << e.id;
        EXPECT_EQ(s.cls, e.cls) << e.id;
        std::string text;
        // The window holds single-byte text, so the UTF-8 row cannot be compared directly: "АЙПИ:"
        // takes 9 bytes in UTF-8 and 5 in code page 866. Plain ASCII texts come out unchanged.
        Utf8ToCp866(e.text, text);
        EXPECT_EQ(s.text, text) << e.id;
        // This is the control's own visibility, not that of its frame: the controls of dialog 100
        // must pass although its template leaves WS_VISIBLE out.
        EXPECT_TRUE(s.visible) << e.id;
    }
    WinDestroyWindow(dlg);
}

// The first half looks at the window as built; the second reads the template's table for what
// CheckDialog does not compare, such as styles, fonts and anchors.
TEST_F(TemplatesTest, MainDialog) {
    using C = WinClass;
    // The ids stand as plain numbers here, so renumbering a control fails this test even when its
    // named constant changes along with it.
    CheckDialog(100, "X",
                {{101, C::Mle, ""},
                 {102, C::Mle, ""},
                 {103, C::ListBox, ""},
                 {104, C::Entry, "USRNAME"},
                 {105, C::Entry, ""},
                 {106, C::Button, "Update!"},
                 {115, C::GroupBox, "Topic:"},
                 {113, C::GroupBox, "Channel:"},
                 {114, C::GroupBox, "User's in chat:"},
                 {126, C::ComboBox, ""}});  // a drop-down list shows its selection
    const DlgTemplate* t = WinQueryDlgTemplate(100);
    EXPECT_FALSE(t->frame.style & WS_VISIBLE);
    EXPECT_TRUE(t->frame.style & FCF_SIZEBORDER);
    std::map<ULONG, const DlgItem*> by_id;
    // The pointers lead into the template's own items, not to copies. Were an id to occur twice,
    // the later item would replace the earlier one; that ids differ is tested separately below.
    for (const DlgItem& i : t->items) by_id[i.id] = &i;
    EXPECT_TRUE(by_id[102]->style & MLS_READONLY);
    EXPECT_EQ(by_id[104]->text_limit, 32);
    EXPECT_EQ(by_id[105]->font, "8.Tms Rmn");
    EXPECT_EQ(by_id[103]->font, "9.Times New Roman");
    EXPECT_EQ(by_id[115]->color, 1);
    EXPECT_TRUE(by_id[126]->style & CBS_DROPDOWNLIST);
    EXPECT_TRUE(by_id[106]->style & BS_NOPOINTERFOCUS);
    // On resizing: these grow, the InputLine widens, the rest keep their corners.
    constexpr ULONG kLR = ANCHOR_LEFT | ANCHOR_RIGHT, kTB = ANCHOR_TOP | ANCHOR_BOTTOM;
    EXPECT_EQ(by_id[102]->anchors, kLR | kTB);
    // The mask limits the check to one axis: the list must hold on to top and bottom, while its
    // left and right anchors are left open. The comparisons without a mask fix all four sides.
    EXPECT_EQ(by_id[103]->anchors & kTB, kTB);
    EXPECT_EQ(by_id[101]->anchors & kLR, kLR);
    EXPECT_EQ(by_id[105]->anchors, kLR | ANCHOR_BOTTOM);
    EXPECT_EQ(by_id[106]->anchors, ANCHOR_RIGHT | ANCHOR_BOTTOM);
    EXPECT_EQ(by_id[104]->anchors, ANCHOR_RIGHT | ANCHOR_TOP);
    EXPECT_EQ(t->initial_focus, 105u);
}

TEST_F(TemplatesTest, MessageDialogsAndInfoSheet) {
    using C = WinClass;
    CheckDialog(107, "Post message",
                {{116, C::Mle, ""}, {1, C::Button, "~Send"}, {2, C::Button, "Cancel"}});
    CheckDialog(130, "RECVMSG",
                {{1, C::Button, "Okay"},
                 {2, C::Button, "Cancel"},
                 {131, C::Button, "Quote"},
                 {132, C::Mle, ""},
                 {133, C::Static, "Type your reply below; Quote sends it with the message."}});
    CheckDialog(128, "Auto-Answer",
                {{129, C::Entry, ""}, {1, C::Button, "Ok"}, {2, C::Button, "Cancel"}});
    // Every box labelled, the channels one to a line.
    CheckDialog(117, "INFO",
                {{118, C::Static, "Имя пользователя:"},
                 {119, C::Static, "Имя компьютера:"},
                 {120, C::Static, "Всего ОЗУ:"},
                 {121, C::Static, "Занято ОЗУ:"},
                 {122, C::Static, "АЙПИ:"},
                 {134, C::Static, "Channels:"},
                 {124, C::Mle, "Text"},
                 {135, C::Static, "Auto-answer:"},
                 {123, C::Mle, "AutoAnswer"},
                 {125, C::Button, "Ok"}});
    // The code page belongs to each template, and the two differ. The texts expected of dialog 107
    // are plain ASCII, which is the same in 850 and 866, so CheckDialog's conversion suits it too.
    EXPECT_EQ(WinQueryDlgTemplate(107)->codepage, 850u);
    EXPECT_EQ(WinQueryDlgTemplate(130)->codepage, 866u);
    // Items are taken by position from here on, which CheckDialog does not test. Reordering a
    // template's table breaks these lines even though the window still has the same controls.
    EXPECT_EQ(WinQueryDlgTemplate(107)->items[0].format, MLFIE_CFTEXT);
    EXPECT_EQ(WinQueryDlgTemplate(128)->items[0].font, "10.Tms Rmn");
    EXPECT_TRUE(WinQueryDlgTemplate(130)->frame.style & WS_VISIBLE);  // WinLoadDlg shows it
    // Alt and a letter reach each button of a received message, whose texts stay as they are.
    const std::span<const DlgItem> received = WinQueryDlgTemplate(130)->items;
    // The row above expects the stored text to be "Okay" without a tilde. The letter is kept apart
    // in the item, and MnemonicMarked returns a text with the mark put in.
    EXPECT_EQ(MnemonicMarked(received[0].text, &received[0]), "~Okay");
    EXPECT_EQ(MnemonicMarked(received[1].text, &received[1]), "~Cancel");
    EXPECT_EQ(MnemonicMarked(received[2].text, &received[2]), "~Quote");
    EXPECT_FALSE(WinQueryDlgTemplate(117)->items[9].style & BS_DEFAULT);
}

// Needs no queue and no templates, hence no fixture. Case is ignored in the search: 'N' finds the
// n of "Cancel" and gives "Ca~ncel". "~Send" stays as it is although it contains the 'e' asked
// for, and a letter that does not occur changes nothing.
TEST(Mnemonic, TheTemplatesLetterIsMarkedWhereItFirstStandsUnlessTheTextMarksOne) {
    struct Case {
        const char* text;
        // Zero stands for no letter at all and leaves the text unmarked.
        char letter;
        const char* want;
    } cases[] = {
        {"Okay", 'O', "~Okay"},  {"Cancel", 'N', "Ca~ncel"}, {"~Send", 'e', "~Send"},
        {"Quote", 'x', "Quote"}, {"Quote", 0, "Quote"},
    };
    for (const Case& c : cases) {
        DlgItem item;
        item.mnemonic = c.letter;
        EXPECT_EQ(MnemonicMarked(c.text, &item), c.want) << c.text << " " << c.letter;
    }
    // A text without a template item behind it is allowed and comes back unchanged.
    EXPECT_EQ(MnemonicMarked("Okay", nullptr), "Okay");
}

// The menu is a flat list whose items name their parent by id. "to DND" (1010), for example, hangs
// in "Autoanswer" (1033), which hangs in 1032.
TEST_F(TemplatesTest, MainMenu) {
    const MenuTemplate* m = WinQueryMenuTemplate(100);
    ASSERT_NE(m, nullptr);
    struct Case {
        ULONG id;
        const char* text;
        // The id of the submenu that holds the item, or 0 for the menu bar itself.
        ULONG parent;
    } cases[] = {{1030, "~Modes", 0},          {5, "Normal (Available)", 1030},
                 {8, "Offline", 1030},         {1010, "to DND", 1033},
                 {1033, "Autoanswer", 1032},   {1022, "Female", 1034},
                 {1041, "Off", 1035},          {1045, "Nooo...", 1037},
                 {1047, "Of Cource", 1046},    {1051, "Off", 1049},
                 {1031, "Clear window", 1032}, {1052, "Conversation windows", 1032},
                 {1053, "On", 1052},           {1054, "Off", 1052},
                 {1055, "Scrollback", 1032},   {1056, "250 lines", 1055},
                 {1057, "2,000 lines", 1055},  {1058, "10,000 lines", 1055}};
    for (const Case& c : cases) {
        // The id has to identify the item, since texts repeat: "Off" occurs under 1035, 1049 and
        // 1052.
        const MenuItem* i = WinFindMenuItem(*m, c.id);
        ASSERT_NE(i, nullptr) << c.id;
        EXPECT_EQ(i->text, c.text);
        EXPECT_EQ(i->parent, c.parent);
    }
    // A separator stands before "Clear window".
    for (std::size_t i = 1; i < m->items.size(); ++i)
        if (m->items[i].id == Id::ClearWindow) {
            // The loop starts at 1 so that i - 1 cannot wrap round below zero.
            EXPECT_TRUE(m->items[i - 1].style & MIS_SEPARATOR);
        }
}

// Whatever the numbers: every control of every dialog lies wholly inside its dialog, and no
// two controls of one dialog share an id (a lookup by id finds one of them only).
TEST_F(TemplatesTest, EveryControlLiesInsideItsDialogWithAnIdOfItsOwn) {
    // This list is kept by hand, as is the one in the last test: a new dialog is checked only once
    // it is added to both.
    const ULONG dialogs[] = {Id::MainDialog,        Id::PostMessageDialog,     Id::InfoSheetDialog,
                             Id::AutoAnswerDialog,  Id::ReceivedMessageDialog, Id::NicknameDialog,
                             Id::ConversationDialog};
    for (const ULONG id : dialogs) {
        const DlgTemplate* t = WinQueryDlgTemplate(id);
        ASSERT_NE(t, nullptr) << id;
        std::map<ULONG, int> ids;
        for (const DlgItem& item : t->items) {
            SCOPED_TRACE(std::to_string(id) + "/" + std::to_string(item.id));
            // The count is 1 when an id is first met; a second control with it makes 2 and fails.
            EXPECT_EQ(++ids[item.id], 1) << "a second control with this id";
            EXPECT_GE(item.x, 0);
            EXPECT_GE(item.y, 0);
            // A control without any size would pass the bounds checks below, so it is ruled out
            // here.
            EXPECT_GT(item.cx, 0);
            EXPECT_GT(item.cy, 0);
            // Touching the edge is allowed: in a frame 200 wide, a control at x 150 may be 50 wide
            // but not 51.
            EXPECT_LE(item.x + item.cx, t->frame.cx);
            EXPECT_LE(item.y + item.cy, t->frame.cy);
        }
    }
}

// What the user reads or types in is never covered by another control (a group box frames
// controls, and a drop-down list opens over what lies below it), and each group box frames
// the control it names (the selector stands on the conversation group's title line).
TEST_F(TemplatesTest, TheMainWindowsControlsLieApartAndInTheirGroups) {
    const DlgTemplate* t = WinQueryDlgTemplate(Id::MainDialog);
    ASSERT_NE(t, nullptr);
    std::map<ULONG, const DlgItem*> by_id;
    for (const DlgItem& i : t->items) by_id[i.id] = &i;
    const auto inside = [](const DlgItem& in, const DlgItem& out) {
        return in.x >= out.x && in.y >= out.y && in.x + in.cx <= out.x + out.cx &&
               in.y + in.cy <= out.y + out.cy;
    };
    const std::pair<ULONG, ULONG> grouped[] = {{Id::TopicView, Id::TopicGroup},
                                               {Id::Transcript, Id::ConversationGroup},
                                               {Id::UserList, Id::UserListGroup}};
    for (const auto& [control, group] : grouped) {
        // Indexing the map with an unknown id yields a null pointer, so this must come before the
        // two are dereferenced.
        ASSERT_TRUE(by_id[control] && by_id[group]) << control << " in " << group;
        EXPECT_TRUE(inside(*by_id[control], *by_id[group])) << control << " in " << group;
    }
    // Of the ten controls expected in the main dialog, three group boxes and the combo box drop
    // out. The remaining six make 15 pairs, each compared once.
    std::vector<const DlgItem*> apart;
    for (const DlgItem& i : t->items)
        if (i.cls != WinClass::GroupBox && i.cls != WinClass::ComboBox) apart.push_back(&i);
    for (std::size_t a = 0; a < apart.size(); ++a)
        for (std::size_t b = a + 1; b < apart.size(); ++b) {
            const DlgItem& p = *apart[a];
            const DlgItem& q = *apart[b];
            // Rectangles overlap only if they do so on both axes. The comparisons are strict, so
            // neighbours may touch: with p from 0 to 50 and q starting at 50, q.x < p.x + p.cx is
            // false.
            const bool overlap =
                p.x < q.x + q.cx && q.x < p.x + p.cx && p.y < q.y + q.cy && q.y < p.y + p.cy;
            EXPECT_FALSE(overlap) << p.id << " and " << q.id;
        }
}

// The menu is one tree: each item's id is its own, and each item hangs in the menu bar or in
// a submenu of it.
TEST_F(TemplatesTest, EveryMenuItemHangsInASubmenuWithAnIdOfItsOwn) {
    const MenuTemplate* m = WinQueryMenuTemplate(Id::MainMenu);
    ASSERT_NE(m, nullptr);
    std::map<ULONG, int> ids;
    for (const MenuItem& i : m->items) {
        if (i.style & MIS_SEPARATOR) continue;
        EXPECT_EQ(++ids[i.id], 1) << i.id << " twice";
        if (i.parent == 0) continue;
        // Only the direct parent is looked up; the parent's own place is checked when the loop
        // comes to it.
        const MenuItem* parent = WinFindMenuItem(*m, i.parent);
        ASSERT_NE(parent, nullptr) << i.id;
        EXPECT_TRUE(parent->style & MIS_SUBMENU) << i.id << " in " << i.parent;
    }
}

// Every identifier of ui/ids.h is used by the program's code, and every dialog, control
// and menu item of the templates has one there (or is a dialog's Ok or Cancel).
TEST_F(TemplatesTest, EveryIdIsUsedAndEveryTemplateItemHasOne) {
    // Reads the source tree as text, so the sources must be present at the path built into the
    // test when it runs.
    std::ifstream ids_file(TESSARINE_SOURCE_DIR "/ui/ids.h");
    std::map<std::string, ULONG> named;
    // Only declarations written exactly like this, on one line with a decimal value, are picked
    // up; one in another form escapes the check for use.
    const std::regex declaration("constexpr ULONG (\\w+) = (\\d+);");
    for (std::string line; std::getline(ids_file, line);)
        if (std::smatch m; std::regex_search(line, m, declaration))
            named[m[1]] = static_cast<ULONG>(std::stoul(m[2]));
    // With no names read, the check for unused ids below would pass without having tested
    // anything.
    ASSERT_FALSE(named.empty());

    std::set<std::string> used;
    // A use counts only with its Id:: prefix. The search is purely textual, so a mention in a
    // comment counts too, while one in the tests does not, as their folder is not searched.
    const std::regex use("\\bId::(\\w+)");
    for (const char* folder : {"/ui", "/app", "/frontends", "/chat"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(
                 TESSARINE_SOURCE_DIR + std::string(folder))) {
            if (!entry.is_regular_file() || entry.path().filename() == "ids.h") continue;
            std::ifstream in(entry.path());
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            for (std::sregex_iterator i(text.begin(), text.end(), use), end; i != end; ++i)
                used.insert((*i)[1]);
        }
    for (const auto& [name, value] : named) EXPECT_TRUE(used.count(name)) << "Id::" << name;

    // The dialogs' closing buttons carry these standard ids, as "~Send" and "Cancel" do with 1 and
    // 2 in dialog 107.
    std::set<ULONG> values = {DID_OK, DID_CANCEL};
    for (const auto& [name, value] : named) values.insert(value);
    const ULONG dialogs[] = {Id::MainDialog,        Id::PostMessageDialog,     Id::InfoSheetDialog,
                             Id::AutoAnswerDialog,  Id::ReceivedMessageDialog, Id::NicknameDialog,
                             Id::ConversationDialog};
    for (const ULONG dialog : dialogs) {
        const DlgTemplate* t = WinQueryDlgTemplate(dialog);
        ASSERT_NE(t, nullptr) << dialog;
        for (const DlgItem& item : t->items)
            EXPECT_TRUE(values.count(item.id)) << dialog << "/" << item.id;
    }
    for (const MenuItem& item : WinQueryMenuTemplate(Id::MainMenu)->items)
        if (!(item.style & MIS_SEPARATOR)) {
            // Submenus are checked along with the commands. Any named value satisfies this,
            // whichever name it belongs to.
            EXPECT_TRUE(values.count(item.id)) << "menu " << item.id;
        }
}

}  // namespace
